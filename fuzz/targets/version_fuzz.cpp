// A version JSON as an installed version of the game directory: its rules, libraries and
// inheritance, and the command that starts it on every system the engine knows. The version may
// inherit from "1.20.1", which is installed beside it.

#include "fuzz_support.h"
#include "gamekit/gamekit.h"
#include "gamekit/runtime.h"
#include "gamekit/version.h"
#include "platform/files.h"
#include "platform/json_nesting.h"

#include <cstdlib>
#include <exception>

using namespace lorvane;
namespace fs = std::filesystem;

namespace
{

const char* const PARENT_JSON = R"({
  "id": "1.20.1", "type": "release", "mainClass": "net.minecraft.client.main.Main",
  "assetIndex": {"id": "5"}, "assets": "5", "javaVersion": {"component": "java-runtime-gamma"},
  "arguments": {
    "game": ["--username", "${auth_player_name}", "--accessToken", "${auth_access_token}",
             {"rules": [{"action": "allow", "features": {"is_demo_user": true}}], "value": "--demo"}],
    "jvm": [{"rules": [{"action": "allow", "os": {"name": "osx"}}], "value": ["-XstartOnFirstThread"]},
            "-Djava.library.path=${natives_directory}", "-cp", "${classpath}"]},
  "libraries": [{"name": "com.mojang:logging:1.1.1",
                 "downloads": {"artifact": {"path": "com/mojang/logging/1.1.1/logging-1.1.1.jar"}}}],
  "logging": {"client": {"argument": "-Dlog4j.configurationFile=${path}", "file": {"id": "client-1.12.xml"}}}
})";

fs::path game_dir;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    game_dir = fuzz::scratch_root() / "game";
    fuzz::fresh_dir(game_dir);
    fuzz::write_plain(gamekit::version_json_path(game_dir, "1.20.1"), PARENT_JSON);
    // Natives count as unpacked already, so that versions with old-style natives get their command.
    fuzz::write_plain(game_dir / "versions" / "fuzz" / "natives" / "unpacked", "");
    // A Java for the systems whose runtime Mojang does not publish, found through JAVA_HOME. It is
    // never started.
    const fs::path java_home = fuzz::scratch_root() / "jdk";
    fuzz::write_plain(java_home / "bin" / "java", "");
    fuzz::write_plain(java_home / "bin" / "javaw.exe", "");
#ifdef _WIN32
    _wputenv_s(L"JAVA_HOME", java_home.c_str());
#else
    setenv("JAVA_HOME", java_home.c_str(), 1);
#endif
    for (const auto& os : fuzz::every_os()) {
        const std::string key = platform::java_runtime_platform(os);
        if (key.empty())
            continue;
        for (const char* component : {"java-runtime-gamma", "jre-legacy"})
            gamekit::mark_runtime_published(game_dir, component, key, false);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (game_dir.empty())
        LLVMFuzzerInitialize(nullptr, nullptr);
    const std::string_view text = fuzz::as_text(data, size);

    // The pieces below are checked directly on what loading a version would accept.
    const bool loadable = platform::json_nesting_depth(text) <= platform::MAX_JSON_NESTING;
    const gamekit::Json version = loadable ? gamekit::Json::parse(text, nullptr, false) : gamekit::Json();
    if (loadable && !version.is_discarded() && version.is_object()) {
        const fs::path libraries = game_dir / "libraries";
        for (const auto& os : fuzz::every_os()) {
            std::vector<gamekit::LibraryFile> files;
            try {
                files = gamekit::select_libraries(version, os);
            } catch (const std::exception&) {
                continue; // a coordinate that is none
            }
            for (const auto& file : files) {
                try {
                    FUZZ_CHECK(fuzz::lexically_inside(platform::safe_join(libraries, file.path), libraries),
                               "library path leaves the libraries folder: " + file.path);
                } catch (const std::runtime_error&) {
                    // refused: the install and the command stop here
                }
            }
        }
        gamekit::merge_versions(version, version);
    }

    fuzz::write_plain(gamekit::version_json_path(game_dir, "fuzz"), text);
    gamekit::LaunchOptions options;
    options.player_name = "${auth_access_token}";
    options.profile_id = "0123456789abcdef0123456789abcdef";
    options.access_token = "token";
    options.jvm_arguments = {"-Xmx2G"};
    options.features = {{"has_custom_resolution", true}};
    // One system of each family: the command is the slow part of a run.
    static const platform::OsInfo FAMILIES[] = {fuzz::every_os()[0], fuzz::every_os()[3],
                                                fuzz::every_os()[5]};
    for (const auto& os : FAMILIES) {
        try {
            const std::vector<std::string> command = gamekit::build_command("fuzz", game_dir, options, os);
            FUZZ_CHECK(command.size() >= 3 && !command[0].empty() && command[1] == "-Xmx2G",
                       "a command without Java, the caller's arguments or a main class");
        } catch (const std::exception& e) {
            fuzz::note_refusal("build_command", e);
        }
    }
    return 0;
}
