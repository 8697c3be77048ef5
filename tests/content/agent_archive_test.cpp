#include "content/agent_archive.h"

#include "content_fixture.h"
#include "platform/files.h"
#include "platform/hashing.h"
#include "platform/text.h"

#include <fstream>

using namespace lorvane;
namespace fs = std::filesystem;

namespace
{

const std::string DOWNLOAD_STATUS = "Authlib Injector 구성 요소 다운로드 중...";

class AgentArchiveTest : public test::ContentFixture
{
protected:
    void SetUp() override
    {
        ContentFixture::SetUp();
        archive.resize(50000);
        // The i / 300 term shifts the pattern, which would otherwise repeat every 256 bytes. Byte
        // 299 is 2093 & 0xFF = 45, and byte 300 is 2101 & 0xFF = 53 instead of 52, so misplaced
        // blocks change the digest.
        for (size_t i = 0; i < archive.size(); ++i)
            archive[i] = static_cast<char>((i * 7 + i / 300) & 0xFF);
        digest = platform::sha256_hex(archive);
        work = dir / "work";
        fs::create_directories(work);
        auto& s = server.server();
        s.Get("/1/vettra/authlib-injector.jar", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(archive, "application/java-archive");
        });
        s.Get("/missing.jar", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("no such file", "text/plain");
        });
        // Announces all 50000 bytes but drops the connection after 20000.
        s.Get("/broken.jar",
              [this](const httplib::Request&, httplib::Response& res) { break_off(res, archive, 20000); });
        s.Get("/stall.jar",
              [this](const httplib::Request&, httplib::Response& res) { server.stall_after_headers(res); });
        server.start();
    }

    // The stall limit is a parameter so that the test using /stall.jar can wait one second instead
    // of five.
    fs::path ensure(const std::string& path, const std::string& expected, int stall_seconds = 5)
    {
        return content::ensure_agent_archive(work, expected, server.url(path), status, stall_seconds);
    }

    std::string archive;
    std::string digest;
    fs::path work;
};

TEST_F(AgentArchiveTest, DownloadsAndKeepsAnArchiveWithTheExpectedDigest)
{
    // The digest may be written in either case, with blanks around it.
    std::string upper = digest;
    // toupper is undefined for negative values other than EOF, hence the cast to unsigned char.
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const fs::path path = ensure("/1/vettra/authlib-injector.jar", " " + upper + "\n");
    EXPECT_EQ(path, fs::absolute(work / "authlib-injector.jar"));
    EXPECT_TRUE(path.is_absolute());
    EXPECT_EQ(platform::read_file(path), archive);
    // The final name alone in the folder shows that no temporary file stayed beside it.
    EXPECT_EQ(names_in(work), std::vector<std::string>{"authlib-injector.jar"});
    EXPECT_EQ(status.texts(), std::vector<std::string>{DOWNLOAD_STATUS});
    EXPECT_EQ(status.progress_calls(), 0);
    ASSERT_EQ(server.request_count(), 1u);
    const auto request = server.requests().front();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.path, "/1/vettra/authlib-injector.jar");
    EXPECT_EQ(request.body, "");
}

TEST_F(AgentArchiveTest, APresentArchiveWithTheExpectedDigestIsUsedWithoutARequest)
{
    platform::write_file_atomic(work / "authlib-injector.jar", archive);
    for (int launch = 0; launch < 2; ++launch)
        EXPECT_EQ(ensure("/1/vettra/authlib-injector.jar", digest),
                  fs::absolute(work / "authlib-injector.jar"));
    EXPECT_EQ(server.request_count(), 0u);
    EXPECT_TRUE(status.texts().empty());
    EXPECT_EQ(platform::read_file(work / "authlib-injector.jar"), archive);
}

// Whatever else stands under the archive's name (planted in a shared folder, or an older archive) is
// never handed to the game: it is fetched again as if it were missing, with the same status text.
TEST_F(AgentArchiveTest, AnythingElsePresentUnderTheNameIsFetchedAgain)
{
    const fs::path elsewhere = dir / "elsewhere.jar";
    platform::write_file_atomic(elsewhere, archive);
    struct Case
    {
        const char* what;
        std::function<void(const fs::path&)> make;
    };
    std::vector<Case> cases = {
        {"empty file", [](const fs::path& p) { std::ofstream(p, std::ios::binary).flush(); }},
        {"file with other content",
         [](const fs::path& p) { std::ofstream(p, std::ios::binary) << "not the pinned jar"; }},
        {"the archive with one byte more",
         [this](const fs::path& p) { platform::write_file_atomic(p, archive + "x"); }},
    };
#ifndef _WIN32 // MinGW's standard library and Wine make no symbolic links
    // A link can be turned to another file between this check and the game's start.
    cases.push_back({"link to a copy of the archive",
                     [&elsewhere](const fs::path& p) { fs::create_symlink(elsewhere, p); }});
    cases.push_back(
        {"link leading nowhere", [this](const fs::path& p) { fs::create_symlink(dir / "nowhere.jar", p); }});
#endif
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t texts = status.texts().size();
        const size_t requests = server.request_count();
        fs::remove(work / "authlib-injector.jar");
        c.make(work / "authlib-injector.jar");
        EXPECT_EQ(ensure("/1/vettra/authlib-injector.jar", digest),
                  fs::absolute(work / "authlib-injector.jar"));
        EXPECT_EQ(server.request_count(), requests + 1);
        ASSERT_EQ(status.texts().size(), texts + 1);
        EXPECT_EQ(status.texts().back(), DOWNLOAD_STATUS);
        EXPECT_FALSE(fs::is_symlink(work / "authlib-injector.jar"));
        EXPECT_EQ(platform::read_file(work / "authlib-injector.jar"), archive);
        EXPECT_EQ(names_in(work), std::vector<std::string>{"authlib-injector.jar"});
    }
    EXPECT_EQ(platform::read_file(elsewhere), archive) << "a link's target is not touched";

    // A folder is not the archive either; it is not removed, and the archive cannot take its place.
    fs::remove(work / "authlib-injector.jar");
    fs::create_directories(work / "authlib-injector.jar" / "inside");
    EXPECT_THROW(ensure("/1/vettra/authlib-injector.jar", digest), std::runtime_error);
    EXPECT_TRUE(fs::is_directory(work / "authlib-injector.jar" / "inside"));
}

// A present file that differs and a server that answers 404: the file is not left for the game to
// load; the launch goes on as for a missing archive.
TEST_F(AgentArchiveTest, ADifferingArchiveIsNotKeptWhenTheFetchFindsNothing)
{
    std::ofstream(work / "authlib-injector.jar", std::ios::binary) << "planted";
    EXPECT_EQ(ensure("/missing.jar", digest), fs::absolute(work / "authlib-injector.jar"));
    EXPECT_EQ(status.texts(), std::vector<std::string>{DOWNLOAD_STATUS});
    EXPECT_TRUE(names_in(work).empty());

    // No digest configured: nothing present is ever taken for the archive.
    std::ofstream(work / "authlib-injector.jar", std::ios::binary) << "planted";
    EXPECT_THROW(ensure("/1/vettra/authlib-injector.jar", ""), std::runtime_error);
    EXPECT_TRUE(names_in(work).empty());
}

TEST_F(AgentArchiveTest, FailedDownloadsLeaveNothingBehind)
{
    struct Case
    {
        std::string path;
        std::string expected;
        bool fails;
        std::string reason; // prefix of what()
    };
    const std::string host = "127.0.0.1:" + std::to_string(server.port());
    const std::vector<Case> cases = {
        // Not found: no file and no failure, the launch goes on. So too for a redirect that is not
        // followed.
        {"/missing.jar", "good", false, ""},
        {"/to-http/1/vettra/authlib-injector.jar", "good", false, ""},
        {"/loop/authlib-injector.jar", "good", false, ""},
        {"/1/vettra/authlib-injector.jar", std::string(64, '0'), true,
         "Authlib Injector 구성 요소의 무결성 검증에 실패했습니다."},
        // No digest configured: nothing downloaded is ever kept.
        {"/1/vettra/authlib-injector.jar", "", true,
         "Authlib Injector 구성 요소의 무결성 검증에 실패했습니다."},
        {"/broken.jar", "good", true, host + " 서버와의 연결이 전송 도중 끊겼습니다."},
        {"/stall.jar", "good", true, host + " 서버에서 1초 동안 응답이 없어 연결을 끊었습니다."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + " expecting \"" + c.expected + "\"");
        const std::string expected = c.expected == "good" ? digest : c.expected;
        if (c.fails) {
            try {
                ensure(c.path, expected, 1);
                ADD_FAILURE() << "no failure";
            } catch (const std::exception& e) {
                EXPECT_TRUE(std::string(e.what()).starts_with(c.reason)) << e.what();
            }
        } else {
            EXPECT_EQ(ensure(c.path, expected), fs::absolute(work / "authlib-injector.jar"));
        }
        EXPECT_TRUE(names_in(work).empty());
    }
    // Each attempt asked again, since nothing was left. (The stalled request is recorded only once the
    // server ends it; the redirect without end is asked for once per redirect followed.)
    size_t looped = 0;
    for (const auto& path : request_paths())
        looped += path.starts_with("/loop/") ? 1 : 0;
    EXPECT_GT(looped, 1u);
    EXPECT_EQ(server.request_count() - looped, cases.size() - 2);
    EXPECT_EQ(status.texts(), std::vector<std::string>(cases.size(), DOWNLOAD_STATUS));
}

TEST_F(AgentArchiveTest, NoAnswerIsALaunchFailureWithTheClientsDescription)
{
    try {
        // Nothing is expected to listen on port 1, so the connection is refused at once. The
        // handler takes HttpError only; an exception of another type would escape and fail the
        // test.
        content::ensure_agent_archive(work, digest, "https://127.0.0.1:1/1/vettra/authlib-injector.jar",
                                      status, 2);
        ADD_FAILURE() << "no failure";
    } catch (const platform::HttpError& e) {
        EXPECT_TRUE(std::string(e.what()).starts_with("127.0.0.1:1 서버에 연결할 수 없습니다.")) << e.what();
        EXPECT_EQ(e.kind(), platform::HttpFailure::connection_refused);
    }
    EXPECT_TRUE(names_in(work).empty());
}

TEST_F(AgentArchiveTest, LeftoversOfAnInterruptedEarlierDownloadAreRemoved)
{
    // The same helper that names partial downloads makes this leftover, so it is recognised.
    // "other.part" shares only the suffix and has to survive.
    const fs::path stale = platform::temp_path_beside(work / "authlib-injector.jar");
    std::ofstream(stale, std::ios::binary) << "half";
    std::ofstream(work / "other.part", std::ios::binary) << "not ours";
    ensure("/1/vettra/authlib-injector.jar", digest);
    EXPECT_EQ(names_in(work), (std::vector<std::string>{"authlib-injector.jar", "other.part"}));
}

TEST_F(AgentArchiveTest, AFolderWhosePathHoldsAnEqualsSignIsRefusedBeforeAnythingElse)
{
    // The JVM would read "-javaagent:<dir>/a=b/authlib-injector.jar=<api>" up to the first "=" and
    // load "<dir>/a" instead. Refused before any request, with or without an archive already there.
    for (const char* name : {"a=b", "=", "x y=\xED\x95\x9C\xEA\xB8\x80"}) {
        const fs::path folder = dir / platform::utf8_path(name);
        fs::create_directories(folder);
        // The order matters: the archive written in the second round would otherwise already be
        // there for the round that needs an empty folder.
        for (const bool present : {false, true}) {
            if (present)
                platform::write_file_atomic(folder / "authlib-injector.jar", "present");
            try {
                content::ensure_agent_archive(folder, digest, server.url("/1/vettra/authlib-injector.jar"),
                                              status);
                ADD_FAILURE() << "accepted " << name;
            } catch (const std::runtime_error& e) {
                const std::string what = e.what();
                EXPECT_NE(what.find("'=' \xEB\xAC\xB8\xEC\x9E\x90\xEA\xB0\x80 \xEC\x9E\x88\xEC\x96\xB4"),
                          std::string::npos)
                    << what; // "'=' 문자가 있어"
                // The message has to name the folder in full, so that the user can see which one
                // to move or rename.
                EXPECT_NE(what.find(platform::path_utf8(fs::absolute(folder))), std::string::npos) << what;
            }
        }
    }
    EXPECT_EQ(server.request_count(), 0u);
    EXPECT_TRUE(status.texts().empty());
    // The same check guards the argument itself.
    EXPECT_THROW(content::check_agent_path(dir / "a=b" / "authlib-injector.jar"), std::runtime_error);
    // A space in the path is accepted; the refusal concerns the equals sign.
    EXPECT_NO_THROW(content::check_agent_path(dir / "a b" / "authlib-injector.jar"));
}

} // namespace
