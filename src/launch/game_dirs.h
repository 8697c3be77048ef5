#pragma once
// The two paths the launcher fixes once at start (launcher_dirs.h works them out). Kept apart from
// launcher_dirs.h so that the window's headers need no OS facts: Qt's moc reads them with the
// compiler's GNU macros, among them `linux`, which platform::OsFamily names.

#include <filesystem>

namespace lorvane::launch
{

// Where the game lives and where the launcher keeps its settings, fixed once at start.
struct GameDirs
{
    std::filesystem::path minecraft_dir;
    std::filesystem::path config_file; // launcher_settings.json inside minecraft_dir
};

} // namespace lorvane::launch
