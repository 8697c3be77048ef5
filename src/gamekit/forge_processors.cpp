/*
 * Works out what an install profile's client-side processors need and runs them one after another
 * as Java processes. client_processors picks the entries, client_data_values turns the profile's
 * data into the values of {KEY} tokens, and a ProcessorContext carries such values, the Java path
 * and the folders into run_processors. That function goes over the list twice: it prepares every
 * processor first, so that a missing jar or an unknown token stops the install before a process
 * starts, and then executes them in the profile's order. The SHA-1 sums of a processor's outputs
 * decide both whether its run can be skipped and whether it counts as a success.
 */
#include "gamekit/forge_processors.h"

#include "gamekit/os_rules.h"
#include "gamekit/runtime.h"
#include "gamekit/version.h"

#include "platform/download_engine.h"
#include "platform/files.h"
#include "platform/hashing.h"
#include "platform/process.h"
#include "platform/text.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace lorvane::gamekit
{
namespace fs = std::filesystem;

namespace
{

// How much of a failed processor's output goes into the error's description.
constexpr size_t PROCESSOR_TAIL_LINES = 10;
// Applied after the line limit, since ten very long lines could still swamp the error message.
constexpr size_t PROCESSOR_TAIL_CHARS = 4000;

bool is_token_name(const std::string& key)
{
    return !key.empty() && std::all_of(key.begin(), key.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    });
}

// Data values, bracketed arguments, processor jars and class path entries all come through here,
// so one coordinate means the same file wherever the profile uses it.
fs::path library_path(const fs::path& libraries, const std::string& coordinate)
{
    return platform::safe_join(libraries, maven_path(coordinate));
}

// The lines of `text`, each ended by a character of `line_ends` or by CR LF (one end), without a CR
// just before its end. An end at the very end of the text yields no empty last line.
std::vector<std::string> split_lines_at(const std::string& text, const char* line_ends)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of(line_ends, start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(std::move(line));
        // Steps over the line end. For "A\r\nB" split at "\r\n", end is 1, CR LF is found there
        // and start becomes 3, so the pair yields no extra empty line. Split at "\n", end is 2,
        // the CR was popped from "A\r" above, and start is again 3. When no end was found, end is
        // the text's size and start passes it, which ends the loop.
        start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    }
    return lines;
}

// A value of the profile's "data": "[coordinate]" is a library path, "'text'" the text itself, and
// "/entry" a file of the installer, extracted for the processors.
std::string resolve_data_value(const std::string& value, const platform::ZipReader& zip,
                               const fs::path& libraries, const fs::path& scratch)
{
    if (value.size() >= 2 && value.front() == '[' && value.back() == ']')
        return platform::path_utf8(library_path(libraries, value.substr(1, value.size() - 2)));
    // The length test matters for a lone quote, which is its own first and last character; without
    // it size() - 2 would wrap around.
    if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'')
        return value.substr(1, value.size() - 2);
    // The entry keeps its folders below scratch: "/data/x.bin" is written to data/x.bin there. The
    // returned path is handed to processors later, so scratch must stay in place until they have
    // run. A value in none of the three forms is passed on unchanged.
    if (value.starts_with('/')) {
        const std::string entry = value.substr(1);
        const fs::path target = platform::safe_join(scratch, entry);
        if (!zip.contains(entry))
            throw std::runtime_error("설치 파일 안에 " + entry + " 항목이 없습니다.");
        platform::write_file_atomic(target, zip.read(entry));
        return platform::path_utf8(target);
    }
    return value;
}

// The last lines a processor printed (lines end at LF), for the description of its failure.
std::string last_lines(const std::string& output)
{
    std::vector<std::string> lines = split_lines_at(output, "\n");
    // Trailing blank lines are dropped first, so that they do not use up the few lines the error
    // shows.
    while (!lines.empty() && lines.back().find_first_not_of(" \t") == std::string::npos)
        lines.pop_back();
    if (lines.empty())
        return " (출력 없음)";
    std::string tail;
    // The comparison guards the unsigned subtraction: 25 lines start at index 15, while 4 lines
    // start at 0 instead of wrapping around.
    for (size_t i = lines.size() > PROCESSOR_TAIL_LINES ? lines.size() - PROCESSOR_TAIL_LINES : 0;
         i < lines.size(); ++i)
        tail += "\n" + lines[i];
    if (tail.size() > PROCESSOR_TAIL_CHARS)
        tail = "\n..." + tail.substr(tail.size() - PROCESSOR_TAIL_CHARS);
    return tail;
}

// One processor, ready to run: its command and the outputs it must leave behind.
struct PreparedProcessor
{
    // Number and jar of the processor, put in front of its error messages so that the failing step
    // can be found in the profile.
    std::string label;
    // Java, "-cp", the class path and the main class, then the processor's own arguments from
    // index 4 on; argument_after relies on this layout.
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
    auto fill = [&](const std::string& text) {
        try {
            return fill_processor_tokens(text, context.values, context.libraries);
        } catch (const std::exception& e) {
            throw std::runtime_error(label + ": " + e.what());
        }
    };
    if (processor.contains("outputs") && processor["outputs"].is_object())
        for (const auto& [key, value] : processor["outputs"].items()) {
            // Normalised before the check so that ".." segments are resolved first:
            // "<game>/a/../../b" is judged as the path beside the game folder that it really
            // names. A relative path is refused because its meaning would depend on the working
            // directory.
            const fs::path path = platform::utf8_path(fill(key)).lexically_normal();
            if (!path.is_absolute() || !platform::is_inside(path, context.game_dir))
                throw std::runtime_error(label + ": 결과 파일 " + platform::path_utf8(path) +
                                         "이(가) 게임 폴더 밖에 있어 실행하지 않았습니다.");
            // The digest is filled like any other text, so it may be a token such as {KEY_SHA}. It
            // is put in lower case because run_processor compares it as text. A value that is no
            // string becomes empty and is refused below.
            const std::string sha1 =
                platform::lower_ascii(value.is_string() ? fill(value.get<std::string>()) : std::string());
            if (!is_sha1(sha1))
                throw std::runtime_error(label + ": 결과 파일 " + platform::path_utf8(path) +
                                         "의 SHA-1 값을 밝히지 않습니다.");
            prepared.outputs.emplace_back(path, sha1);
        }

    // Requires the file to exist already, so the planned libraries must be in place before
    // run_processors is called. As all processors are prepared before the first one runs, a jar
    // that one of them would create cannot serve as the jar or class path of a later one.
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
    const fs::path jar = library(processor["jar"], "jar 파일");
    std::string classpath = platform::path_utf8(jar);
    const std::string separator(1, classpath_separator(context.os));
    if (processor.contains("classpath") && processor["classpath"].is_array())
        for (const auto& coordinate : processor["classpath"])
            classpath += separator + platform::path_utf8(library(coordinate, "클래스 경로 파일"));
    const platform::ZipReader archive(jar);
    if (!archive.contains("META-INF/MANIFEST.MF"))
        throw std::runtime_error(label + ": jar 파일에 매니페스트(META-INF/MANIFEST.MF)가 없습니다.");
    // Java ignores -cp when it is started with -jar, so the main class is read from the manifest
    // and named on the command line together with the full class path.
    const std::string main_class = manifest_main_class(archive.read("META-INF/MANIFEST.MF"));
    if (main_class.empty())
        throw std::runtime_error(label + ": jar 파일의 매니페스트에 Main-Class가 없습니다.");

    prepared.argv = {platform::path_utf8(context.java), "-cp", classpath, main_class};
    // An argument that is no string is passed as its JSON text, so the number 5 becomes "5".
    // Tokens are filled in either case.
    if (processor.contains("args") && processor["args"].is_array())
        for (const auto& arg : processor["args"])
            prepared.argv.push_back(fill(arg.is_string() ? arg.get<std::string>() : arg.dump()));
    return prepared;
}

// "10분", "3초": a time limit as a player reads it.
std::string describe_limit(std::chrono::milliseconds limit)
{
    // Whole minutes are given as minutes, anything else as seconds rounded up: 600000 ms is 10
    // minutes, 90000 ms is 90 seconds, and 1500 ms gives 2499 / 1000 = 2 seconds.
    if (limit.count() % 60000 == 0)
        return std::to_string(limit.count() / 60000) + "분";
    return std::to_string((limit.count() + 999) / 1000) + "초";
}

// Runs a processor unless every output it declares is already in place. Returns whether it ran.
bool run_processor(const PreparedProcessor& processor, std::chrono::milliseconds time_limit)
{
    const auto& outputs = processor.outputs;
    // Emptiness is tested first because all_of is true for an empty range: a processor without
    // outputs would otherwise be skipped every time. One missing or differing output is enough to
    // run it again.
    if (!outputs.empty() && std::all_of(outputs.begin(), outputs.end(), [](const auto& o) {
            return platform::file_matches(o.first, -1, o.second);
        }))
        return false;
    // Old outputs go before the start, so that a file found afterwards is one this run made and
    // not a leftover.
    for (const auto& [path, sha1] : outputs)
        platform::remove_quietly(path);

    platform::ProcessResult result;
    try {
        result = platform::run_process(
            processor.argv, platform::utf8_locale_override(platform::current_environment()), time_limit);
    } catch (const std::exception& e) {
        throw std::runtime_error(processor.label + ": " + e.what());
    }
    // Tested before the exit code, which says nothing useful about a killed process. The process
    // may have been stopped in the middle of a write, so its outputs are removed.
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
    // An exit code of 0 is not enough: each output must exist and have the expected SHA-1. A wrong
    // file is removed before the error is thrown, so that it is not left looking like a finished
    // result.
    for (const auto& [path, sha1] : outputs) {
        if (!fs::is_regular_file(path, ec))
            throw std::runtime_error(processor.label + ": 결과 파일 " + platform::path_utf8(path) +
                                     "을(를) 만들지 않았습니다.");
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
                              const std::vector<const Json*>& processors, const ProcessorValues& values,
                              const fs::path& game_dir)
{
    for (const auto& [key, value] : values) {
        const auto digest = values.find(key + "_SHA");
        if (digest == values.end())
            continue;
        const std::string sha1 = platform::lower_ascii(digest->second);
        const fs::path path = platform::utf8_path(value).lexically_normal();
        // Such a pair is passed over without an error, unlike a declared output: the data may hold
        // a KEY whose value is plain text and no file in the game folder.
        if (!is_sha1(sha1) || !path.is_absolute() || !platform::is_inside(path, game_dir))
            continue;
        const std::string token = "{" + key + "}";
        for (size_t i = 0; i < processors.size() && i < prepared.size(); ++i) {
            // The profile's own arguments are searched, since the prepared argv has its tokens
            // filled in and no longer contains "{KEY}". value() throws on anything but an object,
            // so the entries must have passed the check in run_processors. Both lists share one
            // order, which lets index i stand for the same processor in each.
            const Json args = processors[i]->value("args", Json::array());
            const bool names = args.is_array() && std::any_of(args.begin(), args.end(), [&](const Json& arg) {
                                   return arg.is_string() &&
                                          arg.get_ref<const std::string&>().find(token) != std::string::npos;
                               });
            if (!names)
                continue;
            auto& outputs = prepared[i].outputs;
            // When the processor already declares this file, its declared SHA-1 stays and no
            // second entry is added.
            if (std::none_of(outputs.begin(), outputs.end(), [&](const auto& o) { return o.first == path; }))
                outputs.emplace_back(path, sha1);
            break;
        }
    }
}

// The value after `flag` among a processor's arguments, or empty.
std::string argument_after(const std::vector<std::string>& argv, const std::string& flag)
{
    // Starts behind Java, "-cp", the class path and the main class, so none of these is taken for
    // a flag. A flag that comes last has no value and answers empty; of repeated flags the first
    // one counts.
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
    if (version.empty() || side.empty() || output.empty())
        throw std::runtime_error(processor.label +
                                 ": DOWNLOAD_MOJMAPS 작업에 --version, --side, --output 값이 모두 "
                                 "있어야 합니다.");
    // This path comes from the arguments and not from "outputs", so prepare_processor has not
    // checked where it leads.
    if (!output.is_absolute() || !platform::is_inside(output, game_dir))
        throw std::runtime_error(processor.label + ": 결과 파일 " + platform::path_utf8(output) +
                                 "이(가) 게임 폴더 밖에 있어 실행하지 않았습니다.");
    // Reads the JSON of the version named by --version, which must therefore be installed. With
    // --side client the entry looked up in its "downloads" is "client_mappings".
    const Json parent = Json::parse(platform::read_file(version_json_path(game_dir, version)));
    const Json downloads = parent.value("downloads", Json::object());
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
    return true;
}

} // namespace

// Rebuilds wrapped attributes before looking for the name, because the jar format limits the
// length of a manifest line and continues longer ones on a line starting with a space.
// "Main-Class: org.example.Ma" followed by " in" gives "org.example.Main". Stopping at the first
// empty line keeps attributes of later per-entry sections out. A missing or blank value answers
// empty, which prepare_processor refuses.
std::string manifest_main_class(const std::string& manifest)
{
    std::vector<std::string> attributes;
    for (const std::string& line : split_lines_at(manifest, "\r\n")) {
        if (line.empty())
            break; // the main section ends here
        if (line.front() == ' ' && !attributes.empty())
            attributes.back() += line.substr(1);
        else
            attributes.push_back(line);
    }
    for (const auto& attribute : attributes) {
        const size_t colon = attribute.find(':');
        // Attribute names in a manifest are case-insensitive, hence the comparison in lower case.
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

std::string fill_processor_tokens(const std::string& text, const ProcessorValues& values,
                                  const fs::path& libraries)
{
    // A text wholly in brackets is a library coordinate, and tokens inside it are not filled.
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
        // Braces around anything but a token name are ordinary text. Just the '{' is copied and
        // the search resumes right behind it, so that a token starting inside is still found: with
        // X = 7, "{{X}" first yields the key "{X", copies one brace, then finds {X} and ends as
        // "{7".
        if (!is_token_name(key)) {
            out.append(text, at, open + 1 - at);
            at = open + 1;
            continue;
        }
        const auto it = values.find(key);
        if (it == values.end())
            throw std::runtime_error("{" + key + "}에 넣을 값이 없습니다.");
        // Copies the text before the token, then its value. The search goes on behind the '}' in
        // the original text, so braces within an inserted value are not expanded again.
        out.append(text, at, open - at);
        out += it->second;
        at = close + 1;
    }
    return out;
}

fs::path processor_java(const fs::path& game_dir, const std::string& parent, const platform::OsInfo& os)
{
    const Json version = load_version(game_dir, parent).json;
    const std::string component = text_at(version.value("javaVersion", Json::object()), "component");
    const std::string key = platform::java_runtime_platform(os);
    // Without a runtime named by the version, or a platform key to find it under, there is no
    // folder to look in, so the system's Java is used.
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
    // A runtime that is not on disk is replaced by the system's Java when it is recorded as
    // unpublished for this platform. Otherwise its absence means an incomplete Minecraft install,
    // which is reported instead of being covered by some other Java.
    if (runtime_unpublished(game_dir, component, key))
        return system_java(os);
    throw std::runtime_error("마인크래프트 " + parent + "의 Java 런타임 " + component +
                             "이(가) 설치되어 있지 않습니다 (" + platform::path_utf8(java) + " 없음). " +
                             parent + " 버전을 다시 설치해 주세요.");
}

// The pointers refer into `profile`, which must outlive them and stay unchanged while they are in
// use.
std::vector<const Json*> client_processors(const Json& profile)
{
    std::vector<const Json*> processors;
    const auto list = profile.find("processors");
    if (list != profile.end() && list->is_array())
        for (const auto& p : *list) {
            const Json sides = p.is_object() ? p.value("sides", Json()) : Json();
            // No "sides" list means the processor is for both sides, so it is kept. An entry that
            // is no object is kept too, and run_processors then refuses it with its number in the
            // list.
            if (!sides.is_array() || std::find(sides.begin(), sides.end(), Json("client")) != sides.end())
                processors.push_back(&p);
        }
    return processors;
}

ProcessorValues client_data_values(const Json& profile, const platform::ZipReader& zip,
                                   const fs::path& libraries, const fs::path& scratch,
                                   const std::string& forge_version)
{
    ProcessorValues values;
    const Json data = profile.value("data", Json::object());
    if (data.is_object())
        for (const auto& [key, sides] : data.items()) {
            // Entries without a client text are left out. That is no error by itself; a processor
            // that uses such a {KEY} fails when its tokens are filled.
            if (!sides.is_object() || !sides.contains("client") || !sides["client"].is_string())
                continue;
            try {
                values[key] = resolve_data_value(sides["client"].get<std::string>(), zip, libraries, scratch);
            } catch (const std::exception& e) {
                throw std::runtime_error("Forge " + forge_version + " 설치 데이터 " + key + ": " + e.what());
            }
        }
    return values;
}

void run_processors(const std::vector<const Json*>& processors, const ProcessorContext& context,
                    const Upstream& upstream, ProgressThrottle& report)
{
    const auto count = static_cast<long long>(processors.size());
    std::vector<PreparedProcessor> prepared;
    for (long long i = 0; i < count; ++i) {
        const std::string label = "Forge 설치 작업 " + std::to_string(i + 1) + "/" + std::to_string(count);
        const Json& processor = *processors[static_cast<size_t>(i)];
        // Has to come before prepare_processor, which reads processor["jar"] from a const Json,
        // where asking for a missing key is undefined behaviour.
        if (!processor.is_object() || text_at(processor, "jar").empty())
            throw std::runtime_error(label + ": 실행할 jar 파일을 밝히지 않습니다.");
        prepared.push_back(
            prepare_processor(processor, label + " (" + text_at(processor, "jar") + ")", context));
    }
    // Needs the whole prepared list, to find the first processor naming a token, and must precede
    // the runs, because the outputs it adds take part in the decision to skip.
    add_data_checked_outputs(prepared, processors, context.values, context.game_dir);
    report.maximum(count);
    for (long long i = 0; i < count; ++i) {
        report.status("Forge 설치 작업을 실행하는 중... (" + std::to_string(i + 1) + "/" +
                      std::to_string(count) + ")");
        // Counts finished processors, so the first of five starts at 0 and the bar reaches 5 after
        // the loop.
        report.progress(i);
        // The mappings task is answered by a download and starts no process. The result of
        // run_processor is dropped, as a skipped processor and a successful one both leave their
        // outputs in place; failures arrive as exceptions and end the loop.
        if (!download_mappings_ourselves(prepared[static_cast<size_t>(i)], context.game_dir, upstream))
            run_processor(prepared[static_cast<size_t>(i)], upstream.processor_time_limit);
    }
    report.progress(count);
    report.flush();
}

} // namespace lorvane::gamekit
