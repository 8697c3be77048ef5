#pragma once

#include "platform/status.h"

#include <filesystem>
#include <string>
#include <vector>

namespace lorvane::launch
{

struct InstalledVersion
{
    std::string id;
};

struct GameLaunchOptions
{
    std::string player_name;
    std::string profile_id;
    std::string access_token;
    std::vector<std::string> jvm_arguments; // in this order, before the version's own
};

// The five operations the launch stages need from the installation engine. Every failure is an
// exception whose what() describes it. The shipped launcher uses the gamekit-backed one; tests use
// fakes.
class InstallationLibrary
{
public:
    virtual ~InstallationLibrary() = default;
    // The Forge version to install for a game version; empty when there is none.
    virtual std::string forge_lookup(const std::string& game_version) = 0;
    virtual std::vector<InstalledVersion> installed_versions(const std::filesystem::path& game_dir) = 0;
    virtual void install_vanilla(const std::string& version, const std::filesystem::path& game_dir,
                                 const platform::ProgressCallbacks& callbacks) = 0;
    virtual void install_forge(const std::string& forge_version, const std::filesystem::path& game_dir,
                               const platform::ProgressCallbacks& callbacks) = 0;
    // The game's argument vector; its first element is the program to run.
    virtual std::vector<std::string> build_command(const std::string& version_id,
                                                   const std::filesystem::path& game_dir,
                                                   const GameLaunchOptions& options) = 0;
};

} // namespace lorvane::launch
