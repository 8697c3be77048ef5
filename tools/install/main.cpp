// lorvane-install: gamekit from the command line.
//
//   lorvane-install [--game-dir DIR] [--rewrite FROM=TO]... [--ca-bundle FILE] [--jobs N]
//                   [--version-json-sha1 VERSION=SHA1]... [--runtime-manifest-sha1 PLATFORM=SHA1]...
//                   [--forge-installer-sha1 FORGE_VERSION=SHA1]... COMMAND
//   The digests trusted whoever serves the files are the launcher's build pins; each option replaces
//   the pin it names (a test mirror with bytes of its own names them).
//     versions                      installed version ids, one per line, in listing order
//     install VERSION               installs a Mojang version
//     forge-lookup GAME_VERSION     prints the Forge version name to install (exit 1 when there is none)
//     install-forge FORGE_VERSION   installs a Forge version name ("1.20.1-47.4.10") on its installed
//                                   Minecraft version
//     command VERSION --name N --uuid U --token T [--jvm-arg A]...
//                                   prints the game's argument vector as one JSON array of strings
//
// install and install-forge end with a line on standard output that counts the connections made,
// each a TLS handshake, by host: "TLS handshakes: 3 (piston-meta.mojang.com:443 1, ...)";
// install-forge then, when it ran Forge's processors, their time: "Forge processors: 4.2 s".
// Exit status 0 on success; otherwise the error's description goes to stderr.

#include "gamekit/gamekit.h"
#include "launch/launcher_dirs.h"
#include "platform/download_engine.h"
#include "platform/http.h"
#include "platform/process.h"
#include "platform/text.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#ifdef _WIN32
#include <io.h>
// The Windows runtime spells these two with a leading underscore; the mapping lets the terminal
// checks in run() use one spelling on both platforms.
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

namespace
{

using namespace lorvane;

// Goes to stdout with status 0 for --help, and to stderr behind the error text for a UsageError.
// Nothing ties it to the option loops in run(), so a new option has to be added in both places.
const char* const USAGE =
    "usage: lorvane-install [--game-dir DIR] [--rewrite FROM=TO]... [--ca-bundle FILE] [--jobs N]\n"
    "                       [--version-json-sha1 VERSION=SHA1]... [--runtime-manifest-sha1 "
    "PLATFORM=SHA1]...\n"
    "                       [--forge-installer-sha1 FORGE_VERSION=SHA1]... COMMAND\n"
    "  versions\n"
    "  install VERSION\n"
    "  forge-lookup GAME_VERSION\n"
    "  install-forge FORGE_VERSION\n"
    "  command VERSION --name N --uuid U --token T [--jvm-arg A]...\n";

// Marks a mistake in the command line itself. main() answers it with the usage text and status 2,
// while other errors give their message alone and status 1.
struct UsageError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// A one-line bar on stderr, redrawn in place; only used when stderr is a terminal.
class ProgressBar
{
public:
    // The callbacks capture this, so the bar must outlive whatever holds them. Status and value
    // redraw at once; a new maximum shows only with the next redraw.
    platform::ProgressCallbacks callbacks()
    {
        return {[this](const std::string& text) {
                    std::lock_guard lock(mutex_);
                    status_ = text;
                    draw();
                },
                [this](long long value) {
                    std::lock_guard lock(mutex_);
                    value_ = value;
                    draw();
                },
                [this](long long value) {
                    std::lock_guard lock(mutex_);
                    max_ = value;
                }};
    }
    // Ends the bar's line so that later output starts on a fresh one. Does nothing when no bar was
    // drawn, and clearing the flag keeps a second call from printing another newline.
    void finish()
    {
        std::lock_guard lock(mutex_);
        if (drawn_)
            std::fputs("\n", stderr);
        drawn_ = false;
    }

private:
    // The caller must hold mutex_; it is not recursive, so draw() cannot take it again.
    void draw()
    {
        const int width = 30;
        // A maximum of 0, as before the first report, counts as no progress and avoids dividing by
        // zero. The cap at 1 keeps width - filled from going negative and turning into a huge
        // size_t. With value 50 of 200 the fraction is 0.25: 7 hashes, 23 dots, 25%.
        const double fraction =
            max_ > 0 ? std::min(1.0, static_cast<double>(value_) / static_cast<double>(max_)) : 0.0;
        const int filled = static_cast<int>(fraction * width);
        std::string bar(static_cast<size_t>(filled), '#');
        bar.append(static_cast<size_t>(width - filled), '.');
        // The carriage return goes back to the start of the line and the escape sequence erases
        // it, so a shorter status leaves no remains of a longer one.
        std::fprintf(stderr, "\r\033[K[%s] %3d%% %s", bar.c_str(), static_cast<int>(fraction * 100),
                     status_.c_str());
        std::fflush(stderr);
        drawn_ = true;
    }

    std::mutex mutex_;
    std::string status_;
    long long value_ = 0;
    long long max_ = 0;
    bool drawn_ = false;
};

// The time Forge's processors took, from the statuses the install reports: the first that starts
// a processor to the first after it that does not. Printed apart so that the download's time can be
// told from the time the processors spend on the JVM.
class ProcessorClock
{
public:
    // `callbacks` with their statuses watched (a callback that is not set stays unset).
    platform::ProgressCallbacks watching(platform::ProgressCallbacks callbacks)
    {
        auto status = callbacks.status;
        callbacks.status = [this, status](const std::string& text) {
            note(text);
            if (status)
                status(text);
        };
        return callbacks;
    }
    void print() const
    {
        if (started_)
            std::cout << "Forge processors: " << std::chrono::duration<double>(ended_ - *started_).count()
                      << " s\n";
    }

private:
    static constexpr std::string_view PROCESSOR_STATUS = "Forge 설치 작업을 실행하는 중";
    void note(const std::string& text)
    {
        std::lock_guard lock(mutex_);
        const auto now = std::chrono::steady_clock::now();
        const bool processor = text.starts_with(PROCESSOR_STATUS);
        if (processor && !started_)
            started_ = now;
        if (started_ && !over_)
            ended_ = now;
        if (started_ && !processor)
            over_ = true;
    }
    std::mutex mutex_;
    std::optional<std::chrono::steady_clock::time_point> started_;
    std::chrono::steady_clock::time_point ended_;
    bool over_ = false;
};

// One line on what the install cost in connections: each new one is a TCP and a TLS handshake.
void print_connections(const platform::ConnectionPool& pool)
{
    // Stays empty when the pool lists no host, and then the parentheses are left out too.
    std::string hosts;
    for (const auto& [host, count] : pool.connections_by_host())
        hosts += (hosts.empty() ? "" : ", ") + host + " " + std::to_string(count);
    std::cout << "TLS handshakes: " << pool.connections() << (hosts.empty() ? "" : " (" + hosts + ")")
              << '\n';
}

int run(int argc, char** argv)
{
    const std::vector<std::string> args = platform::program_arguments(argc, argv);
    std::filesystem::path game_dir;
    gamekit::Upstream upstream;
    upstream.pins = gamekit::Upstream::from_build_config().pins;
    size_t i = 0;
    // NAME=SHA1 into `pins`.
    auto pin_into = [](std::map<std::string, std::string>& pins, const std::string& option,
                       const std::string& pair) {
        const size_t eq = pair.find('=');
        if (eq == std::string::npos || eq == 0)
            throw UsageError(option + " needs NAME=SHA1, not " + pair);
        try {
            pins[pair.substr(0, eq)] = gamekit::Pins::checked_sha1(pair.substr(eq + 1), option);
        } catch (const std::invalid_argument& e) {
            throw UsageError(e.what());
        }
    };
    auto value_of = [&](const std::string& option) -> std::string {
        if (i + 1 >= args.size())
            throw UsageError(option + " needs a value");
        return args[++i];
    };
    for (; i < args.size() && args[i].rfind("--", 0) == 0; ++i) {
        const std::string& option = args[i];
        if (option == "--game-dir")
            game_dir = platform::utf8_path(value_of(option));
        else if (option == "--rewrite")
            upstream.add_rewrite(value_of(option));
        else if (option == "--ca-bundle") {
            const std::string file = value_of(option);
            if (!std::filesystem::is_regular_file(platform::utf8_path(file)))
                throw std::runtime_error("CA bundle " + file + " is not a file");
            platform::set_extra_ca_bundle(file);
        } else if (option == "--jobs") {
            const std::string n = value_of(option);
            try {
                upstream.downloads.concurrency = std::stoi(n);
            } catch (const std::exception&) {
                throw UsageError("--jobs needs a number, not " + n);
            }
            if (upstream.downloads.concurrency < 1)
                throw UsageError("--jobs needs a number above 0");
        } else if (option == "--version-json-sha1") {
            pin_into(upstream.pins.version_json_sha1, option, value_of(option));
        } else if (option == "--runtime-manifest-sha1") {
            pin_into(upstream.pins.runtime_manifest_sha1, option, value_of(option));
        } else if (option == "--forge-installer-sha1") {
            pin_into(upstream.pins.forge_installer_sha1, option, value_of(option));
        } else if (option == "--help") {
            std::fputs(USAGE, stdout);
            return 0;
        } else
            throw UsageError("unknown option " + option);
    }
    if (i >= args.size())
        throw UsageError("no command given");
    if (game_dir.empty())
        game_dir = launch::game_dirs_from_environment().minecraft_dir;
    const std::string command = args[i++];
    upstream = upstream.with_connections();

    if (command == "versions") {
        if (i != args.size())
            throw UsageError("versions takes no arguments");
        for (const auto& version : gamekit::list_installed_versions(game_dir))
            std::cout << version.id << '\n';
        return 0;
    }
    if (command == "install") {
        if (i + 1 != args.size())
            throw UsageError("install takes one VERSION");
        ProgressBar bar;
        platform::ProgressCallbacks callbacks;
        if (isatty(fileno(stderr)))
            callbacks = bar.callbacks();
        try {
            gamekit::install_vanilla(args[i], game_dir, callbacks, upstream);
        } catch (...) {
            bar.finish();
            throw;
        }
        bar.finish();
        print_connections(*upstream.connections);
        return 0;
    }
    if (command == "forge-lookup") {
        if (i + 1 != args.size())
            throw UsageError("forge-lookup takes one GAME_VERSION");
        const std::string name = gamekit::forge_lookup(args[i], upstream);
        if (name.empty()) {
            std::cerr << "lorvane-install: Forge names no version for " << args[i] << '\n';
            return 1;
        }
        std::cout << name << '\n';
        return 0;
    }
    if (command == "install-forge") {
        if (i + 1 != args.size())
            throw UsageError("install-forge takes one FORGE_VERSION");
        ProgressBar bar;
        platform::ProgressCallbacks callbacks;
        if (isatty(fileno(stderr)))
            callbacks = bar.callbacks();
        ProcessorClock processors;
        try {
            gamekit::install_forge(args[i], game_dir, processors.watching(callbacks), upstream);
        } catch (...) {
            bar.finish();
            throw;
        }
        bar.finish();
        print_connections(*upstream.connections);
        processors.print();
        return 0;
    }
    if (command == "command") {
        if (i >= args.size())
            throw UsageError("command needs a VERSION");
        const std::string version = args[i++];
        gamekit::LaunchOptions options;
        bool name = false, uuid = false, token = false;
        for (; i < args.size(); ++i) {
            const std::string& option = args[i];
            if (option == "--name")
                options.player_name = value_of(option), name = true;
            else if (option == "--uuid")
                options.profile_id = value_of(option), uuid = true;
            else if (option == "--token")
                options.access_token = value_of(option), token = true;
            else if (option == "--jvm-arg")
                options.jvm_arguments.push_back(value_of(option));
            else
                throw UsageError("unknown option " + option + " for command");
        }
        if (!name || !uuid || !token)
            throw UsageError("command needs --name, --uuid and --token");
        const auto argv_out = gamekit::build_command(version, game_dir, options);
        std::cout << nlohmann::json(argv_out).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
                  << '\n';
        return 0;
    }
    throw UsageError("unknown command " + command);
}

} // namespace

int main(int argc, char** argv)
{
    // The UsageError handler has to come first: it derives from std::exception, whose handler
    // would otherwise catch it.
    try {
        return run(argc, argv);
    } catch (const UsageError& e) {
        std::cerr << "lorvane-install: " << e.what() << '\n' << USAGE;
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "lorvane-install: " << e.what() << '\n';
        return 1;
    }
}
