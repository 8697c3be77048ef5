// lorvane-standin: local stand-ins for everything the launcher talks to.
//
//   lorvane-standin generate DATA_DIR [--windows-java FILE]
//       makes the data: local CA, demo accounts, notice, mod list, mods, agent archive and the
//       synthetic upstream with the stand-in game (needs a JDK 17); FILE becomes the Windows
//       runtime's java.exe and javaw.exe
//   lorvane-standin serve DATA_DIR [--files-port N] [--accounts-port N] [--upstream-port N] [--latency-ms N]
//                         [--faults SPEC]
//       serves it on 127.0.0.1 until interrupted; ports default to 8443, 8444 and 8445, 0 picks a
//       free one. Prints one line of JSON with the origins once every server listens. --faults
//       breaks a share of the file and upstream servers' answers at random, e.g.
//       "reset=0.1,stall=0.05,5xx=0.1,corrupt=0.05,truncate=0.05,trickle=0.2,seed=7"
//   lorvane-standin build-settings DATA_DIR [--files-port N] [--accounts-port N] [--upstream-port N]
//       prints the launcher's build settings for these servers, one NAME=VALUE per line
//
// Exit status 0 on success, 2 for a usage error; otherwise the error's description goes to stderr.

#include "mirror/mirror.h"
#include "platform/text.h"
#include "standin/accounts.h"
#include "standin/data_layout.h"
#include "standin/generate.h"
#include "standin/servers.h"

#include <csignal>
#include <cstdio>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <pthread.h>

namespace
{

using namespace lorvane;

const char* const USAGE =
    "usage: lorvane-standin generate DATA_DIR [--windows-java FILE]\n"
    "       lorvane-standin serve DATA_DIR [--files-port N] [--accounts-port N] [--upstream-port N] "
    "[--latency-ms N]\n"
    "                             [--faults reset=S,stall=S,5xx=S,corrupt=S,truncate=S,trickle=S,seed=N]\n"
    "       lorvane-standin build-settings DATA_DIR [--files-port N] [--accounts-port N] [--upstream-port "
    "N]\n";

struct UsageError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

int parse_number(const std::string& option, const std::string& text, int max)
{
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
        throw UsageError(option + " needs a whole number, got \"" + text + "\"");
    const int value = std::stoi(text);
    if (value > max)
        throw UsageError(option + " must be at most " + std::to_string(max));
    return value;
}

standin::ServeOptions parse_serve_options(const std::vector<std::string>& args, size_t first, bool serving)
{
    standin::ServeOptions options;
    for (size_t i = first; i < args.size(); ++i) {
        const std::string& option = args[i];
        if (i + 1 >= args.size())
            throw UsageError("unknown option or missing value: " + option);
        const std::string& value = args[++i];
        if (option == "--files-port")
            options.files_port = parse_number(option, value, 65535);
        else if (option == "--accounts-port")
            options.accounts_port = parse_number(option, value, 65535);
        else if (option == "--upstream-port")
            options.upstream_port = parse_number(option, value, 65535);
        else if (option == "--latency-ms" && serving)
            options.latency = std::chrono::milliseconds(parse_number(option, value, 600000));
        else if (option == "--faults" && serving) {
            try {
                options.faults = mirror::parse_fault_mix(value);
            } catch (const std::invalid_argument& e) {
                throw UsageError(std::string("--faults: ") + e.what());
            }
        } else
            throw UsageError("unknown option: " + option);
    }
    return options;
}

int generate(const std::vector<std::string>& args)
{
    standin::GenerateOptions options;
    if (args.size() == 4 && args[2] == "--windows-java")
        options.windows_java = args[3];
    else if (args.size() != 2)
        throw UsageError("generate takes one DATA_DIR and optionally --windows-java FILE");
    options.log = [](const std::string& line) { std::cerr << "lorvane-standin: " << line << std::endl; };
    standin::generate(args[1], options);
    return 0;
}

int serve(const std::vector<std::string>& args)
{
    if (args.size() < 2)
        throw UsageError("serve needs a DATA_DIR");
    const standin::ServeOptions options = parse_serve_options(args, 2, true);

    // Every thread started from here on leaves these signals to the sigwait below.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    standin::Standin servers(args[1], options);
    servers.start();
    std::cout << servers.origins().dump() << std::endl;
    std::cerr << "lorvane-standin: serving " << args[1] << ": files " << servers.files_origin()
              << ", accounts " << servers.accounts_origin() << ", upstream " << servers.upstream_origin()
              << " (Ctrl-C stops)" << std::endl;
    int received = 0;
    sigwait(&stop_signals, &received);
    std::cerr << "lorvane-standin: stopping" << std::endl;
    servers.stop();
    return 0;
}

int build_settings(const std::vector<std::string>& args)
{
    if (args.size() < 2)
        throw UsageError("build-settings needs a DATA_DIR");
    const standin::ServeOptions options = parse_serve_options(args, 2, false);
    for (const auto& [name, port] :
         {std::pair{"files", options.files_port}, std::pair{"accounts", options.accounts_port},
          std::pair{"upstream", options.upstream_port}})
        if (port == 0)
            throw UsageError(std::string("build-settings needs a fixed ") + name + " port, not 0");
    const standin::DataLayout data{std::filesystem::absolute(args[1])};
    const standin::Json summary = standin::read_summary(data);
    const std::string rewrites =
        standin::upstream_rewrites_for("https://127.0.0.1:" + std::to_string(options.upstream_port));
    std::cout << "FILE_SERVER_ORIGIN=https://127.0.0.1:" << options.files_port << "\n"
              << "ACCOUNT_SERVER_ORIGIN=https://127.0.0.1:" << options.accounts_port << "\n"
              << "UPSTREAM_REWRITES=" << rewrites << "\n"
              << "EXTRA_CA_BUNDLE=" << platform::path_utf8(data.ca_cert()) << "\n"
              << "AGENT_ARCHIVE_SHA256=" << summary.value("agent_sha256", "")
              << "\n"
              // The stand-in's upstream has bytes of its own: the launcher built for it trusts those.
              << mirror::pin_build_settings(data.upstream());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (args.empty())
            throw UsageError("no command given");
        if (args[0] == "generate")
            return generate(args);
        if (args[0] == "serve")
            return serve(args);
        if (args[0] == "build-settings")
            return build_settings(args);
        if (args[0] == "--help" || args[0] == "-h") {
            std::cout << USAGE;
            return 0;
        }
        throw UsageError("unknown command: " + args[0]);
    } catch (const UsageError& e) {
        std::cerr << "lorvane-standin: " << e.what() << "\n" << USAGE;
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "lorvane-standin: " << e.what() << "\n";
        return 1;
    }
}
