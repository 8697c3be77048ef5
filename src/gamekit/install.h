#pragma once
// Installing a Mojang version into a game directory.

#include "gamekit/upstream.h"
#include "platform/os_info.h"
#include "platform/status.h"

#include <filesystem>
#include <string>

namespace lorvane::gamekit
{

// Installs a Mojang version: its JSON, client jar, the libraries its rules select for `os` (old-style
// natives unpacked), the asset index and objects, the logging configuration and the Java runtime
// that the version names. Files already in place with the published size and SHA-1 are kept, so an
// interrupted install resumes. The version's JSON is written last: the listing names the version
// only once everything it needs is on disk. Progress: a Korean status text per phase, counts with
// a maximum (bytes while downloading), at most one progress value every 75 ms.
void install_vanilla(const std::string& version, const std::filesystem::path& game_dir,
                     const platform::ProgressCallbacks& callbacks, const Upstream& upstream = Upstream(),
                     const platform::OsInfo& os = platform::current_os());

} // namespace lorvane::gamekit
