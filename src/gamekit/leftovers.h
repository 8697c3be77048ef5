#pragma once

#include "platform/folder_lock.h"

#include <filesystem>

namespace lorvane::gamekit
{

// Removes what installs that were killed midway left in a game directory: the temporary files and
// folders of processes no longer running, in the folders the installer writes (libraries, assets,
// versions, runtime) and at the top of the game directory. Called before an install writes.
void remove_install_leftovers(const std::filesystem::path& game_dir);

// The lock file of an install, at the top of its game directory.
inline constexpr const char* INSTALL_LOCK_NAME = ".lorvane-install.lock";

// An install's claim on its game directory (created when missing), held until the install ends:
// two installs (two launchers, or a launcher and lorvane-install) never write into one directory
// at once. Throws with the Korean reason when another install holds it. Taken before anything is
// written or removed, leftovers included.
platform::FolderLock claim_game_dir(const std::filesystem::path& game_dir);

} // namespace lorvane::gamekit
