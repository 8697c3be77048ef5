// The game started for real: a small Java program standing in for it, run by this machine's JDK,
// receives every argument intact while its command line (/proc/<pid>/cmdline, which every local
// user can read) holds none of them, the access token least of all.

#include "launch/game_start.h"

#include "platform/files.h"
#include "platform/text.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace lorvane;
namespace fs = std::filesystem;

namespace
{

const std::string TOKEN = "eyJhbGciOiJIUzI1NiJ9.lorvane-secret-token.c2lnbmF0dXJl";

class CommandLibrary : public launch::InstallationLibrary
{
public:
    std::vector<std::string> command;
    std::string forge_lookup(const std::string&) override { return {}; }
    std::vector<launch::InstalledVersion> installed_versions(const fs::path&) override { return {}; }
    void install_vanilla(const std::string&, const fs::path&, const platform::ProgressCallbacks&) override {}
    void install_forge(const std::string&, const fs::path&, const platform::ProgressCallbacks&) override {}
    std::vector<std::string> build_command(const std::string&, const fs::path&,
                                           const launch::GameLaunchOptions& options) override
    {
        std::vector<std::string> argv = command;
        argv.push_back("--accessToken");
        argv.push_back(options.access_token);
        return argv;
    }
};

struct Host : launch::LaunchHost
{
    void update_status(const std::string&) override {}
    void update_progress(long long) override {}
    void set_max_progress(long long) override {}
    std::string read_ram_choice() override { return "2 GB"; }
    void fill_progress() override {}
};

// Waits (a minute at most) until `done` holds.
template <class Done> bool eventually(Done done)
{
    for (int i = 0; i < 6000; ++i) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

std::vector<std::string> nul_ended(const std::string& text)
{
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t end; (end = text.find('\0', start)) != std::string::npos; start = end + 1)
        fields.push_back(text.substr(start, end - start));
    return fields;
}

// Names in the game directory that are neither the record nor its release.
std::vector<std::string> other_names(const fs::path& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = platform::path_utf8(entry.path().filename());
        if (!name.starts_with("record"))
            names.push_back(name);
    }
    return names;
}

class GameProcessTest : public ::testing::Test
{
protected:
    void SetUp() override { fs::create_directories(game); }
    // A game left running by a failed check ends too.
    void TearDown() override { platform::write_file_atomic(game / "record.release", ""); }

    // The game as start_game starts it when no starter is given.
    void start(const std::vector<std::string>& jvm, const std::vector<std::string>& game_args)
    {
        library.command = {LORVANE_TEST_JAVA, "-Dlorvane.record=" + platform::path_utf8(record)};
        library.command.insert(library.command.end(), jvm.begin(), jvm.end());
        library.command.insert(library.command.end(), {"-cp", LORVANE_RECORDER_CLASSES, "ArgumentsRecorder"});
        library.command.insert(library.command.end(), game_args.begin(), game_args.end());
        launch::LaunchValues values;
        values.access_token = TOKEN;
        values.profile_name = "Steve";
        values.injector_path = dir / "authlib-injector.jar";
        Host host;
        launch::start_game(values, host, library, {game, "https://a.test", false, {}});
    }

    test::TempDir dir{"game-process"};
    fs::path game = dir / platform::utf8_path("게임 폴더");
    fs::path record = game / "record";
    CommandLibrary library;
};

TEST_F(GameProcessTest, EveryArgumentArrivesIntactAndNoneStandsInTheCommandLine)
{
    const std::vector<std::string> jvm = {
        "-Dlorvane.blank=two words",
        "-Dlorvane.quote=say \"hi\" \\\"there\\\"",
        "-Dlorvane.backslash=C:\\끝\\",
        "-Dlorvane.hangul=김철수 님",
        "-Dlorvane.star=*.jar",
        "-Dlorvane.question=what?",
        "-Dlorvane.empty=",
        "-Dlorvane.lines=one\ntwo\r\nthree\tfour\ffive",
    };
    const std::vector<std::string> game_args = {
        "",         "two words",     "*",    "?",  "#not a comment", "@not-an-argument-file",
        "'single'", "back\\slash\\", "\\\"", "\"", "김철수",         "a \\\\\" b",
    };
    start(jvm, game_args);
    ASSERT_TRUE(eventually([&] { return fs::exists(record); })) << "the game never recorded its arguments";
    const std::vector<std::string> fields = nul_ended(platform::read_file(record));
    ASSERT_GE(fields.size(), 2u);
    const pid_t pid = static_cast<pid_t>(std::stol(fields[0]));
    const size_t options = std::stoul(fields[1]);
    ASSERT_GE(fields.size(), 2 + options);
    const std::vector<std::string> recorded_jvm(fields.begin() + 2,
                                                fields.begin() + 2 + static_cast<long>(options));
    const std::vector<std::string> recorded_args(fields.begin() + 2 + static_cast<long>(options),
                                                 fields.end());
    std::vector<std::string> expected_jvm = {"-Dlorvane.record=" + platform::path_utf8(record)};
    expected_jvm.insert(expected_jvm.end(), jvm.begin(), jvm.end());
    EXPECT_EQ(recorded_jvm, expected_jvm);
    std::vector<std::string> expected_args = game_args;
    expected_args.insert(expected_args.end(), {"--accessToken", TOKEN});
    EXPECT_EQ(recorded_args, expected_args);

    // While it runs: its command line is the program and one argument file, private to the user.
    const std::string cmdline = platform::read_file(fs::path("/proc") / std::to_string(pid) / "cmdline");
    EXPECT_EQ(cmdline.find(TOKEN), std::string::npos) << cmdline;
    EXPECT_EQ(cmdline.find("lorvane.blank"), std::string::npos) << cmdline;
    const std::vector<std::string> argv = nul_ended(cmdline);
    ASSERT_EQ(argv.size(), 2u) << cmdline;
    ASSERT_TRUE(argv[1].starts_with("@")) << argv[1];
    const fs::path argument_file = platform::utf8_path(argv[1].substr(1));
    EXPECT_EQ(argument_file.parent_path(), game);
    struct stat st
    {
    };
    ASSERT_EQ(lstat(argument_file.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Once it has ended, the file is gone.
    platform::write_file_atomic(game / "record.release", "");
    EXPECT_TRUE(eventually([&] { return !fs::exists(argument_file); })) << platform::path_utf8(argument_file);
    EXPECT_TRUE(eventually([&] { return other_names(game).empty(); })) << other_names(game).front();
}

// A launcher that ended before its game leaves the game's argument file behind; the next launch
// removes it (that of a launcher still running stays: its own game may be starting).
TEST_F(GameProcessTest, ArgumentFilesThatAnEndedLauncherLeftAreRemovedByTheNextLaunch)
{
    const pid_t ended = fork();
    if (ended == 0)
        _exit(0);
    ASSERT_GT(ended, 0);
    waitpid(ended, nullptr, 0);
    const std::string leftover = ".lorvane-game-arguments." + std::to_string(ended) + "-0-1.part";
    const std::string running = ".lorvane-game-arguments." + std::to_string(getppid()) + "-0-1.part";
    platform::write_file_atomic(game / leftover, "\"--accessToken\"\n\"" + TOKEN + "\"\n");
    platform::write_file_atomic(game / running, "\"--accessToken\"\n\"" + TOKEN + "\"\n");

    start({}, {});
    ASSERT_TRUE(eventually([&] { return fs::exists(record); }));
    EXPECT_FALSE(fs::exists(game / leftover));
    EXPECT_TRUE(fs::exists(game / running));
    platform::write_file_atomic(game / "record.release", "");
    EXPECT_TRUE(eventually([&] { return other_names(game) == std::vector<std::string>{running}; }));
}

} // namespace
