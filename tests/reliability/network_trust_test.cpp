// Whom the launcher talks to: every request it and the installer make refuses a server whose
// certificate no trusted CA signed, that names another host, or that has expired, and a redirect to
// plain http; a mod list entry of another scheme fails with its console line. Nothing reaches such
// a server: no request, no password.

#include "content/agent_archive.h"
#include "content/mod_sync.h"
#include "content/notice.h"
#include "gamekit/gamekit.h"
#include "launch/sign_in.h"
#include "mirror/loopback_server.h"
#include "platform/console.h"
#include "platform/download_engine.h"
#include "platform/files.h"
#include "platform/http.h"
#include "reliability_support.h"
#include "support/https_server.h"
#include "support/korean_text.h"
#include "support/test_ca.h"

#include <gtest/gtest.h>

using namespace lorvane;
namespace fs = std::filesystem;

namespace
{

// The Korean texts up to the point where the reason starts. Keeping them apart from the reason
// lets a case check how the outcome begins and, separately, which server and cause it names.
const std::string NOTICE_ERROR = "공지사항을 동기화할 수 없습니다.\n오류내용: ";
const std::string LIST_FAILED = "모드 리스트 동기화 실패 무시 처리: ";

std::string mod_failed(const std::string& name)
{
    return "지정 모드 (" + name + ") 다운로드 예외 발생: ";
}

// Answers everything, as a server that the client would accept would.
void answer_everything(test::HttpsServer& server)
{
    // The GET body is a well-formed mod list with one https entry and the POST body has the fields
    // of a sign-in answer, so a mod list or sign-in request that got past the certificate would
    // not stop at the content.
    server.server().Get(".*", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("https://127.0.0.1/x.jar\n", "text/plain");
    });
    server.server().Post(".*", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"accessToken":"t","selectedProfile":{"id":"i","name":"n"}})", "application/json");
    });
}

// Holds two CAs, of which only `trusted` goes into the client's bundle, a collected console, and a
// plain http server that counts what it answers. The bundle and the console sink are set through
// free functions, not per request, so TearDown has to put them back for the next test.
class NetworkTrust : public ::testing::Test
{
protected:
    void SetUp() override
    {
        trusted.write_pem(dir / "ca.pem");
        platform::set_extra_ca_bundle((dir / "ca.pem").string());
        // The sink captures this fixture, so it must be replaced again before `console` is
        // destroyed; the earlier sink is kept for that.
        previous = platform::set_console_sink([this](const std::string& line) { console.push_back(line); });
        plain.Get(".*", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("x", "text/plain");
        });
        plain.Post(".*", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("{}", "application/json");
        });
        // The logger runs on the server's threads while the test reads the counter from its own,
        // which is why the counter is atomic.
        plain.set_logger([this](const httplib::Request&, const httplib::Response&) { ++plain_requests; });
        // Handlers and logger are in place before the server takes requests. Port 0 asks for a
        // free one, and the port actually used comes back.
        plain_port = mirror::serve_on_loopback(plain, 0, plain_thread);
    }
    void TearDown() override
    {
        // The serving thread ends only after stop(), so joining first would hang; leaving the
        // thread unjoined would end the process when the fixture is destroyed.
        plain.stop();
        plain_thread.join();
        platform::set_console_sink(previous);
        platform::set_extra_ca_bundle("");
    }

    std::string plain_origin() const { return "http://127.0.0.1:" + std::to_string(plain_port); }

    test::TempDir dir{"lorvane-trust"};
    test::TestCa trusted;
    // Never written to the bundle, so a certificate it signs has no path to a CA the client knows.
    test::TestCa stranger{"Somebody Else's CA"};
    std::vector<std::string> console;
    platform::ConsoleSink previous;
    httplib::Server plain;
    int plain_port = 0;
    std::thread plain_thread;
    std::atomic<int> plain_requests{0};
};

TEST_F(NetworkTrust, EveryRequestRefusesServersItCannotTrust)
{
    // The servers: one the client must refuse for each reason, and a good one for the mod list.
    test::HttpsServer untrusted(stranger);
    // Each bad server has a single fault. This certificate is signed by the trusted CA but made
    // out to another name, and the next is signed by it too but out of date, so neither can be
    // refused merely for its signer.
    test::HttpsServer wrong_name(trusted, {"files.example.test"}, {}, 2);
    test::HttpsServer expired(trusted, -1);
    test::HttpsServer redirecting(trusted);
    test::HttpsServer good(trusted);
    for (auto* s : {&untrusted, &wrong_name, &expired})
        answer_everything(*s);
    const std::string plain_base = plain_origin();
    auto to_plain = [plain_base](const httplib::Request& req, httplib::Response& res) {
        res.set_redirect(plain_base + req.path, 302);
    };
    redirecting.server().Get(".*", to_plain);
    redirecting.server().Post(".*", to_plain);
    std::string mod_origin; // the server the good mod list points at, per case
    // The handler reads `mod_origin` when the request arrives, so setting it just before a sync
    // gives that case a list pointing at the server under test.
    good.server().Get(content::MOD_LIST_PATH, [&mod_origin](const httplib::Request&, httplib::Response& res) {
        res.set_content(mod_origin + "/mods/x.jar\n", "text/plain");
    });
    for (auto* s : {&untrusted, &wrong_name, &expired, &redirecting, &good})
        s->start();

    struct Server
    {
        const char* what;
        test::HttpsServer* server;
        std::string reason; // in the client's description
    };
    const std::vector<Server> servers = {
        {"untrusted CA", &untrusted, " 서버의 인증서를 신뢰할 수 없어 연결을 끊었습니다."},
        {"wrong host name", &wrong_name, " 서버가 다른 주소용 인증서를 보내와 연결을 끊었습니다."},
        {"expired", &expired, " 서버의 인증서가 만료되었거나 아직 유효하지 않아 연결을 끊었습니다."},
        {"redirect to http", &redirecting, " 서버가 허용되지 않는 주소로 요청을 넘겨 따라가지 않았습니다."},
    };

    const fs::path mc_dir = dir / "game";
    test::RecordingSink status;
    struct Request
    {
        const char* what;
        std::string start; // how the outcome begins: the notice text, the console line, or the error
        std::function<std::string(const std::string& origin)> run;
        // The whole outcome when a redirect is not followed, for the file server's resources: as for
        // any status other than 200. Empty: the refusal is a failure like the others.
        std::string not_followed = {};
    };
    // Turns a refusal into comparable text. When nothing is thrown the result is "accepted", which
    // passes an empty `start` but fails the later search for address and reason.
    auto thrown = [](const std::function<void()>& request) {
        try {
            request();
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
        return std::string("accepted");
    };
    // Both upstream hosts are rewritten to the server under test. A single attempt keeps a refused
    // download from being retried, so the request count at the end stays predictable.
    auto upstream_at = [](const std::string& origin) {
        gamekit::Upstream upstream;
        upstream.add_rewrite("https://piston-meta.mojang.com=" + origin);
        upstream.add_rewrite("https://files.minecraftforge.net=" + origin);
        upstream.downloads.attempts = 1;
        return upstream;
    };
    const std::vector<Request> requests = {
        {"notice", NOTICE_ERROR,
         [](const std::string& origin) { return content::fetch_notice_text(origin + content::NOTICE_PATH); },
         "공지사항 로드 실패"},
        {"mod list", LIST_FAILED,
         [&](const std::string& origin) {
             // A failed sync shows up as a console line, not an exception. Clearing first makes
             // front() the first line of this case and not of an earlier one.
             console.clear();
             content::sync_mods(mc_dir, status, origin + content::MOD_LIST_PATH);
             return console.empty() ? std::string("accepted") : console.front();
         },
         LIST_FAILED + "원격 모드 체크 파일 응답 실패"},
        {"mod file", mod_failed("x.jar"),
         [&](const std::string& origin) {
             // The list itself comes from the good server; only the jar it names is fetched from
             // the server under test, so the failure has to be about the file.
             console.clear();
             mod_origin = origin;
             content::sync_mods(mc_dir, status, good.url(content::MOD_LIST_PATH));
             return console.empty() ? std::string("accepted") : console.front();
         },
         "accepted"},
        {"agent archive", "",
         [&](const std::string& origin) {
             // A redirect makes this call return without an exception, so "accepted" alone does
             // not tell that nothing was stored; the check for the archive file at the end does.
             return thrown([&] {
                 content::ensure_agent_archive(dir / "work", std::string(64, 'a'),
                                               origin + content::AGENT_ARCHIVE_PATH, status);
             });
         },
         "accepted"},
        {"authenticate", "",
         [&](const std::string& origin) {
             // This request carries a password. The redirecting server may receive it, as its
             // certificate is good, but following the redirect would repeat it over plain http,
             // which the plain server's counter would show.
             return thrown([&] {
                 launch::authenticate(launch::authenticate_url(origin), "player@example.com", "pw-9c4e1b",
                                      status);
             });
         }},
        {"version manifest", "버전 목록을 받지 못했습니다 (",
         [&](const std::string& origin) {
             return thrown([&] { gamekit::install_vanilla("1.20.1", mc_dir, {}, upstream_at(origin)); });
         }},
        {"Forge lookup", "Forge 버전 안내 파일을 받지 못했습니다 (",
         [&](const std::string& origin) {
             return thrown([&] { gamekit::forge_lookup("1.20.1", upstream_at(origin)); });
         }},
        {"game file", (mc_dir / "libraries/a.jar").string() + " 파일을 내려받지 못했습니다 (",
         [&](const std::string& origin) {
             return thrown([&] {
                 platform::DownloadSettings settings;
                 settings.attempts = 1;
                 platform::download_all({{origin + "/libraries/a.jar", mc_dir / "libraries/a.jar", "", -1}},
                                        settings);
             });
         }},
    };

    // Four servers times eight requests give 32 outcomes, and the trace names the pair that
    // failed.
    for (const auto& server : servers)
        for (const auto& request : requests) {
            SCOPED_TRACE(std::string(request.what) + " from a server with " + server.what);
            const std::string outcome = request.run(server.server->origin());
            // Four of the eight requests treat an unfollowed redirect like any other unexpected
            // status, so their whole outcome is compared. The other four must describe it as a
            // refusal and go on to the checks below.
            if (server.server == &redirecting && !request.not_followed.empty()) {
                EXPECT_EQ(outcome, request.not_followed);
                continue;
            }
            EXPECT_TRUE(outcome.starts_with(request.start)) << outcome;
            EXPECT_NE(outcome.find("127.0.0.1:" + std::to_string(server.server->port()) + server.reason),
                      std::string::npos)
                << outcome;
            EXPECT_TRUE(test::reads_as_korean(outcome));
        }
    // Nothing reached the servers, nothing was stored.
    for (const auto& server : servers)
        EXPECT_EQ(server.server->request_count(), server.server == &redirecting ? 8u : 0u) << server.what;
    // The redirecting server passes the certificate check and so sees one request from each of the
    // eight cases, while the target of its redirects must see none.
    EXPECT_EQ(plain_requests, 0);
    EXPECT_FALSE(fs::exists(mc_dir / "mods" / "x.jar"));
    EXPECT_FALSE(fs::exists(dir / "work" / content::AGENT_ARCHIVE_NAME));
    EXPECT_FALSE(fs::exists(mc_dir / "libraries" / "a.jar"));
}

// One list holds five entries that must be refused. An entry's failure does not stop the sync, so
// five console lines are expected, in list order.
TEST_F(NetworkTrust, ModEntriesOfAnotherSchemeFailWithTheirConsoleLine)
{
    test::HttpsServer good(trusted);
    // The file really exists, so a client that followed the file address would succeed and leave a
    // mod behind.
    platform::write_file_atomic(dir / "secret.txt", "local file");
    const std::string plain_base = plain_origin();
    // Both http entries point at the running plain server, so they would download if they were
    // tried. The last one spells its scheme in capitals to show that letter case does not get an
    // address through.
    good.server().Get(content::MOD_LIST_PATH, [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(plain_base +
                            "/mods/plain.jar\n"
                            "ftp://127.0.0.1/mods/ftp.jar\n"
                            "file://" +
                            (dir / "secret.txt").string() +
                            "\n"
                            "gopher://127.0.0.1/1/go.jar\n"
                            "HTTP://127.0.0.1:" +
                            std::to_string(plain_port) + "/mods/upper.jar\n",
                        "text/plain");
    });
    good.start();
    test::RecordingSink status;
    content::sync_mods(dir / "game", status, good.url(content::MOD_LIST_PATH));

    const std::string REFUSED = "보안 연결(https)이 아닌 주소라 접속하지 않았습니다: ";
    // Error 1 is curl's code for an unsupported protocol. The address of upper.jar is expected
    // with "http" in small letters although the list has "HTTP".
    const std::vector<std::string> expected = {
        mod_failed("plain.jar") + REFUSED + plain_base + "/mods/plain.jar (curl 오류 1)",
        mod_failed("ftp.jar") + REFUSED + "ftp://127.0.0.1/mods/ftp.jar (curl 오류 1)",
        mod_failed("secret.txt") + REFUSED + "file://" + (dir / "secret.txt").string() + " (curl 오류 1)",
        mod_failed("go.jar") + REFUSED + "gopher://127.0.0.1/1/go.jar (curl 오류 1)",
        mod_failed("upper.jar") + REFUSED + "http://127.0.0.1:" + std::to_string(plain_port) +
            "/mods/upper.jar (curl 오류 1)",
    };
    // Comparing the whole list also rules out extra lines and a changed order.
    EXPECT_EQ(console, expected);
    EXPECT_EQ(plain_requests, 0);
    // is_empty throws when the folder does not exist, so this also requires that the sync created
    // it. A leftover partial file would fail the check too.
    EXPECT_TRUE(fs::is_empty(dir / "game" / "mods"));
}

} // namespace
