#include "gamekit/gamekit.h"

#include "gamekit/runtime.h"
#include "gamekit/version.h"
#include "platform/failure_text.h"
#include "platform/files.h"
#include "platform/text.h"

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

const char* const LAUNCHER_NAME = "lorvane-launcher";
const char* const LAUNCHER_VERSION = "0.1.0";

// Replaces each ${name} that has a value, in one pass: a value is never scanned again, so a player
// name that looks like a placeholder stays as it is. Unknown placeholders are left untouched.
std::string expand(const std::string& text, const Values& values)
{
    std::string out;
    out.reserve(text.size());
    size_t at = 0;
    while (at < text.size()) {
        const size_t open = text.find("${", at);
        if (open == std::string::npos) {
            out.append(text, at, std::string::npos);
            break;
        }
        const size_t close = text.find('}', open + 2);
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

std::string text_at(const Json& object, const char* key)
{
    if (!object.is_object())
        return {};
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

fs::path choose_java(const Json& version, const std::string& id, const fs::path& game_dir,
                     const platform::OsInfo& os)
{
    const std::string component = text_at(version.value("javaVersion", Json::object()), "component");
    const std::string key = platform::java_runtime_platform(os);
    if (component.empty() || key.empty())
        return system_java(os);
    check_plain_name(component, "Java 런타임 이름");
    const fs::path java = platform::java_executable_in(os, runtime_home(game_dir, component, key));
    std::error_code ec;
    if (fs::is_regular_file(java, ec))
        return java;
    if (runtime_unpublished(game_dir, component, key))
        return system_java(os);
    throw std::runtime_error("Java 런타임 " + component + "이(가) 설치되어 있지 않습니다 (" +
                             platform::path_utf8(java) + " 없음). " + id + " 버전을 다시 설치해 주세요.");
}

fs::path choose_client_jar(const Json& version, const ResolvedVersion& resolved, const fs::path& game_dir)
{
    const std::string named = text_at(version, "jar");
    if (!named.empty())
        return version_jar_path(game_dir, named);
    std::error_code ec;
    for (const auto& id : resolved.chain)
        if (fs::is_regular_file(version_jar_path(game_dir, id), ec))
            return version_jar_path(game_dir, id);
    return version_jar_path(game_dir, resolved.chain.back()); // where installing the root puts it
}

fs::path legacy_assets_dir(const Json& version, const fs::path& game_dir)
{
    const fs::path assets = game_dir / "assets";
    const std::string index_id = text_at(version.value("assetIndex", Json::object()), "id");
    if (index_id.empty())
        return assets;
    check_plain_name(index_id, "에셋 목록 이름");
    try {
        const Json index = Json::parse(platform::read_file(assets / "indexes" / (index_id + ".json")));
        if (index.value("virtual", false))
            return assets / "virtual" / index_id;
        if (index.value("map_to_resources", false))
            return game_dir / "resources";
    } catch (const std::exception&) {
    }
    return assets;
}

} // namespace

std::vector<std::string> build_command(const std::string& version_id, const fs::path& game_dir,
                                       const LaunchOptions& options, const platform::OsInfo& os)
{
    const ResolvedVersion resolved = load_version(game_dir, version_id);
    const Json& v = resolved.json;
    const fs::path libraries = game_dir / "libraries";
    const std::string separator(1, platform::classpath_separator(os));

    std::string classpath;
    std::unordered_set<std::string> on_path;
    std::vector<LibraryFile> natives;
    for (const auto& lib : select_libraries(v, os)) {
        const fs::path file = platform::safe_join(libraries, lib.path);
        if (lib.native) {
            natives.push_back(lib);
            continue;
        }
        if (!on_path.insert(file.string()).second)
            continue;
        classpath += file.string() + separator;
    }
    classpath += choose_client_jar(v, resolved, game_dir).string();

    const fs::path natives_dir = game_dir / "versions" / version_id / "natives";
    std::error_code ec;
    fs::create_directories(natives_dir, ec);
    if (ec)
        throw std::runtime_error(
            platform::file_failure_text(platform::FileAction::create_folder, natives_dir, ec));
    if (!natives.empty() && fs::is_empty(natives_dir, ec))
        extract_natives(natives, libraries, natives_dir);

    const fs::path java = choose_java(v, version_id, game_dir, os);
    const std::string assets_root = (game_dir / "assets").string();
    const std::string index_name = !text_at(v.value("assetIndex", Json::object()), "id").empty()
                                       ? text_at(v["assetIndex"], "id")
                                       : text_at(v, "assets");
    Values values = {
        {"auth_player_name", options.player_name},
        {"version_name", version_id},
        {"game_directory", game_dir.string()},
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
        {"natives_directory", natives_dir.string()},
        {"launcher_name", LAUNCHER_NAME},
        {"launcher_version", LAUNCHER_VERSION},
        {"classpath", classpath},
        {"library_directory", libraries.string()},
        {"classpath_separator", separator},
    };

    std::vector<std::string> command{java.string()};
    command.insert(command.end(), options.jvm_arguments.begin(), options.jvm_arguments.end());
    const Json arguments = v.value("arguments", Json::object());
    if (arguments.is_object() && arguments.contains("jvm")) {
        append_arguments(command, arguments["jvm"], values, os, options.features);
    } else {
        // Versions from before JVM arguments were published get the ones every launcher adds.
        const Json defaults = {"-Djava.library.path=${natives_directory}",
                               "-Dminecraft.launcher.brand=${launcher_name}",
                               "-Dminecraft.launcher.version=${launcher_version}", "-cp", "${classpath}"};
        append_arguments(command, defaults, values, os, options.features);
    }
    const Json logging = v.value("logging", Json::object()).value("client", Json::object());
    const std::string log_argument = text_at(logging, "argument");
    const std::string log_id = text_at(logging.value("file", Json::object()), "id");
    if (!log_argument.empty() && !log_id.empty()) {
        check_plain_name(log_id, "로그 설정 파일");
        Values with_path = values;
        with_path["path"] = (game_dir / "assets" / "log_configs" / log_id).string();
        command.push_back(expand(log_argument, with_path));
    }

    const std::string main_class = text_at(v, "mainClass");
    if (main_class.empty())
        throw std::runtime_error(version_id + " 버전 정보에 시작할 메인 클래스(mainClass)가 없습니다.");
    command.push_back(main_class);

    if (arguments.is_object() && arguments.contains("game")) {
        append_arguments(command, arguments["game"], values, os, options.features);
    } else {
        const std::string legacy = text_at(v, "minecraftArguments");
        if (legacy.find("${game_assets}") != std::string::npos)
            values["game_assets"] = legacy_assets_dir(v, game_dir).string();
        size_t start = 0;
        while (start < legacy.size()) {
            size_t end = legacy.find(' ', start);
            if (end == std::string::npos)
                end = legacy.size();
            if (end > start)
                command.push_back(expand(legacy.substr(start, end - start), values));
            start = end + 1;
        }
    }
    return command;
}

} // namespace lorvane::gamekit
