#pragma once

#include "launch/installation_library.h"
#include "launch/launch_values.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace lorvane::launch
{

// Starts a program from an argument vector, without a shell, and does not wait for it.
using ProcessStarter = std::function<void(const std::vector<std::string>& argv)>;

struct GameStartSettings
{
    std::filesystem::path game_dir;
    std::string account_server_origin; // https://host[:port], no path
    bool on_macos = false;
    ProcessStarter start_process; // empty: the platform's detached start with a UTF-8 locale
};

// The maximum heap in gigabytes from the RAM menu's text: its first word, unchanged; "4" when the
// text has no word.
std::string ram_gb_from_choice(const std::string& ram_choice);

// The account server's Yggdrasil API root that the agent is pointed at.
std::string yggdrasil_api_url(const std::string& account_server_origin);

// The JVM arguments of the game, in order: maximum heap, initial heap, the agent (and on macOS
// the first-thread flag). An agent path that holds "=" is refused (content::check_agent_path).
std::vector<std::string> game_jvm_arguments(const std::string& ram_gb,
                                            const std::filesystem::path& injector_path,
                                            const std::string& api_url, bool on_macos);

// The last stage of a launch: builds the command from the installed version and the sign-in,
// greets the player, fills the bar and starts the game.
void start_game(LaunchValues& values, LaunchHost& host, InstallationLibrary& library,
                const GameStartSettings& settings);

} // namespace lorvane::launch
