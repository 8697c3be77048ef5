// A Forge installer's install profile with its data tokens. The input is the install_profile.json,
// optionally followed by a NUL and the installer's version.json. Both go into an installer made for
// each run, which is installed for real over an installed 1.20.1, but offline: every URL is
// rewritten to a scheme that is refused before anything is fetched, and no processor can start
// (none of its jars is a runnable one). Whatever the installer says, nothing is written outside the
// game directory and the installed Minecraft version stays as it was.

#include "fuzz_support.h"
#include "gamekit/forge.h"
#include "gamekit/gamekit.h"
#include "gamekit/version.h"
#include "platform/files.h"
#include "platform/hashing.h"
#include "platform/json_nesting.h"

#include <exception>
#include <map>
#include <system_error>

using namespace lorvane;
namespace fs = std::filesystem;
using gamekit::Json;

namespace
{

const char* const FORGE_NAME = "1.20.1-47.4.10";
const char* const PARENT_JSON =
    R"({"id": "1.20.1", "type": "release", "mainClass": "net.minecraft.client.main.Main",)"
    R"( "javaVersion": {"component": "java-runtime-gamma", "majorVersion": 17}, "libraries": [],)"
    R"( "downloads": {"client_mappings": {"sha1": "6c48521eed01fe2e8ecdadbd5ae348415f3c47da",)"
    R"( "size": 9422442, "url": "https://piston-data.mojang.com/v1/objects/6c48/client.txt"}}})";
const char* const PARENT_JAR = "the client jar of 1.20.1";
const char* const VERSION_JSON =
    R"({"id": "1.20.1-forge-47.4.10", "inheritsFrom": "1.20.1", "type": "release",)"
    R"( "mainClass": "cpw.mods.bootstraplauncher.BootstrapLauncher", "libraries": []})";

// The checks that need no files: library paths, data values and processor tokens as the install
// fills them in, and a promotions document's answer.
void check_without_files(const std::string& text)
{
    if (platform::json_nesting_depth(text) > platform::MAX_JSON_NESTING)
        return; // the install refuses it before reading it
    const Json profile = Json::parse(text, nullptr, false);
    if (profile.is_discarded() || !profile.is_object())
        return;
    const fs::path libraries = "/games/lorvane/libraries";

    for (const auto& os : fuzz::every_os()) {
        try {
            for (const auto& lib : gamekit::select_libraries(profile, os))
                FUZZ_CHECK(fuzz::lexically_inside(platform::safe_join(libraries, lib.path), libraries),
                           "library outside the libraries folder: " + lib.path);
        } catch (const std::runtime_error&) {
        }
    }

    std::map<std::string, std::string> values = {{"SIDE", "client"}, {"ROOT", "/games/lorvane"}};
    if (const auto data = profile.find("data"); data != profile.end() && data->is_object())
        for (const auto& [key, sides] : data->items())
            if (sides.is_object() && sides.contains("client") && sides["client"].is_string())
                values[key] = sides["client"].get<std::string>();
    auto fill = [&](const Json& token) {
        if (!token.is_string())
            return;
        try {
            const std::string filled =
                gamekit::fill_processor_tokens(token.get<std::string>(), values, libraries);
            const std::string& raw = token.get_ref<const std::string&>();
            if (raw.size() >= 2 && raw.front() == '[' && raw.back() == ']')
                FUZZ_CHECK(fuzz::lexically_inside(filled, libraries),
                           "a [coordinate] outside the libraries: " + filled);
        } catch (const std::runtime_error&) {
        }
    };
    if (const auto processors = profile.find("processors");
        processors != profile.end() && processors->is_array())
        for (const auto& processor : *processors) {
            if (!processor.is_object())
                continue;
            if (processor.contains("jar") && processor["jar"].is_string())
                fill("[" + processor["jar"].get<std::string>() + "]");
            for (const char* list : {"args", "classpath"})
                if (processor.contains(list) && processor[list].is_array())
                    for (const auto& token : processor[list])
                        fill(token);
            if (processor.contains("outputs") && processor["outputs"].is_object())
                for (const auto& [key, value] : processor["outputs"].items()) {
                    fill(key);
                    fill(value);
                }
        }

    try {
        const std::string name = gamekit::forge_from_promotions(profile, "1.20.1");
        if (!name.empty())
            FUZZ_CHECK(gamekit::forge_installer_url(name).find("/../") == std::string::npos,
                       "an installer URL that climbs: " + name);
    } catch (const std::runtime_error&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto [profile, version_given] = fuzz::cut(fuzz::as_text(data, size), '\0');
    const std::string profile_text(profile);
    check_without_files(profile_text);
    (void)gamekit::manifest_main_class(profile_text);

    const fs::path root = fuzz::scratch_root() / "forge";
    fuzz::fresh_dir(root);
    const fs::path game_dir = fs::canonical(root) / "game";
    const fs::path parent_json = gamekit::version_json_path(game_dir, "1.20.1");
    fuzz::write_plain(parent_json, PARENT_JSON);
    fuzz::write_plain(gamekit::version_jar_path(game_dir, "1.20.1"), PARENT_JAR);
    // The runtime's Java, so that the processors get prepared; it is no program and never starts.
    fuzz::write_plain(
        game_dir / "runtime" / "java-runtime-gamma" / "linux" / "java-runtime-gamma" / "bin" / "java", "");

    const fs::path installer = game_dir / "libraries" / "net" / "minecraftforge" / "forge" / FORGE_NAME /
                               (std::string("forge-") + FORGE_NAME + "-installer.jar");
    fs::create_directories(installer.parent_path());
    fuzz::write_zip(installer,
                    {{"install_profile.json", profile_text},
                     {"version.json", version_given.empty() ? VERSION_JSON : std::string(version_given)},
                     {"data/client.lzma", "lzma"}});
    fs::path digest = installer;
    digest += ".sha1";
    fuzz::write_plain(digest, platform::file_hex_digest(installer, platform::HashKind::sha1) + "\n");

    gamekit::Upstream offline;
    offline.rewrites = {{"", "offline:"}};
    offline.downloads.attempts = 1;
    const platform::ProgressCallbacks quiet{[](const std::string&) {}, [](long long) {}, [](long long) {}};
    try {
        gamekit::install_forge(FORGE_NAME, game_dir, quiet, offline,
                               {platform::OsFamily::linux, platform::CpuArch::x64, "6.1"});
    } catch (const std::exception& e) {
        fuzz::note_refusal("install_forge", e);
    }

    FUZZ_CHECK(platform::read_file(parent_json) == PARENT_JSON, "the installed 1.20.1 was changed");
    std::error_code ec;
    for (auto it = fs::directory_iterator(root, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
        FUZZ_CHECK(it->path() == game_dir, "written outside the game directory: " + it->path().string());
    return 0;
}
