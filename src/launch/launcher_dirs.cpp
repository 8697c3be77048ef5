/*
 * Works out the game folder and the launcher's own folder for each system, and moves the process
 * into a working directory. The two functions ending in _for decide from their arguments alone;
 * their counterparts gather those inputs from the running system. A missing base folder throws a
 * reason text instead of falling back to some other place.
 */
#include "launch/launcher_dirs.h"

#include "platform/environment.h"
#include "platform/error_text.h"
#include "platform/text.h"

#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace lorvane::launch
{
using platform::join_for_os;
using platform::OsFamily;

GameDirs game_dirs_for(OsFamily os, const std::optional<std::filesystem::path>& appdata,
                       const std::filesystem::path& home)
{
    std::filesystem::path dir;
    if (os == OsFamily::windows) {
        // An empty variable is treated like an unset one: joined to an empty base, the folder
        // would depend on the current directory.
        if (!appdata || appdata->empty())
            throw std::runtime_error("APPDATA 환경 변수가 설정되어 있지 않아 게임 폴더(.minecraft_custom)의 "
                                     "위치를 정할 수 없습니다.");
        dir = join_for_os(os, *appdata, ".minecraft_custom");
    } else {
        if (home.empty())
            throw std::runtime_error("사용자 홈 폴더를 찾을 수 없어 게임 폴더의 위치를 정할 수 없습니다.");
        // On Linux, home /home/u gives /home/u/.minecraft_custom; the macOS name has no leading
        // dot.
        dir = join_for_os(os, home,
                          os == OsFamily::macos ? "Library/Application Support/minecraft_custom"
                                                : ".minecraft_custom");
    }
    return {dir, join_for_os(os, dir, "launcher_settings.json")};
}

GameDirs game_dirs_from_environment()
{
    const OsFamily os = platform::current_os().family;
    if (os == OsFamily::windows)
        return game_dirs_for(os, platform::environment_path("APPDATA"), {});
    return game_dirs_for(os, std::nullopt, platform::home_directory());
}

std::filesystem::path launcher_user_dir_for(OsFamily os, const UserDirInputs& inputs)
{
    if (os == OsFamily::windows) {
        if (!inputs.local_appdata || inputs.local_appdata->empty())
            throw std::runtime_error(
                "LOCALAPPDATA 환경 변수가 설정되어 있지 않아 런처 작업 폴더의 위치를 정할 수 "
                "없습니다.");
        return join_for_os(os, *inputs.local_appdata, "Lorvane Launcher");
    }
    // The XDG specification calls relative values invalid. Such a value, or an empty one, falls
    // through to the home folder, while an absolute one makes home unnecessary.
    if (os == OsFamily::linux && inputs.xdg_data_home && inputs.xdg_data_home->is_absolute())
        return join_for_os(os, *inputs.xdg_data_home, "lorvane-launcher");
    if (inputs.home.empty())
        throw std::runtime_error("사용자 홈 폴더를 찾을 수 없어 런처 작업 폴더의 위치를 정할 수 없습니다.");
    return join_for_os(os, inputs.home,
                       os == OsFamily::macos ? "Library/Application Support/Lorvane Launcher"
                                             : ".local/share/lorvane-launcher");
}

std::filesystem::path launcher_user_dir()
{
    const OsFamily os = platform::current_os().family;
    UserDirInputs inputs;
    if (os == OsFamily::windows) {
        inputs.local_appdata = platform::environment_path("LOCALAPPDATA");
    } else {
        // Also read on macOS, where launcher_user_dir_for ignores it.
        inputs.xdg_data_home = platform::environment_path("XDG_DATA_HOME");
        inputs.home = platform::home_directory();
    }
    return launcher_user_dir_for(os, inputs);
}

bool per_user_dir_requested(int argc, const char* const* argv)
{
    // Starts past the program name. The flag must match as a whole argument, and it wins over the
    // variable, for which "true" or "0" counts as no.
    for (int i = 1; i < argc; ++i)
        if (argv[i] && std::string_view(argv[i]) == PER_USER_DIR_FLAG)
            return true;
    const std::optional<std::string> variable = platform::environment_text(PER_USER_DIR_VARIABLE);
    return variable && *variable == "1";
}

void enter_working_dir(const std::filesystem::path& dir)
{
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    // Skipped after a failure so that ec keeps the first error; a folder that already exists is
    // none. The change affects the whole process, including relative paths used afterwards.
    if (!ec)
        std::filesystem::current_path(dir, ec);
    if (ec)
        throw std::runtime_error("런처 작업 폴더(" + platform::path_utf8(dir) +
                                 ")를 만들거나 열 수 없습니다: " + platform::error_text(ec));
}

} // namespace lorvane::launch
