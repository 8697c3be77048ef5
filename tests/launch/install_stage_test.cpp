#include "launch/install_stage.h"

#include "platform/text.h"
#include "support/recording_sink.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace lorvane;
namespace fs = std::filesystem;

namespace
{

// An installation engine that lists what it was told and records the calls made to it.
class FakeLibrary : public launch::InstallationLibrary
{
public:
    std::string lookup_answer = "47.4.10";
    std::vector<std::string> listed;
    std::vector<std::string> listed_after_forge; // replaces `listed` once Forge is installed
    bool vanilla_fails = false;
    std::vector<std::string> calls;

    std::string forge_lookup(const std::string& game_version) override
    {
        calls.push_back("lookup " + game_version);
        return lookup_answer;
    }
    std::vector<launch::InstalledVersion> installed_versions(const fs::path&) override
    {
        calls.push_back("list");
        std::vector<launch::InstalledVersion> out;
        for (const auto& id : listed)
            out.push_back({id});
        return out;
    }
    void install_vanilla(const std::string& version, const fs::path&,
                         const platform::ProgressCallbacks& cb) override
    {
        calls.push_back("vanilla " + version);
        cb.max(10);
        cb.progress(5);
        if (vanilla_fails)
            throw std::runtime_error("client.jar: connection reset");
        listed.push_back(version);
    }
    void install_forge(const std::string& forge_version, const fs::path&,
                       const platform::ProgressCallbacks&) override
    {
        calls.push_back("forge " + forge_version);
        listed = listed_after_forge;
    }
    std::vector<std::string> build_command(const std::string&, const fs::path&,
                                           const launch::GameLaunchOptions&) override
    {
        return {};
    }
};

const std::string CHECKING = "최신 버전 정보 확인 중...";
const std::string VANILLA = "마인크래프트 순정 1.20.1 버전을 다운로드 중...";
const std::string FORGE = "Forge 47.4.10 버전을 설치 중... (시간이 다소 소요될 수 있습니다)";
const std::string NO_LOOKUP = "1.20.1에 해당하는 Forge 버전을 찾을 수 없습니다.";
const std::string NOT_FOUND = "Forge 설치 로직이 완료되었으나, 해당 버전을 찾을 수 없습니다.";

} // namespace

TEST(ForgeTest, IdsThatPassAndFail)
{
    EXPECT_TRUE(launch::is_forge_for_game_version("1.20.1-forge-47.4.10"));
    EXPECT_TRUE(launch::is_forge_for_game_version("MyForge1.20.1"));
    EXPECT_TRUE(launch::is_forge_for_game_version("1.20.10-FORGE"));
    EXPECT_FALSE(launch::is_forge_for_game_version("1.20-forge-46"));
    EXPECT_FALSE(launch::is_forge_for_game_version("1.20.1"));
    EXPECT_FALSE(launch::is_forge_for_game_version("1.20.1-fabric"));
}

TEST(InstallStage, CasesOfTheGameDirectory)
{
    struct Case
    {
        const char* name;
        std::string lookup;
        std::vector<std::string> listed;
        std::vector<std::string> present_dirs; // entries under versions/
        std::vector<std::string> listed_after_forge;
        bool vanilla_fails;
        std::string expect_result; // empty: expect a failure
        std::string expect_error;
        std::vector<std::string> expect_calls;
        std::vector<std::string> expect_texts;
    };
    const std::vector<Case> cases = {
        {"installed capital Forge is used, newer lookup ignored",
         "47.9.99",
         {"1.20.1", "1.20.1-Forge-47.1.0"},
         {"1.20.1-Forge-47.1.0"},
         {},
         false,
         "1.20.1-Forge-47.1.0",
         "",
         {"lookup 1.20.1", "list"},
         {CHECKING}},
        // Windows: an id beyond ASCII is found under its own name, not under its ANSI misreading.
        {"installed Forge with Hangul in its id is used",
         "47.4.10",
         {"1.20.1", "1.20.1-forge-\xED\x95\x9C\xEA\xB8\x80"},
         {"1.20.1-forge-\xED\x95\x9C\xEA\xB8\x80"},
         {},
         false,
         "1.20.1-forge-\xED\x95\x9C\xEA\xB8\x80",
         "",
         {"lookup 1.20.1", "list"},
         {CHECKING}},
        {"two passing ids: the first listed",
         "47.4.10",
         {"forge-1.20.1-a", "forge-1.20.1-b"},
         {"forge-1.20.1-a", "forge-1.20.1-b"},
         {},
         false,
         "forge-1.20.1-a",
         "",
         {"lookup 1.20.1", "list"},
         {CHECKING}},
        {"1.20.10 passes as a piece",
         "47.4.10",
         {"1.20.10-forge"},
         {"1.20.10-forge"},
         {},
         false,
         "1.20.10-forge",
         "",
         {"lookup 1.20.1", "list"},
         {CHECKING}},
        {"empty lookup fails before any listing",
         "",
         {"1.20.1-forge-47.4.10"},
         {"1.20.1-forge-47.4.10"},
         {},
         false,
         "",
         NO_LOOKUP,
         {"lookup 1.20.1"},
         {CHECKING}},
        {"empty directory: vanilla then Forge",
         "47.4.10",
         {},
         {},
         {"1.20.1", "1.20.1-forge-47.4.10"},
         false,
         "1.20.1-forge-47.4.10",
         "",
         {"lookup 1.20.1", "list", "list", "vanilla 1.20.1", "forge 47.4.10", "list"},
         {CHECKING, VANILLA, FORGE}},
        {"vanilla listed: Forge directly",
         "47.4.10",
         {"1.20.1"},
         {},
         {"1.20.1-forge-47.4.10", "1.20.1"},
         false,
         "1.20.1-forge-47.4.10",
         "",
         {"lookup 1.20.1", "list", "list", "forge 47.4.10", "list"},
         {CHECKING, FORGE}},
        {"passing id without its versions entry reinstalls",
         "47.4.10",
         {"1.20.1-forge-47.4.10"},
         {},
         {"1.20.1-forge-47.4.10", "1.20.1"},
         false,
         "1.20.1-forge-47.4.10",
         "",
         {"lookup 1.20.1", "list", "list", "vanilla 1.20.1", "forge 47.4.10", "list"},
         {CHECKING, VANILLA, FORGE}},
        {"nothing passes after installing",
         "47.4.10",
         {"1.20.1"},
         {},
         {"1.20.1"},
         false,
         "",
         NOT_FOUND,
         {"lookup 1.20.1", "list", "list", "forge 47.4.10", "list"},
         {CHECKING, FORGE}},
        {"vanilla failure skips Forge",
         "47.4.10",
         {},
         {},
         {},
         true,
         "",
         "client.jar: connection reset",
         {"lookup 1.20.1", "list", "list", "vanilla 1.20.1"},
         {CHECKING, VANILLA}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        for (const auto& d : c.present_dirs)
            fs::create_directories(dir.path() / "versions" / platform::utf8_path(d));
        FakeLibrary library;
        library.lookup_answer = c.lookup;
        library.listed = c.listed;
        library.listed_after_forge = c.listed_after_forge;
        library.vanilla_fails = c.vanilla_fails;
        test::RecordingSink status;
        std::string result, error;
        try {
            result = launch::ensure_forge_installed(library, dir.path(), status);
        } catch (const std::exception& e) {
            error = e.what();
        }
        EXPECT_EQ(result, c.expect_result);
        EXPECT_EQ(error, c.expect_error);
        EXPECT_EQ(library.calls, c.expect_calls);
        EXPECT_EQ(status.texts(), c.expect_texts);
    }
}

TEST(InstallStage, LibraryProgressReachesTheStatusSink)
{
    test::TempDir dir;
    FakeLibrary library;
    library.listed_after_forge = {"1.20.1-forge-47.4.10"};
    test::RecordingSink status;
    launch::ensure_forge_installed(library, dir.path(), status);
    EXPECT_EQ(status.maxima(), std::vector<long long>{10});
    EXPECT_EQ(status.progress(), std::vector<long long>{5});
}
