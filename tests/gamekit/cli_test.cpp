/*
 * Runs the command-line program against a local mirror and judges it by exit status, stdout and
 * stderr alone. The fixture's LocalUpstream supplies the game folder, the CA file and the URL
 * rewrites, and common() turns them into the options an install needs. One test installs a
 * version, then lists it and prints its launch command from the same folder, so its steps depend
 * on their order. The other feeds in bad input and checks the status and message of each failure.
 */
#include "local_upstream.h"
#include "platform/files.h"
#include "support/cli_run.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cstdio>

using namespace lorvane;
namespace fs = std::filesystem;

namespace
{

using test::CliRun;

class CliTest : public ::testing::Test
{
protected:
    CliRun run(const std::vector<std::string>& args)
    {
        return test::run_cli(LORVANE_INSTALL_BIN, args, local.dir.path());
    }
    // Options placed before the command word: callers append the command and its arguments to the
    // end. The runs that only list versions or print a command get by with --game-dir.
    std::vector<std::string> common()
    {
        std::vector<std::string> args{"--game-dir", local.game.string(), "--ca-bundle",
                                      (local.dir / "ca.pem").string()};
        for (const auto& [from, to] : local.upstream.rewrites) {
            args.push_back("--rewrite");
            args.push_back(from + "=" + to);
        }
        // The mirror's bytes are its own: the digests to trust are named.
        for (const auto& pin : local.files->pin_arguments())
            args.push_back(pin);
        return args;
    }

    test::LocalUpstream local;
};

TEST_F(CliTest, InstallListAndCommand)
{
    auto args = common();
    args.insert(args.end(), {"install", "1.20.1"});
    const CliRun install = run(args);
    ASSERT_EQ(install.status, 0) << install.err;
    EXPECT_EQ(install.err, ""); // no bar when stderr is not a terminal

    const CliRun versions = run({"--game-dir", local.game.string(), "versions"});
    EXPECT_EQ(versions.status, 0) << versions.err;
    EXPECT_EQ(versions.out, "1.20.1\n");

    const CliRun command =
        run({"--game-dir", local.game.string(), "command", "1.20.1", "--name", "Steve", "--uuid", "abc",
             "--token", "tok", "--jvm-arg", "-Xmx2G", "--jvm-arg", "-Dx=a b"});
    ASSERT_EQ(command.status, 0) << command.err;
    // stdout holds one JSON array, so an argument with a space, such as "-Dx=a b", comes back as a
    // single element with no shell quoting to undo.
    const auto argv = nlohmann::json::parse(command.out).get<std::vector<std::string>>();
    ASSERT_GT(argv.size(), 4u);
    EXPECT_EQ(argv[0],
              (local.game / "runtime/java-runtime-gamma/linux/java-runtime-gamma/bin/java").string());
    EXPECT_EQ(argv[1], "-Xmx2G");
    EXPECT_EQ(argv[2], "-Dx=a b");
    EXPECT_NE(std::find(argv.begin(), argv.end(), "Steve"), argv.end());
}

TEST_F(CliTest, FailuresExitNonZeroWithTheReason)
{
    struct Case
    {
        std::vector<std::string> args;
        int status;
        const char* message;
    };
    auto with_common = [&](std::vector<std::string> tail) {
        auto args = common();
        args.insert(args.end(), tail.begin(), tail.end());
        return args;
    };
    // Status 2 is for a missing or unknown command and for a command lacking its options. The
    // other failures, a malformed --rewrite value included, end with 1.
    const Case cases[] = {
        {with_common({"install", "9.9.9"}), 1, "버전 목록에 9.9.9 버전이 없습니다."},
        {{"--game-dir", local.game.string(), "command", "1.20.1", "--name", "a", "--uuid", "b", "--token",
          "c"},
         1,
         "1.20.1 버전이 설치되어 있지 않습니다"},
        {{"--game-dir", local.game.string(), "command", "1.20.1", "--name", "a"},
         2,
         "needs --name, --uuid and --token"},
        {{"--game-dir", local.game.string(), "--rewrite", "nonsense", "versions"},
         1,
         "FROM=TO 형식이 아닙니다"},
        {{"--game-dir", local.game.string(), "frobnicate"}, 2, "unknown command frobnicate"},
        {{"--game-dir", local.game.string()}, 2, "no command given"},
        {{"--ca-bundle", (local.dir / "none.pem").string(), "versions"}, 1, "is not a file"},
    };
    for (const auto& c : cases) {
        const CliRun r = run(c.args);
        SCOPED_TRACE(c.message);
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // A failed run leaves stdout empty, so a caller that parses it can't take an error for a
        // result.
        EXPECT_EQ(r.out, "");
    }
}

} // namespace
