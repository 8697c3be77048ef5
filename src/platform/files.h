#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace lorvane::platform
{

// Files are opened only here: on Windows through the wide-character calls (_wfopen, CreateFileW),
// so a path is never narrowed to the ANSI code page.

struct FileCloser
{
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// fopen of `path` with a mode of fopen ("rb", "wb", ...); null with errno set on failure.
FilePtr open_file(const std::filesystem::path& path, const char* mode);

// Whole-file read; throws std::runtime_error naming the file.
std::string read_file(const std::filesystem::path& path);

// A file written under a temporary name beside its target (a name from temp_path_beside) and moved
// into place only when whole. The temporary file is created exclusively and never through a link
// (O_CREAT|O_EXCL|O_NOFOLLOW; CREATE_NEW on Windows). Unless it was committed it is removed when
// the object goes: on every failure path, exceptions included. Errors throw std::runtime_error
// naming the file.
class PartFile
{
public:
    enum class Sync
    {
        none,    // the system writes the data out in its own time
        to_disk, // flushed to the disk before the move: whole even after a power cut
    };

    enum class Access
    {
        usual,      // as the process's umask allows (on Windows, as the folder's permissions give)
        owner_only, // readable and writable by its owner alone (0600; on Windows, as usual)
    };

    // Creates the temporary file under a fresh name from temp_path_beside (not the target's folder).
    explicit PartFile(const std::filesystem::path& target, Access access = Access::usual);
    // The same under the name `temp`; throws when anything, a link included, stands there.
    PartFile(const std::filesystem::path& target, const std::filesystem::path& temp);
    ~PartFile();
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    void write(std::string_view data);
    // Writes out what is buffered and closes the file; its content can then be read at path().
    void finish(Sync sync);
    // Moves the file to the target, replacing it; finishes first with Sync::none if not finished.
    void commit();

    const std::filesystem::path& path() const { return temp_; }
    const std::filesystem::path& target() const { return target_; }

private:
    bool create(bool retry_on_clash, Access access);
    void flush_buffer();
    void close_handle() noexcept;

    std::filesystem::path target_;
    std::filesystem::path temp_;
    std::string buffer_;
    bool finished_ = false;
    bool committed_ = false;
#ifdef _WIN32
    void* handle_ = nullptr;
#else
    int fd_ = -1;
#endif
};

// Replaces `path` with `data` so that readers see either the old or the new content, never a part:
// writes a PartFile beside it, flushes it to disk and renames it over the target. Parent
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

// Appends `data` to the regular file at `path`, which is created readable and writable by its owner
// alone when missing (0600; on Windows with the folder's permissions). Never through a link (or, on
// Windows, any reparse point) and never into anything but a regular file. False when nothing was
// appended.
bool append_to_own_file(const std::filesystem::path& path, std::string_view data);

// Removes a file if it exists, ignoring every error. For clean-up paths.
void remove_quietly(const std::filesystem::path& path) noexcept;

// Joins a relative path that came from outside (a server, an archive), "/"-separated UTF-8, under
// `base`. Refuses, with std::runtime_error, anything that could leave `base` (absolute paths, drive
// or root names, ".." segments, empty paths) and every segment that is no name on Windows
// (name_problem of platform/names.h), on every system. "." and empty segments are dropped; the
// result is lexically normal.
std::filesystem::path safe_join(const std::filesystem::path& base, std::string_view relative);

// Whether `path` lies strictly inside `dir` (not `dir` itself), comparing the two lexically after
// normalising them: no link is followed and nothing is read from disk. Paths of different kinds
// (one absolute, one relative; other drives) are never inside each other. safe_join's results lie
// inside their base.
bool is_inside(const std::filesystem::path& path, const std::filesystem::path& dir);

} // namespace lorvane::platform
