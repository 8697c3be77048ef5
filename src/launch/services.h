#pragma once

#include "content/release.h"
#include "launch/game_dirs.h"
#include "launch/launch_values.h"
#include "platform/console.h"

#include <optional>
#include <string>
#include <vector>

namespace lorvane::launch
{

// Everything the window asks of the network side, set up from the build settings: the launch
// stages (the mods folder's update among them) and the notice text. On Linux this code and the
// libraries under it (libcurl, OpenSSL, libzip) form a module of their own that the launcher loads
// after its window is on the screen (app/network_services), so start-up doesn't wait for them.
class NetworkServices
{
public:
    virtual ~NetworkServices() = default;

    // The stages of one launch, in order (launch/launch_stages).
    virtual std::vector<LaunchStage> stages(const GameDirs& dirs) = 0;
    // The notice label's text (content/notice); never throws.
    virtual std::string notice_text() = 0;
    // One look for a newer release of the launcher (content/release) with the build's update key:
    // on Windows its verified installer, staged in the per-user folder; elsewhere a newer release
    // is only reported on the console. nullopt without a key. Never throws.
    virtual std::optional<content::StagedUpdate> prepare_update() = 0;
    // Starts the staged installer, silently, once more checked against its digest; the caller ends
    // the process right after, so that the installer can replace its files. False when the file is
    // no longer the verified one or does not start (a console line says why).
    virtual bool start_update(const content::StagedUpdate& update) = 0;
    // Sends every console line of the network side to `sink` (platform::set_console_sink on the
    // network side's side). A module carries a platform of its own; the window hands it the
    // executable's console_line, so the process has one console and one sink that tests replace.
    virtual void use_console(platform::ConsoleSink sink) = 0;
};

// The one instance, made on first use (thread-safe).
NetworkServices& build_config_services();

} // namespace lorvane::launch
