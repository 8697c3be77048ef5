/*
 * Readies a game directory for an install: claim_game_dir creates it and takes its lock, and
 * install_vanilla calls remove_install_leftovers only while holding that lock.
 */
#include "gamekit/leftovers.h"

#include "platform/failure_text.h"
#include "platform/files.h"
#include "platform/text.h"

#include <stdexcept>
#include <system_error>

namespace lorvane::gamekit
{

void remove_install_leftovers(const std::filesystem::path& game_dir)
{
    platform::remove_abandoned_temp_files(game_dir, false);
    for (const char* folder : {"libraries", "assets", "versions", "runtime"})
        platform::remove_abandoned_temp_files(game_dir / folder, true);
}

platform::FolderLock claim_game_dir(const std::filesystem::path& game_dir)
{
    std::error_code ec;
    // The lock file lies inside this directory, so the directory must exist first; one that
    // already exists leaves ec clear.
    std::filesystem::create_directories(game_dir, ec);
    if (ec)
        throw std::runtime_error(
            platform::file_failure_text(platform::FileAction::create_folder, game_dir, ec));
    std::optional<platform::FolderLock> lock = platform::FolderLock::try_take(game_dir / INSTALL_LOCK_NAME);
    if (!lock)
        throw std::runtime_error(
            "게임 폴더에서 다른 설치가 진행 중이라 설치하지 않았습니다: " + platform::path_utf8(game_dir) +
            ". 다른 런처나 설치 도구의 설치가 끝난 뒤 다시 시도해 주세요.");
    // Moved out to the caller, whose copy must live as long as the install.
    return std::move(*lock);
}

} // namespace lorvane::gamekit
