// Forge installations for real: a synthetic installer served over HTTPS on loopback, its processors
// (small Java programs) run by the Java runtime that the Minecraft install put in place, which for
// these tests starts this machine's JDK.

#include "gamekit/forge.h"
#include "gamekit/gamekit.h"
#include "gamekit/version.h"
#include "launch/gamekit_library.h"
#include "launch/launch_stages.h"

#include "local_upstream.h"
#include "mirror/forge_mirror.h"
#include "platform/download_engine.h"
#include "platform/files.h"
#include "platform/hashing.h"
#include "platform/transfer_limits.h"
#include "support/process_alive.h"
#include "support/progress_recorder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/wait.h>
#include <thread>

using namespace lorvane;
using gamekit::Json;
using mirror::ForgeBuild;
namespace fs = std::filesystem;

namespace
{

// Installs synthetic Forge builds from a loopback server and judges each run by the files on disk,
// the processors' log, the server's request log and the error text. The fixture installs vanilla
// 1.20.1 first; a test then makes a ForgeBuild, edits its JSON, publishes it and installs it. The
// edits have to come before publishing, because the installer is packed from the build at that
// point. Most tests go through gamekit directly, while others use the launcher's library class or
// the command line program. The fixed Linux description below keeps the chosen files and paths
// independent of the kernel the tests run on.
const platform::OsInfo LINUX{platform::OsFamily::linux, platform::CpuArch::x64, "6.1.0"};

// GoogleTest makes a new fixture for each test, so pins, limits and request logs changed in one do
// not reach the next.
class ForgeInstallTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Comes before the vanilla install, which fetches the runtime served here and puts it in
        // the game folder, where the Forge install finds it.
        mirror::run_runtime_with(*local.files, "linux", LORVANE_TEST_JAVA);
        gamekit::install_vanilla("1.20.1", game, {}, local.upstream, LINUX);
    }

    // Takes the Forge part of the version alone: "47.4.10" gives the name 1.20.1-47.4.10 and the
    // id 1.20.1-forge-47.4.10. The build is returned by value, so a test can edit it freely before
    // publishing.
    ForgeBuild make_forge(const std::string& build = "47.4.10")
    {
        return mirror::synthetic_forge(*local.files,
                                       {build, mirror::read_class_folder(LORVANE_FORGE_CLASSES)});
    }

    // Reads local.upstream at the time of the call, so limits and pins that a test sets on it
    // beforehand take effect.
    void install(const ForgeBuild& forge, const platform::ProgressCallbacks& callbacks = {})
    {
        gamekit::install_forge(forge.name, game, callbacks, local.upstream, LINUX);
    }

    // Hands back the error text for the caller to examine. If the install succeeds, the failure is
    // recorded and the empty result makes the caller's search for a message fail too.
    std::string failed_install(const ForgeBuild& forge)
    {
        try {
            install(forge);
        } catch (const std::exception& e) {
            return e.what();
        }
        ADD_FAILURE() << "the install did not fail";
        return {};
    }

    // Asks the library's own listing instead of looking for a folder, so a version whose JSON is
    // missing counts as not installed.
    bool listed(const std::string& id) const
    {
        for (const auto& v : gamekit::list_installed_versions(game))
            if (v.id == id)
                return true;
        return false;
    }

    // Empty when no processor has written yet. The log grows over all installs in one game folder,
    // so expected texts include the lines of earlier runs.
    std::string processor_log() const
    {
        const fs::path log = game / mirror::FORGE_PROCESSOR_LOG;
        return fs::exists(log) ? platform::read_file(log) : std::string();
    }

    // Files outside the game directory, and temporary files or folders inside it.
    std::vector<std::string> strays() const
    {
        std::vector<std::string> found;
        for (const auto& e : fs::recursive_directory_iterator(local.outer)) {
            // Joining an empty name adds a trailing separator, so a neighbour such as "game2" is
            // not taken for part of "game". The folder itself lacks that separator and is
            // therefore excluded by its own test.
            const bool inside = e.path().string().starts_with((game / "").string());
            if ((!inside && e.path() != game) || platform::is_temp_name(e.path().filename()))
                found.push_back(e.path().string());
        }
        return found;
    }

    // Turns the public URL in the JSON into the path under which the local server logs the
    // request.
    std::string served(const Json& library) const
    {
        return local.served_path(library["downloads"]["artifact"]["url"]);
    }

    // Returns a reference into the build's profile, so the build has to outlive it. An unknown
    // name throws, which ends the test at the mistake.
    const Json& profile_library(const ForgeBuild& forge, const std::string& name) const
    {
        for (const auto& lib : forge.profile["libraries"])
            if (lib["name"] == name)
                return lib;
        throw std::invalid_argument("no library " + name);
    }

    test::LocalUpstream local;
    // A short name for the folder inside local; declared after local, so it is bound to a member
    // that already exists.
    const fs::path& game = local.game;
};

// Three stages in one test, each starting from the files the one before left: a first install, a
// rerun and a resume.
TEST_F(ForgeInstallTest, InstallsThenARerunFetchesNothingAndAResumeOnlyWhatIsMissing)
{
    const ForgeBuild forge = make_forge();
    mirror::publish_forge(*local.files, forge);
    // Drops the requests of the vanilla install in SetUp, so the exact list below covers Forge
    // alone.
    local.server->clear_requests();
    test::ProgressRecorder recorder;
    install(forge, recorder.callbacks());

    // The version is listed, its JSON as the installer carries it, the vanilla jar under its id.
    EXPECT_TRUE(listed(forge.id));
    // Compared as text, so a reformatted copy of the JSON would fail even with equal content.
    EXPECT_EQ(platform::read_file(gamekit::version_json_path(game, forge.id)), forge.version.dump(4));
    EXPECT_EQ(platform::read_file(gamekit::version_jar_path(game, forge.id)),
              platform::read_file(gamekit::version_jar_path(game, "1.20.1")));
    // The client processors ran in order (the server-only one, which would fail, did not) and made
    // exactly what they should from the right inputs.
    EXPECT_EQ(processor_log(), "mappings\nsplit\npatch\n");
    for (const auto& [path, content] : forge.outputs)
        EXPECT_EQ(platform::read_file(game / "libraries" / path), content) << path;
    // Libraries: the installer's maven/ copies, never asked of a server, and the rest fetched once.
    for (const char* name :
         {"net.minecraftforge:jointool:1.0", "net.minecraftforge:forge:1.20.1-47.4.10:universal"}) {
        const Json& lib = profile_library(forge, name);
        EXPECT_TRUE(platform::file_matches(
            game / "libraries" / lib["downloads"]["artifact"]["path"].get<std::string>(),
            lib["downloads"]["artifact"]["size"], lib["downloads"]["artifact"]["sha1"]))
            << name;
    }
    // Its library is also left out by name from the expected downloads below, so the copy in the
    // installer must win over its download address.
    EXPECT_EQ(local.server->request_count(served(profile_library(forge, "net.minecraftforge:jointool:1.0"))),
              0u);
    // Downloads run side by side and arrive in no fixed order. Sorting makes the comparison stable
    // and puts repeated paths next to each other, where adjacent_find sees them.
    std::vector<std::string> paths = local.server->requested_paths();
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(std::adjacent_find(paths.begin(), paths.end()), paths.end()) << "a file was fetched twice";
    // Mojang's mappings come through our own download, not from the installer's tool.
    std::vector<std::string> expected = {
        local.served_path(gamekit::forge_installer_url(forge.name)),
        local.served_path(gamekit::forge_installer_url(forge.name) + ".sha1"),
        local.served_path(local.files->version_json()["downloads"]["client_mappings"]["url"]),
    };
    // Both lists count: the profile names what the processors need, the version JSON what the game
    // needs. An empty URL marks a library that no server offers.
    for (const Json* list : {&forge.profile["libraries"], &forge.version["libraries"]})
        for (const auto& lib : *list)
            if (!lib["downloads"]["artifact"]["url"].get<std::string>().empty() &&
                lib["name"] != "net.minecraftforge:jointool:1.0")
                expected.push_back(served(lib));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(paths, expected);
    // The streamed text is evaluated when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(strays().empty()) << strays().front();

    // Progress: Korean texts per phase, one step per processor, counted to the end.
    EXPECT_EQ(recorder.statuses.front(), "Forge 설치 파일을 받는 중...");
    for (const char* text : {"Forge 라이브러리를 확인하는 중...", "Forge 설치 작업을 실행하는 중... (1/4)",
                             "Forge 설치 작업을 실행하는 중... (4/4)"})
        EXPECT_NE(std::find(recorder.statuses.begin(), recorder.statuses.end(), text),
                  recorder.statuses.end())
            << text;
    EXPECT_EQ(recorder.statuses.back(), "Forge 1.20.1-forge-47.4.10 설치를 마쳤습니다.");
    ASSERT_FALSE(recorder.maxima.empty());
    // Four client processors are counted although the log has three lines, so a step need not
    // leave a line there.
    EXPECT_EQ(recorder.maxima.back(), 4);
    ASSERT_FALSE(recorder.progress.empty());
    EXPECT_EQ(recorder.progress.back(), 4);

    // The game starts with the installer's libraries off the class path and the jar under the Forge id.
    const auto command = gamekit::build_command(forge.id, game, {"Steve", "id", "token", {}, {}}, LINUX);
    const std::string classpath = *(std::find(command.begin(), command.end(), "-cp") + 1);
    // The colon is the class path separator on Linux; the game jar has to be the last entry.
    EXPECT_TRUE(classpath.ends_with(":" + gamekit::version_jar_path(game, forge.id).string()));
    EXPECT_NE(classpath.find("bootstraplauncher-1.1.2.jar"), std::string::npos);
    for (const auto& lib : forge.profile["libraries"])
        EXPECT_EQ(classpath.find(lib["downloads"]["artifact"]["path"].get<std::string>()), std::string::npos)
            << lib["name"];
    // The game uses the runtime inside the game folder, the same one that SetUp arranged, and not
    // a Java found on the machine.
    EXPECT_EQ(command.front(),
              (game / "runtime/java-runtime-gamma/linux/java-runtime-gamma/bin/java").string());

    // A rerun asks no server anything and runs only the processor that declares no outputs.
    local.server->clear_requests();
    install(forge);
    EXPECT_EQ(local.server->requested_paths(), std::vector<std::string>{});
    // The first three lines are from the first install. The rerun adds one "mappings", since a
    // processor without declared outputs gives nothing to check and has to run again.
    EXPECT_EQ(processor_log(), "mappings\nsplit\npatch\nmappings\n");

    // As if killed before the end: no version JSON, the last output and a library missing.
    const Json& loader = forge.version["libraries"][2];
    // Without this file the version is no longer listed, as the check a few lines down confirms,
    // although nearly everything else is in place.
    fs::remove(gamekit::version_json_path(game, forge.id));
    fs::remove(game / "libraries" / loader["downloads"]["artifact"]["path"].get<std::string>());
    // Removes the output of the patch step alone, leaving the split step's outputs whole.
    fs::remove(game / "libraries/net/minecraftforge/forge/1.20.1-47.4.10/forge-1.20.1-47.4.10-client.jar");
    EXPECT_FALSE(listed(forge.id));
    local.server->clear_requests();
    install(forge);
    EXPECT_TRUE(listed(forge.id));
    EXPECT_EQ(local.server->requested_paths(), std::vector<std::string>{served(loader)});
    // The resume adds two lines: "mappings", which runs every time here, and "patch" for the
    // missing jar. "split" is skipped because its outputs still match.
    EXPECT_EQ(processor_log(), "mappings\nsplit\npatch\nmappings\nmappings\npatch\n");
    for (const auto& [path, content] : forge.outputs)
        EXPECT_EQ(platform::read_file(game / "libraries" / path), content) << path;
}

TEST_F(ForgeInstallTest, AFailingProcessorEndsTheInstallSayingWhichAndWhy)
{
    ForgeBuild forge = make_forge();
    Json& processors = forge.profile["processors"];
    // Index 3 in the list but step 3 in the message: the server-only processor before it takes an
    // index and no number. With the new one there are five client steps, hence 3/5.
    processors.insert(processors.begin() + 3, Json{{"sides", {"client"}},
                                                   {"jar", "net.minecraftforge:failtool:1.0"},
                                                   {"classpath", Json::array()},
                                                   {"args", {"--side", "{SIDE}"}}});
    mirror::publish_forge(*local.files, forge);
    const std::string message = failed_install(forge);
    EXPECT_NE(message.find("Forge 설치 작업 3/5 (net.minecraftforge:failtool:1.0): 실행이 실패했습니다 (종료 "
                           "코드 3). 마지막 출력:"),
              std::string::npos)
        << message;
    // Its last ten lines, from both of its output streams, in order.
    EXPECT_TRUE(
        message.ends_with("\nfail line 3\nfail line 4\nfail line 5\nfail line 6\nfail line 7\nfail line 8\n"
                          "fail line 9\nfail line 10\nfail line 11\nfail line 12"))
        << message;
    // A failed install must leave neither the JSON that would list the version nor the jar under
    // its id.
    EXPECT_FALSE(listed(forge.id));
    EXPECT_FALSE(fs::exists(gamekit::version_jar_path(game, forge.id)));
    EXPECT_EQ(processor_log(), "mappings\n"); // nothing after it ran
    EXPECT_TRUE(strays().empty()) << strays().front();
}

TEST_F(ForgeInstallTest, AWrongOutputIsACleanFailure)
{
    ForgeBuild forge = make_forge();
    // The profile writes literal values in single quotes. Forty zeros have the form of a SHA-1, so
    // the install gets as far as comparing the file and fails there.
    forge.profile["data"]["MC_SLIM_SHA"]["client"] = "'" + std::string(40, '0') + "'";
    mirror::publish_forge(*local.files, forge);
    const std::string message = failed_install(forge);
    const fs::path slim =
        game / "libraries/net/minecraft/client/1.20.1-20230612/client-1.20.1-20230612-slim.jar";
    EXPECT_NE(message.find("Forge 설치 작업 3/4 (net.minecraftforge:splittool:1.0): 결과 파일 " +
                           slim.string() + "의 SHA-1 값("),
              std::string::npos)
        << message;
    EXPECT_NE(message.find("기대한 값(" + std::string(40, '0') + ")과 다릅니다."), std::string::npos)
        << message;
    EXPECT_FALSE(listed(forge.id));
    EXPECT_FALSE(fs::exists(slim)); // not left behind under a library's name
    // The split step ran and logged its line before its output was checked; the patch step after
    // it did not start.
    EXPECT_EQ(processor_log(), "mappings\nsplit\n");
    EXPECT_TRUE(strays().empty()) << strays().front();
}

TEST_F(ForgeInstallTest, ThePatchedJarIsCheckedAgainstTheProfilesShaAlthoughNoProcessorDeclaresIt)
{
    // Like Forge's own profiles: the binary patcher declares no outputs, PATCHED_SHA is in the data.
    auto undeclared = [&](const std::string& build) {
        ForgeBuild forge = make_forge(build);
        Json& patcher = forge.profile["processors"][4];
        // Guards the index: if the order of the synthetic processors changes, this fails instead
        // of the outputs of another one being erased.
        EXPECT_EQ(patcher["jar"], "net.minecraftforge:patchtool:1.0");
        patcher.erase("outputs");
        return forge;
    };
    // For build 47.0.1 this gives the folder 1.20.1-47.0.1 and the file
    // forge-1.20.1-47.0.1-client.jar, so the two builds in this test do not share a patched jar.
    auto patched_of = [&](const ForgeBuild& forge) {
        return game / "libraries/net/minecraftforge/forge" / forge.name /
               ("forge-" + forge.name + "-client.jar");
    };

    // A patcher that exits 0 but leaves something else than the published jar fails the install.
    ForgeBuild broken = undeclared("47.0.1");
    // Another well-formed digest that the patched jar does not have; the patcher itself still
    // works and exits normally.
    broken.profile["data"]["PATCHED_SHA"]["client"] = "'" + std::string(40, 'd') + "'";
    mirror::publish_forge(*local.files, broken);
    const std::string message = failed_install(broken);
    EXPECT_NE(message.find("Forge 설치 작업 4/4 (net.minecraftforge:patchtool:1.0): 결과 파일 " +
                           patched_of(broken).string()),
              std::string::npos)
        << message;
    EXPECT_FALSE(listed(broken.id));
    EXPECT_FALSE(fs::exists(patched_of(broken)));

    // With the right digest it installs; a rerun skips the patcher while its jar is whole, and runs
    // it again once the jar is cut short.
    const ForgeBuild forge = undeclared("47.4.10");
    const fs::path patched = patched_of(forge);
    mirror::publish_forge(*local.files, forge);
    install(forge);
    EXPECT_TRUE(listed(forge.id));
    // The log already holds lines of the broken build, so later runs are compared with this
    // snapshot and not with a fixed text.
    const std::string first = processor_log();
    EXPECT_TRUE(first.ends_with("patch\n")) << first;
    install(forge);
    EXPECT_EQ(processor_log(), first + "mappings\n");
    const std::string whole = platform::read_file(patched);
    // Half a jar still exists under the right name, so a check for existence alone would skip the
    // patcher here.
    platform::write_file_atomic(patched, whole.substr(0, whole.size() / 2));
    install(forge);
    // Of the two added "mappings" lines one is from the rerun with a whole jar and one from this
    // run; "patch" appears once, for the shortened jar.
    EXPECT_EQ(processor_log(), first + "mappings\nmappings\npatch\n");
    EXPECT_EQ(platform::read_file(patched), whole);
}

TEST_F(ForgeInstallTest, AProcessorThatHangsIsKilledAtTheTimeLimitAndNamed)
{
    ForgeBuild forge = make_forge();
    const auto classes = mirror::read_class_folder(LORVANE_FORGE_CLASSES);
    // A processor is named by its library, so the tool has to be among the profile's libraries,
    // with a Main-Class in its manifest, before it can be started.
    forge.profile["libraries"].push_back(mirror::maven_library(
        *local.files, mirror::FORGE_MAVEN, "net.minecraftforge:hangtool:1.0",
        mirror::processor_jar({{"synthetic/Hang.class", classes.at("synthetic/Hang.class")}},
                              "synthetic.Hang")));
    Json& processors = forge.profile["processors"];
    // Placed as in the failing processor test, so it is step 3 of 5. {ROOT} stands for the game
    // folder, which is where the test later looks for the process id.
    processors.insert(processors.begin() + 3, Json{{"sides", {"client"}},
                                                   {"jar", "net.minecraftforge:hangtool:1.0"},
                                                   {"classpath", Json::array()},
                                                   {"args", {"--pid-file", "{ROOT}/hang.pid"}}});
    mirror::publish_forge(*local.files, forge);
    // The limit applies to the other processors as well, so it must leave a Java program time to
    // start and finish. The message repeats it in seconds.
    local.upstream.processor_time_limit = std::chrono::seconds(6);
    const auto started = std::chrono::steady_clock::now();
    const std::string message = failed_install(forge);
    // Far above the six seconds, because downloads and the earlier processors are part of the
    // measured time; it tells a kill from an endless wait without depending on the machine's
    // speed.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::minutes(2)); // not left to hang
    EXPECT_NE(message.find("Forge 설치 작업 3/5 (net.minecraftforge:hangtool:1.0): 제한 시간(6초) 안에 "
                           "끝나지 않아 강제로 종료했습니다."),
              std::string::npos)
        << message;
    // The tool's name, hangtool, does not contain this word, so it shows that what the process
    // printed before it was killed is reported.
    EXPECT_NE(message.find("hanging"), std::string::npos) << message;
    EXPECT_FALSE(listed(forge.id));
    EXPECT_EQ(processor_log(), "mappings\n"); // nothing after it ran
    // It is gone, not left running.
    ASSERT_TRUE(fs::exists(game / "hang.pid")) << "the processor never started";
    const pid_t pid = std::stoi(platform::read_file(game / "hang.pid"));
    // Looks up to 100 times, 20 ms apart, so the process has about two seconds to disappear from
    // the system.
    for (int i = 0; i < 100 && test::process_alive(pid); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(test::process_alive(pid));
}

// Not built on the fixture, because the server needs its own options from the start and the
// vanilla install is itself part of what is measured.
TEST(ConnectionReuse, AnInstallKeepsItsConnectionsFromStepToStep)
{
    // Idle connections stay open on the server for as long as the test may take between steps.
    mirror::FolderServerOptions server_options;
    server_options.keep_alive_seconds = 300;
    test::LocalUpstream local({}, server_options);
    mirror::run_runtime_with(*local.files, "linux", LORVANE_TEST_JAVA);
    const ForgeBuild forge =
        mirror::synthetic_forge(*local.files, {"47.4.10", mirror::read_class_folder(LORVANE_FORGE_CLASSES)});
    mirror::publish_forge(*local.files, forge);
    local.upstream.downloads.concurrency = 4; // at most 4 in flight, so 4 connections over HTTP/1.1

    // A vanilla install: the manifest, the version JSON, the runtime index, the asset index and
    // runtime manifest, then all files, each step a new batch of requests.
    local.server->clear_requests();
    gamekit::install_vanilla("1.20.1", local.game, {}, local.upstream, LINUX);
    // Gives the limit below its meaning: more than twenty requests over at most four connections
    // is possible only if connections are used again.
    EXPECT_GT(local.server->request_count(), 20u);
    // A counter stuck at zero would pass the upper limit, so at least one connection is required.
    EXPECT_GE(local.server->connection_count(), 1u);
    EXPECT_LE(local.server->connection_count(), 4u);

    // Forge with the pool the launcher keeps for a launch: the digest, the installer, the libraries
    // and Mojang's mappings, over the connections counted, which match what the server saw.
    gamekit::Upstream shared = local.upstream;
    // The pool goes into a copy of the upstream, leaving local.upstream as it was. The test holds
    // on to it through the copy, so its counts can be read after the install.
    shared.connections = std::make_shared<platform::ConnectionPool>();
    local.server->clear_requests();
    gamekit::install_forge(forge.name, local.game, {}, shared, LINUX);
    EXPECT_GT(local.server->request_count(), 10u);
    EXPECT_LE(local.server->connection_count(), 4u);
    // Both sides must count the same connections. The server's count starts over at
    // clear_requests(), or those of the vanilla install would be included.
    EXPECT_EQ(shared.connections->connections(), static_cast<long>(local.server->connection_count()));
    const auto by_host = shared.connections->connections_by_host();
    // Stops the test if the map is empty, since begin() is read next.
    ASSERT_EQ(by_host.size(), 1u);
    EXPECT_EQ(by_host.begin()->first, "127.0.0.1:" + std::to_string(local.server->port()));
}

TEST_F(ForgeInstallTest, UnsafeOrBrokenInstallersAreRefusedBeforeAnythingRuns)
{
    // One row per refusal: a label for the trace, an edit to a good build, and a part of the
    // expected message. Some messages are put together from limits, hence std::string.
    struct Case
    {
        const char* what;
        std::function<void(ForgeBuild&)> change;
        std::string message;
    };
    const Case cases[] = {
        {"data entry leaving its folder",
         [](ForgeBuild& f) {
             // The installer really contains an entry under this path, so the refusal is due to
             // the path and not to a missing file. The leading slash is gone in the message, which
             // quotes the entry's name.
             f.profile["data"]["BINPATCH"]["client"] = "/../../escape.lzma";
             f.entries["../../escape.lzma"] = "zip slip";
         },
         "설치 데이터 BINPATCH: 받아들일 수 없는 경로입니다 (폴더 밖을 가리킵니다): \"../../escape.lzma\""},
        {"library path leaving its folder",
         [&](ForgeBuild& f) {
             Json lib =
                 mirror::maven_library(*local.files, mirror::FORGE_MAVEN, "a:escape:1", "zip slip", false);
             // The installer's maven/ folder gets a matching entry with the content the library
             // was made from, which leaves the path as the reason to refuse it.
             lib["downloads"]["artifact"]["path"] = "../../escape.jar";
             f.entries["maven/../../escape.jar"] = "zip slip";
             f.profile["libraries"].push_back(lib);
         },
         "Forge 라이브러리 a:escape:1을(를) 받지 않았습니다. 받아들일 수 없는 경로입니다"},
        {"installer's copy not matching its SHA-1",
         [](ForgeBuild& f) {
             // The message below names 1.20.1-47.0.3 because this is the third row and builds are
             // numbered by row; a row added above it changes that number.
             f.entries["maven/net/minecraftforge/forge/" + f.name + "/forge-" + f.name + "-universal.jar"] =
                 "tampered";
         },
         "Forge 설치 파일에 든 net.minecraftforge:forge:1.20.1-47.0.3:universal이(가) 공개된 SHA-1 값("},
        {"library without a SHA-1",
         [](ForgeBuild& f) { f.version["libraries"][0]["downloads"]["artifact"].erase("sha1"); },
         "Forge 라이브러리 cpw.mods:bootstraplauncher:1.1.2: 공개된 SHA-1 값이 없어 검증할 수 없으므로"},
        {"output outside the game directory",
         [](ForgeBuild& f) {
             // The path starts in the game folder and steps out of it, so it has to be resolved
             // before it is compared with the folder.
             f.profile["processors"][2]["outputs"]["{ROOT}/../outside.jar"] = "{MC_SLIM_SHA}";
         },
         "outside.jar이(가) 게임 폴더 밖에 있어 실행하지 않았습니다."},
        {"processor without a Main-Class",
         [&](ForgeBuild& f) {
             // Replaces the tool of the last step with a jar whose manifest lacks the entry. Since
             // the log must stay empty, the jars of all steps have to be checked before the first
             // one starts.
             f.profile["libraries"][2] = mirror::maven_library(
                 *local.files, mirror::FORGE_MAVEN, "net.minecraftforge:patchtool:1.0",
                 mirror::make_zip({{"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\n\r\n"}}));
         },
         "Forge 설치 작업 4/4 (net.minecraftforge:patchtool:1.0): jar 파일의 매니페스트에 Main-Class가 "
         "없습니다."},
        // The documents in the installer have the caps of their kinds, as when they are fetched.
        {"install profile over its cap",
         [](ForgeBuild& f) {
             // The padding alone is as long as the limit, so with the rest of the JSON around it
             // the document is certain to exceed it.
             f.profile["padding"] =
                 std::string(static_cast<size_t>(platform::INSTALL_PROFILE_MAX_BYTES), ' ');
         },
         "install_profile.json 항목이 허용된 크기(" + std::to_string(platform::INSTALL_PROFILE_MAX_BYTES) +
             "바이트)보다 커서 풀지 않았습니다."},
        {"version JSON over its cap",
         [](ForgeBuild& f) {
             f.version["padding"] = std::string(platform::VERSION_JSON_LIMITS.max_body, ' ');
         },
         "version.json 항목이 허용된 크기(" + std::to_string(platform::VERSION_JSON_LIMITS.max_body) +
             "바이트)보다 커서 풀지 않았습니다."},
        {"Minecraft version not installed",
         [](ForgeBuild& f) {
             // Changed in both documents, so they still agree with each other and the missing
             // vanilla version is what remains to complain about.
             f.profile["minecraft"] = "1.19.4";
             f.version["inheritsFrom"] = "1.19.4";
         },
         "에 필요한 마인크래프트 1.19.4 버전이 "},
    };
    // Gives each row its own version, from 47.0.1 upwards, so files left by one row cannot be
    // mistaken for those of another.
    int build = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ForgeBuild forge = make_forge("47.0." + std::to_string(++build));
        c.change(forge);
        mirror::publish_forge(*local.files, forge);
        const std::string message = failed_install(forge);
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
        EXPECT_FALSE(listed(forge.id));
        EXPECT_TRUE(strays().empty()) << strays().front();
        // The rows share one game folder and so one log; it has to be empty after each of them,
        // not just at the end.
        EXPECT_EQ(processor_log(), "") << "a processor ran";
    }
    EXPECT_FALSE(fs::exists(local.outer / "escape.lzma"));
    EXPECT_FALSE(fs::exists(local.outer / "escape.jar"));
}

// The installer has no published size: it is cut off at its cap (here the engine's, set below the
// installer's size, as a test may), and nothing of it stays.
TEST_F(ForgeInstallTest, AnInstallerLargerThanItsCapIsCutOff)
{
    const ForgeBuild forge = make_forge();
    mirror::publish_forge(*local.files, forge);
    // Packs the same build again to learn the size of the installer that the server sends.
    const std::string installer = mirror::forge_installer(forge);
    // The closest case: the file is exactly one byte over the limit.
    local.upstream.downloads.unpublished_max_size = static_cast<long long>(installer.size()) - 1;
    // Four attempts are allowed, so the single request counted below shows that this failure is
    // not repeated, not that the attempts had run out.
    local.upstream.downloads.attempts = 4;
    local.server->clear_requests();
    const std::string message = failed_install(forge);
    EXPECT_NE(message.find("forge-" + forge.name + "-installer.jar"), std::string::npos) << message;
    // The failure text begins with the host, here the single letter x. Dropping that letter leaves
    // the part that is the same for the local server's address.
    EXPECT_NE(
        message.find(platform::http_failure_text(platform::HttpFailure::too_large, "https://x/").substr(1)),
        std::string::npos)
        << message;
    EXPECT_NE(message.find("최대 " + std::to_string(installer.size() - 1) + "바이트"), std::string::npos)
        << message;
    size_t installer_requests = 0;
    // Adds 1 for each match. The ".sha1" request has a different ending and is not counted.
    for (const auto& path : local.server->requested_paths())
        installer_requests += path.ends_with("-installer.jar");
    EXPECT_EQ(installer_requests, 1u) << "the same server sends the same file again: no second attempt";
    EXPECT_FALSE(listed(forge.id));
    EXPECT_TRUE(strays().empty()) << strays().front();
}

TEST_F(ForgeInstallTest, AnInstallerThatDoesNotMatchItsPublishedSha1IsNotUsed)
{
    const ForgeBuild forge = make_forge();
    mirror::publish_forge(*local.files, forge);
    const std::string url = gamekit::forge_installer_url(forge.name);
    // Replaces the digest written by publish_forge, so it has to come after it. The text is a
    // well-formed digest line, so the install fails on the comparison.
    local.files->put(url + ".sha1", std::string(40, 'f') + "  forge-installer.jar\n");
    std::string message = failed_install(forge);
    EXPECT_NE(message.find("SHA-1"), std::string::npos) << message;
    // An error page in place of the digest cannot be compared with anything and gets a message of
    // its own.
    local.files->put(url + ".sha1", "<html>not found</html>");
    message = failed_install(forge);
    EXPECT_NE(message.find("SHA-1 값으로 받은 내용이 SHA-1 형식이 아닙니다"), std::string::npos) << message;
    EXPECT_FALSE(listed(forge.id));
    EXPECT_FALSE(fs::exists(game / "libraries/net/minecraftforge/forge" / forge.name /
                            ("forge-" + forge.name + "-installer.jar")));
    EXPECT_TRUE(strays().empty()) << strays().front();
}

TEST_F(ForgeInstallTest, APinnedInstallerIsTheOnlyOneUsedWhateverTheMirrorPublishes)
{
    const ForgeBuild forge = make_forge();
    const std::string trusted = mirror::publish_forge(*local.files, forge);
    // Pins are looked up by the full name, such as 1.20.1-47.4.10, and hold the digest that
    // publish_forge returned for the first installer.
    local.upstream.pins.forge_installer_sha1[forge.name] = trusted;

    // The mirror serves another installer under the same name, with its own matching digest.
    ForgeBuild other = forge;
    // One changed value is enough to give the installer different bytes and so a different digest,
    // which the next check makes sure of.
    other.version["mainClass"] = "evil.Main";
    ASSERT_NE(mirror::publish_forge(*local.files, other), trusted);
    const std::string message = failed_install(forge);
    EXPECT_NE(message.find(trusted), std::string::npos) << message;
    EXPECT_FALSE(listed(forge.id));
    EXPECT_FALSE(fs::exists(game / "libraries/net/minecraftforge/forge" / forge.name /
                            ("forge-" + forge.name + "-installer.jar")));
    EXPECT_TRUE(strays().empty()) << strays().front();

    // The trusted one served again: no digest is asked of the server.
    mirror::publish_forge(*local.files, forge);
    // Put after publishing, which writes a good digest of its own. An install that asked for this
    // one would fail, so its success shows that the pin is enough.
    local.files->put(gamekit::forge_installer_url(forge.name) + ".sha1", "<html>not found</html>");
    install(forge);
    EXPECT_TRUE(listed(forge.id));
}

// What the launcher itself is built with: Forge 47.4.10 and its published SHA-1. Its lookup names that
// build without asking anyone, and a host that serves another installer under the name, with a
// matching ".sha1" beside it, runs none of its processors.
TEST_F(ForgeInstallTest, TheLaunchersBuildPinsForgeAndTrustsNoHostForIt)
{
    const launch::LaunchSettings built = launch::LaunchSettings::from_build_config();
    EXPECT_EQ(built.forge_version_pin, "47.4.10");
    // Compares the whole map, so an additional pin fails as well as a changed one.
    EXPECT_EQ(
        built.upstream.pins.forge_installer_sha1,
        (std::map<std::string, std::string>{{"1.20.1-47.4.10", "66bfea9963bfa60d88bab6b2750e74a958392715"}}));

    // Has the name of the pinned build but other content, so its digest cannot be the pinned one.
    const ForgeBuild forge = make_forge();
    mirror::publish_forge(*local.files, forge);
    // Both promotions name a different build, so a lookup that asked the server would not return
    // 47.4.10.
    mirror::publish_forge_promotions(*local.files,
                                     {{"1.20.1-latest", "47.4.99"}, {"1.20.1-recommended", "47.4.99"}});
    // Takes the build's pins but keeps the rewrites of the local upstream, so requests still go to
    // the loopback server.
    gamekit::Upstream upstream = local.upstream;
    upstream.pins.forge_installer_sha1 = built.upstream.pins.forge_installer_sha1;
    launch::GamekitLibrary library(upstream, built.forge_version_pin);
    local.server->clear_requests();
    EXPECT_EQ(library.forge_lookup("1.20.1"), "1.20.1-47.4.10");
    EXPECT_TRUE(local.server->requested_paths().empty());

    // Stays empty if the install does not throw, and the search for the pinned digest below then
    // fails.
    std::string message;
    try {
        library.install_forge(forge.name, game, {});
    } catch (const std::exception& e) {
        message = e.what();
    }
    EXPECT_NE(message.find("66bfea9963bfa60d88bab6b2750e74a958392715"), std::string::npos) << message;
    EXPECT_FALSE(listed(forge.id));
    EXPECT_FALSE(fs::exists(game / mirror::FORGE_PROCESSOR_LOG)) << "a processor of the host's installer ran";
    EXPECT_TRUE(strays().empty()) << strays().front();
}

// Makes one shell word of any text. Inside single quotes only the quote itself is special: it
// becomes a closing quote, an escaped quote and an opening one, so it's turns into 'it'\''s'.
std::string quoted(const std::string& arg)
{
    std::string q = "'";
    for (char c : arg)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

TEST_F(ForgeInstallTest, CommandLineInstallsThroughAMirror)
{
    const ForgeBuild forge = make_forge();
    mirror::publish_forge(*local.files, forge);
    // Runs the program through the shell with the same rewrites, pins and CA file the library
    // tests use, and returns its exit code with its error output.
    auto run = [&](const std::vector<std::string>& tail) {
        std::string line = quoted(LORVANE_INSTALL_BIN) + " --game-dir " + quoted(game.string()) +
                           " --ca-bundle " + quoted((local.dir / "ca.pem").string());
        for (const auto& [from, to] : local.upstream.rewrites)
            line += " --rewrite " + quoted(from + "=" + to);
        for (const auto& pin : local.files->pin_arguments())
            line += " " + quoted(pin);
        for (const auto& arg : tail)
            line += " " + quoted(arg);
        // The two outputs go to separate files, since success must leave the error output empty.
        // Reading from /dev/null keeps the program from waiting for input. Each run overwrites
        // both files.
        line += " >" + quoted((local.dir / "out.txt").string()) + " 2>" +
                quoted((local.dir / "err.txt").string()) + " </dev/null";
        // system() returns a wait status, not an exit code. A program ended by a signal gives -1,
        // which cannot be confused with the codes 0, 1 and 2 expected below.
        const int raw = std::system(line.c_str());
        return std::make_pair(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1,
                              platform::read_file(local.dir / "err.txt"));
    };
    // Without a version the command line itself is wrong, which gives 2; an install that fails
    // gives 1.
    EXPECT_EQ(run({"install-forge"}).first, 2);
    const auto missing = run({"install-forge", "1.20.1-9.9.9"});
    EXPECT_EQ(missing.first, 1);
    EXPECT_NE(missing.second.find("서버가 404 응답을 보냈습니다"), std::string::npos) << missing.second;
    const auto done = run({"install-forge", forge.name});
    EXPECT_EQ(done.first, 0) << done.second;
    EXPECT_EQ(done.second, "");
    // The connections it made, each a TLS handshake, by host: one server here.
    const std::string origin = local.server->origin().substr(std::string("https://").size());
    // Holds the output of the last run, the successful install, because the earlier two were
    // overwritten.
    EXPECT_TRUE(platform::read_file(local.dir / "out.txt").starts_with("TLS handshakes: "))
        << platform::read_file(local.dir / "out.txt");
    EXPECT_NE(platform::read_file(local.dir / "out.txt").find(" (" + origin + " "), std::string::npos)
        << platform::read_file(local.dir / "out.txt");
    EXPECT_TRUE(listed(forge.id));
    // One set of lines: the two failed runs before it started no processor.
    EXPECT_EQ(processor_log(), "mappings\nsplit\npatch\n");
}

} // namespace
