#include "app/launch_stages.h"

namespace lorvane::app
{

std::vector<launch::LaunchStage> default_launch_stages(const platform::GameDirs& dirs)
{
    std::vector<launch::LaunchStage> stages;
    // The stages join this list as their modules are written.
    return stages;
}

} // namespace lorvane::app
