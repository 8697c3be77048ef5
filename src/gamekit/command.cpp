/*
 * Builds the full argument list that starts an installed version of the game. build_command sets
 * the order: load_version resolves the chain of inherited versions, build_classpath collects the
 * libraries and the client jar and sets the native ones aside, prepare_natives unpacks those, and
 * choose_java finds the program. The results meet in one table of placeholder values, which the
 * append functions expand into the version's arguments, so the class path and the natives folder
 * must exist before the table. Building a command can also write to disk: it makes the natives
 * folder and may restore a version's own jar. What cannot be found or replaced ends in an
 * exception, not in a shortened command.
 */
#include "gamekit/command.h"

#include "gamekit/forge.h"
#include "gamekit/json_fields.h"
#include "gamekit/natives.h"
#include "gamekit/os_rules.h"
#include "gamekit/runtime.h"
#include "gamekit/version.h"
#include "platform/download_engine.h"
#include "platform/failure_text.h"
#include "platform/files.h"
#include "platform/text.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

namespace lorvane::gamekit
{
namespace fs = std::filesystem;

namespace
{

using Values = std::unordered_map<std::string, std::string>;

// Both reach the game only through the placeholder table; the name also serves as its client id.
const char* const LAUNCHER_NAME = "lorvane-launcher";
const char* const LAUNCHER_VERSION = "0.1.0";

// Replaces each ${name} that has a value, in one pass: a value is never scanned again, so a player
// name that looks like a placeholder stays as it is. Unknown placeholders are left untouched.
std::string expand(const std::string& text, const Values& values)
{
    std::string out;
    out.reserve(text.size());
    size_t at = 0;
    // For "a${x}b" with x = "1", open is 1 and close is 4: "a" is copied, the name between them is
    // looked up, "1" is added, and the scan goes on at 5 with "b".
    while (at < text.size()) {
        const size_t open = text.find("${", at);
        if (open == std::string::npos) {
            out.append(text, at, std::string::npos);
            break;
        }
        const size_t close = text.find('}', open + 2);
        // A "${" that is never closed is ordinary text, and the rest is copied as it stands.
        if (close == std::string::npos) {
            out.append(text, at, std::string::npos);
            break;
        }
        out.append(text, at, open - at);
        const auto it = values.find(text.substr(open + 2, close - open - 2));
        if (it != values.end())
            out += it->second;
        else
            out.append(text, open, close - open + 1);
        at = close + 1;
    }
    return out;
}

// An element is either a plain string or an object with rules and a value, which is a string or a
// list of strings; other shapes are skipped. Nothing is split after expansion, so a path with
// spaces remains one argument.
void append_arguments(std::vector<std::string>& out, const Json& list, const Values& values,
                      const platform::OsInfo& os, const Features& features)
{
    if (!list.is_array())
        return;
    for (const auto& element : list) {
        if (element.is_string()) {
            out.push_back(expand(element.get<std::string>(), values));
            continue;
        }
        // The key is tested first because indexing a const JSON object with an absent key is
        // undefined. An element without rules hands rules_allow a null and leaves the decision to
        // it.
        if (!element.is_object() ||
            !rules_allow(element.contains("rules") ? element["rules"] : Json(), os, features))
            continue;
        const Json value = element.value("value", Json());
        if (value.is_string())
            out.push_back(expand(value.get<std::string>(), values));
        else if (value.is_array())
            for (const auto& piece : value)
                if (piece.is_string())
                    out.push_back(expand(piece.get<std::string>(), values));
    }
}

fs::path choose_java(const Json& version, const std::string& id, const fs::path& game_dir,
                     const platform::OsInfo& os)
{
    // Three outcomes: the runtime installed under the game folder; the system's Java when the
    // version names no component, this platform has no key or the runtime is not published for it;
    // otherwise an error that asks for a new installation.
    const std::string component = text_at(version.value("javaVersion", Json::object()), "component");
    const std::string key = platform::java_runtime_platform(os);
    if (component.empty() || key.empty())
        return system_java(os);
    // The component comes from the version JSON and becomes part of a path, so it is checked
    // before runtime_home uses it.
    check_plain_name(component, "Java 런타임 이름");
    const fs::path java = platform::java_executable_in(os, runtime_home(game_dir, component, key));
    std::error_code ec;
    if (fs::is_regular_file(java, ec))
        return java;
    // Asked only once the executable is known to be absent, so an installed runtime always wins
    // over the system's Java.
    if (runtime_unpublished(game_dir, component, key))
        return system_java(os);
    throw std::runtime_error("Java 런타임 " + component + "이(가) 설치되어 있지 않습니다 (" +
                             platform::path_utf8(java) + " 없음). " + id + " 버전을 다시 설치해 주세요.");
}

// Whether the version's arguments name its own jar ("${version_name}.jar"), as Forge's
// BootstrapLauncher does to keep the game's jar out of its module layer: another version's jar under
// another name would not be kept out, and the game would fail after it had started.
bool names_own_jar(const Json& version)
{
    const Json arguments = version.value("arguments", Json::object());
    if (!arguments.is_object() || !arguments.contains("jvm") || !arguments["jvm"].is_array())
        return false;
    auto mentions = [](const Json& text) {
        return text.is_string() &&
               text.get_ref<const std::string&>().find("${version_name}.jar") != std::string::npos;
    };
    for (const auto& element : arguments["jvm"]) {
        if (mentions(element))
            return true;
        // Rules are not consulted here: a mention in an argument meant for another system counts
        // as well. An element that is neither string nor object becomes a null, which mentions
        // nothing.
        const Json value = element.is_object() ? element.value("value", Json()) : Json();
        if (mentions(value) || (value.is_array() && std::any_of(value.begin(), value.end(), mentions)))
            return true;
    }
    return false;
}

// Makes the version's own jar again the way its installation made it: from the jar of the version
// it inherits from, when that one is in place and whole (its published size and SHA-1). Throws,
// naming the missing file, when it cannot.
void restore_own_jar(const ResolvedVersion& resolved, const fs::path& game_dir)
{
    const std::string& id = resolved.chain.front();
    // Needs a chain of at least two versions, the version itself first and its parent next;
    // choose_client_jar checks that before it calls.
    const std::string& parent = resolved.chain[1];
    const fs::path own = version_jar_path(game_dir, id);
    const fs::path source = version_jar_path(game_dir, parent);
    std::string sha1;
    long long size = -1;
    // A parent JSON that cannot be read is not fatal. The hash then stays empty, and the test
    // below asks only whether the parent's jar exists; with a hash, the file's content has to
    // match as well.
    try {
        const Json parent_json = Json::parse(platform::read_file(version_json_path(game_dir, parent)));
        const Json client = parent_json.value("downloads", Json::object()).value("client", Json::object());
        sha1 = platform::lower_ascii(text_at(client, "sha1"));
        size = client.value("size", -1LL);
    } catch (const std::exception&) {
    }
    std::error_code ec;
    const bool whole =
        sha1.empty() ? fs::is_regular_file(source, ec) : platform::file_matches(source, size, sha1);
    if (!whole)
        throw std::runtime_error(id + " 버전의 게임 파일 " + platform::path_utf8(own) +
                                 "이(가) 없고, 그것을 다시 만들 " + parent + " 버전의 " +
                                 platform::path_utf8(source) + "도 없거나 손상되었습니다. " + id +
                                 " 버전을 다시 설치해 주세요.");
    try {
        place_client_jar(game_dir, parent, id);
    } catch (const std::exception& e) {
        // Wrapped so that the message names the version and the jar being rebuilt, with the cause
        // at the end.
        throw std::runtime_error(id + " 버전의 게임 파일 " + platform::path_utf8(own) +
                                 "이(가) 없어 다시 만들려 했으나 실패했습니다: " + e.what());
    }
}

// Tries in order: the jar the version JSON names, the version's own, its own restored from the
// parent, then the nearest one present along the chain. The path returned is not always that of an
// existing file, since a jar named in the JSON and the last fallback are returned unchecked.
fs::path choose_client_jar(const Json& version, const ResolvedVersion& resolved, const fs::path& game_dir)
{
    const std::string named = text_at(version, "jar");
    if (!named.empty())
        return version_jar_path(game_dir, named);
    std::error_code ec;
    const fs::path own = version_jar_path(game_dir, resolved.chain.front());
    if (fs::is_regular_file(own, ec))
        return own;
    // Must come before the loop below, which would settle for the parent's jar under the parent's
    // name, the very case names_own_jar exists to rule out.
    if (resolved.chain.size() > 1 && names_own_jar(version)) {
        restore_own_jar(resolved, game_dir);
        return own;
    }
    // Walks from the version towards the root, so the closest ancestor with a jar wins.
    for (const auto& id : resolved.chain)
        if (fs::is_regular_file(version_jar_path(game_dir, id), ec))
            return version_jar_path(game_dir, id);
    return version_jar_path(game_dir, resolved.chain.back()); // where installing the root puts it
}

// Finds the folder for ${game_assets}: where the named copies of an old asset index are, or the
// plain assets folder if the index asks for none.
fs::path legacy_assets_dir(const Json& version, const fs::path& game_dir)
{
    const fs::path assets = game_dir / "assets";
    const std::string index_id = text_at(version.value("assetIndex", Json::object()), "id");
    if (index_id.empty())
        return assets;
    // The id becomes a file name and a folder name below.
    check_plain_name(index_id, "에셋 목록 이름");
    try {
        const Json index =
            Json::parse(platform::read_file(assets / "indexes" / platform::utf8_path(index_id + ".json")));
        // Tested first, so an index with both flags set uses the virtual folder. A flag that is
        // not a boolean throws, and like an unreadable index it ends at the plain assets folder.
        if (index.value("virtual", false))
            return assets / "virtual" / platform::utf8_path(index_id);
        if (index.value("map_to_resources", false))
            return game_dir / "resources";
    } catch (const std::exception&) {
    }
    return assets;
}

// The class path: each library once in the order the version JSON gives them, then the client jar.
// The native libraries, which are not on it, go to `natives`.
std::string build_classpath(const ResolvedVersion& resolved, const fs::path& game_dir,
                            const platform::OsInfo& os, const std::string& separator,
                            std::vector<LibraryFile>& natives)
{
    const Json& v = resolved.json;
    const fs::path libraries = game_dir / "libraries";
    std::string classpath;
    std::unordered_set<std::string> on_path;
    for (const auto& lib : select_libraries(v, os)) {
        // Joined before the native test, so the paths of native libraries pass through safe_join
        // too, although only the others use the result.
        const fs::path file = platform::safe_join(libraries, lib.path);
        if (lib.native) {
            natives.push_back(lib);
            continue;
        }
        // Keyed by the full path, so a repeated library keeps its first place; that matters
        // because Java takes a class from the first entry that has it.
        if (!on_path.insert(platform::path_utf8(file)).second)
            continue;
        // Each library brings its separator and the client jar ends the list without one: with ":"
        // two libraries give "a.jar:b.jar:client.jar".
        classpath += platform::path_utf8(file) + separator;
    }
    classpath += platform::path_utf8(choose_client_jar(v, resolved, game_dir));
    return classpath;
}

// The version's natives folder, made, with the native libraries unpacked into it when it is empty.
fs::path prepare_natives(const fs::path& game_dir, const std::string& version_id,
                         const std::vector<LibraryFile>& natives)
{
    const fs::path natives_dir = game_dir / "versions" / platform::utf8_path(version_id) / "natives";
    std::error_code ec;
    fs::create_directories(natives_dir, ec);
    if (ec)
        throw std::runtime_error(
            platform::file_failure_text(platform::FileAction::create_folder, natives_dir, ec));
    // One file in the folder is enough to skip the unpacking, so what is there is used as it is.
    // Emptying the folder makes the next start unpack again. If the folder cannot be inspected,
    // is_empty returns false and nothing is unpacked.
    if (!natives.empty() && fs::is_empty(natives_dir, ec))
        extract_natives(natives, game_dir / "libraries", natives_dir);
    return natives_dir;
}

// The values of the ${...} placeholders in the version's arguments.
Values placeholder_values(const Json& v, const std::string& version_id, const fs::path& game_dir,
                          const LaunchOptions& options, const fs::path& natives_dir,
                          const std::string& classpath, const std::string& separator)
{
    const std::string assets_root = platform::path_utf8((game_dir / "assets"));
    // `v` is const, so indexing "assetIndex" is allowed only because a non-empty id has just
    // proved that the key exists. Versions without that object name their index in "assets".
    const std::string index_name = !text_at(v.value("assetIndex", Json::object()), "id").empty()
                                       ? text_at(v["assetIndex"], "id")
                                       : text_at(v, "assets");
    // "version_name" is the version asked for, not one it inherits from, so "${version_name}.jar"
    // matches the jar that choose_client_jar keeps or restores. "game_assets" and "path" are not
    // in this table; the append functions add them where a version needs them.
    return {
        {"auth_player_name", options.player_name},
        {"version_name", version_id},
        {"game_directory", platform::path_utf8(game_dir)},
        {"assets_root", assets_root},
        {"assets_index_name", index_name},
        {"auth_uuid", options.profile_id},
        {"auth_access_token", options.access_token},
        {"auth_session", options.access_token},
        {"clientid", LAUNCHER_NAME},
        {"auth_xuid", "0"},
        {"user_type", "mojang"},
        {"user_properties", "{}"},
        {"version_type", text_at(v, "type")},
        {"natives_directory", platform::path_utf8(natives_dir)},
        {"launcher_name", LAUNCHER_NAME},
        {"launcher_version", LAUNCHER_VERSION},
        {"classpath", classpath},
        {"library_directory", platform::path_utf8(game_dir / "libraries")},
        {"classpath_separator", separator},
    };
}

// The JVM's arguments after the player's own: the version's, and its logging configuration's.
void append_jvm_arguments(std::vector<std::string>& command, const Json& v, const Values& values,
                          const fs::path& game_dir, const LaunchOptions& options, const platform::OsInfo& os)
{
    const Json arguments = v.value("arguments", Json::object());
    if (arguments.is_object() && arguments.contains("jvm")) {
        append_arguments(command, arguments["jvm"], values, os, options.features);
    } else {
        // Versions from before JVM arguments were published get the ones every launcher adds.
        const Json defaults = {"-Djava.library.path=${natives_directory}",
                               "-Dminecraft.launcher.brand=${launcher_name}",
                               "-Dminecraft.launcher.version=${launcher_version}", "-cp", "${classpath}"};
        // The defaults take the same route as published arguments. "-cp" and the class path are
        // separate elements and stay two arguments.
        append_arguments(command, defaults, values, os, options.features);
    }
    const Json logging = v.value("logging", Json::object()).value("client", Json::object());
    const std::string log_argument = text_at(logging, "argument");
    const std::string log_id = text_at(logging.value("file", Json::object()), "id");
    // Both parts are needed: the argument without a file would leave its ${path} unfilled, and a
    // file without the argument would never be passed on.
    if (!log_argument.empty() && !log_id.empty()) {
        check_plain_name(log_id, "로그 설정 파일");
        // A copy, so that "path" has a value for this one argument only and any ${path} in the
        // game's arguments stays untouched.
        Values with_path = values;
        with_path["path"] =
            platform::path_utf8((game_dir / "assets" / "log_configs" / platform::utf8_path(log_id)));
        command.push_back(expand(log_argument, with_path));
    }
}

// The game's arguments after the main class: the version's, or the one string older versions give.
void append_game_arguments(std::vector<std::string>& command, const Json& v, Values& values,
                           const fs::path& game_dir, const LaunchOptions& options, const platform::OsInfo& os)
{
    const Json arguments = v.value("arguments", Json::object());
    // The list wins over the single string: a version that has both never gets its arguments
    // twice.
    if (arguments.is_object() && arguments.contains("game")) {
        append_arguments(command, arguments["game"], values, os, options.features);
        return;
    }
    const std::string legacy = text_at(v, "minecraftArguments");
    // Looked up only when the text asks for it, since it means reading the asset index from disk.
    // It has to be in the table before the loop expands the pieces.
    if (legacy.find("${game_assets}") != std::string::npos)
        values["game_assets"] = platform::path_utf8(legacy_assets_dir(v, game_dir));
    size_t start = 0;
    // Splits at spaces first and expands afterwards, so a game folder with a space in its path
    // remains one argument. Repeated spaces add nothing: in "a  b" the second round has start and
    // end both at 2 and is skipped. An empty text adds no arguments.
    while (start < legacy.size()) {
        size_t end = legacy.find(' ', start);
        if (end == std::string::npos)
            end = legacy.size();
        if (end > start)
            command.push_back(expand(legacy.substr(start, end - start), values));
        start = end + 1;
    }
}

} // namespace

std::vector<std::string> build_command(const std::string& version_id, const fs::path& game_dir,
                                       const LaunchOptions& options, const platform::OsInfo& os)
{
    const ResolvedVersion resolved = load_version(game_dir, version_id);
    const Json& v = resolved.json;
    const std::string separator(1, classpath_separator(os));
    std::vector<LibraryFile> natives;
    // Also fills `natives`, which the next call needs, and may restore the version's own jar on
    // the way.
    const std::string classpath = build_classpath(resolved, game_dir, os, separator, natives);
    const fs::path natives_dir = prepare_natives(game_dir, version_id, natives);
    const fs::path java = choose_java(v, version_id, game_dir, os);
    Values values = placeholder_values(v, version_id, game_dir, options, natives_dir, classpath, separator);

    std::vector<std::string> command{platform::path_utf8(java)};
    // Passed on exactly as the player wrote them: placeholders in them are not expanded.
    command.insert(command.end(), options.jvm_arguments.begin(), options.jvm_arguments.end());
    append_jvm_arguments(command, v, values, game_dir, options, os);
    const std::string main_class = text_at(v, "mainClass");
    if (main_class.empty())
        throw std::runtime_error(version_id + " 버전 정보에 시작할 메인 클래스(mainClass)가 없습니다.");
    // The position matters: java takes what stands before the main class as its own options and
    // hands everything after it to the game.
    command.push_back(main_class);
    append_game_arguments(command, v, values, game_dir, options, os);
    return command;
}

} // namespace lorvane::gamekit
