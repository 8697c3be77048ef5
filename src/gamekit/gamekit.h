#pragma once
// gamekit: installs Minecraft versions into a game directory and builds the command that starts
// them. The operations the launcher calls are the five below (the Forge pair joins later); each
// failure is an exception whose what() describes it, naming the file, URL or version concerned.
//
// Usage:
//   gamekit::Upstream upstream = gamekit::Upstream::from_build_config();
//   gamekit::install_vanilla("1.20.1", game_dir, callbacks, upstream);
//   for (auto& v : gamekit::list_installed_versions(game_dir)) ...
//   auto argv = gamekit::build_command("1.20.1", game_dir, {name, uuid, token, {"-Xmx4G"}});

#include "gamekit/upstream.h"
#include "platform/os_info.h"
#include "platform/status.h"

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace lorvane::gamekit
{

struct InstalledVersion
{
    std::string id;
    std::string inherits_from; // empty for a version that stands alone
    std::string type;          // "release", "snapshot", ... as the version JSON says
};

struct LaunchOptions
{
    std::string player_name;
    std::string profile_id;
    std::string access_token;
    std::vector<std::string> jvm_arguments; // placed before the version's own, in this order
    std::map<std::string, bool> features;   // argument rule features; any not named counts as false
};

// One record per versions/<id>/<id>.json that parses as a JSON object, sorted by id in byte order
// (so "1.20.1" comes before "1.20.1-forge-47.4.10"). A missing versions folder gives an empty list.
std::vector<InstalledVersion> list_installed_versions(const std::filesystem::path& game_dir);

// Installs a Mojang version: its JSON, client jar, the libraries its rules select for `os` (old-style
// natives unpacked), the asset index and objects, the logging configuration and the Java runtime
// that the version names. Files already in place with the published size and SHA-1 are kept, so an
// interrupted install resumes. The version's JSON is written last: the listing names the version
// only once everything it needs is on disk. Progress: a Korean status text per phase, counts with
// a maximum (bytes while downloading), at most one progress value every 75 ms.
void install_vanilla(const std::string& version, const std::filesystem::path& game_dir,
                     const platform::ProgressCallbacks& callbacks, const Upstream& upstream = Upstream(),
                     const platform::OsInfo& os = platform::current_os());

// The argument vector that starts an installed version: Java first, then the caller's JVM
// arguments, the version's own JVM arguments and logging argument, the main class and the game
// arguments. Java is the installed Mojang runtime the version names; a Java from the PATH is used
// only where Mojang publishes no runtime for this system.
std::vector<std::string> build_command(const std::string& version_id, const std::filesystem::path& game_dir,
                                       const LaunchOptions& options,
                                       const platform::OsInfo& os = platform::current_os());

} // namespace lorvane::gamekit
