#pragma once

#include <filesystem>
#include <optional>

namespace lorvane::platform
{

enum class OsKind
{
    windows,
    macos,
    other, // Linux and every other system
};

// The system this program was built for.
OsKind this_os();

// Where the game lives and where the launcher keeps its settings, fixed once at start.
struct GameDirs
{
    std::filesystem::path minecraft_dir;
    std::filesystem::path config_file; // launcher_settings.json inside minecraft_dir
};

// The game directory for `os`, joined with that system's separator:
//   windows: <appdata>\.minecraft_custom
//   macos:   <home>/Library/Application Support/minecraft_custom
//   other:   <home>/.minecraft_custom
// `appdata` is the APPDATA variable (nullopt when unset) and is used on Windows only; `home` is the
// user's home directory and is used elsewhere. Throws std::runtime_error when the value that `os`
// needs is missing or empty. Creates nothing on disk.
GameDirs game_dirs_for(OsKind os, const std::optional<std::filesystem::path>& appdata,
                       const std::filesystem::path& home);

// game_dirs_for this system, with APPDATA and the home directory of this process.
GameDirs game_dirs_from_environment();

} // namespace lorvane::platform
