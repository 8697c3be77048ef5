/*
 * Runs the HTTP client against a small HTTPS server on this machine and compares what the caller
 * gets with what the server sent or received. The HttpTest fixture registers the routes and starts
 * a fresh server for each of its tests, which then call http_get, http_get_stream or http_post.
 * Failures arrive as HttpError, whose kind and sometimes text are checked. StallWatch is driven
 * with made-up times and no network, and the certificate test builds its own authorities and
 * servers.
 */
#include "platform/http.h"
#include "platform/http_curl.h"

#include "support/https_server.h"
#include "support/temp_dir.h"
#include "support/test_ca.h"
#include "support/trusted_ca.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace lorvane;
using platform::HttpError;

namespace
{

// The number is 1048576, well above the 100000 bytes of /big, the longest body served here.
const platform::StreamLimits ANY_STREAM{1 << 20, {}};

class HttpTest : public test::TrustedCaTest
{
protected:
    // Routes are registered and big is filled before start(), because handlers may run as soon as
    // the server listens and some of them read big and server through this.
    void SetUp() override
    {
        TrustedCaTest::SetUp();
        big.resize(100000);
        // The letters repeat every 26 bytes and 8192 is 315 * 26 + 2, so neighbouring pieces start
        // two letters apart and a lost or repeated piece shows in the comparison.
        for (size_t i = 0; i < big.size(); ++i)
            big[i] = static_cast<char>('a' + i % 26);
        auto& s = server.server();
        s.Get("/text", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("hello", "text/plain; charset=utf-8");
        });
        s.Get("/big", [this](const httplib::Request&, httplib::Response& res) {
            // Writes at most 3000 bytes a call and is called again with the next offset: 33 full
            // writes, then one of 1000. The server's writes thus never line up with the 8192-byte
            // pieces the client must deliver.
            res.set_content_provider(big.size(), "application/octet-stream",
                                     [this](size_t off, size_t len, httplib::DataSink& sink) {
                                         return sink.write(big.data() + off, std::min<size_t>(len, 3000));
                                     });
        });
        s.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("not here", "text/plain");
        });
        s.Get("/stall",
              [this](const httplib::Request&, httplib::Response& res) { server.stall_after_headers(res); });
        // The redirect has to be refused for its scheme; the target serves nothing the test relies
        // on.
        s.Get("/to-http", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("http://127.0.0.1:1/text");
        });
        // The address is built when the request arrives, so after start().
        s.Get("/to-https", [this](const httplib::Request&, httplib::Response& res) {
            res.set_redirect(server.url("/text"));
        });
        s.Post("/post", [](const httplib::Request& req, httplib::Response& res) {
            res.status = 201;
            res.set_content("{\"ok\":true}", "application/json");
        });
        server.start();
    }
    // ca comes from the base class, which is constructed before this member.
    test::HttpsServer server{ca};
    std::string big;
};

TEST_F(HttpTest, GetReadsWholeBodyWithStatusAndType)
{
    const auto res = platform::http_get(server.url("/text"), 5);
    EXPECT_EQ(res.status, 200);
    EXPECT_EQ(res.body, "hello");
    EXPECT_EQ(res.content_type, "text/plain; charset=utf-8");
    const auto missing = platform::http_get(server.url("/missing"), 5);
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.body, "not here");
}

// The status callback finds sizes still empty, which proves it ran before the first piece;
// returning true asks for the body.
TEST_F(HttpTest, StreamDeliversStatusFirstThenPiecesOf8192)
{
    std::vector<size_t> sizes;
    std::string received;
    long seen_status = 0;
    const long status = platform::http_get_stream(
        server.url("/big"), 5, ANY_STREAM,
        [&](long st, const std::string&) {
            EXPECT_TRUE(sizes.empty());
            seen_status = st;
            return true;
        },
        [&](std::string_view piece) {
            sizes.push_back(piece.size());
            received.append(piece);
        });
    EXPECT_EQ(status, 200);
    EXPECT_EQ(seen_status, 200);
    EXPECT_EQ(received, big);
    // Rounds up: (100000 + 8191) / 8192 is 13, twelve full pieces and a last one of 1696 bytes,
    // which the loop below leaves out.
    ASSERT_EQ(sizes.size(), (big.size() + 8191) / 8192);
    for (size_t i = 0; i + 1 < sizes.size(); ++i)
        EXPECT_EQ(sizes[i], 8192u);
}

// Returning false from the status callback drops the body, yet the call still ends normally with
// the 404 as its result.
TEST_F(HttpTest, StreamWithDroppedBodyGivesStatusAndNoPieces)
{
    int pieces = 0;
    const long status = platform::http_get_stream(
        server.url("/missing"), 5, ANY_STREAM, [](long, const std::string&) { return false; },
        [&](std::string_view) { ++pieces; });
    EXPECT_EQ(status, 404);
    EXPECT_EQ(pieces, 0);
}

// libcurl can add headers of its own, such as a form Content-Type or Expect, so the test counts
// them in what the server received. The size is asserted first because reqs[0] is read afterwards.
TEST_F(HttpTest, PostSendsBodyAndOnlyTheCallersContentType)
{
    const auto res = platform::http_post(server.url("/post"), "{\"a\":1}", "application/json", 5);
    EXPECT_EQ(res.status, 201);
    EXPECT_EQ(res.body, "{\"ok\":true}");
    const auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].method, "POST");
    EXPECT_EQ(reqs[0].body, "{\"a\":1}");
    EXPECT_EQ(reqs[0].headers.count("Content-Type"), 1u);
    EXPECT_EQ(reqs[0].headers.find("Content-Type")->second, "application/json");
    EXPECT_EQ(reqs[0].headers.count("User-Agent"), 0u);
    EXPECT_EQ(reqs[0].headers.count("Expect"), 0u);
}

// The limit is 1 second, and the message must name that same number. The 8 seconds at the end
// leave room for a slow machine while still catching a client that hangs.
TEST_F(HttpTest, StallAfterHeadersHitsTheNoProgressLimit)
{
    const auto start = std::chrono::steady_clock::now();
    try {
        platform::http_get(server.url("/stall"), 1);
        FAIL() << "a stalled answer must fail";
    } catch (const HttpError& e) {
        EXPECT_EQ(e.kind(), platform::HttpFailure::timed_out) << e.what();
        EXPECT_NE(std::string(e.what()).find(" 서버에서 1초 동안 응답이 없어 연결을 끊었습니다."),
                  std::string::npos)
            << e.what();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
}

// Times are offsets from t0 handed to the watch, so 50 seconds of silence and traffic are checked
// without waiting.
TEST(StallWatch, CountsFromTheLastByteMovedNotFromAnAverageRate)
{
    using std::chrono::milliseconds;
    const auto t0 = platform::detail::Clock::now();
    struct Step
    {
        int at_ms;
        // A running total, not the bytes since the last step: the same number twice means nothing
        // moved.
        curl_off_t moved;
        bool stalled;
    };
    struct Case
    {
        const char* what;
        std::vector<Step> steps;
    };
    // A limit of 20 s, as the sign-in has. The callback is asked about once a second when idle.
    const Case cases[] = {
        {"nothing moves from the start", {{0, 0, false}, {19999, 0, false}, {20000, 0, true}}},
        // A request of a few kilobytes sent, then silence: 20 s after the last byte, whatever the
        // rate over the seconds before was.
        {"silence after the request",
         {{100, 3000, false},
          {300, 4200, false},
          {5000, 4200, false},
          {20299, 4200, false},
          {20300, 4200, true}}},
        {"a byte now and then keeps it going",
         {{0, 0, false}, {15000, 1, false}, {30000, 2, false}, {49999, 2, false}, {50000, 2, true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The watch remembers when the total last changed, so each case gets a new one and its
        // steps must run in time order. In the second case the last change is at 300 ms: 20299 is
        // 19999 ms later and still fine, 20300 is exactly 20 s and stalled.
        platform::detail::StallWatch watch(std::chrono::seconds(20), t0);
        for (const Step& step : c.steps)
            EXPECT_EQ(watch.stalled(t0 + milliseconds(step.at_ms), step.moved), step.stalled) << step.at_ms;
    }
}

TEST_F(HttpTest, RedirectsFollowHttpsOnly)
{
    EXPECT_EQ(platform::http_get(server.url("/to-https"), 5).body, "hello");
    // A request that succeeds gives other, which matches neither expectation below, so following a
    // forbidden address fails the test.
    auto kind_of = [](const std::string& url) {
        try {
            platform::http_get(url, 5);
        } catch (const HttpError& e) {
            return e.kind();
        }
        return platform::HttpFailure::other;
    };
    EXPECT_EQ(kind_of(server.url("/to-http")), platform::HttpFailure::redirect_refused);
    // Plain http given by the caller has its own kind, apart from a redirect that leads to it.
    EXPECT_EQ(kind_of("http://127.0.0.1:" + std::to_string(server.port()) + "/text"),
              platform::HttpFailure::scheme_refused);
}

TEST(HttpTrust, UntrustedExpiredAndWrongNameCertificatesAreRefused)
{
    test::TempDir dir;
    test::TestCa trusted, stranger;
    trusted.write_pem(dir / "ca.pem");
    platform::set_extra_ca_bundle((dir / "ca.pem").string());

    struct Case
    {
        const char* name;
        // A reference to one of the two authorities above, which outlive the table.
        const test::TestCa& ca;
        std::vector<std::string> dns;
        std::vector<std::string> ips;
        int days;
        platform::HttpFailure kind;
        const char* expect;
    };
    // Each row spoils one thing only: the issuer, the validity in days or the names. The reported
    // kind can then have just that cause.
    const Case cases[] = {
        {"unknown CA",
         stranger,
         {"localhost"},
         {"127.0.0.1"},
         2,
         platform::HttpFailure::certificate_untrusted,
         "서버의 인증서를 신뢰할 수 없어"},
        {"expired",
         trusted,
         {"localhost"},
         {"127.0.0.1"},
         -1,
         platform::HttpFailure::certificate_expired,
         "서버의 인증서가 만료되었거나"},
        {"wrong name",
         trusted,
         {"elsewhere.test"},
         {},
         2,
         platform::HttpFailure::certificate_wrong_name,
         "서버가 다른 주소용 인증서를"},
    };
    for (const auto& c : cases) {
        test::HttpsServer server(c.ca, c.dns, c.ips, c.days);
        server.server().Get(
            "/", [](const httplib::Request&, httplib::Response& res) { res.set_content("x", "text/plain"); });
        server.start();
        try {
            platform::http_get(server.url("/"), 5);
            // Records the failure without leaving the test, so the remaining rows and the reset of
            // the bundle after the loop still run.
            ADD_FAILURE() << c.name << " was accepted";
        } catch (const HttpError& e) {
            EXPECT_EQ(e.kind(), c.kind) << c.name << ": " << e.what();
            EXPECT_NE(std::string(e.what()).find(c.expect), std::string::npos) << c.name << ": " << e.what();
        }
        // The refusal must come during the handshake, before the request itself is sent.
        EXPECT_EQ(server.request_count(), 0u) << c.name;
    }
    platform::set_extra_ca_bundle("");
}

} // namespace
