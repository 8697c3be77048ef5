#pragma once

#include "launch/installation_library.h"
#include "launch/launch_values.h"

#include <filesystem>
#include <functional>
#include <map>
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
    ProcessStarter start_process; // empty: start_game_process with a UTF-8 locale
};

// The name the game's argument files are made under (as temporary files beside it, in the game
// directory).
inline constexpr const char* GAME_ARGUMENTS_NAME = "lorvane-game-arguments";

// Starts the game from its argument vector so that no argument (the access token among them) stands
// in its command line, which every local user can read: the program is started with one argument,
// "@" and a Java argument file in `game_dir` holding all the others, private to the user (0600),
// removed once the game has ended. Files that an earlier launcher left there (it ended before its
// game) are removed first. Does not wait for the game; throws std::runtime_error when it cannot be
// started, leaving no file behind.
void start_game_process(const std::vector<std::string>& command, const std::filesystem::path& game_dir,
                        const std::map<std::string, std::string>& env_overrides = {});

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
