// Under Wine as a Korean Windows (code page 949, a Hangul user name, so %APPDATA% holds Hangul),
// through the real Windows code paths: lorvane-install installs 1.20.1 and Forge into
// %APPDATA%\.minecraft_custom from the stand-in upstream that scripts/test-windows serves on Linux
// loopback, Forge's processors start through CreateProcessW (the runtime's java.exe stand-in hands
// them to the Linux JDK), and the game's command reaches the javaw.exe stand-in with every argument
// intact. Also the settings file, written and replaced in the Hangul folder.
//
// LORVANE_WINDOWS_UPSTREAM names a JSON file {"rewrites": "FROM=TO;...", "ca_bundle": PATH};
// LORVANE_LINUX_JAVA the JDK's java, for the processors.

#include "gamekit/gamekit.h"
#include "gamekit/version.h"
#include "launch/game_start.h"
#include "launch/launcher_dirs.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/text.h"
#include "settings/config.h"
#include "support/fake_credential_store.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

using namespace lorvane;
namespace fs = std::filesystem;

namespace
{

const std::string VERSION = "1.20.1";

// A Linux path as Wine's Z: drive shows it; anything else as it is.
std::string windows_path(std::string path)
{
    if (path.empty() || path.front() != '/')
        return path;
    std::replace(path.begin(), path.end(), '/', '\\');
    return "Z:" + path;
}

std::string env_text(const char* name)
{
    const auto env = platform::current_environment();
    const auto it = env.find(name);
    return it == env.end() ? std::string() : it->second;
}

bool has_non_ascii(const std::string& text)
{
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

class WindowsInstall : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const std::string upstream_file = env_text("LORVANE_WINDOWS_UPSTREAM");
        ASSERT_FALSE(upstream_file.empty())
            << "LORVANE_WINDOWS_UPSTREAM is not set: run scripts/test-windows";
        const auto upstream =
            nlohmann::json::parse(platform::read_file(platform::utf8_path(windows_path(upstream_file))));
        platform::for_each_listed(upstream.at("rewrites").get<std::string>(), [&](std::string_view rewrite) {
            install_options.push_back("--rewrite");
            install_options.push_back(std::string(rewrite));
        });
        install_options.push_back("--ca-bundle");
        install_options.push_back(windows_path(upstream.at("ca_bundle").get<std::string>()));
        // The stand-in's files are not Mojang's: the digests to trust are the stand-in's.
        install_options.push_back("--version-json-sha1");
        install_options.push_back(std::string(VERSION) + "=" +
                                  upstream.at("version_json_sha1").get<std::string>());
        platform::for_each_listed(upstream.at("runtime_manifest_sha1s").get<std::string>(),
                                  [&](std::string_view pin) {
                                      install_options.push_back("--runtime-manifest-sha1");
                                      install_options.push_back(std::string(pin));
                                  });
        install_options.push_back("--forge-installer-sha1");
        install_options.push_back(upstream.at("forge_installer_sha1").get<std::string>());
        game_dir = launch::game_dirs_from_environment().minecraft_dir;
    }

    platform::ProcessResult install(const std::vector<std::string>& command)
    {
        std::vector<std::string> argv = {windows_path(LORVANE_INSTALL_BIN)};
        argv.insert(argv.end(), install_options.begin(), install_options.end());
        argv.insert(argv.end(), command.begin(), command.end());
        return platform::run_process(argv);
    }

    std::vector<std::string> install_options;
    fs::path game_dir;
};

TEST_F(WindowsInstall, GameDirectoryIsInTheHangulProfile)
{
    const std::string user = env_text("USERNAME");
    ASSERT_TRUE(has_non_ascii(user)) << "the Wine user should have a Hangul name, not " << user;
    const std::string appdata = env_text("APPDATA");
    EXPECT_NE(appdata.find(user), std::string::npos) << appdata;
    const launch::GameDirs dirs = launch::game_dirs_from_environment();
    EXPECT_EQ(platform::path_utf8(dirs.minecraft_dir), appdata + "\\.minecraft_custom");
    EXPECT_EQ(platform::path_utf8(dirs.config_file), appdata + "\\.minecraft_custom\\launcher_settings.json");
    EXPECT_EQ(dirs.minecraft_dir, platform::utf8_path(appdata) / ".minecraft_custom");
}

TEST_F(WindowsInstall, SettingsFileIsWrittenAndReplacedInTheHangulFolder)
{
    const launch::GameDirs dirs = launch::game_dirs_from_environment();
    test::FakeCredentialStore store;
    settings::ConfigValues values;
    values.ram = "6 GB";
    values.remember_me = true;
    values.email = "김철수@example.com";
    values.password = "비밀 번호";
    settings::save_config(dirs.minecraft_dir, dirs.config_file, values, store);
    ASSERT_TRUE(fs::is_regular_file(dirs.config_file));
    values.ram = "8 GB";
    settings::save_config(dirs.minecraft_dir, dirs.config_file, values, store);
    EXPECT_EQ(platform::read_file(dirs.config_file), settings::format_config(values, "\r\n"));
    const settings::LoadedConfig loaded = settings::load_config(dirs.config_file, store);
    EXPECT_EQ(loaded.ram, std::optional<std::string>("8 GB"));
    EXPECT_TRUE(loaded.remember_me);
    EXPECT_EQ(loaded.email, values.email);
    EXPECT_EQ(loaded.password, values.password);
    // Replaced in place: no temporary file is left beside it.
    for (const auto& entry : fs::directory_iterator(dirs.minecraft_dir))
        EXPECT_FALSE(platform::is_temp_name(entry.path())) << platform::path_utf8(entry.path());
}

// One chain: install, Forge, then the game's start, each needing the one before.
TEST_F(WindowsInstall, InstallsForgeRunsItsProcessorsAndStartsTheGameWithEveryArgumentIntact)
{
    const auto vanilla = install({"install", VERSION});
    ASSERT_EQ(vanilla.exit_code, 0) << vanilla.output;
    const auto lookup = install({"forge-lookup", VERSION});
    ASSERT_EQ(lookup.exit_code, 0) << lookup.output;
    const std::string forge = platform::trim_white_space(lookup.output);
    ASSERT_EQ(forge, VERSION + "-47.4.10");
    const auto forge_install = install({"install-forge", forge});
    ASSERT_EQ(forge_install.exit_code, 0) << forge_install.output;

    // The three client processors ran, in order, through the runtime's java.exe (each notes its run).
    const std::string processor_log = platform::read_file(game_dir / "forge-processors.log");
    EXPECT_EQ(platform::split_lines(processor_log), (std::vector<std::string>{"mappings", "split", "patch"}));
    std::vector<std::string> ids;
    for (const auto& version : gamekit::list_installed_versions(game_dir))
        ids.push_back(version.id);
    const std::string forge_id = VERSION + "-forge-47.4.10";
    EXPECT_EQ(ids, (std::vector<std::string>{VERSION, forge_id}));
    const auto listed = install({"versions"});
    EXPECT_EQ(listed.exit_code, 0) << listed.output;
    EXPECT_EQ(platform::split_lines(listed.output), ids);

    // The agent archive in a folder whose name has a blank and Hangul, as a player's can.
    const fs::path agent =
        game_dir.parent_path() / platform::utf8_path("런처 작업 폴더") / "authlib agent.jar";
    platform::write_file_atomic(agent, "agent");
    gamekit::LaunchOptions options;
    options.player_name = "Steve";
    options.profile_id = "0123456789abcdef0123456789abcdef";
    options.access_token = "token\\\"with quote";
    options.jvm_arguments = {
        "-Xmx2G",
        "-javaagent:" + platform::path_utf8(agent) + "=https://localhost:1/api",
        "-Dlorvane.blank=two words",
        "-Dlorvane.quote=say \"hi\" \\\"there\\\"",
        "-Dlorvane.backslash=C:\\끝\\",
        "-Dlorvane.backslashes=a\\\\b\\\\",
        "-Dlorvane.hangul=김철수 님",
        "-Dlorvane.star=*.jar",
        "-Dlorvane.question=what?",
        "-Dlorvane.empty=",
    };
    const std::vector<std::string> argv = gamekit::build_command(forge_id, game_dir, options);
    ASSERT_FALSE(argv.empty());
    EXPECT_EQ(fs::path(platform::utf8_path(argv[0])).filename(), "javaw.exe");

    test::TempDir out("lorvane-windows-launch");
    const fs::path record = out / "arguments.json";
    const auto game = platform::run_process(argv, {{"LORVANE_JAVA_RECORD", platform::path_utf8(record)}});
    EXPECT_EQ(game.exit_code, 0) << game.output;
    ASSERT_TRUE(fs::is_regular_file(record)) << game.output;
    const auto recorded = nlohmann::json::parse(platform::read_file(record)).get<std::vector<std::string>>();
    EXPECT_EQ(recorded, std::vector<std::string>(argv.begin() + 1, argv.end()));

    // As the launcher starts it: every argument through an argument file in the game directory, none
    // in the command line, and the file gone once the game has ended.
    const fs::path started = out / "started.json";
    launch::start_game_process(argv, game_dir, {{"LORVANE_JAVA_RECORD", platform::path_utf8(started)}});
    auto argument_files = [&] {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(game_dir))
            if (platform::path_utf8(entry.path().filename()).starts_with(".lorvane-game-arguments"))
                names.push_back(platform::path_utf8(entry.path().filename()));
        return names;
    };
    bool gone = false;
    for (int i = 0; i < 6000 && !gone; ++i) {
        gone = fs::exists(started) && argument_files().empty();
        if (!gone)
            Sleep(10);
    }
    ASSERT_TRUE(fs::is_regular_file(started)) << "the game did not start";
    EXPECT_TRUE(gone) << argument_files().front();
    EXPECT_EQ(nlohmann::json::parse(platform::read_file(started)).get<std::vector<std::string>>(),
              std::vector<std::string>(argv.begin() + 1, argv.end()));
    fs::path command_line_file = started;
    command_line_file += ".command-line";
    const std::string command_line = platform::read_file(command_line_file);
    EXPECT_EQ(command_line.find("token"), std::string::npos) << command_line;
    EXPECT_NE(command_line.find("@"), std::string::npos) << command_line;
}

// After the install above: a processor that fails fails the install, with its exit code and its last
// output, all the way from the JVM through java.exe and CreateProcessW. The processors note their
// runs in forge-processors.log; a folder in its place makes the first one (which declares no
// outputs, so always runs) fail once it has done its work.
TEST_F(WindowsInstall, AFailingProcessorFailsTheInstallWithItsExitCode)
{
    const std::string forge_id = VERSION + "-forge-47.4.10";
    ASSERT_TRUE(fs::is_regular_file(game_dir / "forge-processors.log")) << "needs the install before it";
    fs::remove(game_dir / "forge-processors.log");
    fs::create_directory(game_dir / "forge-processors.log");
    fs::remove(gamekit::version_json_path(game_dir, forge_id));
    const auto forge_install = install({"install-forge", VERSION + "-47.4.10"});
    fs::remove(game_dir / "forge-processors.log");
    EXPECT_NE(forge_install.exit_code, 0) << forge_install.output;
    EXPECT_NE(forge_install.output.find(
                  "Forge 설치 작업 2/4 (net.minecraftforge:mappingtool:1.0): 실행이 실패했습니다 "
                  "(종료 코드 1). 마지막 출력:"),
              std::string::npos)
        << forge_install.output;
    EXPECT_NE(forge_install.output.find("at synthetic.Mappings.main"), std::string::npos)
        << "the processor's own output is carried: " << forge_install.output;
    std::vector<std::string> ids;
    for (const auto& version : gamekit::list_installed_versions(game_dir))
        ids.push_back(version.id);
    EXPECT_EQ(ids, (std::vector<std::string>{VERSION})) << "a failed install lists no Forge version";
}

} // namespace
