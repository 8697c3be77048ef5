/*
 * Checks which game folder and settings file the launcher picks on each system, and that a missing
 * base folder ends in an error naming what is missing. The first two tests call game_dirs_for,
 * which takes the system, the APPDATA folder and the home as arguments, so one machine can check
 * the paths of all three systems. The last test goes through the real environment instead, and
 * changes HOME for the whole process while it runs.
 */
#include "launch/launcher_dirs.h"
#include "platform/text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

using namespace lorvane;
using platform::OsFamily;

namespace
{
// One row: the inputs for a system, then the two paths expected from them as UTF-8 text. An absent
// appdata means the variable is not set, which differs from an empty one.
struct DirCase
{
    const char* name;
    OsFamily os;
    std::optional<std::string> appdata;
    std::string home;
    std::string minecraft_dir;
    std::string config_file;
};
} // namespace

TEST(GameDir, PerSystemLocations)
{
    // Some rows also fill the base their system does not use ("/ignored", "C:\\ignored"), so that
    // reading the wrong one changes the result. A trailing separator must not be doubled:
    // "/home/kim/" gives "/home/kim/.minecraft_custom", and "/" gives "/.minecraft_custom".
    const DirCase cases[] = {
        {"windows", OsFamily::windows, "C:\\Users\\Kim\\AppData\\Roaming", "/ignored",
         "C:\\Users\\Kim\\AppData\\Roaming\\.minecraft_custom",
         "C:\\Users\\Kim\\AppData\\Roaming\\.minecraft_custom\\launcher_settings.json"},
        {"windows trailing separator", OsFamily::windows, "D:\\data\\", "", "D:\\data\\.minecraft_custom",
         "D:\\data\\.minecraft_custom\\launcher_settings.json"},
        {"windows non-ascii", OsFamily::windows, "C:\\Users\\김철수\\AppData\\Roaming", "",
         "C:\\Users\\김철수\\AppData\\Roaming\\.minecraft_custom",
         "C:\\Users\\김철수\\AppData\\Roaming\\.minecraft_custom\\launcher_settings.json"},
        {"macos", OsFamily::macos, "C:\\ignored", "/Users/kim",
         "/Users/kim/Library/Application Support/minecraft_custom",
         "/Users/kim/Library/Application Support/minecraft_custom/launcher_settings.json"},
        {"linux", OsFamily::linux, std::nullopt, "/home/kim", "/home/kim/.minecraft_custom",
         "/home/kim/.minecraft_custom/launcher_settings.json"},
        {"linux trailing separator", OsFamily::linux, std::nullopt, "/home/kim/",
         "/home/kim/.minecraft_custom", "/home/kim/.minecraft_custom/launcher_settings.json"},
        {"linux home is root", OsFamily::linux, std::nullopt, "/", "/.minecraft_custom",
         "/.minecraft_custom/launcher_settings.json"},
    };
    for (const auto& c : cases) {
        std::optional<std::filesystem::path> appdata;
        if (c.appdata)
            appdata = platform::utf8_path(*c.appdata);
        // The Windows rows expect backslashes even when the test runs elsewhere, so the separator
        // has to follow the system passed in, not the one running the test.
        const auto dirs = launch::game_dirs_for(c.os, appdata, platform::utf8_path(c.home));
        EXPECT_EQ(platform::path_utf8(dirs.minecraft_dir), c.minecraft_dir) << c.name;
        EXPECT_EQ(platform::path_utf8(dirs.config_file), c.config_file) << c.name;
    }
}

TEST(GameDir, MissingBaseIsAClearError)
{
    struct
    {
        const char* name;
        OsFamily os;
        std::optional<std::filesystem::path> appdata;
        const char* expected_in_message;
    } cases[] = {
        {"windows without APPDATA", OsFamily::windows, std::nullopt, "APPDATA"},
        {"windows with empty APPDATA", OsFamily::windows, std::filesystem::path(), "APPDATA"},
        {"linux without home", OsFamily::linux, std::nullopt, "홈 폴더"},
        {"macos without home", OsFamily::macos, std::nullopt, "홈 폴더"},
    };
    for (const auto& c : cases) {
        try {
            // The home is empty in each row, so the Windows rows also show that it is APPDATA the
            // message complains about.
            launch::game_dirs_for(c.os, c.appdata, {});
            ADD_FAILURE() << c.name << ": no error";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.expected_in_message), std::string::npos) << c.name;
        }
    }
}

#ifndef _WIN32
TEST(GameDir, FromEnvironmentUsesHome)
{
    // This block is also compiled on macOS, where the folder has another name and place.
    if (platform::current_os().family != OsFamily::linux)
        GTEST_SKIP() << "checks the Linux location";
    const char* old_home = std::getenv("HOME");
    // Copied, because the setenv below may invalidate the pointer getenv returned.
    const std::string saved = old_home ? old_home : "";
    ::setenv("HOME", "/tmp/lorvane-home", 1);
    const auto dirs = launch::game_dirs_from_environment();
    // A HOME that was not set is removed again; setting it to "" would leave later tests a
    // different environment.
    if (old_home)
        ::setenv("HOME", saved.c_str(), 1);
    else
        ::unsetenv("HOME");
    EXPECT_EQ(dirs.minecraft_dir, std::filesystem::path("/tmp/lorvane-home/.minecraft_custom"));
    EXPECT_EQ(dirs.config_file,
              std::filesystem::path("/tmp/lorvane-home/.minecraft_custom/launcher_settings.json"));
}
#endif
