// Cold installs (lorvane-install: vanilla 1.20.1, then Forge) killed with SIGKILL at points spread
// over the whole install, downloads and Forge's processors alike, each followed by a run to the end:
// that run must complete, leave every file as published and no temporary file, and fetch nothing
// that the killed run had already put in place.

#include "gamekit/forge.h"
#include "gamekit/gamekit.h"
#include "gamekit/runtime.h"
#include "gamekit/version.h"
#include "mirror/mirror.h"
#include "platform/files.h"
#include "platform/hashing.h"
#include "platform/http.h"
#include "platform/zip.h"
#include "reliability_support.h"
#include "support/process_alive.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <set>
#include <thread>

using namespace lorvane;
namespace fs = std::filesystem;
using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace
{

// What the synthetic Forge processors note about their runs; not part of an installation.
const std::string PROCESSOR_LOG = "forge-processors.log";

// The digest every installed file must have, from the documents that publish it.
struct Published
{
    std::map<std::string, std::string> digests; // relative path -> SHA-1
    std::set<std::string> processor_outputs;    // written by the processors themselves, in place
};

class KilledInstallTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        platform::set_extra_ca_bundle(standin.servers->ca_bundle().string());
        upstream.add_rewrites(standin.servers->upstream_rewrites());
        forge_name = gamekit::forge_lookup("1.20.1", upstream);
        ASSERT_FALSE(forge_name.empty());
        served = test::served_digests(standin.data / "upstream");
    }
    void TearDown() override { platform::set_extra_ca_bundle(""); }

    mirror::FolderServer& server() { return standin.servers->upstream_server(); }

    void trickle(bool on)
    {
        mirror::FaultMix mix;
        if (on) {
            mix.trickle = 1.0;
            mix.trickle_piece = 256;
            mix.trickle_pause = std::chrono::milliseconds(10);
        }
        server().set_faults(mix);
    }

    std::vector<std::string> command(const fs::path& game, bool forge) const
    {
        std::vector<std::string> argv{LORVANE_INSTALL_BIN, "--game-dir", game.string(), "--ca-bundle",
                                      standin.servers->ca_bundle().string()};
        for (const auto& [from, to] : upstream.rewrites) {
            argv.push_back("--rewrite");
            argv.push_back(from + "=" + to);
        }
        for (const auto& pin : mirror::pin_arguments_for(standin.data / "upstream"))
            argv.push_back(pin);
        if (forge)
            argv.insert(argv.end(), {"install-forge", forge_name});
        else
            argv.insert(argv.end(), {"install", "1.20.1"});
        return argv;
    }

    // Runs one phase to its end; returns how long it took.
    Clock::duration run_to_end(const fs::path& game, bool forge)
    {
        const auto start = Clock::now();
        test::Child child(command(game, forge), game.parent_path() / "logs");
        const int code = child.wait_exit();
        EXPECT_EQ(code, 0) << (forge ? "install-forge" : "install") << " failed: " << child.err();
        return Clock::now() - start;
    }

    // The path the upstream server sees for a real URL, and the file it serves there.
    std::string served_path(const std::string& url) const
    {
        return upstream.resolve(url).substr(standin.servers->upstream_origin().size());
    }
    fs::path served_file(const std::string& url) const
    {
        return standin.data / "upstream" / served_path(url).substr(1);
    }

    Published published_files(const fs::path& game) const;

    // A vanilla game in `game` whose Java runtime does not run a processor but stands still in its
    // place: it adds its process id to `pid_file` as a line and sleeps.
    void vanilla_with_java_standing_still(const fs::path& game, const fs::path& pid_file)
    {
        run_to_end(game, false);
        fs::path java;
        for (const auto& entry : fs::recursive_directory_iterator(game / "runtime"))
            if (entry.is_regular_file() && entry.path().filename() == "java" &&
                entry.path().parent_path().filename() == "bin")
                java = entry.path();
        ASSERT_FALSE(java.empty()) << "the runtime has no bin/java";
        platform::write_file_atomic(java,
                                    "#!/bin/sh\necho $$ >>'" + pid_file.string() + "'\nexec sleep 600\n");
        fs::permissions(java, fs::perms::owner_all);
    }

    test::StandinCopy standin;
    gamekit::Upstream upstream;
    std::string forge_name;
    std::map<std::string, std::string> served;
};

std::string sha1_of(const std::string& content)
{
    return platform::sha1_hex(content);
}

// Whether a relative path is, or lies in, something with one of our temporary names.
bool under_temp_name(const std::string& path)
{
    for (const auto& part : fs::path(path))
        if (platform::is_temp_name(part))
            return true;
    return false;
}

// Paths missing from, added to or different in `actual` compared with `expected`.
std::vector<std::string> differences(const std::map<std::string, std::string>& actual,
                                     const std::map<std::string, std::string>& expected)
{
    std::vector<std::string> out;
    for (const auto& [path, sha1] : expected) {
        const auto it = actual.find(path);
        if (it == actual.end())
            out.push_back("missing " + path);
        else if (it->second != sha1)
            out.push_back("wrong " + path);
    }
    for (const auto& [path, sha1] : actual)
        if (!expected.count(path))
            out.push_back("extra " + path);
    return out;
}

Published KilledInstallTest::published_files(const fs::path& game) const
{
    Published out;
    auto& digests = out.digests;
    const std::string libraries = "libraries/";
    const platform::OsInfo os = platform::current_os();

    // Mojang's documents: the manifest names the version JSON, which names everything else.
    const Json manifest = Json::parse(platform::read_file(served_file(gamekit::MANIFEST_URL)));
    Json entry;
    for (const auto& v : manifest["versions"])
        if (v["id"] == "1.20.1")
            entry = v;
    digests["versions/1.20.1/1.20.1.json"] = entry["sha1"];
    const Json vj = Json::parse(platform::read_file(served_file(entry["url"])));
    digests["versions/1.20.1/1.20.1.jar"] = vj["downloads"]["client"]["sha1"];
    const auto& log_file = vj["logging"]["client"]["file"];
    digests["assets/log_configs/" + log_file["id"].get<std::string>()] = log_file["sha1"];
    digests["assets/indexes/" + vj["assetIndex"]["id"].get<std::string>() + ".json"] =
        vj["assetIndex"]["sha1"];
    const Json index = Json::parse(platform::read_file(served_file(vj["assetIndex"]["url"])));
    for (const auto& [name, object] : index["objects"].items()) {
        const std::string hash = object["hash"];
        digests["assets/objects/" + hash.substr(0, 2) + "/" + hash] = hash;
    }
    for (const auto& lib : gamekit::select_libraries(vj, os)) {
        digests[libraries + lib.path] = lib.sha1;
        if (lib.native) {
            const platform::ZipReader jar(served_file(lib.url));
            for (const auto& name : jar.entry_names())
                if (!name.ends_with('/') && !name.starts_with("META-INF/"))
                    digests["versions/1.20.1/natives/" + name] = sha1_of(jar.read(name));
        }
    }
    const std::string component = vj["javaVersion"]["component"];
    const std::string platform_key = platform::java_runtime_platform(os);
    const Json runtime_index = Json::parse(platform::read_file(served_file(gamekit::RUNTIME_INDEX_URL)));
    const Json runtime_ref = gamekit::runtime_manifest_ref(runtime_index, platform_key, component);
    const std::string runtime_dir = "runtime/" + component + "/" + platform_key + "/";
    digests[runtime_dir + "manifest.json"] = runtime_ref["sha1"];
    const Json runtime = Json::parse(platform::read_file(served_file(runtime_ref["url"])));
    for (const auto& [path, file] : runtime["files"].items())
        if (file.value("type", "") == "file")
            digests[runtime_dir + component + "/" + path] = file["downloads"]["raw"]["sha1"];

    // Forge's: the installer (digest published beside it) carries its profile and version.
    const std::string installer_url = gamekit::forge_installer_url(forge_name);
    const std::string installer_sha1 =
        platform::read_file(served_file(installer_url + ".sha1")).substr(0, 40);
    const std::string installer_path =
        libraries + "net/minecraftforge/forge/" + forge_name + "/forge-" + forge_name + "-installer.jar";
    digests[installer_path] = installer_sha1;
    digests[installer_path + ".sha1"] = sha1_of(installer_sha1 + "\n");
    const platform::ZipReader installer(served_file(installer_url));
    const Json profile = Json::parse(installer.read("install_profile.json"));
    const std::string version_text = installer.read("version.json");
    const Json forge_version = Json::parse(version_text);
    const std::string forge_id = forge_version["id"];
    digests["versions/" + forge_id + "/" + forge_id + ".json"] = sha1_of(version_text);
    digests["versions/" + forge_id + "/" + forge_id + ".jar"] = vj["downloads"]["client"]["sha1"];
    for (const Json* doc : {&profile, &forge_version})
        for (const auto& lib : gamekit::select_libraries(*doc, os))
            if (!lib.sha1.empty())
                digests[libraries + lib.path] = lib.sha1;
    // The processors' declared outputs, and the mappings that the installer fetches in their place.
    std::map<std::string, std::string> values;
    for (const auto& [key, sides] : profile["data"].items()) {
        const std::string value = sides["client"];
        values[key] = value.front() == '\'' ? value.substr(1, value.size() - 2) : value;
    }
    const fs::path library_root = game / "libraries";
    // "{KEY}" becomes its client value, and a value "[coordinate]" that library's path.
    auto fill = [&](const std::string& text) {
        std::string value = gamekit::fill_processor_tokens(text, values, library_root);
        if (value.size() > 2 && value.front() == '[')
            value = gamekit::fill_processor_tokens(value, {}, library_root);
        return value;
    };
    auto relative = [&](const std::string& path) {
        return fs::path(path).lexically_relative(game).generic_string();
    };
    for (const auto& processor : profile["processors"]) {
        const Json outputs = processor.value("outputs", Json::object());
        for (const auto& [output, sha1] : outputs.items()) {
            digests[relative(fill(output))] = fill(sha1.get<std::string>());
            out.processor_outputs.insert(relative(fill(output)));
        }
    }
    digests[relative(fill("{MOJMAPS}"))] = vj["downloads"]["client_mappings"]["sha1"];
    return out;
}

TEST_F(KilledInstallTest, EveryKilledInstallCompletesOnTheNextRunWithoutFetchingWhatItHad)
{
    // A whole install at the trickling server's pace, timed per phase to place the kill points.
    const fs::path reference = standin.dir / "reference" / "game";
    trickle(true);
    const auto vanilla_time = run_to_end(reference, false);
    const auto forge_time = run_to_end(reference, true);
    trickle(false);
    ASSERT_FALSE(HasFailure());

    // The reference holds exactly the published files; only the processor that declares no outputs
    // (MCP's mappings) and the processors' log are not published anywhere.
    const Published published = published_files(reference);
    std::map<std::string, std::string> expected = test::tree_digests(reference);
    expected.erase(PROCESSOR_LOG);
    std::vector<std::string> unpublished;
    for (const auto& [path, sha1] : expected) {
        const auto it = published.digests.find(path);
        if (it == published.digests.end())
            unpublished.push_back(path);
        else
            EXPECT_EQ(sha1, it->second) << path;
    }
    for (const auto& [path, sha1] : published.digests)
        EXPECT_TRUE(expected.count(path)) << "not installed: " << path;
    EXPECT_EQ(unpublished, std::vector<std::string>{"libraries/de/oceanlabs/mcp/mcp_config/1.20.1-20230612/"
                                                    "mcp_config-1.20.1-20230612-mappings.txt"});
    ASSERT_GT(published.digests.size(), 50u);

    // A finished install run again asks only for the documents it does not keep.
    server().clear_requests();
    run_to_end(reference, false);
    run_to_end(reference, true);
    const std::vector<std::string> unkept = server().requested_paths();
    EXPECT_EQ(
        std::set<std::string>(unkept.begin(), unkept.end()),
        (std::set<std::string>{served_path(gamekit::MANIFEST_URL), served_path(gamekit::RUNTIME_INDEX_URL)}));

    // Forge's kill points start from an installed vanilla game.
    const fs::path vanilla = standin.dir / "vanilla" / "game";
    run_to_end(vanilla, false);
    ASSERT_FALSE(HasFailure());

    const int per_phase = 11;
    int killed[2] = {0, 0};
    int finished_first = 0, with_temp_files = 0, in_processors = 0;
    for (int i = 0; i < 2 * per_phase; ++i) {
        const bool forge = i >= per_phase;
        // Spread evenly over the phase, the last a little before its measured end; a run that ends
        // before its kill point (this machine is shared, timings vary) is repeated with less delay.
        auto delay = (forge ? forge_time : vanilla_time) * (i % per_phase * 2 + 1) / (2 * per_phase) * 9 / 10;
        const fs::path cycle = standin.dir / ("cycle-" + std::to_string(i));
        const fs::path game = cycle / "game";
        bool was_killed = false;
        auto used_delay = delay;
        for (int attempt = 0; attempt < 4 && !was_killed; ++attempt, delay = delay * 6 / 10) {
            used_delay = delay;
            fs::remove_all(cycle);
            fs::create_directories(cycle);
            if (forge)
                fs::copy(vanilla, game, fs::copy_options::recursive);
            trickle(true);
            test::Child child(command(game, forge), cycle / "killed");
            std::this_thread::sleep_for(delay);
            child.kill_group();
            was_killed = child.wait_killed();
            finished_first += was_killed ? 0 : 1;
        }
        trickle(false);
        SCOPED_TRACE(
            (forge ? "Forge, killed after " : "vanilla, killed after ") +
            std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(used_delay).count()) +
            " ms");
        if (!was_killed)
            continue;
        ++killed[forge];

        // What the killed run left: whatever stands under a real name is whole (the processors'
        // outputs excepted: they are written in place and checked by the next run).
        const auto left = test::tree_digests(game);
        std::set<std::string> have;
        for (const auto& [path, sha1] : left) {
            if (under_temp_name(path))
                continue;
            have.insert(sha1);
            const auto it = published.digests.find(path);
            if (it != published.digests.end() && !published.processor_outputs.count(path)) {
                EXPECT_EQ(sha1, it->second) << "broken file under its real name: " << path;
            }
        }
        const auto temps = test::temp_files_under(game);
        with_temp_files += temps.empty() ? 0 : 1;
        // The processors' scratch folder stands only while they run.
        in_processors += std::any_of(temps.begin(), temps.end(), [](const std::string& t) {
            return t.starts_with(".forge-installer-data.");
        });

        server().clear_requests();
        run_to_end(game, false);
        run_to_end(game, true);

        std::vector<std::string> fetched_again;
        for (const auto& path : server().requested_paths()) {
            const bool kept = served.count(path) && have.count(served.at(path));
            if (kept && std::find(unkept.begin(), unkept.end(), path) == unkept.end())
                fetched_again.push_back(path);
        }
        EXPECT_TRUE(fetched_again.empty()) << "fetched again: " << fetched_again.front();
        auto installed = test::tree_digests(game);
        installed.erase(PROCESSOR_LOG);
        EXPECT_EQ(differences(installed, expected), std::vector<std::string>{});
        EXPECT_EQ(test::temp_files_under(game), std::vector<std::string>{});
        if (HasFailure())
            break;
        fs::remove_all(cycle);
    }
    std::printf(
        "[ figures  ] %d installs killed (%d in vanilla's phase, %d in Forge's; %d left temporary files, "
        "%d were in Forge's processors), %d more finished before their kill point and were repeated\n",
        killed[0] + killed[1], killed[0], killed[1], with_temp_files, in_processors, finished_first);
    RecordProperty("installs_killed", killed[0] + killed[1]);
    EXPECT_GE(killed[0] + killed[1], 20);
    EXPECT_GT(killed[0], 0);
    EXPECT_GT(killed[1], 0);
}

// Polls `done` every 20 ms for up to `limit`; whether it came true.
bool comes_true(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    const auto until = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// The process ids the processor stand-ins have written so far, one a line.
std::vector<pid_t> processor_pids(const fs::path& pid_file)
{
    std::vector<pid_t> pids;
    std::error_code ec;
    if (!fs::exists(pid_file, ec))
        return pids;
    const std::string text = platform::read_file(pid_file);
    for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        pids.push_back(static_cast<pid_t>(std::stol(text.substr(start, end - start))));
    return pids;
}

// The first processor stand-in's process id, once it has written it; 0 when the install ended first.
pid_t first_processor(const fs::path& pid_file, test::Child& install)
{
    comes_true([&] { return !processor_pids(pid_file).empty() || !install.running(); },
               std::chrono::minutes(2));
    const auto pids = processor_pids(pid_file);
    return pids.empty() ? 0 : pids.front();
}

// A vanilla game whose Java runtime stands still in place of each Forge processor; whatever
// stand-in is still running at the end of a test is killed, so that none outlives it.
class StandingProcessorTest : public KilledInstallTest
{
protected:
    void SetUp() override
    {
        KilledInstallTest::SetUp();
        vanilla_with_java_standing_still(game, pid_file);
    }
    void TearDown() override
    {
        for (const pid_t pid : processor_pids(pid_file))
            ::kill(pid, SIGKILL);
        KilledInstallTest::TearDown();
    }

    const fs::path game = standin.dir / "game";
    const fs::path pid_file = standin.dir / "processor.pid";
};

TEST_F(StandingProcessorTest, AProcessorEndsWithTheInstallThatStartedIt)
{
    test::Child install(command(game, true), standin.dir / "killed");
    const pid_t processor = first_processor(pid_file, install);
    ASSERT_NE(processor, 0) << "no processor started: " << install.err();
    // Killed by its process id alone: nothing else is told.
    install.kill_program();
    EXPECT_TRUE(install.wait_killed());
    const bool ended = comes_true([&] { return !test::process_alive(processor); }, std::chrono::seconds(30));
    EXPECT_TRUE(ended) << "the processor outlived the install that started it";
}

TEST_F(StandingProcessorTest, ASecondInstallIntoTheSameGameDirectoryIsRefusedAndWritesNothing)
{
    test::Child first(command(game, true), standin.dir / "first");
    const pid_t processor = first_processor(pid_file, first);
    ASSERT_NE(processor, 0) << "no processor started: " << first.err();
    const auto before = test::tree_digests(game);
    server().clear_requests();

    for (const bool forge : {true, false}) {
        SCOPED_TRACE(forge ? "install-forge" : "install");
        test::Child second(command(game, forge), standin.dir / (forge ? "second-forge" : "second"));
        const bool ended = comes_true([&] { return !second.running(); }, std::chrono::seconds(60));
        ASSERT_TRUE(ended) << "the second install went on beside the first";
        EXPECT_EQ(second.wait_exit(), 1);
        const std::string err = second.err();
        EXPECT_NE(err.find("다른 설치가 진행 중이라 설치하지 않았습니다"), std::string::npos) << err;
        EXPECT_NE(err.find(game.string()), std::string::npos) << err;
    }
    EXPECT_EQ(differences(test::tree_digests(game), before), std::vector<std::string>{});
    EXPECT_EQ(server().requested_paths(), std::vector<std::string>{});
    EXPECT_EQ(processor_pids(pid_file), std::vector<pid_t>{processor}) << "a second processor ran";
}

} // namespace
