#pragma once
// The launcher's folders: where the game and the settings file live, and the per-user folder that
// installed starts work in. Worked out for any system on any system, so that one machine can check
// the answers for all of them.

#include "launch/game_dirs.h"
#include "platform/os_info.h"

#include <filesystem>
#include <optional>
#include <string>

namespace lorvane::launch
{

// The game directory for `os`, joined with that system's separator:
//   windows: <appdata>\.minecraft_custom
//   macos:   <home>/Library/Application Support/minecraft_custom
//   linux:   <home>/.minecraft_custom (and every other system)
// `appdata` is the APPDATA variable (nullopt when unset) and is used on Windows only; `home` is the
// user's home directory and is used elsewhere. Throws std::runtime_error when the value that `os`
// needs is missing or empty. Creates nothing on disk.
GameDirs game_dirs_for(platform::OsFamily os, const std::optional<std::filesystem::path>& appdata,
                       const std::filesystem::path& home);

// game_dirs_for this system, with APPDATA and the home directory of this process.
GameDirs game_dirs_from_environment();

// The launcher's own per-user folder, which installed starts use as the working directory (where the
// agent archive is kept); not the game directory:
//   windows: <local_appdata>\Lorvane Launcher                  (LOCALAPPDATA)
//   macos:   <home>/Library/Application Support/Lorvane Launcher
//   linux:   <xdg_data_home>/lorvane-launcher                  (XDG_DATA_HOME when set and absolute,
//            else <home>/.local/share)
// Throws std::runtime_error (Korean) when the value that `os` needs is missing. Creates nothing.
struct UserDirInputs
{
    std::optional<std::filesystem::path> local_appdata;
    std::optional<std::filesystem::path> xdg_data_home;
    std::filesystem::path home;
};
std::filesystem::path launcher_user_dir_for(platform::OsFamily os, const UserDirInputs& inputs);

// launcher_user_dir_for this system and this process's environment.
std::filesystem::path launcher_user_dir();

// The flag with which installed starts (the Start-menu shortcut, the .desktop entry) run the
// launcher; the macOS bundle sets PER_USER_DIR_VARIABLE to "1" instead (Finder passes no arguments).
inline constexpr const char* PER_USER_DIR_FLAG = "--per-user-dir";
inline constexpr const char* PER_USER_DIR_VARIABLE = "LORVANE_PER_USER_DIR";

// Whether this start asked for the per-user folder: the flag among `args`, or the variable set to "1".
bool per_user_dir_requested(int argc, const char* const* argv);

// Creates `dir` with its parents and makes it the working directory. Throws std::runtime_error
// with a Korean reason that names the folder.
void enter_working_dir(const std::filesystem::path& dir);

} // namespace lorvane::launch
