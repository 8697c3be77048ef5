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

// Creates `dir` with its parents and, on Linux and macOS, makes it private to the user (0700): it
// holds the settings file with the e-mail address and the game's files. Throws std::runtime_error.
void create_private_directory(const std::filesystem::path& dir);

// Makes a file private to the user (0600) on Linux and macOS; elsewhere does nothing. Never throws;
// false when it could not.
bool make_file_private(const std::filesystem::path& file);

// Keeps this process from leaving a core dump, which would hold the password: a core size limit of
// zero (inherited by the game it starts) and, on Linux, not dumpable. False when either failed.
bool forbid_core_dumps();

} // namespace lorvane::platform
