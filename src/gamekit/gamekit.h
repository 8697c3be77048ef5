#pragma once
// gamekit: installs Minecraft versions into a game directory and builds the command that starts
// them. The operations the launcher calls are the five below; each failure is an exception whose
// what() describes it, naming the file, URL or version concerned.
//
// Usage:
//   gamekit::Upstream upstream = gamekit::Upstream::from_build_config();
//   gamekit::install_vanilla("1.20.1", game_dir, callbacks, upstream);
//   gamekit::install_forge(gamekit::forge_lookup("1.20.1", upstream), game_dir, callbacks, upstream);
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
// only where Mojang publishes no runtime for this system. A version whose arguments name its own jar
// (Forge's) always gets that jar: when it is missing it is made again from the verified jar of the
// version it inherits from, and when that cannot be done the call fails naming both files.
std::vector<std::string> build_command(const std::string& version_id, const std::filesystem::path& game_dir,
                                       const LaunchOptions& options,
                                       const platform::OsInfo& os = platform::current_os());

// The Forge version name ("1.20.1-47.4.10": the game version, '-', the Forge build) to install for a
// game version: the build Forge's promotions file recommends for it, else its latest one; empty when
// the file names neither. A non-empty `pin` (a Forge build such as "47.4.10", or a full name) is
// the answer instead, and Forge is not asked; a pin for another game version answers empty.
std::string forge_lookup(const std::string& game_version, const Upstream& upstream = Upstream(),
                         const std::string& pin = {});

// Installs a Forge version name on top of its Minecraft version, which must be installed already:
// fetches the installer (verified against the SHA-1 published beside it), every library of its
// install profile and version (from the installer's maven/ folder when it holds them, else from
// their URLs, each verified), runs the client-side processors with the Minecraft version's Java
// runtime (each within upstream.processor_time_limit, killed and named when it runs longer) and
// checks the SHA-1 of each output they declare and of each that the profile's data publishes one
// for (PATCHED and PATCHED_SHA), makes the client jar reachable under the Forge id and
// writes the Forge version's JSON last. A rerun fetches nothing already verified and skips the
// processors whose outputs are in place. A failing processor ends it with an error naming the
// processor, its exit code and the last lines it printed.
void install_forge(const std::string& forge_version, const std::filesystem::path& game_dir,
                   const platform::ProgressCallbacks& callbacks, const Upstream& upstream = Upstream(),
                   const platform::OsInfo& os = platform::current_os());

} // namespace lorvane::gamekit
