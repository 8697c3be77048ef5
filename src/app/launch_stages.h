#pragma once

#include "launch/launch_values.h"
#include "platform/game_dir.h"

#include <vector>

namespace lorvane::app
{

// The stages a launch runs, in order: agent archive, sign-in, game and Forge installation, mods, game
// start. Each stage hands its results to the next through LaunchValues.
std::vector<launch::LaunchStage> default_launch_stages(const platform::GameDirs& dirs);

} // namespace lorvane::app
