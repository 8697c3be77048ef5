#pragma once

#include "launch/installation_library.h"
#include "platform/status.h"

#include <filesystem>
#include <string>

namespace lorvane::launch
{

// The one game version the launcher supports.
inline constexpr const char* GAME_VERSION = "1.20.1";

// Whether an installed version id is a Forge build of 1.20.1: it holds "forge" in any letter case
// and "1.20.1" as a contiguous piece. Nothing else of the id is looked at.
bool is_forge_for_game_version(const std::string& id);

// Makes sure a Forge 1.20.1 version is installed in `game_dir` and returns its id. Asks the lookup
// on every launch; installs vanilla (only when "1.20.1" is not listed) and Forge when no usable
// Forge version is there. Throws with a Korean reason, or lets the library's error pass.
std::string ensure_forge_installed(InstallationLibrary& library, const std::filesystem::path& game_dir,
                                   platform::StatusSink& status);

} // namespace lorvane::launch
