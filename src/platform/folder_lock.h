#pragma once

#include <filesystem>
#include <optional>

namespace lorvane::platform
{

// A claim on a lock file that every process of ours respects: while one holds it, another's
// try_take of the same file finds it taken. The system lets go of it whenever its holder ends,
// also by a kill; the file itself is removed when the claim is let go (a killed holder leaves it,
// unclaimed, for the next one to take).
//
// Usage: const auto lock = FolderLock::try_take(dir / ".name.lock"); if (!lock) refuse to go on;
// the claim lasts as long as `lock`.
class FolderLock
{
public:
    // The claim, or nothing when another process (or another claim in this one) holds it. Throws
    // std::runtime_error with the Korean reason when the lock file cannot be opened or created.
    static std::optional<FolderLock> try_take(const std::filesystem::path& lock_file);

    FolderLock(FolderLock&& other) noexcept;
    FolderLock& operator=(FolderLock&&) = delete;
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    ~FolderLock();

private:
#ifdef _WIN32
    FolderLock(void* handle, std::filesystem::path file) noexcept;
    void* handle_;
#else
    FolderLock(int fd, std::filesystem::path file) noexcept;
    int fd_;
#endif
    std::filesystem::path file_;
};

} // namespace lorvane::platform
