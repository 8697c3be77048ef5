#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace lorvane::platform
{

// Whole-file read; throws std::runtime_error naming the file.
std::string read_file(const std::filesystem::path& path);

// Replaces `path` with `data` so that readers see either the old or the new content, never a part:
// writes a temporary file beside it, flushes it to disk and renames it over the target. Parent
// directories are created. Throws std::runtime_error; the old file stays whole on failure.
void write_file_atomic(const std::filesystem::path& path, std::string_view data);

// A fresh name beside `target` for a file being written: same directory, never a name that an
// installed file could have (prefix ".", suffix ".part"). Unique across threads and processes.
std::filesystem::path temp_path_beside(const std::filesystem::path& target);
bool is_temp_name(const std::filesystem::path& name);

// Removes the temporary files and folders (names from temp_path_beside) that processes no longer
// running left in `dir`, and below it when `recursive`: a process that was killed cannot clean up
// after itself. Those of running processes, this one included, stay. Errors are ignored.
void remove_abandoned_temp_files(const std::filesystem::path& dir, bool recursive);

// Moves a finished temporary file into place, replacing the target (atomic on one file system).
void commit_file(const std::filesystem::path& temp, const std::filesystem::path& target);

// Removes a file if it exists, ignoring every error. For clean-up paths.
void remove_quietly(const std::filesystem::path& path) noexcept;

// Joins a relative path that came from outside (a server, an archive) under `base`. Refuses, with
// std::runtime_error, anything that could leave `base`: absolute paths, drive or root names, ".."
// segments, empty paths. The result is lexically normal.
std::filesystem::path safe_join(const std::filesystem::path& base, std::string_view relative);

} // namespace lorvane::platform
