// Every kind of failure a player can meet, provoked for real against local servers, files and
// programs, and the Korean text it reaches the player with. One table: the kind, how it is caused,
// and the pieces the text must hold (the Korean sentence, and what an admin needs: the host and
// port, the path, the status or exit code).

#include "gamekit/forge.h"
#include "gamekit/gamekit.h"
#include "gamekit/version.h"

#include "local_upstream.h"
#include "mirror/forge_mirror.h"
#include "platform/download_engine.h"
#include "platform/failure_text.h"
#include "platform/files.h"
#include "platform/http.h"
#include "platform/process.h"
#include "support/https_server.h"
#include "support/korean_text.h"
#include "support/temp_dir.h"
#include "support/test_ca.h"

#include <gtest/gtest.h>

#include <httplib.h>

#include <csignal>
#include <functional>
#include <optional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace lorvane;
using gamekit::Json;
namespace fs = std::filesystem;

namespace
{

const platform::OsInfo LINUX{platform::OsFamily::linux, platform::CpuArch::x64, "6.1.0"};

// What a failure left: its text, and its kind when the HTTPS client raised it.
struct Outcome
{
    std::string text;
    std::optional<platform::HttpFailure> kind;
};

Outcome outcome_of(const std::function<void()>& action)
{
    try {
        action();
    } catch (const platform::HttpError& e) {
        return {e.what(), e.kind()};
    } catch (const std::exception& e) {
        return {e.what(), std::nullopt};
    }
    return {"(no failure)", std::nullopt};
}

// Lowers this process's file size limit (RLIMIT_FSIZE), so that a write beyond it fails as on a
// full disk (EFBIG instead of the signal), and puts it back.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &old_);
        const rlimit lowered{bytes, old_.rlim_max};
        setrlimit(RLIMIT_FSIZE, &lowered);
        std::signal(SIGXFSZ, SIG_IGN);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, SIG_DFL);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit old_{};
};

// Runs `action` in a child process without root's rights (as "nobody" when this test runs as root,
// which the file permissions would not stop) and returns the text of its failure.
std::string failure_without_root(const std::function<void()>& action)
{
    int fds[2];
    if (pipe(fds) != 0)
        return "(no pipe)";
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(2);
        const std::string text = outcome_of(action).text;
        const ssize_t written = write(fds[1], text.data(), text.size());
        _exit(written == static_cast<ssize_t>(text.size()) ? 0 : 3);
    }
    close(fds[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return text;
}

// A plain HTTP server: what answers a TLS handshake with something else.
class PlainServer
{
public:
    PlainServer()
    {
        server_.Get("/", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("hi", "text/plain");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ~PlainServer()
    {
        server_.stop();
        thread_.join();
    }
    int port() const { return port_; }

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
};

class KoreanFailuresTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mirror::run_runtime_with(*local.files, "linux", LORVANE_TEST_JAVA);
        gamekit::install_vanilla("1.20.1", game, {}, local.upstream, LINUX);

        // Certificates signed by the trusted CA: one for another name, one expired; and a server
        // whose CA nobody trusts.
        wrong_name = std::make_unique<test::HttpsServer>(local.ca, std::vector<std::string>{"elsewhere.test"},
                                                         std::vector<std::string>{}, 2);
        expired = std::make_unique<test::HttpsServer>(local.ca, -1);
        untrusted = std::make_unique<test::HttpsServer>(stranger_ca);
        for (auto* server : {wrong_name.get(), expired.get(), untrusted.get()}) {
            server->server().Get("/x", [](const httplib::Request&, httplib::Response& res) {
                res.set_content("x", "text/plain");
            });
            server->start();
        }
        talker = std::make_unique<test::HttpsServer>(local.ca);
        talker->server().Get("/stall", [this](const httplib::Request&, httplib::Response& res) {
            talker->stall_after_headers(res);
        });
        talker->server().Get("/away", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("http://127.0.0.1:1/elsewhere");
        });
        talker->server().Get("/cut", [](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(100000, "application/octet-stream",
                                     [](size_t offset, size_t, httplib::DataSink& sink) {
                                         if (offset > 0)
                                             return false; // the connection ends mid-answer
                                         sink.write("partial", 7);
                                         return true;
                                     });
        });
        talker->server().Get("/big", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string(256 * 1024, 'b'), "application/octet-stream");
        });
        talker->start();
    }

    test::LocalUpstream local;
    fs::path game = local.game;
    test::TestCa stranger_ca{"Nobody Trusts This CA"};
    std::unique_ptr<test::HttpsServer> wrong_name, expired, untrusted, talker;
    PlainServer plain;
    test::TempDir scratch{"korean-failures"};
};

TEST_F(KoreanFailuresTest, EveryKindReachesThePlayerInKorean)
{
    using platform::HttpFailure;
    // The Forge build whose installer is published, with a processor that exits 1; and a name whose
    // installer digest the server does not have.
    mirror::ForgeBuild forge =
        mirror::synthetic_forge(*local.files, {"47.4.10", mirror::read_class_folder(LORVANE_FORGE_CLASSES)});
    Json& processors = forge.profile["processors"];
    processors.insert(processors.begin() + 3, Json{{"sides", {"client"}},
                                                   {"jar", "net.minecraftforge:failtool:1.0"},
                                                   {"classpath", Json::array()},
                                                   {"args", {"--exit", "1"}}});
    mirror::publish_forge(*local.files, forge);
    const std::string missing_forge = "1.20.1-9.9.9";
    const std::string missing_digest_url =
        local.upstream.resolve(gamekit::forge_installer_url(missing_forge)) + ".sha1";

    const fs::path big = scratch / "big.bin";
    const fs::path locked = scratch / "locked";
    fs::create_directories(locked);
    fs::permissions(scratch.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                        fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    const fs::path not_a_program = scratch / "not-a-program";
    platform::write_file_atomic(not_a_program, "just text\n");
    const fs::path broken_version = game / "versions" / "broken" / "broken.json";
    platform::write_file_atomic(broken_version, "{\n  \"id\": \"broken\",\n  oops\n}");

    auto host = [](const test::HttpsServer& s) { return "127.0.0.1:" + std::to_string(s.port()); };
    auto get = [](const std::string& url, int stall = 5) {
        return [url, stall] { platform::http_get(url, stall); };
    };
    platform::DownloadSettings one_try;
    one_try.attempts = 1;

    struct Case
    {
        std::string kind;
        std::function<Outcome()> provoke;
        std::optional<HttpFailure> http_kind;
        std::vector<std::string> pieces;
    };
    const std::vector<Case> cases = {
        {"connection refused",
         [&] { return outcome_of(get("https://127.0.0.1:1/x")); },
         HttpFailure::connection_refused,
         {"127.0.0.1:1 서버에 연결할 수 없습니다. 서버가 꺼져 있거나 인터넷 연결이 끊겼을 수 있습니다.",
          "(curl 오류 7)"}},
        {"certificate not trusted",
         [&] { return outcome_of(get(untrusted->url("/x"))); },
         HttpFailure::certificate_untrusted,
         {host(*untrusted) + " 서버의 인증서를 신뢰할 수 없어 연결을 끊었습니다."}},
        {"certificate for another name",
         [&] { return outcome_of(get(wrong_name->url("/x"))); },
         HttpFailure::certificate_wrong_name,
         {host(*wrong_name) + " 서버가 다른 주소용 인증서를 보내와 연결을 끊었습니다."}},
        {"certificate expired",
         [&] { return outcome_of(get(expired->url("/x"))); },
         HttpFailure::certificate_expired,
         {host(*expired) + " 서버의 인증서가 만료되었거나 아직 유효하지 않아 연결을 끊었습니다."}},
        {"TLS handshake failed",
         [&] { return outcome_of(get("https://127.0.0.1:" + std::to_string(plain.port()) + "/")); },
         HttpFailure::tls_failed,
         {"127.0.0.1:" + std::to_string(plain.port()) + " 서버와 보안 연결(TLS)을 맺지 못했습니다."}},
        {"stalled",
         [&] { return outcome_of(get(talker->url("/stall"), 1)); },
         HttpFailure::timed_out,
         {host(*talker) + " 서버에서 1초 동안 응답이 없어 연결을 끊었습니다. 잠시 후 다시 시도해 주세요."}},
        {"broken off mid-transfer",
         [&] { return outcome_of(get(talker->url("/cut"))); },
         HttpFailure::broken_off,
         {host(*talker) + " 서버와의 연결이 전송 도중 끊겼습니다."}},
        {"redirect refused",
         [&] { return outcome_of(get(talker->url("/away"))); },
         HttpFailure::redirect_refused,
         {host(*talker) + " 서버가 허용되지 않는 주소로 요청을 넘겨 따라가지 않았습니다."}},
        {"scheme refused",
         [&] { return outcome_of(get("http://127.0.0.1:1/plain?q=1")); },
         HttpFailure::scheme_refused,
         {"보안 연결(https)이 아닌 주소라 접속하지 않았습니다: http://127.0.0.1:1/plain"}},
        {"404 on the installer's digest",
         [&] {
             return outcome_of(
                 [&] { gamekit::install_forge(missing_forge, game, {}, local.upstream, LINUX); });
         },
         std::nullopt,
         {"Forge " + missing_forge + " 설치 파일의 SHA-1 값을 받지 못했습니다 (" + missing_digest_url + "): ",
          "서버가 404 응답을 보냈습니다"}},
        {"processor exits 1",
         [&] {
             return outcome_of([&] { gamekit::install_forge(forge.name, game, {}, local.upstream, LINUX); });
         },
         std::nullopt,
         {"Forge 설치 작업 3/5 (net.minecraftforge:failtool:1.0): 실행이 실패했습니다 (종료 코드 1). 마지막 "
          "출력:",
          "fail line 12"}},
        {"disk full while saving",
         [&] {
             const FileSizeLimit limit(16 * 1024);
             return outcome_of([&] { platform::write_file_atomic(big, std::string(64 * 1024, 'x')); });
         },
         std::nullopt,
         // The file named is the one being replaced, which the player knows, not the part file beside it.
         {"저장 공간이 부족해 파일을 쓸 수 없습니다: " + big.string()}},
        {"disk full while downloading",
         [&] {
             const FileSizeLimit limit(16 * 1024);
             return outcome_of([&] {
                 platform::download_all({{talker->url("/big"), big, "", 256 * 1024, false}}, one_try);
             });
         },
         std::nullopt,
         {big.string() + " 파일을 내려받지 못했습니다 (" + talker->url("/big") + "): ",
          "저장 공간이 부족해 파일을 쓸 수 없습니다: " + big.string()}},
        {"read-only folder",
         [&] {
             return Outcome{
                 failure_without_root([&] { platform::write_file_atomic(locked / "settings.json", "{}"); }),
                 std::nullopt};
         },
         std::nullopt,
         {"접근 권한이 없어 파일을 쓸 수 없습니다: " + (locked / "settings.json").string()}},
        {"program missing",
         [&] {
             return outcome_of([] { platform::start_detached_process({"/nonexistent/java", "-version"}); });
         },
         std::nullopt,
         {"프로그램 파일이 없어 프로그램을 실행할 수 없습니다: /nonexistent/java"}},
        {"program not executable",
         [&] { return outcome_of([&] { platform::start_detached_process({not_a_program.string()}); }); },
         std::nullopt,
         {"실행 권한이 없어 프로그램을 실행할 수 없습니다: " + not_a_program.string()}},
        {"version file not JSON",
         [&] { return outcome_of([&] { gamekit::build_command("broken", game, {}, LINUX); }); },
         std::nullopt,
         {broken_version.string() + ": JSON 형식이 올바르지 않습니다 (3번째 줄 3번째 글자)."}},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        const Outcome got = c.provoke();
        for (const auto& piece : c.pieces)
            EXPECT_NE(got.text.find(piece), std::string::npos)
                << "wanted: " << piece << "\n   got: " << got.text;
        EXPECT_EQ(got.kind, c.http_kind) << got.text;
        EXPECT_TRUE(test::reads_as_korean(got.text));
    }
}

} // namespace
