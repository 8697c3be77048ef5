#pragma once
// The command that starts an installed version.

#include "platform/os_info.h"

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace lorvane::gamekit
{

struct LaunchOptions
{
    std::string player_name;
    std::string profile_id;
    std::string access_token;
    std::vector<std::string> jvm_arguments; // placed before the version's own, in this order
    std::map<std::string, bool> features;   // argument rule features; any not named counts as false
};

// The argument vector that starts an installed version: Java first, then the caller's JVM
// arguments, the version's own JVM arguments and logging argument, the main class and the game
// arguments. Java is the installed Mojang runtime the version names; a Java from the PATH is used
// only where Mojang publishes no runtime for this system. A version whose arguments name its own jar
// (Forge's) always gets that jar: when it is missing it is made again from the verified jar of the
// version it inherits from, and when that cannot be done the call fails naming both files.
std::vector<std::string> build_command(const std::string& version_id, const std::filesystem::path& game_dir,
                                       const LaunchOptions& options,
                                       const platform::OsInfo& os = platform::current_os());

} // namespace lorvane::gamekit
