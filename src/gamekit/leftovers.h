#pragma once

#include <filesystem>

namespace lorvane::gamekit
{

// Removes what installs that were killed midway left in a game directory: the temporary files and
// folders of processes no longer running, in the folders the installer writes (libraries, assets,
// versions, runtime) and at the top of the game directory. Called before an install writes.
void remove_install_leftovers(const std::filesystem::path& game_dir);

} // namespace lorvane::gamekit
