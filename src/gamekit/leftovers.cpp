/*
 * Sweeps abandoned temporary files, passing false for the game directory itself and true for the
 * four folders the installer fills.
 */
#include "gamekit/leftovers.h"

#include "platform/files.h"

namespace lorvane::gamekit
{

void remove_install_leftovers(const std::filesystem::path& game_dir)
{
    platform::remove_abandoned_temp_files(game_dir, false);
    for (const char* folder : {"libraries", "assets", "versions", "runtime"})
        platform::remove_abandoned_temp_files(game_dir / folder, true);
}

} // namespace lorvane::gamekit
