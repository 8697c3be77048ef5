/*
 * Works out which folders the game and the launcher use, creates or enters them on request, and
 * restricts access to files and core dumps. The functions ending in _for decide a path from their
 * arguments alone, the system included, while game_dirs_from_environment and launcher_user_dir
 * gather those arguments from this process and pass them on. Deciding a path creates nothing on
 * disk; that takes a separate call to enter_working_dir or create_private_directory.
 */
#include "platform/game_dir.h"

#include "platform/error_text.h"
#include "platform/failure_text.h"
#include "platform/text.h"

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>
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
namespace
{
using PathString = std::filesystem::path::string_type;
using PathChar = std::filesystem::path::value_type;

bool is_separator(OsKind os, PathChar c)
{
    return c == PathChar('/') || (os == OsKind::windows && c == PathChar('\\'));
}

// `base` + separator + `tail`, written with the separator of `os` whatever system runs this; a
// separator already at the end of `base` is not doubled.
std::filesystem::path join_for(OsKind os, const std::filesystem::path& base, const std::string& tail)
{
    const PathChar sep = os == OsKind::windows ? PathChar('\\') : PathChar('/');
    PathString joined = base.native();
    // Stops at one character so that a root "/" survives; no separator is then added, and "/" with
    // "a/b" gives "/a/b". For Windows, "C:\" shrinks to "C:" and gets its backslash back below.
    while (joined.size() > 1 && is_separator(os, joined.back()))
        joined.pop_back();
    if (joined.empty() || !is_separator(os, joined.back()))
        joined += sep;
    // Each char is widened on its own, so `tail` must be ASCII: a multi-byte UTF-8 character would
    // break apart where PathChar is wchar_t.
    for (char c : tail)
        joined += c == '/' ? sep : PathChar(c);
    return std::filesystem::path(joined);
}

std::optional<std::filesystem::path> env_path(const char* name)
{
    return environment_path(name);
}

// Tries the environment first, then the account's entry in the password database. An empty result
// means that neither gave a home; the _for functions turn it into an exception.
std::filesystem::path home_directory()
{
    if (auto home = env_path("HOME"); home && !home->empty())
        return *home;
#ifdef _WIN32
    if (auto profile = env_path("USERPROFILE"))
        return *profile;
#else
    // sysconf answers -1 when the system states no limit; the buffer then gets 16384 bytes.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // getpwuid_r also returns 0 when the user has no entry, leaving `found` null, so both are
    // tested. pw_dir points into `buffer`, hence the copy into a path before returning.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
        return std::filesystem::path(found->pw_dir);
#endif
    return {};
}
} // namespace

OsKind this_os()
{
#if defined(_WIN32)
    return OsKind::windows;
#elif defined(__APPLE__)
    return OsKind::macos;
#else
    return OsKind::other;
#endif
}

GameDirs game_dirs_for(OsKind os, const std::optional<std::filesystem::path>& appdata,
                       const std::filesystem::path& home)
{
    std::filesystem::path dir;
    if (os == OsKind::windows) {
        // A variable can be set and yet empty; joining onto that would give a folder at the root
        // of the current drive, so it counts as missing.
        if (!appdata || appdata->empty())
            throw std::runtime_error("APPDATA 환경 변수가 설정되어 있지 않아 게임 폴더(.minecraft_custom)의 "
                                     "위치를 정할 수 없습니다.");
        dir = join_for(os, *appdata, ".minecraft_custom");
    } else {
        if (home.empty())
            throw std::runtime_error("사용자 홈 폴더를 찾을 수 없어 게임 폴더의 위치를 정할 수 없습니다.");
        dir = join_for(os, home,
                       os == OsKind::macos ? "Library/Application Support/minecraft_custom"
                                           : ".minecraft_custom");
    }
    // With `home` "/home/u" on OsKind::other this gives "/home/u/.minecraft_custom" and
    // "/home/u/.minecraft_custom/launcher_settings.json".
    return {dir, join_for(os, dir, "launcher_settings.json")};
}

GameDirs game_dirs_from_environment()
{
    const OsKind os = this_os();
    if (os == OsKind::windows)
        return game_dirs_for(os, env_path("APPDATA"), {});
    return game_dirs_for(os, std::nullopt, home_directory());
}

// nullopt means unset, whereas a variable set to nothing can come back as an empty path, so
// callers that need a value test for both. Windows is asked for the wide value, which keeps
// characters outside the ANSI code page.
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

std::filesystem::path launcher_user_dir_for(OsKind os, const UserDirInputs& inputs)
{
    if (os == OsKind::windows) {
        if (!inputs.local_appdata || inputs.local_appdata->empty())
            throw std::runtime_error(
                "LOCALAPPDATA 환경 변수가 설정되어 있지 않아 런처 작업 폴더의 위치를 정할 수 "
                "없습니다.");
        return join_for(os, *inputs.local_appdata, "Lorvane Launcher");
    }
    // A relative or empty XDG_DATA_HOME is passed over in favour of the home directory, as a
    // relative one would depend on the current directory. When it is absolute, `home` may be
    // empty.
    if (os == OsKind::other && inputs.xdg_data_home && inputs.xdg_data_home->is_absolute())
        return join_for(os, *inputs.xdg_data_home, "lorvane-launcher");
    if (inputs.home.empty())
        throw std::runtime_error("사용자 홈 폴더를 찾을 수 없어 런처 작업 폴더의 위치를 정할 수 없습니다.");
    return join_for(os, inputs.home,
                    os == OsKind::macos ? "Library/Application Support/Lorvane Launcher"
                                        : ".local/share/lorvane-launcher");
}

std::filesystem::path launcher_user_dir()
{
    const OsKind os = this_os();
    UserDirInputs inputs;
    if (os == OsKind::windows) {
        inputs.local_appdata = environment_path("LOCALAPPDATA");
    } else {
        inputs.xdg_data_home = environment_path("XDG_DATA_HOME");
        inputs.home = home_directory();
    }
    return launcher_user_dir_for(os, inputs);
}

// Either the flag or the variable is enough. The flag must match a whole argument, and the
// variable must be exactly "1": "true" or "01" does not count.
bool per_user_dir_requested(int argc, const char* const* argv)
{
    for (int i = 1; i < argc; ++i)
        if (argv[i] && std::string_view(argv[i]) == PER_USER_DIR_FLAG)
            return true;
    const std::optional<std::string> variable = environment_text(PER_USER_DIR_VARIABLE);
    return variable && *variable == "1";
}

// Changes the current directory of the whole process, so relative paths resolve under `dir` from
// then on. A folder that already exists is no error.
void enter_working_dir(const std::filesystem::path& dir)
{
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    // Entered only after creation succeeded, so `ec` still holds the first failure for the message
    // below.
    if (!ec)
        std::filesystem::current_path(dir, ec);
    if (ec)
        throw std::runtime_error("런처 작업 폴더(" + path_utf8(dir) +
                                 ")를 만들거나 열 수 없습니다: " + error_text(ec));
}

void create_private_directory(const std::filesystem::path& dir)
{
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec)
        throw std::runtime_error(file_failure_text(FileAction::create_folder, dir, ec));
#ifndef _WIN32
    // Replaces the mode even when the folder already existed, dropping group and other access.
    // Only `dir` itself is changed; its parents keep their modes.
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace, ec);
    if (ec)
        throw std::runtime_error(file_failure_text(FileAction::other, dir, ec));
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
    // Both the soft and the hard limit become zero, so an unprivileged process cannot raise it
    // again.
    const rlimit none{0, 0};
    ok = setrlimit(RLIMIT_CORE, &none) == 0;
#endif
#ifdef __linux__
    // prctl stands before `&& ok` so that it runs even when setrlimit failed.
    ok = prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0 && ok;
#endif
    return ok;
}

} // namespace lorvane::platform
