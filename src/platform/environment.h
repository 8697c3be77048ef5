#pragma once
// What this process finds around it (its environment variables, the user's home folder) and how it
// keeps what it holds to the user: private folders and files, no core dump.

#include <filesystem>
#include <optional>
#include <string>

namespace lorvane::platform
{

// An environment variable of this process (on Windows read in UTF-16, never in the ANSI code page);
// nullopt when it is not set. The text form is UTF-8.
std::optional<std::filesystem::path> environment_path(const char* name);
std::optional<std::string> environment_text(const char* name);

// The user's home folder: HOME when set and not empty; else USERPROFILE on Windows, the password
// database's entry for this user elsewhere; empty when none is known.
std::filesystem::path home_directory();

// Creates `dir` with its parents and, on Linux and macOS, makes it private to the user (0700): it
// holds the settings file with the e-mail address and the game's files. A folder that exists already
// is made private when its mode may be changed and is used as it is otherwise. Throws
// std::runtime_error with a Korean reason that names the folder.
void create_private_directory(const std::filesystem::path& dir);

// Makes a file private to the user (0600) on Linux and macOS; elsewhere does nothing. Never throws;
// false when it could not.
bool make_file_private(const std::filesystem::path& file);

// Keeps this process from leaving a core dump, which would hold the password: a core size limit of
// zero (inherited by the game it starts) and, on Linux, not dumpable. False when either failed.
bool forbid_core_dumps();

} // namespace lorvane::platform
