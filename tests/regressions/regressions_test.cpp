// Faults that fuzzing found in the handling of downloaded data, one group per fix.

#include "fuzz_support.h"
#include "gamekit/gamekit.h"
#include "gamekit/runtime.h"
#include "gamekit/version.h"
#include "launch/sign_in.h"
#include "platform/files.h"
#include "platform/hashing.h"
#include "platform/json_nesting.h"
#include "platform/text.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>

namespace
{

using namespace lorvane;
namespace fs = std::filesystem;

std::string nested(size_t depth)
{
    return std::string(depth, '[') + std::string(depth, ']');
}

TEST(JsonNestingRegression, DepthCountsBracketsOutsideStringsOnly)
{
    struct Case
    {
        std::string text;
        size_t depth;
    };
    const Case cases[] = {
        {"", 0},
        {"\"[[[\"", 0},
        {R"({"a": [1, {"b": []}], "c": {}})", 4},
        {R"(["\"[", "\\", [{}]])", 3},
        {"]]]}}[", 1},
        {nested(100000), 100000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        EXPECT_EQ(platform::json_nesting_depth(c.text), c.depth);
    }
    EXPECT_NO_THROW(platform::check_json_nesting(nested(platform::MAX_JSON_NESTING), "a document"));
    EXPECT_THROW(platform::check_json_nesting(nested(platform::MAX_JSON_NESTING + 1), "a document"),
                 std::runtime_error);
}

// The JSON library copies nested values by recursion: a version JSON nested 100,000 levels deep
// (200 kB) overflowed the stack when its rules were copied to build the command.
TEST(JsonNestingRegression, ADeeplyNestedVersionIsRefusedWhenItIsRead)
{
    test::TempDir dir{"lorvane-regression"};
    const std::string version =
        R"({"id": "deep", "mainClass": "M", "libraries": [{"name": "a:b:1", "rules": )" + nested(100000) +
        "}]}";
    platform::write_file_atomic(gamekit::version_json_path(dir.path(), "deep"), version);
    try {
        gamekit::build_command("deep", dir.path(), {});
        ADD_FAILURE() << "built";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), gamekit::version_json_path(dir.path(), "deep").string() +
                                             ": JSON 문서가 512단계보다 깊게 중첩되어 읽지 않았습니다.");
    }
}

// The reason of a refused sign-in is the server's "errorMessage", written out as JSON when it is not
// a text: one nested 100,000 levels deep overflowed the stack of the launch.
TEST(JsonNestingRegression, ADeeplyNestedSignInAnswerIsMalformed)
{
    struct Case
    {
        std::string message;
        std::string reason;
    };
    const Case cases[] = {
        {nested(3), "[[[]]]"},
        {nested(platform::MAX_JSON_NESTING - 1), nested(platform::MAX_JSON_NESTING - 1)},
        {nested(100000), launch::SIGN_IN_MALFORMED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.size());
        try {
            launch::read_authenticate_answer(403, R"({"errorMessage": )" + c.message + "}");
            ADD_FAILURE() << "signed in";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), c.reason);
        }
    }
}

// A runtime link to ".." makes whatever lies behind it shallower than its name says, so a second
// link behind it could point out of the runtime although its own target looks contained.
TEST(RuntimeManifestRegression, NothingMayLieBehindALinkOfTheManifest)
{
    const std::string file =
        R"({"type": "file", "downloads": {"raw": {"url": "https://x.example/f", "sha1": "0123456789abcdef0123456789abcdef01234567", "size": 1}}})";
    struct Case
    {
        const char* what;
        std::string files;
        const char* refused; // the entry named in the refusal; nullptr: accepted
    };
    const Case cases[] = {
        {"a link behind a link",
         R"({"a/b/l": {"type": "link", "target": ".."}, "a/b/l/m": {"type": "link", "target": "../../x"}})",
         "a/b/l/m"},
        {"a file behind a link", R"({"bin": {"type": "link", "target": "lib"}, "bin/java": )" + file + "}",
         "bin/java"},
        {"a folder behind a link",
         R"({"lib": {"type": "link", "target": "x/y"}, "lib/server": {"type": "directory"}})", "lib/server"},
        {"links beside files and folders",
         R"({"lib": {"type": "directory"}, "lib/libjli.so": {"type": "link", "target": "server/libjli.so"}, "lib/server/libjli.so": )" +
             file + R"(, "legal/LICENSE": {"type": "link", "target": "../lib/server/libjli.so"}})",
         nullptr},
    };
    const fs::path home = fs::path("/games/lorvane/runtime/java-runtime-gamma/linux/java-runtime-gamma");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gamekit::RuntimePlan plan;
        const nlohmann::json manifest = {{"files", nlohmann::json::parse(c.files)}};
        if (!c.refused) {
            EXPECT_NO_THROW(gamekit::plan_runtime(plan, manifest, home, gamekit::Upstream()));
            continue;
        }
        try {
            gamekit::plan_runtime(plan, manifest, home, gamekit::Upstream());
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("Java 런타임 항목 " +
                                                 platform::path_utf8((home / c.refused).lexically_normal()) +
                                                 "을(를) 받지 않았습니다: 링크 "),
                      std::string::npos)
                << e.what();
        }
    }
}

// std::regex compiles by recursion and matches by backtracking: a hostile "os.version" pattern
// overflowed the stack (deep nesting) or hung the launch (a quantified group).
// "^6|x|x|...": it would match, but is longer than any real pattern.
std::string long_alternation()
{
    std::string pattern = "^6";
    while (pattern.size() <= 128)
        pattern += "|x";
    return pattern;
}

TEST(VersionRuleRegression, OnlyShortPlainVersionPatternsAreMatched)
{
    const platform::OsInfo linux_os{platform::OsFamily::linux, platform::CpuArch::x64, "6.1.0-13-amd64"};
    struct Case
    {
        std::string pattern;
        bool allowed;
    };
    const Case cases[] = {
        {"^6\\.1\\.", true},
        {"^6\\.[0-9]+\\.\\d-\\d+-amd64$", true},
        {"amd6?4", true},
        {"^10\\.", false},
        {std::string(100000, '(') + std::string(100000, ')'), false},
        {"(.*)*(.*)*(.*)*x", false},
        {"(\\d+)+", false},
        {".*.*.*.*x", false},
        {"6{1,99999999}", false},
        {long_alternation(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern.substr(0, 40));
        const nlohmann::json rules = {
            {{"action", "allow"}, {"os", {{"name", "linux"}, {"version", c.pattern}}}}};
        EXPECT_EQ(gamekit::rules_allow(rules, linux_os), c.allowed);
    }
}

// An installer whose version has the id of the Minecraft version it inherits from would write its
// JSON over that version's, which then inherits from itself and no longer starts.
class ForgeRegression : public ::testing::Test
{
protected:
    const std::string name = "1.20.1-47.4.10";
    const std::string parent_json = R"({"id": "1.20.1", "mainClass": "net.minecraft.client.main.Main"})";
    test::TempDir dir{"lorvane-regression"};
    fs::path game_dir = dir.path() / "game";
    std::string profile = R"({"minecraft": "1.20.1", "processors": [], "libraries": []})";

    // Installs an installer holding `version_json`, offline: nothing is there to fetch.
    void install(const std::string& version_json)
    {
        platform::write_file_atomic(gamekit::version_json_path(game_dir, "1.20.1"), parent_json);
        platform::write_file_atomic(gamekit::version_jar_path(game_dir, "1.20.1"), "client jar");
        const fs::path installer = game_dir / "libraries" / "net" / "minecraftforge" / "forge" / name /
                                   ("forge-" + name + "-installer.jar");
        fs::create_directories(installer.parent_path());
        fuzz::write_zip(installer, {{"install_profile.json", profile}, {"version.json", version_json}});
        fs::path sha1_file = installer;
        sha1_file += ".sha1";
        platform::write_file_atomic(sha1_file,
                                    platform::file_hex_digest(installer, platform::HashKind::sha1));
        gamekit::Upstream offline;
        offline.rewrites = {{"", "offline:"}};
        gamekit::install_forge(name, game_dir,
                               {[](const std::string&) {}, [](long long) {}, [](long long) {}}, offline,
                               {platform::OsFamily::linux, platform::CpuArch::x64, "6.1"});
    }
};

TEST_F(ForgeRegression, AVersionWithItsParentsIdIsRefusedAndTheParentStaysAsItWas)
{
    try {
        install(R"({"id": "1.20.1", "inheritsFrom": "1.20.1", "mainClass": "Forge"})");
        ADD_FAILURE() << "installed";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(),
                     "Forge 1.20.1-47.4.10 설치 파일의 1.20.1 버전이 상속하는 마인크래프트 버전과 이름이 "
                     "같습니다.");
    }
    EXPECT_EQ(platform::read_file(gamekit::version_json_path(game_dir, "1.20.1")), parent_json);
}

TEST_F(ForgeRegression, AVersionWithAnIdOfItsOwnIsInstalledBesideItsParent)
{
    const std::string forge_json =
        R"({"id": "1.20.1-forge-47.4.10", "inheritsFrom": "1.20.1", "mainClass": "Forge"})";
    install(forge_json);
    EXPECT_EQ(platform::read_file(gamekit::version_json_path(game_dir, "1.20.1-forge-47.4.10")), forge_json);
    EXPECT_EQ(platform::read_file(gamekit::version_json_path(game_dir, "1.20.1")), parent_json);
}

TEST_F(ForgeRegression, ADeeplyNestedInstallProfileIsRefusedBeforeItIsRead)
{
    profile = R"({"minecraft": "1.20.1", "processors": [{"args": )" + nested(100000) + "}]}";
    try {
        install(R"({"id": "1.20.1-forge-47.4.10", "inheritsFrom": "1.20.1", "mainClass": "Forge"})");
        ADD_FAILURE() << "installed";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(),
                     "Forge 1.20.1-47.4.10 설치 파일의 install_profile.json: JSON 문서가 512단계보다 깊게 "
                     "중첩되어 읽지 않았습니다.");
    }
}

} // namespace
