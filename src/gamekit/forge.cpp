/*
 * Installs a Forge version on top of an installed Minecraft version by carrying out the steps of
 * Forge's installer jar. install_forge drives it: it fetches and checks the jar, reads its
 * profile, puts the libraries in place, and then prepares and runs the processors, which generate
 * further files. The order matters, since processors are started from the libraries and read files
 * that earlier ones made. The version JSON is written last, so a run that fails before that does
 * not register the version. A rerun skips downloads and processors whose files already match their
 * SHA-1.
 */
#include "gamekit/forge.h"

#include "gamekit/fetch.h"
#include "gamekit/gamekit.h"
#include "gamekit/leftovers.h"
#include "gamekit/os_rules.h"
#include "gamekit/progress.h"
#include "gamekit/runtime.h"
#include "gamekit/version.h"

#include "platform/download_engine.h"
#include "platform/failure_text.h"
#include "platform/files.h"
#include "platform/hashing.h"
#include "platform/http.h"
#include "platform/json_nesting.h"
#include "platform/names.h"
#include "platform/process.h"
#include "platform/text.h"
#include "platform/zip.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>
#include <unordered_set>

namespace lorvane::gamekit
{
namespace fs = std::filesystem;

namespace
{

using Values = std::map<std::string, std::string>;

// How much of a failed processor's output goes into the error's description.
constexpr size_t PROCESSOR_TAIL_LINES = 10;
constexpr size_t PROCESSOR_TAIL_CHARS = 4000;

// A missing key, a value that is no string and a parent that is no object all give an empty text,
// so callers here test for empty rather than for presence.
std::string text_at(const Json& object, const char* key)
{
    if (!object.is_object())
        return {};
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Only lower-case digits pass, so digests read from JSON, data values or digest files go through
// lower_ascii before they get here.
bool is_sha1(const std::string& text)
{
    return text.size() == 40 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// Parses a text that must be a JSON object. The parser's own exceptions do not derive from
// std::runtime_error, so they are turned into one: fetch_document retries on that type, and a
// promotions file damaged on the way is then fetched again.
Json parse_object(const std::string& text, const std::string& what)
{
    platform::check_json_nesting(text, what);
    try {
        Json json = Json::parse(text);
        if (!json.is_object())
            throw std::runtime_error(what + ": JSON 객체가 아닙니다.");
        return json;
    } catch (const Json::exception& e) {
        throw std::runtime_error(what + ": " + platform::json_failure_text(e.what()));
    }
}

// Tells a placeholder from a literal brace: "{SIDE}" can be a token, "{a-b}" is ordinary text.
bool is_token_name(const std::string& key)
{
    return !key.empty() && std::all_of(key.begin(), key.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    });
}

// True when `path` (absolute, lexically normal) lies strictly inside `dir` (the same).
bool is_inside(const fs::path& path, const fs::path& dir)
{
    // The added separator keeps a sibling with the same beginning out: "/game2/x" does not start
    // with "/game/". The comparison is purely textual, which is why both paths have to be
    // normalized first; a ".." left inside would go unnoticed.
    const std::string base = platform::path_utf8(dir / "");
    const std::string text = platform::path_utf8(path);
    return text.size() > base.size() && text.compare(0, base.size(), base) == 0;
}

fs::path library_path(const fs::path& libraries, const std::string& coordinate)
{
    return platform::safe_join(libraries, maven_path(coordinate));
}

// The installer jar, fetched once and verified against the SHA-1 that Forge's maven publishes beside
// it. The digest is kept next to the jar, so that a later run knows the jar is whole without asking.
fs::path fetch_installer(const std::string& name, const fs::path& libraries, const Upstream& upstream,
                         ProgressThrottle& report)
{
    const fs::path installer = libraries / "net" / "minecraftforge" / "forge" / platform::utf8_path(name) /
                               platform::utf8_path("forge-" + name + "-installer.jar");
    fs::path digest_file = installer;
    digest_file += ".sha1";
    // A pinned installer is the one the build trusts: the server's digest is not asked for.
    const auto pinned = upstream.pins.forge_installer_sha1.find(name);
    const bool is_pinned = pinned != upstream.pins.forge_installer_sha1.end();
    std::error_code ec;
    // The size is given as -1 because none is known for the installer; its SHA-1 decides.
    if (is_pinned && platform::file_matches(installer, -1, pinned->second))
        return installer;
    if (!is_pinned && fs::is_regular_file(digest_file, ec)) {
        // Cutting at 40 drops the line break that was written behind the digest. If the kept text
        // is no digest or the jar does not match it, nothing fails here: both are simply fetched
        // again.
        const std::string kept = platform::lower_ascii(platform::read_file(digest_file).substr(0, 40));
        if (is_sha1(kept) && platform::file_matches(installer, -1, kept))
            return installer;
    }
    const std::string url = forge_installer_url(name);
    // The file holds the digest, possibly followed by white space and a file name.
    auto digest_in = [&](const std::string& published) {
        const size_t start = published.find_first_not_of(" \t\r\n");
        const std::string sha1 =
            start == std::string::npos ? std::string() : platform::lower_ascii(published.substr(start, 40));
        // The character after the 40 digits must be white space or the end of the text. With two
        // leading spaces the digest covers positions 2 to 41 and position 42 is tested, so a
        // longer digest is refused rather than cut down to 40 digits.
        if (!is_sha1(sha1) || (published.size() > start + 40 &&
                               !std::isspace(static_cast<unsigned char>(published[start + 40]))))
            throw std::runtime_error("Forge " + name +
                                     " 설치 파일의 SHA-1 값으로 받은 내용이 SHA-1 형식이 아닙니다 (" +
                                     upstream.resolve(url) + ".sha1).");
        return sha1;
    };
    // digest_in runs twice on a fetched digest: inside fetch_document, where a refusal leads to
    // another attempt, and afterwards to extract the value. A pinned digest is used as it stands.
    const std::string sha1 =
        is_pinned ? pinned->second
                  : digest_in(fetch_document(
                        upstream, url + ".sha1", "Forge " + name + " 설치 파일의 SHA-1 값", {},
                        [&](const std::string& published) { digest_in(published); }, DIGEST_LIMITS));
    platform::DownloadItem item;
    item.url = upstream.resolve(url);
    item.sha1 = sha1;
    item.target = installer;
    upstream.download({item}, [&report](const platform::DownloadProgress& p) {
        report.maximum(p.bytes_total); // 0 while the size is unknown: no bar rather than a wrong one
        if (p.bytes_total > 0)
            report.progress(p.bytes_done);
    });
    report.flush();
    // Written only once the download has returned, so an interrupted run does not pair a new
    // digest with an unfinished jar. A pinned installer gets its digest stored as well, which lets
    // a later run without the pin recognize the jar.
    platform::write_file_atomic(digest_file, sha1 + "\n");
    return installer;
}

// What read_installer hands over after its checks: id and parent have both passed check_version_id
// and differ from each other, so install_forge can build version paths from them.
struct InstallerContents
{
    Json profile;
    std::string version_text; // written unchanged as the Forge version's JSON
    Json version;
    std::string id;
    std::string parent;
};

// Reads and cross-checks the two JSON files of the installer without writing anything. An
// installer in an unsupported format or with contradictory version names is therefore refused
// before a library is downloaded.
InstallerContents read_installer(const platform::ZipReader& zip, const std::string& name)
{
    InstallerContents contents;
    const std::string what = "Forge " + name + " 설치 파일";
    if (!zip.contains("install_profile.json"))
        throw std::runtime_error(what + " 안에 install_profile.json이 없습니다.");
    contents.profile = parse_object(zip.read("install_profile.json"), what + "의 install_profile.json");
    // The key "processors" has to exist, but its list may be empty: such an installer needs only
    // its libraries and the version JSON.
    if (contents.profile.contains("versionInfo") || !contents.profile.contains("processors"))
        throw std::runtime_error(what + "은 지원하지 않는 옛 형식입니다 (processors 없음).");
    const Json json_ref = contents.profile.value("json", Json());
    std::string json_entry =
        json_ref.is_string() ? json_ref.get<std::string>() : std::string("/version.json");
    // The profile writes the entry as a path from the root of the jar, while zip entries are
    // looked up without the leading slash: "/version.json" becomes "version.json".
    if (json_entry.starts_with('/'))
        json_entry.erase(0, 1);
    if (!zip.contains(json_entry))
        throw std::runtime_error(what + " 안에 " + json_entry + " 항목이 없습니다.");
    contents.version_text = zip.read(json_entry);
    contents.version = parse_object(contents.version_text, what + "의 " + json_entry);
    contents.id = text_at(contents.version, "id");
    check_version_id(contents.id);
    contents.parent = text_at(contents.version, "inheritsFrom");
    const std::string minecraft = text_at(contents.profile, "minecraft");
    if (contents.parent.empty())
        throw std::runtime_error(what + "의 " + contents.id +
                                 " 버전이 상속할 마인크래프트 버전(inheritsFrom)을 "
                                 "밝히지 않습니다.");
    // "minecraft" is optional. When it is given it must agree with inheritsFrom, because the
    // processors work on the parent's jar.
    if (!minecraft.empty() && minecraft != contents.parent)
        throw std::runtime_error(what + "은 마인크래프트 " + minecraft + "용인데, 그 버전은 " +
                                 contents.parent + " 버전을 상속합니다.");
    check_version_id(contents.parent);
    // Its JSON would be written over that of the Minecraft version it needs, which would then
    // inherit from itself.
    if (contents.id == contents.parent)
        throw std::runtime_error(what + "의 " + contents.id +
                                 " 버전이 상속하는 마인크래프트 버전과 이름이 같습니다.");
    return contents;
}

// The two ways a library reaches the disk. A library is in at most one of the lists; one that is
// in neither has to be produced by a processor.
struct LibraryPlan
{
    std::vector<std::pair<LibraryFile, fs::path>> from_installer; // taken from the installer's maven/ folder
    std::vector<platform::DownloadItem> downloads;
};

// Every library of the install profile and of the version, each once: from the installer when its
// maven/ folder holds it, else from its URL. Libraries with neither are made by the processors.
LibraryPlan plan_libraries(const Json& profile, const Json& version, const platform::ZipReader& zip,
                           const fs::path& libraries, const Upstream& upstream, const platform::OsInfo& os)
{
    LibraryPlan plan;
    std::unordered_set<std::string> planned;
    std::vector<LibraryFile> all = select_libraries(profile, os);
    const std::vector<LibraryFile> more = select_libraries(version, os);
    // The profile's libraries come first, so where both lists lead to the same path the profile's
    // entry is the one that counts.
    all.insert(all.end(), more.begin(), more.end());
    for (auto& lib : all) {
        fs::path target;
        try {
            target = platform::safe_join(libraries, lib.path);
        } catch (const std::exception& e) {
            throw std::runtime_error("Forge 라이브러리 " + lib.name + "을(를) 받지 않았습니다. " + e.what());
        }
        // Duplicates are recognized by target path rather than by name. This also keeps two jobs
        // from writing the same file.
        if (!planned.insert(platform::path_utf8(target)).second)
            continue;
        if (zip.contains("maven/" + lib.path)) {
            plan.from_installer.emplace_back(std::move(lib), std::move(target));
        } else if (!lib.url.empty()) {
            // A library to be downloaded must have a published digest, unlike one taken out of the
            // installer, whose jar has itself been checked against a SHA-1.
            if (lib.sha1.empty())
                throw std::runtime_error("Forge 라이브러리 " + lib.name +
                                         ": 공개된 SHA-1 값이 없어 검증할 수 없으므로 받지 않았습니다.");
            platform::DownloadItem item;
            item.url = upstream.resolve(lib.url);
            item.sha1 = platform::lower_ascii(lib.sha1);
            item.size = lib.size;
            item.target = std::move(target);
            plan.downloads.push_back(std::move(item));
        }
    }
    return plan;
}

void take_from_installer(const std::vector<std::pair<LibraryFile, fs::path>>& libs,
                         const platform::ZipReader& zip)
{
    for (const auto& [lib, target] : libs) {
        const std::string sha1 = platform::lower_ascii(lib.sha1);
        // A library without a digest cannot be recognized on disk, so it is unpacked again on each
        // run.
        if (!sha1.empty() && platform::file_matches(target, lib.size, sha1))
            continue;
        const std::string content = zip.read("maven/" + lib.path);
        // Checked in memory before the write, so content that does not match never replaces the
        // file at the target. A negative size means that none was published.
        if ((!sha1.empty() && platform::sha1_hex(content) != sha1) ||
            (lib.size >= 0 && static_cast<long long>(content.size()) != lib.size))
            throw std::runtime_error("Forge 설치 파일에 든 " + lib.name + "이(가) 공개된 " +
                                     (sha1.empty() ? std::string("크기") : "SHA-1 값(" + sha1 + ")") +
                                     "과 다릅니다.");
        platform::write_file_atomic(target, content);
    }
}

// A folder for the installer's data files, removed again whatever happens.
struct ScratchFolder
{
    fs::path path;
    ~ScratchFolder()
    {
        // The error_code form does not throw on a failed removal. This destructor also runs while
        // an exception is on its way out, and a second exception would end the program.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// A value of the profile's "data": "[coordinate]" is a library path, "'text'" the text itself, and
// "/entry" a file of the installer, extracted for the processors.
std::string resolve_data_value(const std::string& value, const platform::ZipReader& zip,
                               const fs::path& libraries, const fs::path& scratch)
{
    // The length test keeps a lone bracket or quote from being taken as both the opening and the
    // closing one. For "'abc'" the five characters are cut to the three in the middle.
    if (value.size() >= 2 && value.front() == '[' && value.back() == ']')
        return platform::path_utf8(library_path(libraries, value.substr(1, value.size() - 2)));
    if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'')
        return value.substr(1, value.size() - 2);
    if (value.starts_with('/')) {
        const std::string entry = value.substr(1);
        // The path is checked before the entry is looked up or written, so an entry name that
        // leads out of the scratch folder ends here with an exception.
        const fs::path target = platform::safe_join(scratch, entry);
        if (!zip.contains(entry))
            throw std::runtime_error("설치 파일 안에 " + entry + " 항목이 없습니다.");
        platform::write_file_atomic(target, zip.read(entry));
        return platform::path_utf8(target);
    }
    return value;
}

// The Java the game itself runs on: the Mojang runtime its Minecraft version names. Forge's
// processors must produce byte-exact outputs, which other Java builds (other zlib) do not always
// give. A Java from the PATH is used only where Mojang publishes no runtime for this system.
fs::path processor_java(const fs::path& game_dir, const std::string& parent, const platform::OsInfo& os)
{
    // Reads the parent's JSON, because the Forge version's own is not written until the processors
    // are done.
    const Json version = load_version(game_dir, parent).json;
    const std::string component = text_at(version.value("javaVersion", Json::object()), "component");
    const std::string key = platform::java_runtime_platform(os);
    if (component.empty() || key.empty())
        return system_java(os);
    check_plain_name(component, "Java 런타임 이름");
    const fs::path home = runtime_home(game_dir, component, key);
    fs::path java = platform::java_executable_in(os, home);
    std::error_code ec;
    if (os.family == platform::OsFamily::windows && fs::is_regular_file(java.parent_path() / "java.exe", ec))
        java = java.parent_path() / "java.exe"; // the console one: its output is what a failure reports
    if (fs::is_regular_file(java, ec))
        return java;
    // Same rule as choose_java in command.cpp: a runtime that could have been installed but is
    // absent is an error, and only an unpublished one lets the system's Java step in.
    if (runtime_unpublished(game_dir, component, key))
        return system_java(os);
    throw std::runtime_error("마인크래프트 " + parent + "의 Java 런타임 " + component +
                             "이(가) 설치되어 있지 않습니다 (" + platform::path_utf8(java) + " 없음). " +
                             parent + " 버전을 다시 설치해 주세요.");
}

// Shortens a process's output for an error message. Blank lines at the end are dropped before
// counting, so they do not use up the lines kept. The result starts with a line break, or with a
// space when there was no output, because callers append it straight after a colon.
std::string last_lines(const std::string& output)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        if (end == std::string::npos)
            end = output.size();
        std::string line = output.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    while (!lines.empty() && lines.back().find_first_not_of(" \t") == std::string::npos)
        lines.pop_back();
    if (lines.empty())
        return " (출력 없음)";
    std::string tail;
    // With 25 lines the loop starts at 15, with 7 at 0. The comparison comes before the
    // subtraction because size_t would wrap around below zero.
    for (size_t i = lines.size() > PROCESSOR_TAIL_LINES ? lines.size() - PROCESSOR_TAIL_LINES : 0;
         i < lines.size(); ++i)
        tail += "\n" + lines[i];
    // When the text is too long its beginning is given up, since the end lies closest to the
    // failure.
    if (tail.size() > PROCESSOR_TAIL_CHARS)
        tail = "\n..." + tail.substr(tail.size() - PROCESSOR_TAIL_CHARS);
    return tail;
}

// What the processors of one installation share. It holds references only, so the objects in
// install_forge must outlive it, and the value table has to be complete before the first processor
// is prepared.
struct ProcessorContext
{
    const fs::path& game_dir;
    const fs::path& libraries;
    const fs::path& java;
    const Values& values;
    const platform::OsInfo& os;
};

// One processor, ready to run: its command and the outputs it must leave behind.
struct PreparedProcessor
{
    std::string label;
    std::vector<std::string> argv;
    std::vector<std::pair<fs::path, std::string>> outputs; // file, SHA-1
};

// Everything about a processor that can be known before any runs: its tokens filled in, its
// outputs inside the game directory with a SHA-1 each, its jar and class path in place, its main
// class named. So an installer that asks for something unsafe or impossible fails before the first
// processor starts.
PreparedProcessor prepare_processor(const Json& processor, const std::string& label,
                                    const ProcessorContext& context)
{
    PreparedProcessor prepared{label, {}, {}};
    // Adds the processor's label to the error, because a missing token by itself does not tell
    // which step asked for it.
    auto fill = [&](const std::string& text) {
        try {
            return fill_processor_tokens(text, context.values, context.libraries);
        } catch (const std::exception& e) {
            throw std::runtime_error(label + ": " + e.what());
        }
    };
    if (processor.contains("outputs") && processor["outputs"].is_object())
        for (const auto& [key, value] : processor["outputs"].items()) {
            // Both sides of an output may hold tokens: a key such as "{PATCHED}" becomes a path
            // and a value such as "{PATCHED_SHA}" its digest. The path is normalized before the
            // test, as is_inside requires.
            const fs::path path = platform::utf8_path(fill(key)).lexically_normal();
            if (!path.is_absolute() || !is_inside(path, context.game_dir))
                throw std::runtime_error(label + ": 결과 파일 " + platform::path_utf8(path) +
                                         "이(가) 게임 폴더 밖에 있어 실행하지 않았습니다.");
            // A value that is no string becomes empty and is refused below, so each prepared
            // output has a digest to be checked against.
            const std::string sha1 =
                platform::lower_ascii(value.is_string() ? fill(value.get<std::string>()) : std::string());
            if (!is_sha1(sha1))
                throw std::runtime_error(label + ": 결과 파일 " + platform::path_utf8(path) +
                                         "의 SHA-1 값을 밝히지 않습니다.");
            prepared.outputs.emplace_back(path, sha1);
        }

    // Requires the file to be on disk already, so preparation can only follow the installation of
    // the libraries.
    auto library = [&](const Json& coordinate, const char* role) {
        fs::path path;
        try {
            path =
                library_path(context.libraries, coordinate.is_string() ? coordinate.get<std::string>() : "");
        } catch (const std::exception& e) {
            throw std::runtime_error(label + ": " + e.what());
        }
        std::error_code ec;
        if (!fs::is_regular_file(path, ec))
            throw std::runtime_error(label + ": 필요한 " + role + " " + platform::path_utf8(path) +
                                     "이(가) 설치되어 있지 않습니다.");
        return path;
    };
    // The const operator[] requires the key to be present; install_forge has already refused a
    // processor without a "jar" text.
    const fs::path jar = library(processor["jar"], "jar 파일");
    std::string classpath = platform::path_utf8(jar);
    const std::string separator(1, classpath_separator(context.os));
    if (processor.contains("classpath") && processor["classpath"].is_array())
        for (const auto& coordinate : processor["classpath"])
            classpath += separator + platform::path_utf8(library(coordinate, "클래스 경로 파일"));
    // The main class is read from the manifest because the processor is started with -cp. Java's
    // -jar option would find the class by itself but would ignore the class path given here.
    const platform::ZipReader archive(jar);
    if (!archive.contains("META-INF/MANIFEST.MF"))
        throw std::runtime_error(label + ": jar 파일에 매니페스트(META-INF/MANIFEST.MF)가 없습니다.");
    const std::string main_class = manifest_main_class(archive.read("META-INF/MANIFEST.MF"));
    if (main_class.empty())
        throw std::runtime_error(label + ": jar 파일의 매니페스트에 Main-Class가 없습니다.");

    // Exactly four elements precede the processor's own arguments. argument_after counts on this
    // and starts at index 4, so a further Java option here would need a change there.
    prepared.argv = {platform::path_utf8(context.java), "-cp", classpath, main_class};
    if (processor.contains("args") && processor["args"].is_array())
        for (const auto& arg : processor["args"])
            prepared.argv.push_back(fill(arg.is_string() ? arg.get<std::string>() : arg.dump()));
    return prepared;
}

// "10분", "3초": a time limit as a player reads it.
std::string describe_limit(std::chrono::milliseconds limit)
{
    // Whole minutes are shown as minutes, the rest in seconds rounded up: 600000 ms gives "10분",
    // 90000 ms gives "90초" and 1500 ms gives "2초".
    if (limit.count() % 60000 == 0)
        return std::to_string(limit.count() / 60000) + "분";
    return std::to_string((limit.count() + 999) / 1000) + "초";
}

// Runs a processor unless every output it declares is already in place. Returns whether it ran.
bool run_processor(const PreparedProcessor& processor, std::chrono::milliseconds time_limit)
{
    const auto& outputs = processor.outputs;
    // A processor without outputs always runs, since nothing on disk could show that its work is
    // done. The test for empty is needed because all_of is true for an empty range.
    if (!outputs.empty() && std::all_of(outputs.begin(), outputs.end(), [](const auto& o) {
            return platform::file_matches(o.first, -1, o.second);
        }))
        return false;
    // Old outputs go first, so a file found after the run was made by this run and not left from
    // an earlier one.
    for (const auto& [path, sha1] : outputs)
        platform::remove_quietly(path);

    platform::ProcessResult result;
    try {
        result = platform::run_process(
            processor.argv, platform::utf8_locale_override(platform::current_environment()), time_limit);
    } catch (const std::exception& e) {
        throw std::runtime_error(processor.label + ": " + e.what());
    }
    // Tested before the exit code, because the code of a process that was stopped says nothing
    // about its work. Its outputs may be half written and are removed.
    if (result.timed_out) {
        for (const auto& [path, sha1] : outputs)
            platform::remove_quietly(path);
        throw std::runtime_error(
            processor.label + ": 제한 시간(" + describe_limit(time_limit) +
            ") 안에 끝나지 않아 강제로 종료했습니다. 마지막 출력:" + last_lines(result.output));
    }
    if (result.exit_code != 0)
        throw std::runtime_error(processor.label + ": 실행이 실패했습니다 (종료 코드 " +
                                 std::to_string(result.exit_code) +
                                 "). 마지막 출력:" + last_lines(result.output));

    std::error_code ec;
    for (const auto& [path, sha1] : outputs) {
        if (!fs::is_regular_file(path, ec))
            throw std::runtime_error(processor.label + ": 결과 파일 " + platform::path_utf8(path) +
                                     "을(를) 만들지 않았습니다.");
        // Exit code 0 is not enough: each output has to exist with the expected content. One that
        // differs is removed, so neither a later step nor a later run finds it.
        const std::string actual = platform::file_hex_digest(path, platform::HashKind::sha1);
        if (actual != sha1) {
            platform::remove_quietly(path);
            throw std::runtime_error(processor.label + ": 결과 파일 " + platform::path_utf8(path) +
                                     "의 SHA-1 값(" + actual + ")이 기대한 값(" + sha1 + ")과 다릅니다.");
        }
    }
    return true;
}

// Outputs that the profile's data lets us check although no processor declares them: a value KEY
// whose KEY_SHA is a SHA-1 (Forge publishes PATCHED_SHA for the patched client jar, which its
// binary patcher does not declare). The file is checked after the first processor that names
// {KEY} among its arguments, the one that makes it, and like a declared output it decides whether
// a rerun may skip that processor.
void add_data_checked_outputs(std::vector<PreparedProcessor>& prepared,
                              const std::vector<const Json*>& processors, const Values& values,
                              const fs::path& game_dir)
{
    // Example: PATCHED holds a path and PATCHED_SHA a digest, so the path becomes an output of the
    // first processor with "{PATCHED}" in its arguments. Pairs without a proper digest or with a
    // path outside the game folder are passed over rather than refused, since a name ending in
    // _SHA alone promises nothing.
    for (const auto& [key, value] : values) {
        const auto digest = values.find(key + "_SHA");
        if (digest == values.end())
            continue;
        const std::string sha1 = platform::lower_ascii(digest->second);
        const fs::path path = platform::utf8_path(value).lexically_normal();
        if (!is_sha1(sha1) || !path.is_absolute() || !is_inside(path, game_dir))
            continue;
        // The closing brace belongs to the search text; without it "{PATCHED" would also be found
        // in "{PATCHED_SHA}".
        const std::string token = "{" + key + "}";
        for (size_t i = 0; i < processors.size() && i < prepared.size(); ++i) {
            // Looks at the arguments as the profile has them, because those in prepared have their
            // tokens already replaced. The two lists must therefore have the same order.
            const Json args = processors[i]->value("args", Json::array());
            const bool names = args.is_array() && std::any_of(args.begin(), args.end(), [&](const Json& arg) {
                                   return arg.is_string() &&
                                          arg.get_ref<const std::string&>().find(token) != std::string::npos;
                               });
            if (!names)
                continue;
            auto& outputs = prepared[i].outputs;
            // An output that the processor declares itself keeps its own digest and is not added
            // twice.
            if (std::none_of(outputs.begin(), outputs.end(), [&](const auto& o) { return o.first == path; }))
                outputs.emplace_back(path, sha1);
            break;
        }
    }
}

// The value after `flag` among a processor's arguments, or empty.
std::string argument_after(const std::vector<std::string>& argv, const std::string& flag)
{
    // Starts behind Java, -cp, the class path and the main class. The bound i + 1 makes a flag in
    // last place count as having no value.
    for (size_t i = 4; i + 1 < argv.size(); ++i)
        if (argv[i] == flag)
            return argv[i + 1];
    return {};
}

// Forge's DOWNLOAD_MOJMAPS task fetches Mojang's obfuscation mappings by itself, from Mojang's hosts,
// with its own trust store. We fetch the same file the version JSON publishes (size and SHA-1 known)
// through our engine instead, so it is verified, resumable and reachable through a mirror, and no JVM
// has to start for it. Returns false for any other processor.
bool download_mappings_ourselves(const PreparedProcessor& processor, const fs::path& game_dir,
                                 const Upstream& upstream)
{
    if (argument_after(processor.argv, "--task") != "DOWNLOAD_MOJMAPS")
        return false;
    const std::string version = argument_after(processor.argv, "--version");
    const std::string side = argument_after(processor.argv, "--side");
    const fs::path output =
        platform::utf8_path(argument_after(processor.argv, "--output")).lexically_normal();
    // An argument that is absent comes back empty, and an empty output stays empty when
    // normalized, so one test covers all three.
    if (version.empty() || side.empty() || output.empty())
        throw std::runtime_error(processor.label +
                                 ": DOWNLOAD_MOJMAPS 작업에 --version, --side, --output 값이 모두 "
                                 "있어야 합니다.");
    // Repeated here because this path comes from the arguments; prepare_processor has tested only
    // the outputs a processor declares.
    if (!output.is_absolute() || !is_inside(output, game_dir))
        throw std::runtime_error(processor.label + ": 결과 파일 " + platform::path_utf8(output) +
                                 "이(가) 게임 폴더 밖에 있어 실행하지 않았습니다.");
    const Json parent = Json::parse(platform::read_file(version_json_path(game_dir, version)));
    const Json downloads = parent.value("downloads", Json::object());
    // The side "client" leads to the entry "client_mappings" of the version's downloads.
    const std::string key = side + "_mappings";
    if (!downloads.is_object() || !downloads.contains(key) || !downloads[key].is_object())
        throw std::runtime_error(processor.label + ": 마인크래프트 " + version + " 버전 정보에 " + key +
                                 " 항목이 없습니다.");
    const Json& entry = downloads[key];
    platform::DownloadItem item;
    item.url = upstream.resolve(text_at(entry, "url"));
    item.target = output;
    item.sha1 = platform::lower_ascii(text_at(entry, "sha1"));
    item.size = entry.value("size", -1LL);
    if (!is_sha1(item.sha1))
        throw std::runtime_error(processor.label + ": 마인크래프트 " + version + "의 " + key +
                                 "에 SHA-1 값이 없습니다.");
    upstream.download({item});
    // The caller then leaves run_processor out, so the download's own SHA-1 check takes the place
    // of the output check.
    return true;
}

} // namespace

// Guards a name that becomes part of both a URL and file paths. The character list leaves out
// separators, white space and percent signs; a leading dot or dash is refused too, and
// is_portable_name adds the file name rules.
void check_forge_name(const std::string& name)
{
    const bool valid = !name.empty() && name.front() != '.' && name.front() != '-' &&
                       std::all_of(name.begin(), name.end(), [](char c) {
                           return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                                  (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_' || c == '+';
                       });
    if (!valid || !platform::is_portable_name(name))
        throw std::runtime_error("\"" + name + "\"은(는) Forge 버전 이름으로 쓸 수 없습니다.");
}

std::string forge_from_promotions(const Json& promotions, const std::string& game_version)
{
    // find is called only on an object; for anything else the end iterator stands in and the next
    // test throws.
    const auto promos = promotions.is_object() ? promotions.find("promos") : promotions.end();
    if (!promotions.is_object() || promos == promotions.end() || !promos->is_object())
        throw std::runtime_error("Forge 버전 안내 파일에 \"promos\" 객체가 없습니다.");
    // The recommended build wins over the latest. For game version 1.2 an entry "1.2-recommended"
    // with the value "3.4" gives "1.2-3.4". If neither entry exists the result is empty, which
    // means no build is listed and is not an error.
    for (const char* kind : {"-recommended", "-latest"}) {
        const std::string build = text_at(*promos, (game_version + kind).c_str());
        if (build.empty())
            continue;
        const std::string name = game_version + "-" + build;
        check_forge_name(name);
        return name;
    }
    return {};
}

// For game version 1.2 the pin "1.2-3.4" is returned unchanged and "3.4" becomes "1.2-3.4", while
// "1.5-3.4" belongs to another version and gives an empty text. The dash is part of the prefix, so
// 1.2 does not match a pin for 1.20.
std::string forge_name_from_pin(const std::string& pin, const std::string& game_version)
{
    if (pin.starts_with(game_version + "-"))
        return pin;
    if (pin.find('-') == std::string::npos)
        return game_version + "-" + pin;
    return {};
}

std::string forge_installer_url(const std::string& name)
{
    // The name goes into the address twice without any escaping, so it is checked here whatever
    // the caller did before.
    check_forge_name(name);
    return std::string(FORGE_MAVEN_URL) + "/net/minecraftforge/forge/" + name + "/forge-" + name +
           "-installer.jar";
}

// Finds Main-Class in the main section of a jar manifest, or returns empty. Lines are first joined
// into whole attributes and only then searched, because the format breaks long lines and a class
// name may be spread over several of them.
std::string manifest_main_class(const std::string& manifest)
{
    std::vector<std::string> attributes;
    size_t start = 0;
    while (start < manifest.size()) {
        size_t end = manifest.find_first_of("\r\n", start);
        if (end == std::string::npos)
            end = manifest.size();
        const std::string line = manifest.substr(start, end - start);
        // A CR LF pair is skipped as one line end; taken singly, the LF would look like an empty
        // line and end the section too early. At the end of the text compare sees nothing, and
        // start moves past the size, which ends the loop.
        start = end + (manifest.compare(end, 2, "\r\n") == 0 ? 2 : 1);
        if (line.empty())
            break; // the main section ends here
        // A leading space marks a continuation and is itself dropped: "Main-Class: a.Ma" followed
        // by " in" gives "a.Main".
        if (line.front() == ' ' && !attributes.empty())
            attributes.back() += line.substr(1);
        else
            attributes.push_back(line);
    }
    for (const auto& attribute : attributes) {
        const size_t colon = attribute.find(':');
        // Attribute names are compared without regard to case, as the manifest format defines
        // them.
        if (colon == std::string::npos || platform::lower_ascii(attribute.substr(0, colon)) != "main-class")
            continue;
        const size_t first = attribute.find_first_not_of(' ', colon + 1);
        if (first == std::string::npos)
            return {};
        const size_t last = attribute.find_last_not_of(" \t");
        return attribute.substr(first, last - first + 1);
    }
    return {};
}

std::string fill_processor_tokens(const std::string& text, const Values& values, const fs::path& libraries)
{
    // A text that is one bracketed coordinate as a whole becomes a library path, and tokens inside
    // it are not looked at.
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']')
        return platform::path_utf8(library_path(libraries, text.substr(1, text.size() - 2)));
    std::string out;
    size_t at = 0;
    while (at < text.size()) {
        const size_t open = text.find('{', at);
        const size_t close = open == std::string::npos ? std::string::npos : text.find('}', open + 1);
        if (close == std::string::npos) {
            out.append(text, at, std::string::npos);
            break;
        }
        const std::string key = text.substr(open + 1, close - open - 1);
        if (!is_token_name(key)) {
            // Only the brace is copied and the search goes on right behind it, because a real
            // token may start inside: in "{{SIDE}" the first key would be "{SIDE", and the second
            // try finds SIDE and gives "{client".
            out.append(text, at, open + 1 - at);
            at = open + 1;
            continue;
        }
        const auto it = values.find(key);
        // Unlike expand in command.cpp, an unknown name is an error: a processor given a literal
        // "{KEY}" as a path would run with wrong input.
        if (it == values.end())
            throw std::runtime_error("{" + key + "}에 넣을 값이 없습니다.");
        out.append(text, at, open - at);
        // The value goes to the output and is not scanned again, so braces in a folder name stay
        // as they are.
        out += it->second;
        at = close + 1;
    }
    return out;
}

// Puts the parent's client jar under another version's id. install_forge uses it to register the
// version and command.cpp to bring back a missing jar, so it must work both for a first placement
// and for a repeat. The parent's jar has to exist.
void place_client_jar(const fs::path& game_dir, const std::string& parent_id, const std::string& id)
{
    const fs::path source = version_jar_path(game_dir, parent_id);
    const fs::path target = version_jar_path(game_dir, id);
    std::error_code ec;
    if (!fs::is_regular_file(source, ec))
        throw std::runtime_error(parent_id + " 클라이언트 파일이 설치되어 있지 않습니다 (" +
                                 platform::path_utf8(source) + " 없음).");
    const auto size = static_cast<long long>(fs::file_size(source, ec));
    // A target that already has the same content is left alone.
    if (platform::file_matches(target, size, platform::file_hex_digest(source, platform::HashKind::sha1)))
        return;
    fs::create_directories(target.parent_path(), ec);
    const fs::path temp = platform::temp_path_beside(target);
    ec.clear();
    // A hard link takes no extra space, but not every file system offers one, so a failure here
    // leads to a plain copy and not to an error. Both are made under a temporary name, so the
    // target's name never shows a half-copied jar.
    fs::create_hard_link(source, temp, ec);
    if (ec) {
        ec.clear();
        if (!fs::copy_file(source, temp, fs::copy_options::overwrite_existing, ec)) {
            platform::remove_quietly(temp);
            throw std::runtime_error(
                platform::file_failure_text(platform::FileAction::copy, source, target, ec));
        }
    }
    platform::commit_file(temp, target);
}

// Finds the Forge name for a game version, or an empty text when there is none. A pin settles it
// without any request, even when it belongs to another game version and the answer is empty.
std::string forge_lookup(const std::string& game_version, const Upstream& upstream, const std::string& pin)
{
    if (!pin.empty()) {
        const std::string name = forge_name_from_pin(pin, game_version);
        if (!name.empty())
            check_forge_name(name);
        return name;
    }
    const char* what = "Forge 버전 안내 파일";
    // Parsed twice on purpose: inside fetch_document, so that a damaged body is fetched again, and
    // then for its value.
    const Json promotions =
        parse_object(fetch_document(upstream, FORGE_PROMOTIONS_URL, what, {},
                                    [what](const std::string& body) { parse_object(body, what); }),
                     what);
    return forge_from_promotions(promotions, game_version);
}

void install_forge(const std::string& forge_version, const fs::path& game_dir_given,
                   const platform::ProgressCallbacks& callbacks, const Upstream& upstream_given,
                   const platform::OsInfo& os)
{
    // One pool of connections from the first request to the last.
    const Upstream upstream = upstream_given.with_connections();
    check_forge_name(forge_version);
    // Processors get absolute paths: they run in the launcher's working directory.
    const fs::path game_dir = fs::absolute(game_dir_given).lexically_normal();
    const fs::path libraries = game_dir / "libraries";
    // Comes before the first download, so the cleanup cannot meet temporary files of this run.
    remove_install_leftovers(game_dir);
    ProgressThrottle report(callbacks);

    report.status("Forge 설치 파일을 받는 중...");
    const fs::path installer = fetch_installer(forge_version, libraries, upstream, report);

    report.status("Forge 설치 정보를 읽는 중...");
    const platform::ZipReader zip(installer);
    const InstallerContents contents = read_installer(zip, forge_version);
    std::error_code ec;
    // Can be tested only now, since the parent's name comes out of the installer, but still before
    // the libraries are downloaded. The jar is needed as well as the JSON: processors read it and
    // it is placed under the new id.
    if (!fs::is_regular_file(version_json_path(game_dir, contents.parent), ec) ||
        !fs::is_regular_file(version_jar_path(game_dir, contents.parent), ec))
        throw std::runtime_error("Forge " + forge_version + "에 필요한 마인크래프트 " + contents.parent +
                                 " 버전이 " + platform::path_utf8(game_dir) + "에 설치되어 있지 않습니다.");

    // Libraries: the installer's own copies first, then everything else in one batch.
    const LibraryPlan plan = plan_libraries(contents.profile, contents.version, zip, libraries, upstream, os);
    if (!plan.from_installer.empty()) {
        report.status("Forge 설치 파일의 라이브러리를 꺼내는 중...");
        take_from_installer(plan.from_installer, zip);
    }
    report.status("Forge 라이브러리를 확인하는 중...");
    upstream.download(plan.downloads, batch_progress(report, "Forge 라이브러리를 다운로드하는 중..."));
    report.flush();

    // The processors' inputs: the profile's data for the client side and the built-in values.
    std::vector<const Json*> processors;
    // The list keeps pointers into contents.profile, so contents must stay alive and unchanged
    // until the processors are done. A processor without "sides" is meant for client and server
    // alike and is kept.
    if (contents.profile["processors"].is_array())
        for (const auto& p : contents.profile["processors"]) {
            const Json sides = p.is_object() ? p.value("sides", Json()) : Json();
            if (!sides.is_array() || std::find(sides.begin(), sides.end(), Json("client")) != sides.end())
                processors.push_back(&p);
        }
    if (!processors.empty()) {
        report.status("Forge 설치 작업을 준비하는 중...");
        // Lives until the end of this block, because the processors read the extracted data files
        // while they run.
        ScratchFolder scratch{platform::temp_path_beside(game_dir / "forge-installer-data")};
        Values values;
        const Json data = contents.profile.value("data", Json::object());
        if (data.is_object())
            for (const auto& [key, sides] : data.items()) {
                // Only the client's value is used; an entry without one is left out, and a
                // processor that still asks for it fails while it is prepared.
                if (!sides.is_object() || !sides.contains("client") || !sides["client"].is_string())
                    continue;
                try {
                    values[key] =
                        resolve_data_value(sides["client"].get<std::string>(), zip, libraries, scratch.path);
                } catch (const std::exception& e) {
                    throw std::runtime_error("Forge " + forge_version + " 설치 데이터 " + key + ": " +
                                             e.what());
                }
            }
        // Set after the profile's data, so a data entry with one of these names cannot replace the
        // built-in value.
        values["SIDE"] = "client";
        values["MINECRAFT_JAR"] = platform::path_utf8(version_jar_path(game_dir, contents.parent));
        values["MINECRAFT_VERSION"] = contents.parent;
        values["ROOT"] = platform::path_utf8(game_dir);
        values["INSTALLER"] = platform::path_utf8(installer);
        values["LIBRARY_DIR"] = platform::path_utf8(libraries);

        const fs::path java = processor_java(game_dir, contents.parent, os);
        const ProcessorContext context{game_dir, libraries, java, values, os};
        const auto count = static_cast<long long>(processors.size());
        std::vector<PreparedProcessor> prepared;
        // A separate loop from the one that runs them: a fault in the last processor's description
        // shows up before the first has changed anything.
        for (long long i = 0; i < count; ++i) {
            const std::string label =
                "Forge 설치 작업 " + std::to_string(i + 1) + "/" + std::to_string(count);
            const Json& processor = *processors[static_cast<size_t>(i)];
            if (!processor.is_object() || text_at(processor, "jar").empty())
                throw std::runtime_error(label + ": 실행할 jar 파일을 밝히지 않습니다.");
            prepared.push_back(
                prepare_processor(processor, label + " (" + text_at(processor, "jar") + ")", context));
        }
        // Needs the complete list, and has to come before the runs, because the added outputs
        // decide whether a processor can be skipped.
        add_data_checked_outputs(prepared, processors, values, game_dir);
        // From here the bar counts processors instead of bytes.
        report.maximum(count);
        for (long long i = 0; i < count; ++i) {
            report.status("Forge 설치 작업을 실행하는 중... (" + std::to_string(i + 1) + "/" +
                          std::to_string(count) + ")");
            report.progress(i);
            if (!download_mappings_ourselves(prepared[static_cast<size_t>(i)], game_dir, upstream))
                run_processor(prepared[static_cast<size_t>(i)], upstream.processor_time_limit);
        }
        report.progress(count);
        report.flush();
    }

    // Last: the client jar under the Forge id, then the JSON that makes the listing name the version.
    report.status("Forge 버전을 등록하는 중...");
    place_client_jar(game_dir, contents.parent, contents.id);
    // The installer's text is written as it was read, not as the parsed JSON would be printed
    // again.
    platform::write_file_atomic(version_json_path(game_dir, contents.id), contents.version_text);
    report.status("Forge " + contents.id + " 설치를 마쳤습니다.");
}

} // namespace lorvane::gamekit
