#include "platform/files.h"
#include "platform/process.h"

#include "support/process_alive.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

using namespace lorvane;

namespace
{

// How the Microsoft C runtime splits a command line into argv (the rules CommandLineToArgvW and
// the MSVC startup code follow): blanks separate, quotes group, 2n backslashes before a quote give
// n and the quote toggles grouping, 2n+1 give n and a literal quote, others are literal.
std::vector<std::string> split_like_windows(const std::string& line)
{
    std::vector<std::string> args;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        if (i >= line.size())
            break;
        std::string arg;
        bool quoted = false;
        while (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
            size_t backslashes = 0;
            while (i < line.size() && line[i] == '\\') {
                ++backslashes;
                ++i;
            }
            if (i < line.size() && line[i] == '"') {
                // Three backslashes and a quote give 3 / 2 = 1 backslash and a literal quote; two
                // give one backslash, and the quote opens or closes a group.
                arg.append(backslashes / 2, '\\');
                if (backslashes % 2 == 1) {
                    arg.push_back('"');
                } else {
                    quoted = !quoted;
                }
                ++i;
            } else {
                arg.append(backslashes, '\\');
                // The backslash run may have stopped at the end of the line or at a separating
                // blank, so both are tested again. Otherwise that blank would join the argument
                // instead of ending it.
                if (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t')))
                    arg.push_back(line[i++]);
            }
        }
        // Added even when empty: a bare pair of quotes passes through the loop and leaves no text,
        // which is how an empty argument survives.
        args.push_back(arg);
    }
    return args;
}

} // namespace

TEST(WindowsCommandLine, EveryElementSurvivesTheRuntimeSplit)
{
    // An argument with blanks that ends in a backslash is the delicate one: before the closing
    // quote that backslash must be doubled, or the quote turns literal and the next argument is
    // swallowed.
    const std::vector<std::vector<std::string>> cases = {
        {"C:\\Program Files\\Java\\bin\\javaw.exe", "-Xmx8G"},
        {"java", "", "a b", "tab\there"},
        {"java", "say \"hi\"", "\"", "\\\"", "trailing\\", "dir with space\\", "a\\\\b", "\\\\server\\share"},
        {"java", "-javaagent:C:\\Users\\플레이어\\authlib-injector.jar=https://x.test/api", "한글 이름"},
        {"java", "--username", "Steve", "--accessToken", "tok\\\"en"},
        {"java", "-cp", "C:\\libs\\*", "what?", "*", "-Dx=a*b?c"},
    };
    for (const auto& argv : cases) {
        const std::string line = platform::windows_command_line(argv);
        EXPECT_EQ(split_like_windows(line), argv) << line;
    }
    // The split cannot tell whether an argument was quoted, so exact lines are compared here:
    // plain words stay bare.
    EXPECT_EQ(platform::windows_command_line({"a", "b c"}), "a \"b c\"");
    // java.exe expands "*" and "?" in an argument that is not quoted.
    EXPECT_EQ(platform::windows_command_line({"java", "-cp", "lib\\*", "a?", "plain"}),
              "java -cp \"lib\\*\" \"a?\" plain");
}

TEST(Utf8Locale, OverrideOnlyWhenTheLocaleIsNotUtf8)
{
    using Env = std::map<std::string, std::string>;
#ifdef _WIN32
    // Programs on Windows open paths in UTF-16 whatever the locale, and its C runtime reads no LC_ALL
    // to change that: never an override there.
    const Env utf8 = {};
#else
    const Env utf8 = {{"LC_ALL", "C.UTF-8"}};
#endif
    EXPECT_TRUE(platform::utf8_locale_override(Env{{"LANG", "ko_KR.UTF-8"}}).empty());
    EXPECT_TRUE(platform::utf8_locale_override(Env{{"LC_CTYPE", "en_US.utf8"}, {"LANG", "C"}}).empty());
    EXPECT_EQ(platform::utf8_locale_override(Env{}), utf8);
    EXPECT_EQ(platform::utf8_locale_override(Env{{"LC_ALL", "C"}, {"LANG", "ko_KR.UTF-8"}}), utf8);
    EXPECT_EQ(platform::utf8_locale_override(Env{{"LANG", "ko_KR.EUC-KR"}}), utf8);
}

#ifdef _WIN32
TEST(Process, RunCollectsOutputAndExitCode)
{
    // Through CreateProcessW, the way every program is started on Windows.
    const auto result =
        platform::run_process({"C:\\windows\\system32\\cmd.exe", "/c", "echo out& exit /b 3"});
    EXPECT_EQ(result.exit_code, 3);
    EXPECT_EQ(result.output, "out\r\n");
    EXPECT_THROW(platform::run_process({"C:\\nonexistent\\program.exe"}), std::runtime_error);
}

TEST(Process, TheEnvironmentBlockIsSortedAsWindowsRequires)
{
    // Sorted by name without regard to letter case (as upper case, code unit by code unit), and a
    // name given again in other letters replaces the first.
    const std::map<std::string, std::string> env = {
        {"b", "1"}, {"Path", "C:\\old"}, {"_x", "3"}, {"=C:", "C:\\"}, {"A", "2"}, {"\xED\x95\x9C", "4"}};
    const std::wstring block =
        platform::windows_environment_block(env, {{"PATH", "C:\\new"}, {"LC_ALL", "C"}});
    std::wstring expected;
    for (const wchar_t* entry :
         {L"=C:=C:\\", L"A=2", L"b=1", L"LC_ALL=C", L"PATH=C:\\new", L"_x=3", L"\xD55C=4"}) {
        expected += entry;
        expected += L'\0';
    }
    expected += L'\0';
    EXPECT_EQ(block, expected);
}

// Wine starts a program of its host system through CreateProcessW but hands back no process handle:
// its end and exit code are unknown, which must never read as a success.
TEST(Process, AProgramWhoseEndCannotBeKnownIsAFailure)
{
    if (!GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name"))
        GTEST_SKIP() << "only Wine starts a program without a process handle";
    try {
        const auto result = platform::run_process({"Z:\\bin\\sh", "-c", "exit 3"});
        ADD_FAILURE() << "taken as ended with exit code " << result.exit_code;
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("결과를 알 수 없습니다: Z:\\bin\\sh"), std::string::npos)
            << e.what();
    }
}
#endif

#ifndef _WIN32
TEST(Process, RunCollectsOutputAndExitCode)
{
    const auto result = platform::run_process({"/bin/sh", "-c", "echo out; echo err >&2; exit 3"});
    EXPECT_EQ(result.exit_code, 3);
    EXPECT_EQ(result.output, "out\nerr\n");
    EXPECT_THROW(platform::run_process({"/nonexistent/program"}), std::runtime_error);
}

TEST(Process, TheTimeLimitKillsTheProcessAndWhatItStarted)
{
    struct Case
    {
        const char* what;
        std::string script;
        bool times_out;
        // Compared only for a case that ends in time, like the exit code below; the others print
        // process ids, which cannot be known beforehand.
        std::string output;
        int exit_code;
    };
    // `sleep 30 &` prints its id: a child of the child, which must not outlive the limit either.
    const Case cases[] = {
        {"hangs", "echo $$; sleep 30 & echo $!; sleep 30", true, "", -1},
        {"closes its output and hangs", "echo $$; sleep 30 & echo $!; exec >&- 2>&-; sleep 30", true, "", -1},
        {"ends in time", "echo done; exit 4", false, "done\n", 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto started = std::chrono::steady_clock::now();
        const auto result =
            platform::run_process({"/bin/sh", "-c", c.script}, {}, std::chrono::milliseconds(700));
        // Under the 30 seconds of the sleeps, so waiting one out fails here, yet far above the 700
        // ms limit to allow for a slow machine.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
        EXPECT_EQ(result.timed_out, c.times_out);
        if (!c.times_out) {
            EXPECT_EQ(result.output, c.output);
            EXPECT_EQ(result.exit_code, c.exit_code);
            continue;
        }
        // The shell's convention for death by a signal: SIGKILL is 9, which gives 137.
        EXPECT_EQ(result.exit_code, 128 + SIGKILL);
        std::istringstream ids(result.output);
        pid_t shell = 0, background = 0;
        ASSERT_TRUE(ids >> shell >> background) << result.output;
        // Killed, the shell and its child alike.
        for (int i = 0; i < 100 && test::process_alive(background); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // The shell is checked without a wait of its own. The background sleep is not a child of
        // this process, so the loop above polls for it, up to 100 times 20 ms, or 2 seconds.
        EXPECT_FALSE(test::process_alive(shell));
        EXPECT_FALSE(test::process_alive(background));
    }
}

TEST(Process, ProcessesStillRunningAreEndedWithWhatTheyStartedWhenTheProgramLeaves)
{
    // A processor run on a worker while the program leaves: its whole group ends, the child that
    // it started included, and the worker's run returns.
    test::TempDir dir;
    const std::string ids = (dir / "ids").string();
    platform::ProcessResult result;
    std::thread worker([&] {
        result = platform::run_process(
            {"/bin/sh", "-c",
             "sleep 600 & echo $$ $! >'" + ids + ".new'; mv '" + ids + ".new' '" + ids + "'; wait"},
            {}, std::chrono::minutes(10));
    });
    for (int i = 0; i < 1000 && !std::filesystem::exists(ids); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    pid_t shell = 0, background = 0;
    std::istringstream(platform::read_file(ids)) >> shell >> background;
    platform::end_started_processes();
    worker.join();
    ASSERT_GT(background, 0);
    EXPECT_EQ(result.exit_code, 128 + SIGKILL);
    for (int i = 0; i < 100 && test::process_alive(background); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(test::process_alive(shell));
    EXPECT_FALSE(test::process_alive(background));
}

TEST(Process, DetachedChildGetsArgumentsUnchangedAndTheOverrides)
{
    test::TempDir dir;
    const auto out = dir / "argv.txt";
    // After the script, sh takes the next argument as $0, here the output path, and the rest as
    // $@. The script writes a .tmp file and renames it, so the path the loop below polls for
    // appears with its content complete.
    platform::start_detached_process(
        {"/bin/sh", "-c", "printf '%s\\n' \"$@\" \"$LC_ALL\" > \"$0.tmp\" && mv \"$0.tmp\" \"$0\"",
         out.string(), "a b", "\"q\"", "한글 경로/x.jar=https://h/api"},
        {{"LC_ALL", "C.UTF-8"}});
    for (int i = 0; i < 200 && !std::filesystem::exists(out); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(platform::read_file(out), "a b\n\"q\"\n한글 경로/x.jar=https://h/api\nC.UTF-8\n");
    try {
        platform::start_detached_process({"/nonexistent/java", "-version"});
        FAIL() << "a missing program must be reported";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("/nonexistent/java"), std::string::npos);
    }
}
#endif
