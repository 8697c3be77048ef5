// One launch in a process of its own, so that a test can kill it midway: the launcher's real stages
// (agent archive, sign-in, installation, mods, game start) against the servers it is given, each
// status text printed as a line on standard output (the mods' console lines go there too). The game
// is not started: its argument vector is written, as a JSON array, to RECORD_FILE.
//
//   reliability_launch_child FILES_ORIGIN ACCOUNTS_ORIGIN UPSTREAM_REWRITES CA_BUNDLE AGENT_SHA256
//                            WORK_DIR GAME_DIR RECORD_FILE
//
// The login comes from LORVANE_TEST_EMAIL and LORVANE_TEST_PASSWORD. Exit status 0 once the game
// would have started, 1 after "launch failed: REASON" on standard error, 2 for a usage error.

#include "launch/launch_stages.h"
#include "platform/files.h"
#include "platform/http.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>

using namespace lorvane;

namespace
{

class PrintingHost : public launch::LaunchHost
{
public:
    void update_status(const std::string& text) override
    {
        std::lock_guard lock(mutex_);
        std::cout << text << std::endl;
    }
    void update_progress(long long) override {}
    void set_max_progress(long long) override {}
    std::string read_ram_choice() override { return "4 GB"; }
    void fill_progress() override {}

private:
    std::mutex mutex_;
};

std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 9) {
        std::cerr
            << "usage: reliability_launch_child FILES ACCOUNTS REWRITES CA AGENT_SHA256 WORK GAME RECORD\n";
        return 2;
    }
    const std::filesystem::path game = argv[7];
    const std::filesystem::path record = argv[8];
    platform::set_extra_ca_bundle(argv[4]);

    launch::LaunchSettings settings;
    settings.file_server_origin = argv[1];
    settings.account_server_origin = argv[2];
    settings.upstream.add_rewrites(argv[3]);
    settings.agent_archive_sha256 = argv[5];
    settings.working_dir = argv[6];
    settings.start_process = [record](const std::vector<std::string>& command) {
        platform::write_file_atomic(record, nlohmann::json(command).dump());
    };

    launch::LaunchValues values;
    values.username = environment("LORVANE_TEST_EMAIL");
    values.password = environment("LORVANE_TEST_PASSWORD");
    PrintingHost host;
    try {
        for (const auto& stage : launch::launch_stages({game, game / "launcher_settings.json"}, settings))
            stage(values, host);
    } catch (const std::exception& e) {
        std::cerr << "launch failed: " << e.what() << std::endl;
        return 1;
    }
    return 0;
}
