// The Forge lookup against a promotions file served over HTTPS on loopback, through the library the
// launcher uses and through lorvane-install.

#include "gamekit/forge.h"
#include "gamekit/gamekit.h"
#include "gamekit/version.h"
#include "launch/gamekit_library.h"

#include "local_upstream.h"
#include "mirror/forge_mirror.h"
#include "platform/files.h"
#include "support/cli_run.h"

#include <gtest/gtest.h>

using namespace lorvane;
using gamekit::Json;
namespace fs = std::filesystem;

namespace
{

// Needs only the server and an empty folder: a lookup reads one small file and installs nothing,
// so no game is set up here.
class ForgeLookupTest : public ::testing::Test
{
protected:
    // The path the server sees once the public address of the promotions file has been rewritten
    // to it.
    std::string promotions_path() const { return local.served_path(gamekit::FORGE_PROMOTIONS_URL); }

    test::LocalUpstream local;
};

TEST_F(ForgeLookupTest, PromotionsFileOrPin)
{
    // An empty pin means that none is set, and an empty expected text means that no Forge version
    // was found, which is an answer and not an error.
    struct Case
    {
        const char* what;
        Json promos;
        std::string pin;
        std::string expected;
        size_t requests; // of the promotions file
    };
    const Json both = {
        {"1.20.1-latest", "47.4.23"}, {"1.20.1-recommended", "47.4.10"}, {"1.20-latest", "46.0.14"}};
    // A pin decides alone and without a request. The last case shows this: its pin is for 1.19.2,
    // and the answer is empty although the promotions do have a build for 1.20.1.
    const Case cases[] = {
        {"recommended", both, "", "1.20.1-47.4.10", 1},
        {"latest only", {{"1.20.1-latest", "47.4.23"}}, "", "1.20.1-47.4.23", 1},
        {"none", {{"1.20-latest", "46.0.14"}}, "", "", 1},
        {"pinned build", both, "47.3.0", "1.20.1-47.3.0", 0},
        {"pinned name", both, "1.20.1-47.2.0", "1.20.1-47.2.0", 0},
        {"pinned for another game version", both, "1.19.2-43.5.0", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        mirror::publish_forge_promotions(*local.files, c.promos);
        local.server->clear_requests();
        EXPECT_EQ(gamekit::forge_lookup("1.20.1", local.upstream, c.pin), c.expected);
        EXPECT_EQ(local.server->request_count(promotions_path()), c.requests);
        // Equal to the count above, so the promotions file is the only thing asked for.
        EXPECT_EQ(local.server->request_count(), c.requests);

        // Comes after the counts, because the library's own lookup may send a further request.
        launch::GamekitLibrary library(local.upstream, c.pin);
        EXPECT_EQ(library.forge_lookup("1.20.1"), c.expected);
    }
}

TEST_F(ForgeLookupTest, FailuresSayWhatWentWrong)
{
    struct Case
    {
        const char* what;
        std::function<void()> arrange;
        std::string message;
    };
    // The order matters: the first case needs a server on which no promotions file has been put
    // yet, and each later case replaces the file left by the one before.
    const Case cases[] = {
        {"no file", [] {}, "Forge 버전 안내 파일을 받지 못했습니다 (" + local.server->origin()},
        {"not JSON", [&] { local.files->put(mirror::FORGE_PROMOTIONS_URL, "<html>moved</html>"); },
         "Forge 버전 안내 파일: JSON 형식이 올바르지 않습니다 (1번째 줄 1번째 글자)."},
        {"no promos", [&] { local.files->put(mirror::FORGE_PROMOTIONS_URL, R"({"homepage": "x"})"); },
         "Forge 버전 안내 파일에 \"promos\" 객체가 없습니다."},
        {"unusable build",
         [&] {
             // The build number would become part of an address and of folder names, so one
             // containing slashes has to be refused even though the JSON is valid.
             mirror::publish_forge_promotions(*local.files, {{"1.20.1-latest", "47/../../x"}});
         },
         "은(는) Forge 버전 이름으로 쓸 수 없습니다."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange();
        try {
            gamekit::forge_lookup("1.20.1", local.upstream);
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
    // The lookup is never answered from anywhere but the (rewritten) promotions URL.
    for (const auto& path : local.server->requested_paths())
        EXPECT_EQ(path, promotions_path());
}

TEST_F(ForgeLookupTest, TheLibraryListsInstalledVersionsById)
{
    // The Forge version is written first but expected second, so the list has to be ordered by id
    // and not by creation.
    for (const char* id : {"1.20.1-forge-47.4.10", "1.20.1"})
        platform::write_file_atomic(gamekit::version_json_path(local.game, id), R"({"type": "release"})");
    // An unreadable version JSON is left out of the list and does not make the listing fail for
    // the others.
    platform::write_file_atomic(local.game / "versions" / "broken" / "broken.json", "{");
    launch::GamekitLibrary library(local.upstream, "");
    const auto versions = library.installed_versions(local.game);
    ASSERT_EQ(versions.size(), 2u);
    EXPECT_EQ(versions[0].id, "1.20.1");
    EXPECT_EQ(versions[1].id, "1.20.1-forge-47.4.10");
}

TEST_F(ForgeLookupTest, CommandLinePrintsTheNameOrFails)
{
    mirror::publish_forge_promotions(*local.files, {{"1.20.1-recommended", "47.4.10"}});
    // Passes the test certificate and the same address rewrites that the library tests use, so the
    // program reaches the local server under the public addresses.
    auto run = [&](const std::string& game_version) {
        std::vector<std::string> args{"--ca-bundle", (local.dir / "ca.pem").string()};
        for (const auto& [from, to] : local.upstream.rewrites)
            args.insert(args.end(), {"--rewrite", from + "=" + to});
        args.insert(args.end(), {"forge-lookup", game_version});
        return test::run_cli(LORVANE_INSTALL_BIN, args, local.dir.path());
    };
    const test::CliRun found = run("1.20.1");
    EXPECT_EQ(found.status, 0) << found.err;
    EXPECT_EQ(found.out, "1.20.1-47.4.10\n");
    const test::CliRun none = run("1.19");
    EXPECT_EQ(none.status, 1);
    // Nothing goes to standard output when there is no version, so a script that reads the name
    // gets an empty text together with status 1. The explanation goes to standard error.
    EXPECT_EQ(none.out, "");
    EXPECT_NE(none.err.find("no version for 1.19"), std::string::npos) << none.err;
}

} // namespace
