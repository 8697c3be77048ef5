#pragma once

#include "gamekit/upstream.h"
#include "launch/game_dirs.h"
#include "launch/game_start.h"
#include "launch/launch_values.h"

#include <filesystem>
#include <string>
#include <vector>

namespace lorvane::launch
{

// Where a launch talks to and what it trusts. Defaults are the build settings; tests point it at
// their own servers.
struct LaunchSettings
{
    std::string file_server_origin;
    std::string account_server_origin;
    std::string agent_archive_sha256;
    gamekit::Upstream upstream;
    std::string forge_version_pin;
    std::filesystem::path working_dir; // where the agent archive lives; empty: the current directory
    ProcessStarter start_process;      // empty: a detached process with a UTF-8 locale

    static LaunchSettings from_build_config();
};

// The stages a launch runs, in order: agent archive, sign-in, game and Forge installation, mods, game
// start. Each stage hands its results to the next through LaunchValues.
std::vector<LaunchStage> default_launch_stages(const GameDirs& dirs);
std::vector<LaunchStage> launch_stages(const GameDirs& dirs, const LaunchSettings& settings);

} // namespace lorvane::launch
