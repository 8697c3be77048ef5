/*
 * Builds the ordered list of callables that make up a launch; building it runs none of them. The
 * stages communicate through LaunchValues: the first stores the agent path and the third the
 * installed version, and the last reads both, so the order matters. Installation and game start
 * share one GamekitLibrary. An exception from a stage is not caught here.
 */
#include "launch/launch_stages.h"

#include "content/agent_archive.h"
#include "content/file_server.h"
#include "content/mod_sync.h"
#include "launch/gamekit_library.h"
#include "launch/install_stage.h"
#include "launch/sign_in.h"
#include "lorvane/build_config.h"
#include "platform/os_info.h"

#include <filesystem>
#include <memory>

namespace lorvane::launch
{

LaunchSettings LaunchSettings::from_build_config()
{
    // working_dir and start_process keep their empty defaults, so these settings mean the current
    // directory and the platform's detached start.
    LaunchSettings settings;
    settings.file_server_origin = build_config::FILE_SERVER_ORIGIN;
    settings.account_server_origin = build_config::ACCOUNT_SERVER_ORIGIN;
    settings.agent_archive_sha256 = build_config::AGENT_ARCHIVE_SHA256;
    settings.upstream = gamekit::Upstream::from_build_config();
    settings.forge_version_pin = build_config::FORGE_VERSION_PIN;
    return settings;
}

std::vector<LaunchStage> default_launch_stages(const GameDirs& dirs)
{
    return launch_stages(dirs, LaunchSettings::from_build_config());
}

std::vector<LaunchStage> launch_stages(const GameDirs& dirs, const LaunchSettings& settings)
{
    // The lambdas outlive this call and its arguments, so they capture copies, and shared
    // ownership keeps the library alive for the two stages that use it.
    auto library = std::make_shared<GamekitLibrary>(settings.upstream, settings.forge_version_pin);
    std::vector<LaunchStage> stages;
    // 1. The agent archive in the working directory, fetched before any credential leaves.
    stages.push_back([settings](LaunchValues& values, LaunchHost& host) {
        // Resolved when the stage runs, so a change of directory made after the list was built
        // still counts.
        const std::filesystem::path dir =
            settings.working_dir.empty() ? std::filesystem::current_path() : settings.working_dir;
        values.injector_path =
            content::ensure_agent_archive(dir, settings.agent_archive_sha256,
                                          settings.file_server_origin + content::AGENT_ARCHIVE_PATH, host);
    });
    // 2. Sign-in at the account server.
    stages.push_back([origin = settings.account_server_origin](LaunchValues& values, LaunchHost& host) {
        sign_in(values, host, origin);
    });
    // 3. Game and Forge installation.
    stages.push_back([library, mc_dir = dirs.minecraft_dir](LaunchValues& values, LaunchHost& host) {
        values.installed_version = ensure_forge_installed(*library, mc_dir, host);
    });
    // 4. The mods folder brought up to the file server's list.
    stages.push_back(
        [mc_dir = dirs.minecraft_dir, origin = settings.file_server_origin](LaunchValues&, LaunchHost& host) {
            // Origin and path are joined as they are, with no separator added.
            content::sync_mods(mc_dir, host, origin + content::MOD_LIST_PATH);
        });
    // 5. Game start.
    GameStartSettings start;
    start.game_dir = dirs.minecraft_dir;
    start.account_server_origin = settings.account_server_origin;
    // Settled while the list is built, then copied into the last stage with the rest of `start`.
    start.on_macos = platform::current_os().family == platform::OsFamily::macos;
    start.start_process = settings.start_process;
    stages.push_back([library, start](LaunchValues& values, LaunchHost& host) {
        start_game(values, host, *library, start);
    });
    return stages;
}

} // namespace lorvane::launch
