#include "platform/folder_lock.h"

#include "platform/error_text.h"
#include "platform/failure_text.h"

#include <stdexcept>
#include <thread>
#include <utility>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace lorvane::platform
{
namespace fs = std::filesystem;

namespace
{
// Rounds of opening the file afresh when the one opened was let go of and removed meanwhile.
constexpr int OPEN_ATTEMPTS = 20;
} // namespace

#ifdef _WIN32

FolderLock::FolderLock(void* handle, fs::path file) noexcept : handle_(handle), file_(std::move(file))
{}

FolderLock::FolderLock(FolderLock&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), file_(std::move(other.file_))
{}

FolderLock::~FolderLock()
{
    if (handle_)
        CloseHandle(static_cast<HANDLE>(handle_)); // the system removes the file (delete on close)
}

std::optional<FolderLock> FolderLock::try_take(const fs::path& lock_file)
{
    // Shared with nobody: a second open fails with a sharing violation while the first is held, and
    // the handle closes with its process however it ends.
    DWORD error = 0;
    for (int attempt = 0; attempt < OPEN_ATTEMPTS; ++attempt) {
        const HANDLE handle =
            CreateFileW(lock_file.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                        FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (handle != INVALID_HANDLE_VALUE)
            return FolderLock(handle, lock_file);
        error = GetLastError();
        if (error == ERROR_SHARING_VIOLATION)
            return std::nullopt;
        if (error != ERROR_ACCESS_DENIED)
            break;
        // Also what a file being removed by the holder that just let go of it gives for a moment.
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    throw std::runtime_error(file_failure_text(FileAction::write, lock_file, windows_error_code(error)));
}

#else

FolderLock::FolderLock(int fd, fs::path file) noexcept : fd_(fd), file_(std::move(file))
{}

FolderLock::FolderLock(FolderLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), file_(std::move(other.file_))
{}

FolderLock::~FolderLock()
{
    if (fd_ < 0)
        return;
    // Removed while still held: whoever opened it meanwhile finds, once it holds it, that it is no
    // longer the file under that name, and opens the name afresh.
    unlink(file_.c_str());
    close(fd_);
}

std::optional<FolderLock> FolderLock::try_take(const fs::path& lock_file)
{
    for (int attempt = 0; attempt < OPEN_ATTEMPTS; ++attempt) {
        const int fd = open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0)
            throw std::runtime_error(file_failure_text(FileAction::write, lock_file, errno_code(errno)));
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            close(fd);
            if (error == EWOULDBLOCK)
                return std::nullopt;
            throw std::runtime_error(file_failure_text(FileAction::write, lock_file, errno_code(error)));
        }
        struct stat held
        {
        };
        struct stat named
        {
        };
        if (fstat(fd, &held) == 0 && stat(lock_file.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino)
            return FolderLock(fd, lock_file);
        close(fd);
    }
    throw std::runtime_error(file_failure_text(FileAction::write, lock_file, errno_code(EAGAIN)));
}

#endif

} // namespace lorvane::platform
