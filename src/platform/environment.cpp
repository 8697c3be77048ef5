/*
 * Looks up environment variables and the home folder, and closes folders, files and this process's
 * memory image to others. The text lookup and the home folder both go through environment_path, so
 * the choice between the wide and the narrow system call is made in one place. The functions share
 * no state of their own and report failure differently: an empty result, an exception or false.
 */
#include "platform/environment.h"

#include "platform/failure_text.h"
#include "platform/text.h"

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#ifndef _WIN32
#include <pwd.h>
#include <sys/resource.h>
#include <unistd.h>
#endif
#ifdef __linux__
#include <sys/prctl.h>
#endif

namespace lorvane::platform
{

std::optional<std::filesystem::path> environment_path(const char* name)
{
#ifdef _WIN32
    if (const wchar_t* value = _wgetenv(utf8_to_wide(name).c_str()))
        return std::filesystem::path(value);
#else
    if (const char* value = std::getenv(name))
        return std::filesystem::path(value);
#endif
    return std::nullopt;
}

std::optional<std::string> environment_text(const char* name)
{
    if (auto value = environment_path(name))
        return path_utf8(*value);
    return std::nullopt;
}

std::filesystem::path home_directory()
{
    // An empty HOME counts as unset, because paths built on an empty one would become relative to
    // the working folder.
    if (auto home = environment_path("HOME"); home && !home->empty())
        return *home;
#ifdef _WIN32
    if (auto profile = environment_path("USERPROFILE"))
        return *profile;
#else
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system names no size, hence the fallback. The strings in `entry`
    // point into this buffer, so it has to live until the path below is built.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // The call also returns 0 when the user has no entry; only `found` staying null tells that.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
        return std::filesystem::path(found->pw_dir);
#endif
    return {};
}

void create_private_directory(const std::filesystem::path& dir)
{
    std::error_code ec;
    // False without an error when the folder already existed, which decides below whether a
    // refused mode change is fatal.
    const bool created = std::filesystem::create_directories(dir, ec);
    if (ec)
        throw std::runtime_error(file_failure_text(FileAction::create_folder, dir, ec));
#ifndef _WIN32
    // A folder that was there already is the player's to arrange: it is closed to others when that
    // is allowed, and used as it is when not (it may belong to another user who lets this one write).
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace, ec);
    if (ec && created)
        throw std::runtime_error(file_failure_text(FileAction::other, dir, ec));
#else
    (void)created;
#endif
}

bool make_file_private(const std::filesystem::path& file)
{
#ifndef _WIN32
    std::error_code ec;
    std::filesystem::permissions(file,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::replace, ec);
    return !ec;
#else
    (void)file;
    return true;
#endif
}

bool forbid_core_dumps()
{
    bool ok = true;
#ifndef _WIN32
    const rlimit none{0, 0};
    ok = setrlimit(RLIMIT_CORE, &none) == 0;
#endif
#ifdef __linux__
    // prctl stands left of `&&` so that it runs even when setrlimit failed; swapped, one failure
    // would skip the second measure.
    ok = prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0 && ok;
#endif
    return ok;
}

} // namespace lorvane::platform
