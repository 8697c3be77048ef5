// Launches killed with SIGKILL in the middle of the agent archive's download and of each mod's,
// the file server trickling so that the kill lands mid-file: nothing partial may stand under a real
// name, and the next launch completes with every mod and the agent whole and no temporary file left.

#include "content/agent_archive.h"
#include "content/mod_sync.h"
#include "platform/files.h"
#include "platform/hashing.h"
#include "reliability_support.h"
#include "standin/data_layout.h"
#include "standin/generate.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

using namespace lorvane;
namespace fs = std::filesystem;
using std::chrono::milliseconds;

namespace
{

class KilledLaunchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const auto& name : standin::demo_mod_names())
            served_mods[name] = platform::read_file(standin.data / "files" / standin::MOD_FOLDER_PATH / name);
    }

    mirror::FolderServer& files() { return standin.servers->file_server(); }

    // Bodies in pieces of 16 bytes every 10 ms: a mod takes about a quarter of a second, the agent
    // about two thirds.
    void trickle(bool on)
    {
        mirror::FaultMix mix;
        mix.trickle = on ? 1.0 : 0.0;
        mix.trickle_piece = 16;
        mix.trickle_pause = milliseconds(10);
        files().set_faults(mix);
    }

    std::unique_ptr<test::Child> start_launch(const fs::path& logs)
    {
        const auto& servers = *standin.servers;
        const standin::DemoAccount& account = standin::demo_accounts().front();
        return std::make_unique<test::Child>(
            std::vector<std::string>{LORVANE_LAUNCH_CHILD_BIN, servers.files_origin(),
                                     servers.accounts_origin(), servers.upstream_rewrites(),
                                     servers.ca_bundle().string(), servers.agent_sha256(), work.string(),
                                     game.string(), record.string()},
            logs,
            std::vector<std::string>{"LORVANE_TEST_EMAIL=" + account.email,
                                     "LORVANE_TEST_PASSWORD=" + account.password});
    }

    // A launch run to its end; returns its exit code.
    int launch_to_end(const fs::path& logs)
    {
        auto child = start_launch(logs);
        const int code = child->wait_exit();
        EXPECT_EQ(code, 0) << child->err();
        return code;
    }

    // Files under a real name in the mods folder that are not exactly what the server has.
    std::vector<std::string> broken_mods() const
    {
        std::vector<std::string> broken;
        for (const auto& entry : fs::directory_iterator(game / "mods")) {
            const std::string name = entry.path().filename().string();
            if (platform::is_temp_name(name))
                continue;
            const auto it = served_mods.find(name);
            if (it == served_mods.end() || platform::read_file(entry.path()) != it->second)
                broken.push_back(name);
        }
        return broken;
    }

    bool agent_whole() const
    {
        return platform::file_hex_digest(work / content::AGENT_ARCHIVE_NAME, platform::HashKind::sha256) ==
               standin.servers->agent_sha256();
    }

    test::StandinCopy standin;
    fs::path work = standin.dir / "work";
    fs::path game = standin.dir / "home" / ".minecraft_custom";
    fs::path record = standin.dir / "game-args.json";
    std::map<std::string, std::string> served_mods;
};

TEST_F(KilledLaunchTest, KilledDuringTheAgentOrAModTheNextLaunchCompletes)
{
    // A first launch installs the game, so that the kills below land where they are meant to.
    fs::create_directories(work);
    ASSERT_EQ(launch_to_end(standin.dir / "first"), 0);
    ASSERT_TRUE(fs::exists(record));

    struct Target
    {
        std::string status;
        milliseconds transfer;
    };
    std::vector<Target> targets = {{content::AGENT_DOWNLOAD_STATUS, milliseconds(650)}};
    for (const auto& [name, body] : served_mods)
        targets.push_back({content::MOD_DOWNLOAD_STATUS + name, milliseconds(250)});

    int killed = 0, mid_file = 0, finished_first = 0;
    for (const auto& target : targets)
        for (const int percent : {20, 50, 80}) {
            SCOPED_TRACE(target.status + " + " + std::to_string(percent) + "%");
            const fs::path logs = standin.dir / ("kill-" + std::to_string(killed + finished_first));
            fs::remove_all(game / "mods");
            fs::remove(work / content::AGENT_ARCHIVE_NAME);
            fs::remove(record);

            trickle(true);
            {
                auto child = start_launch(logs);
                ASSERT_TRUE(child->wait_for_line(target.status, milliseconds(60000)))
                    << child->out() << child->err();
                std::this_thread::sleep_for(target.transfer * percent / 100);
                child->kill_group();
                if (!child->wait_killed()) {
                    ++finished_first;
                    continue;
                }
            }
            ++killed;
            trickle(false);
            if (!test::temp_files_under(game / "mods").empty() || !test::temp_files_under(work).empty())
                ++mid_file;

            // Whatever the killed launch left under a real name is whole.
            if (fs::exists(game / "mods")) {
                EXPECT_EQ(broken_mods(), std::vector<std::string>{});
            }
            if (fs::exists(work / content::AGENT_ARCHIVE_NAME)) {
                EXPECT_TRUE(agent_whole());
            }
            EXPECT_FALSE(fs::exists(record));

            // The next launch completes: the game starts, with every mod and the agent in place.
            ASSERT_EQ(launch_to_end(logs / "next"), 0);
            EXPECT_TRUE(fs::exists(record));
            EXPECT_EQ(broken_mods(), std::vector<std::string>{});
            EXPECT_EQ(test::tree_digests(game / "mods").size(), served_mods.size());
            EXPECT_TRUE(agent_whole());
            EXPECT_EQ(test::temp_files_under(game / "mods"), std::vector<std::string>{});
            EXPECT_EQ(test::temp_files_under(work), std::vector<std::string>{});
        }
    trickle(false);
    std::printf("[ figures  ] %d launches killed during the agent's or a mod's download (%d mid-file), %d "
                "finished their download before the kill\n",
                killed, mid_file, finished_first);
    RecordProperty("launches_killed", killed);
    EXPECT_GE(killed, 10);
    EXPECT_GE(mid_file, 8);
}

} // namespace
