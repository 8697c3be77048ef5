#pragma once
// Forge on top of an installed Mojang version: installing a Forge version from its installer jar.
// The parts it is built from have headers of their own, included here so that one include gives
// all of Forge: forge_lookup.h (which build, version names), forge_installer.h (the installer and
// its libraries) and forge_processors.h (the processor engine).

#include "gamekit/forge_installer.h"
#include "gamekit/forge_lookup.h"
#include "gamekit/forge_processors.h"
#include "gamekit/upstream.h"
#include "platform/os_info.h"
#include "platform/status.h"

#include <filesystem>
#include <string>

namespace lorvane::gamekit
{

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

// Makes the client jar of `parent_id` reachable as versions/<id>/<id>.jar (a hard link where the
// file system allows, else a copy), so that the jar on a Forge class path carries the Forge id in
// its name and BootstrapLauncher's ignore list ("${version_name}.jar") keeps it out of the module
// layer. A jar already there with the same content is kept.
void place_client_jar(const std::filesystem::path& game_dir, const std::string& parent_id,
                      const std::string& id);

} // namespace lorvane::gamekit
