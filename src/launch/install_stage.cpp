/*
 * Finds an installed Forge version for the supported game version, or has the library install one.
 * The search runs over the library's listing, once before installing and once after. The id
 * returned is always taken from that listing, while the lookup's answer serves only as the version
 * to install.
 */
#include "launch/install_stage.h"

#include "platform/text.h"

#include <optional>
#include <stdexcept>

namespace lorvane::launch
{
namespace
{

std::optional<std::string> first_forge_version(InstallationLibrary& library,
                                               const std::filesystem::path& game_dir)
{
    // With several matching builds the first in the library's order wins; their version numbers
    // are not compared.
    for (const auto& record : library.installed_versions(game_dir)) {
        if (is_forge_for_game_version(record.id))
            return record.id;
    }
    return std::nullopt;
}

} // namespace

bool is_forge_for_game_version(const std::string& id)
{
    return platform::lower_ascii(id).find("forge") != std::string::npos &&
           id.find(GAME_VERSION) != std::string::npos;
}

std::string ensure_forge_installed(InstallationLibrary& library, const std::filesystem::path& game_dir,
                                   platform::StatusSink& status)
{
    const platform::ProgressCallbacks callbacks = platform::ProgressCallbacks::to(status);
    const std::string version_number = GAME_VERSION;

    status.update_status("최신 버전 정보 확인 중...");
    // Comes before the search, so an empty answer ends the launch even when Forge is already
    // installed.
    const std::string forge_version = library.forge_lookup(version_number);
    if (forge_version.empty())
        throw std::runtime_error(version_number + "에 해당하는 Forge 버전을 찾을 수 없습니다.");

    std::optional<std::string> installed_version = first_forge_version(library, game_dir);
    std::error_code ec;
    // A listed id counts only if its folder exists. With the error code, a failed check doesn't
    // throw but reads as absent and leads to an install.
    if (installed_version &&
        std::filesystem::exists(game_dir / "versions" / platform::utf8_path(*installed_version), ec))
        return *installed_version;

    // Compares the whole id: a listed "1.20.1-forge-47.2.0" does not count as vanilla.
    bool vanilla_listed = false;
    for (const auto& record : library.installed_versions(game_dir))
        vanilla_listed = vanilla_listed || record.id == version_number;
    if (!vanilla_listed) {
        status.update_status("마인크래프트 순정 " + version_number + " 버전을 다운로드 중...");
        library.install_vanilla(version_number, game_dir, callbacks);
    }

    status.update_status("Forge " + forge_version + " 버전을 설치 중... (시간이 다소 소요될 수 있습니다)");
    library.install_forge(forge_version, game_dir, callbacks);

    // Listed again because the id Forge is installed under need not equal forge_version.
    installed_version = first_forge_version(library, game_dir);
    if (!installed_version)
        throw std::runtime_error("Forge 설치 로직이 완료되었으나, 해당 버전을 찾을 수 없습니다.");
    return *installed_version;
}

} // namespace lorvane::launch
