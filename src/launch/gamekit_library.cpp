/*
 * Adapts the launcher's installation interface to gamekit by forwarding each call and converting
 * between the two sides' plain structs. The lookup and the installs pass on the one stored
 * Upstream, while listing versions and building the command take none. Errors thrown by gamekit
 * reach the caller unchanged, since nothing here catches them.
 */
#include "launch/gamekit_library.h"

#include "gamekit/gamekit.h"
#include "lorvane/build_config.h"

namespace lorvane::launch
{

// Delegates, so the build's own Upstream also goes through with_connections().
GamekitLibrary::GamekitLibrary()
    : GamekitLibrary(gamekit::Upstream::from_build_config(), build_config::FORGE_VERSION_PIN)
{}

GamekitLibrary::GamekitLibrary(gamekit::Upstream upstream, std::string forge_pin)
    : upstream_(upstream.with_connections()), forge_pin_(std::move(forge_pin))
{} // the lookup and both installs of a launch share their connections

std::string GamekitLibrary::forge_lookup(const std::string& game_version)
{
    // The pin acts only on the lookup; install_forge takes whatever version its caller passes.
    return gamekit::forge_lookup(game_version, upstream_, forge_pin_);
}

std::vector<InstalledVersion> GamekitLibrary::installed_versions(const std::filesystem::path& game_dir)
{
    std::vector<InstalledVersion> records;
    for (const auto& version : gamekit::list_installed_versions(game_dir))
        records.push_back({version.id});
    return records;
}

void GamekitLibrary::install_vanilla(const std::string& version, const std::filesystem::path& game_dir,
                                     const platform::ProgressCallbacks& callbacks)
{
    gamekit::install_vanilla(version, game_dir, callbacks, upstream_);
}

void GamekitLibrary::install_forge(const std::string& forge_version, const std::filesystem::path& game_dir,
                                   const platform::ProgressCallbacks& callbacks)
{
    gamekit::install_forge(forge_version, game_dir, callbacks, upstream_);
}

std::vector<std::string> GamekitLibrary::build_command(const std::string& version_id,
                                                       const std::filesystem::path& game_dir,
                                                       const GameLaunchOptions& options)
{
    // Copied field by field: a field added to GameLaunchOptions reaches gamekit only once it is
    // copied here too.
    gamekit::LaunchOptions launch;
    launch.player_name = options.player_name;
    launch.profile_id = options.profile_id;
    launch.access_token = options.access_token;
    launch.jvm_arguments = options.jvm_arguments;
    return gamekit::build_command(version_id, game_dir, launch);
}

} // namespace lorvane::launch
