/*
 * Turns the results of sign-in and installation into a running game. start_game reads the memory
 * choice, builds the JVM arguments, has the library assemble the command and passes it to the
 * configured starter or, without one, to start_game_process. That function moves everything after
 * the program name into an argument file, whose lifetime is tied to the game process. The earlier
 * stages must have filled the launch values first.
 */
#include "launch/game_start.h"

#include "content/agent_archive.h"

#include "platform/files.h"
#include "platform/process.h"
#include "platform/text.h"

#include <memory>

namespace lorvane::launch
{

std::string ram_gb_from_choice(const std::string& ram_choice)
{
    // "8 GB" gives "8", which game_jvm_arguments turns into "-Xmx8G". front() on an empty list
    // would be undefined, so blank text is tested for first.
    const std::vector<std::string> words = platform::split_white_space(ram_choice);
    return words.empty() ? std::string("4") : words.front();
}

std::string yggdrasil_api_url(const std::string& account_server_origin)
{
    // The origin must not end in a slash, or the joined URL would hold two in a row.
    return account_server_origin + "/index.php/api/yggdrasil";
}

std::vector<std::string> game_jvm_arguments(const std::string& ram_gb,
                                            const std::filesystem::path& injector_path,
                                            const std::string& api_url, bool on_macos)
{
    content::check_agent_path(injector_path); // the runtime would cut the path at its first "="
    // The initial heap is fixed at 2 GB, so ram_gb must be at least 2: the JVM refuses to start
    // when the initial heap exceeds the maximum.
    std::vector<std::string> args = {
        "-Xmx" + ram_gb + "G",
        "-Xms2G",
        "-javaagent:" + platform::path_utf8(injector_path) + "=" + api_url,
    };
    // macOS wants window work on the process's first thread. The flag exists only in the JVMs for
    // that system; others stop at an option they don't know.
    if (on_macos)
        args.emplace_back("-XstartOnFirstThread");
    return args;
}

void start_game_process(const std::vector<std::string>& command, const std::filesystem::path& game_dir,
                        const std::map<std::string, std::string>& env_overrides)
{
    if (command.empty()) {
        platform::start_detached_process(command, env_overrides); // refuses it
        return;
    }
    platform::remove_abandoned_temp_files(game_dir, false);
    const std::string arguments =
        platform::java_argument_file(std::vector<std::string>(command.begin() + 1, command.end()));
    // The file goes when the last owner lets go of it: at once when the start fails, else when the
    // game has ended.
    auto file = std::make_shared<platform::PartFile>(game_dir / GAME_ARGUMENTS_NAME,
                                                     platform::PartFile::Access::owner_only);
    file->write(arguments);
    file->finish(platform::PartFile::Sync::none);
    const std::vector<std::string> argv = {command.front(), "@" + platform::path_utf8(file->path())};
    // Java reads the file after this function has returned, so the callback holds its own
    // reference. It is mutable because reset() changes the captured pointer.
    platform::start_detached_process(argv, env_overrides, [file]() mutable { file.reset(); });
}

void start_game(LaunchValues& values, LaunchHost& host, InstallationLibrary& library,
                const GameStartSettings& settings)
{
    host.update_status("JVM 최적화 파라미터 바인딩 및 런타임 조율 중...");
    const std::string api_url = yggdrasil_api_url(settings.account_server_origin);
    std::string ram_choice;
    // A failed read of the menu does not end the launch: the cleared text makes ram_gb_from_choice
    // fall back to "4".
    try {
        ram_choice = host.read_ram_choice();
    } catch (...) {
        ram_choice.clear();
    }
    GameLaunchOptions options;
    options.player_name = values.profile_name;
    options.profile_id = values.uuid;
    options.access_token = values.access_token;
    options.jvm_arguments =
        game_jvm_arguments(ram_gb_from_choice(ram_choice), values.injector_path, api_url, settings.on_macos);

    // Built before the greeting, so that an error here leaves the window without a welcome and a
    // full bar.
    const std::vector<std::string> minecraft_command =
        library.build_command(values.installed_version, settings.game_dir, options);

    host.update_status("반갑습니다, " + values.profile_name + "님!");
    host.fill_progress();
    if (settings.start_process) {
        settings.start_process(minecraft_command);
    } else {
        start_game_process(minecraft_command, settings.game_dir,
                           platform::utf8_locale_override(platform::current_environment()));
    }
}

} // namespace lorvane::launch
