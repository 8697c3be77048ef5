/*
 * Reads whole files, replaces them through a temporary file beside the target, appends to them,
 * and checks paths before they are used. A replacement runs through PartFile, which creates the
 * temporary file, gathers bytes in a buffer, flushes and closes it and then renames it; its
 * destructor removes a file that was not committed. Temporary names carry the id of the process
 * that made them, and remove_abandoned_temp_files reads it back to tell leftovers from files still
 * being written. temp_path_beside, is_temp_name and temp_name_owner therefore share one name
 * format and must change together.
 */
#include "platform/files.h"

#include "platform/error_text.h"
#include "platform/failure_text.h"

#include "platform/names.h"
#include "platform/text.h"
#include "platform/utf8.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <stdexcept>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <io.h>
#include <process.h>
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace lorvane::platform
{
namespace fs = std::filesystem;

namespace
{

constexpr size_t PART_BUFFER_SIZE = 1 << 16;

unsigned long process_id()
{
#ifdef _WIN32
    return static_cast<unsigned long>(_getpid());
#else
    return static_cast<unsigned long>(getpid());
#endif
}

// Decides whether a temporary file may be deleted, so a process that exists but may not be
// inspected counts as running.
bool process_running(unsigned long pid)
{
    if (pid == process_id())
        return true;
#ifdef _WIN32
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (!process)
        return GetLastError() == ERROR_ACCESS_DENIED;
    DWORD code = 0;
    // Opening alone proves nothing: a process that has ended can still be opened while someone
    // holds a handle to it.
    const bool running = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    CloseHandle(process);
    return running;
#else
    // kill treats 0 and negative ids as process groups, and a value above the maximum of pid_t
    // could turn negative in the cast.
    if (pid == 0 || pid > static_cast<unsigned long>(std::numeric_limits<pid_t>::max()))
        return false;
    // Signal 0 delivers nothing and only checks that the process exists; EPERM means it does,
    // under another user.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
#endif
}

// The process id in a name from temp_path_beside (".<target>.<pid>-<n>-<r>.part"); 0 when the name
// is not of that form.
unsigned long temp_name_owner(const std::string& name)
{
    if (!is_temp_name(name))
        return 0;
    // Cuts off ".part". For ".a.jar.123-4-567.part" the last dot of the stem stands before
    // "123-4-567", so dots in the target's name do no harm, and the owner is 123.
    const std::string stem = name.substr(0, name.size() - 5);
    const size_t dot = stem.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return 0;
    const std::string tail = stem.substr(dot + 1);
    const size_t dash = tail.find('-');
    const std::string pid = tail.substr(0, dash);
    // Nine digits at most keep the value within a 32-bit unsigned long, so stoul cannot throw for
    // range.
    if (dash == std::string::npos || pid.empty() || pid.size() > 9 ||
        pid.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    return std::stoul(pid);
}

} // namespace

FilePtr open_file(const fs::path& path, const char* mode)
{
#ifdef _WIN32
    return FilePtr(_wfopen(path.c_str(), utf8_to_wide(mode).c_str()));
#else
    return FilePtr(std::fopen(path.c_str(), mode));
#endif
}

std::string read_file(const fs::path& path)
{
    const FilePtr file = open_file(path, "rb");
    if (!file)
        throw std::runtime_error(file_failure_text(FileAction::read, path, errno_code(errno)));
    std::string data;
    char buffer[1 << 14];
    size_t got = 0;
    // fread returns 0 both at the end and on an error; ferror below tells the two apart.
    while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0)
        data.append(buffer, got);
    if (std::ferror(file.get()))
        throw std::runtime_error(file_failure_text(FileAction::read, path, errno_code(errno)));
    return data;
}

PartFile::PartFile(const fs::path& target, Access access) : target_(target)
{
    // A clash with a name that exists (a leftover, or a link planted there) is retried under a
    // fresh name; the file is never opened through what stands there.
    for (int attempt = 0;; ++attempt) {
        temp_ = temp_path_beside(target_);
        // Attempts 0 to 7 ask for another name on a clash; the ninth throws, which ends the loop.
        if (create(attempt < 8, access))
            break;
    }
    buffer_.reserve(PART_BUFFER_SIZE);
}

PartFile::PartFile(const fs::path& target, const fs::path& temp) : target_(target), temp_(temp)
{
    // The name is the caller's, so a clash throws. The destructor does not run for a constructor
    // that threw, so whatever already stood there is not removed.
    create(false, Access::usual);
    buffer_.reserve(PART_BUFFER_SIZE);
}

// Creates temp_ exclusively, never through a link. False when the name is taken and
// `retry_on_clash`; throws on every other failure. Failures name the target, the file the player
// knows, not the temporary name beside it.
bool PartFile::create(bool retry_on_clash, Access access)
{
#ifdef _WIN32
    (void)access; // a file in the user's own folders has the folder's permissions, the user's alone
    // Share mode 0 keeps others from opening the file until finish closes it.
    HANDLE handle = CreateFileW(temp_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        handle_ = handle;
        return true;
    }
    const DWORD err = GetLastError();
    if ((err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS) && retry_on_clash)
        return false;
    throw std::runtime_error(file_failure_text(FileAction::write, target_, windows_error_code(err)));
#else
    const mode_t mode = access == Access::owner_only ? 0600 : 0666;
    fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd_ >= 0)
        return true;
    // Kept at once, since later calls may overwrite errno.
    const int err = errno;
    if (err == EEXIST && retry_on_clash)
        return false;
    throw std::runtime_error(file_failure_text(FileAction::write, target_, errno_code(err)));
#endif
}

PartFile::~PartFile()
{
    // Closed before removal, because Windows does not delete a file that is open without sharing.
    close_handle();
    if (!committed_)
        remove_quietly(temp_);
}

// Does nothing when the handle is already reset, as finish leaves it, so nothing is closed twice.
void PartFile::close_handle() noexcept
{
#ifdef _WIN32
    if (handle_) {
        CloseHandle(static_cast<HANDLE>(handle_));
        handle_ = nullptr;
    }
#else
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
#endif
}

// The system may take fewer bytes than offered, so the loop moves on by what was written until
// nothing is left.
void PartFile::flush_buffer()
{
    const char* data = buffer_.data();
    size_t left = buffer_.size();
    while (left > 0) {
#ifdef _WIN32
        DWORD written = 0;
        // WriteFile counts in 32 bits, so at most 1 GiB goes out per call; 3 GiB takes at least
        // three rounds.
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(left, 1u << 30));
        if (!WriteFile(static_cast<HANDLE>(handle_), data, chunk, &written, nullptr))
            throw std::runtime_error(
                file_failure_text(FileAction::write, target_, windows_error_code(GetLastError())));
#else
        const ssize_t written = ::write(fd_, data, left);
        if (written < 0 && errno == EINTR)
            continue;
        // A result of 0 sets no errno and would keep the loop spinning, so it is reported as a
        // full disk.
        if (written <= 0)
            throw std::runtime_error(
                file_failure_text(FileAction::write, target_, errno_code(written < 0 ? errno : ENOSPC)));
#endif
        data += written;
        left -= static_cast<size_t>(written);
    }
    buffer_.clear();
}

void PartFile::write(std::string_view data)
{
    if (finished_)
        throw std::logic_error("PartFile written after finish");
    // Older bytes go out first to keep the order: with 60000 buffered, a piece of 10000 would make
    // 70000, over 65536, so the 60000 are flushed and the piece starts the next buffer.
    if (buffer_.size() + data.size() > PART_BUFFER_SIZE)
        flush_buffer();
    // The assignment loses nothing: a piece this large pushes the sum over the limit if even one
    // byte was pending, so the buffer is empty by now.
    if (data.size() >= PART_BUFFER_SIZE) {
        buffer_.assign(data);
        flush_buffer();
    } else {
        buffer_.append(data);
    }
}

void PartFile::finish(Sync sync)
{
    // Lets commit call finish again after a finish with Sync::to_disk without touching the closed
    // handle.
    if (finished_)
        return;
    // Must come before the sync, which covers only what the system has already been given.
    flush_buffer();
    if (sync == Sync::to_disk) {
#ifdef _WIN32
        if (!FlushFileBuffers(static_cast<HANDLE>(handle_)))
            throw std::runtime_error(
                file_failure_text(FileAction::write, target_, windows_error_code(GetLastError())));
#else
        if (::fsync(fd_) != 0)
            throw std::runtime_error(file_failure_text(FileAction::write, target_, errno_code(errno)));
#endif
    }
#ifdef _WIN32
    const bool closed = CloseHandle(static_cast<HANDLE>(handle_)) != 0;
    const DWORD err = GetLastError();
    handle_ = nullptr;
    if (!closed)
        throw std::runtime_error(file_failure_text(FileAction::write, target_, windows_error_code(err)));
#else
    const int closed = ::close(fd_);
    const int err = errno;
    // Reset before the throw, or the destructor would close a number that may since belong to
    // another file.
    fd_ = -1;
    if (closed != 0 && err != EINTR)
        throw std::runtime_error(file_failure_text(FileAction::write, target_, errno_code(err)));
#endif
    finished_ = true;
}

void PartFile::commit()
{
    // The file has to be closed before the rename, which Windows refuses while it is open without
    // sharing.
    finish(Sync::none);
    commit_file(temp_, target_);
    committed_ = true;
}

fs::path temp_path_beside(const fs::path& target)
{
    static std::atomic<unsigned long> counter{0};
    // One generator per thread, as the engine has no locking of its own. The random part keeps
    // names apart from leftovers of an earlier process that had the same id.
    static thread_local std::mt19937_64 random(
        std::random_device{}() ^
        static_cast<unsigned long>(std::chrono::steady_clock::now().time_since_epoch().count()));
    const std::string name = "." + path_utf8(target.filename()) + "." + std::to_string(process_id()) + "-" +
                             std::to_string(counter.fetch_add(1)) + "-" + std::to_string(random() % 1000000) +
                             ".part";
    return target.parent_path() / utf8_path(name);
}

bool is_temp_name(const fs::path& name)
{
    const std::string text = path_utf8(name.filename());
    // "." and ".part" make 6 characters, so more than 6 demands something between them: ".a.part"
    // passes, "..part" does not.
    return text.size() > 6 && text.front() == '.' && text.ends_with(".part");
}

void remove_abandoned_temp_files(const fs::path& dir, bool recursive)
{
    // Collected first and removed after the walk, so that the directory does not change under the
    // iterator.
    std::vector<fs::path> abandoned;
    std::error_code ec;
    auto consider = [&](const fs::directory_entry& entry) {
        const unsigned long owner = temp_name_owner(path_utf8(entry.path().filename()));
        if (owner != 0 && !process_running(owner))
            abandoned.push_back(entry.path());
        // True for running owners too, so the walk does not descend into their folders either.
        return owner != 0;
    };
    if (recursive) {
        fs::recursive_directory_iterator it(dir, ec);
        for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
            if (consider(*it))
                it.disable_recursion_pending(); // a temporary folder goes as a whole
    } else {
        fs::directory_iterator it(dir, ec);
        for (; !ec && it != fs::directory_iterator(); it.increment(ec))
            consider(*it);
    }
    for (const auto& path : abandoned)
        fs::remove_all(path, ec);
}

void commit_file(const fs::path& temp, const fs::path& target)
{
    std::error_code ec;
    fs::rename(temp, target, ec);
    if (ec) {
        // The temporary file goes even when the caller holds no PartFile to clean up after it.
        remove_quietly(temp);
        throw std::runtime_error(file_failure_text(FileAction::move, temp, target, ec));
    }
}

bool append_to_own_file(const fs::path& path, std::string_view data)
{
#ifdef _WIN32
    HANDLE handle = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION info{};
    // The open flag above opens a reparse point itself instead of its target, so its attribute
    // shows here and nothing is written.
    bool ok = GetFileType(handle) == FILE_TYPE_DISK && GetFileInformationByHandle(handle, &info) &&
              !(info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY));
    DWORD written = 0;
    ok = ok && WriteFile(handle, data.data(), static_cast<DWORD>(data.size()), &written, nullptr) &&
         written == data.size();
    CloseHandle(handle);
    return ok;
#else
    // O_NONBLOCK keeps the open from hanging on a named pipe that has no reader.
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    struct stat st
    {
    };
    // Checks the open descriptor, not the path, so the file examined is the one written to.
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    const char* at = data.data();
    size_t left = data.size();
    while (ok && left > 0) {
        const ssize_t n = ::write(fd, at, left);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok) {
            at += n;
            left -= static_cast<size_t>(n);
        }
    }
    ::close(fd);
    return ok;
#endif
}

void remove_quietly(const fs::path& path) noexcept
{
    std::error_code ec;
    fs::remove(path, ec);
}

void write_file_atomic(const fs::path& path, std::string_view data)
{
    std::error_code ec;
    // A bare file name has no parent, and there is then no folder to create.
    if (path.has_parent_path()) {
        fs::create_directories(path.parent_path(), ec);
        if (ec)
            throw std::runtime_error(file_failure_text(FileAction::create_folder, path.parent_path(), ec));
    }
    PartFile part(path);
    part.write(data);
    // Must precede commit, which by itself would finish without a sync.
    part.finish(PartFile::Sync::to_disk);
    part.commit();
}

fs::path safe_join(const fs::path& base, std::string_view relative)
{
    const std::string text(relative);
    const auto refuse = [&text](const std::string& why) {
        return std::runtime_error("받아들일 수 없는 경로입니다 (" + why + "): \"" + repair_utf8(text) + "\"");
    };
    if (text.empty() || text.find('\0') != std::string::npos)
        throw refuse("비어 있거나 이름이 아닙니다");
    if (text.front() == '/' || text.front() == '\\')
        throw refuse("상대 경로가 아닙니다");
    fs::path rel;
    size_t begin = 0;
    // "a//b/./c" gives the segments "a", "", "b", "." and "c", and rel becomes a/b/c. After the
    // last segment begin is size + 1, which ends the loop.
    while (begin <= text.size()) {
        const size_t slash = std::min(text.find('/', begin), text.size());
        const std::string_view segment = std::string_view(text).substr(begin, slash - begin);
        begin = slash + 1;
        if (segment.empty() || segment == ".")
            continue;
        if (segment == "..")
            throw refuse("폴더 밖을 가리킵니다");
        if (const std::string problem = name_problem(segment); !problem.empty())
            throw refuse(problem);
        rel /= utf8_path(segment);
    }
    // Input such as "." or "./" leaves no segment and would name the base itself.
    if (rel.empty())
        throw refuse("비어 있거나 이름이 아닙니다");
    fs::path joined = (base / rel).lexically_normal();
    if (!is_inside(joined, base))
        throw refuse("폴더 밖을 가리킵니다");
    return joined;
}

bool is_inside(const fs::path& path, const fs::path& dir)
{
    // Compares whole segments, not characters: against /g/mods, /g/mods/a.jar gives "a.jar" and is
    // inside, while /g/modsx gives "../modsx" and is not. An empty result means that no relative
    // path exists.
    const fs::path rel = path.lexically_normal().lexically_relative(dir.lexically_normal());
    return !rel.empty() && rel != "." && *rel.begin() != "..";
}

} // namespace lorvane::platform
