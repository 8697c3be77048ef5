#pragma once

#include "gamekit/upstream.h"
#include "launch/installation_library.h"

#include <string>

namespace lorvane::launch
{

// The installation library the launcher ships: gamekit's five operations, fetching through one
// Upstream (Mojang's and Forge's hosts, or a mirror) and answering the Forge lookup with a pinned
// build when one is set.
// Usage: GamekitLibrary library; ensure_forge_installed(library, game_dir, status);
class GamekitLibrary : public InstallationLibrary
{
public:
    // The hosts, rewrites and Forge pin the launcher was built with.
    GamekitLibrary();
    GamekitLibrary(gamekit::Upstream upstream, std::string forge_pin);

    std::string forge_lookup(const std::string& game_version) override;
    std::vector<InstalledVersion> installed_versions(const std::filesystem::path& game_dir) override;
    void install_vanilla(const std::string& version, const std::filesystem::path& game_dir,
                         const platform::ProgressCallbacks& callbacks) override;
    void install_forge(const std::string& forge_version, const std::filesystem::path& game_dir,
                       const platform::ProgressCallbacks& callbacks) override;
    std::vector<std::string> build_command(const std::string& version_id,
                                           const std::filesystem::path& game_dir,
                                           const GameLaunchOptions& options) override;

private:
    gamekit::Upstream upstream_;
    std::string forge_pin_;
};

} // namespace lorvane::launch
