#include "app/launch_stages.h"

#include "content/agent_archive.h"
#include "content/file_server.h"
#include "content/mod_sync.h"
#include "launch/sign_in.h"
#include "lorvane/build_config.h"

#include <filesystem>

namespace lorvane::app
{

std::vector<launch::LaunchStage> default_launch_stages(const platform::GameDirs& dirs)
{
    std::vector<launch::LaunchStage> stages;
    // 1. The agent archive in the working directory, fetched before any credential leaves.
    stages.push_back([](launch::LaunchValues& values, launch::LaunchHost& host) {
        values.injector_path = content::ensure_agent_archive(
            std::filesystem::current_path(), build_config::AGENT_ARCHIVE_SHA256,
            content::file_server_url(content::AGENT_ARCHIVE_PATH), host);
    });
    // 2. Sign-in at the account server.
    stages.push_back([](launch::LaunchValues& values, launch::LaunchHost& host) {
        launch::sign_in(values, host, build_config::ACCOUNT_SERVER_ORIGIN);
    });
    // 3. Game and Forge installation joins here.
    // 4. The mods folder brought up to the file server's list.
    stages.push_back([mc_dir = dirs.minecraft_dir](launch::LaunchValues&, launch::LaunchHost& host) {
        content::sync_mods(mc_dir, host, content::file_server_url(content::MOD_LIST_PATH));
    });
    // 5. Game start joins here.
    return stages;
}

} // namespace lorvane::app
