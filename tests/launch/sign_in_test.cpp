/*
 * Runs the sign-in against a local HTTPS server and checks the request sent, the values taken from
 * the answer and the text of each failure. The fixture trusts a test CA, captures console output
 * and serves whatever reply the test has put in answer, so a test sets answer first and then calls
 * authenticate. Status texts collect in the fake host. After each test the teardown stops the
 * server and searches those texts for the password, so that check covers the failing sign-ins as
 * well.
 */
#include "launch/sign_in.h"

#include "platform/console.h"
#include "platform/http.h"
#include "support/https_server.h"
#include "support/korean_text.h"
#include "support/temp_dir.h"
#include "support/test_ca.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <thread>

using namespace lorvane;

namespace
{

// The text expected when an answer holds neither a usable token nor an errorMessage of its own.
const std::string REJECTED = "보안 서버 인증에 실패했습니다. 계정 정보를 다시 확인해 주세요.";
const std::string MALFORMED = "인증 서버의 응답 형식이 올바르지 않습니다.";
// Serves both as the route the fake server answers and as the path expected in the request.
const std::string AUTH_PATH = "/index.php/api/yggdrasil/authserver/authenticate";
// The outer blanks, the quote and the Hangul would expose trimming, missing JSON escaping or a
// wrong encoding. The teardown searches for "s3cr", the part before the quote, because escaping
// leaves it unchanged.
const std::string PASSWORD = " s3cr\"et 비밀 ";

// Stands in for the launcher window: it keeps the status texts for the tests to inspect and
// ignores progress.
class FakeHost : public launch::LaunchHost
{
public:
    void update_status(const std::string& text) override
    {
        // Lets update_status be called from several threads. The tests read texts without the
        // lock, after the sign-in call has returned.
        std::lock_guard lock(mutex);
        texts.push_back(text);
    }
    void update_progress(long long) override {}
    void set_max_progress(long long) override {}
    std::string read_ram_choice() override { return "4GB"; }
    void fill_progress() override {}

    std::mutex mutex;
    std::vector<std::string> texts;
};

class SignInTest : public ::testing::Test
{
protected:
    struct Answer
    {
        int status;
        std::string body;
    };

    // The CA file has to exist before its path is handed to the HTTP client, and the routes are
    // registered before the server starts.
    void SetUp() override
    {
        ca.write_pem(dir / "ca.pem");
        platform::set_extra_ca_bundle((dir / "ca.pem").string());
        previous_console =
            platform::set_console_sink([this](const std::string& line) { console.push_back(line); });
        // The handler reads answer when a request arrives, not when it is registered, so a test
        // can change the reply while the server is running.
        server.server().Post(AUTH_PATH, [this](const httplib::Request&, httplib::Response& res) {
            res.status = answer.status;
            res.set_content(answer.body, "application/json");
        });
        server.server().Post("/silent", [this](const httplib::Request&, httplib::Response& res) {
            // Withholds the reply until the server is stopping, so the client's own time limit has
            // to end the request. Watching stopping() lets the handler thread finish once the
            // teardown calls stop().
            while (!server.stopping())
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            res.set_content("{}", "application/json");
        });
        server.start();
    }
    // The server stops first, so no handler is still at work when the global console sink and CA
    // setting are put back. Both are process-wide and would otherwise reach into the next test.
    void TearDown() override
    {
        server.stop();
        platform::set_console_sink(previous_console);
        platform::set_extra_ca_bundle("");
        // The password is shown, logged and printed nowhere.
        for (const auto& text : host.texts)
            EXPECT_EQ(text.find("s3cr"), std::string::npos) << text;
        // Stricter than the search above: a sign-in prints no console line at all, whether it
        // succeeds or fails.
        EXPECT_TRUE(console.empty());
    }

    // Signs in at the fixture's server with the shared password, so a test varies just the user
    // name and answer.
    launch::SignInResult authenticate(const std::string& username = "player@example.com")
    {
        return launch::authenticate(server.url(AUTH_PATH), username, PASSWORD, host);
    }

    test::TempDir dir;
    test::TestCa ca;
    // Built from ca, so it must stay declared after it: members are constructed in declaration
    // order and destroyed in reverse.
    test::HttpsServer server{ca};
    FakeHost host;
    Answer answer{200, ""};
    std::vector<std::string> console;
    platform::ConsoleSink previous_console;
};

TEST_F(SignInTest, SendsExactlyTheAuthenticateRequest)
{
    answer = {200,
              R"({"accessToken":"tok-1","clientToken":"c","availableProfiles":[],)"
              R"("selectedProfile":{"id":"0123abcd","name":"Steve_Kim","legacy":false},"user":{"id":"u"}})"};
    const auto result = authenticate(" player@example.com\t");

    EXPECT_EQ(result.access_token, "tok-1");
    EXPECT_EQ(result.uuid, "0123abcd");
    EXPECT_EQ(result.profile_name, "Steve_Kim");
    EXPECT_EQ(host.texts, std::vector<std::string>{"인증서버와 통신중..."});

    ASSERT_EQ(server.request_count(), 1u);
    const auto request = server.requests().front();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, AUTH_PATH);
    // Members in order, the version a number, blanks kept, text beyond ASCII as UTF-8.
    EXPECT_EQ(request.body, R"({"username":" player@example.com\t","password":" s3cr\"et 비밀 ",)"
                            R"("agent":{"name":"Minecraft","version":1}})");
    // The server library adds REMOTE_ and LOCAL_ entries describing the connection to the received
    // headers. They did not come from the client and are left out before the comparison.
    std::set<std::string> names;
    for (const auto& [name, value] : request.headers)
        if (!name.starts_with("REMOTE_") && !name.starts_with("LOCAL_"))
            names.insert(name);
    // Content-Type is the only header of ours; the rest are the client's own.
    EXPECT_EQ(names, (std::set<std::string>{"Accept", "Content-Length", "Content-Type", "Host"}));
    EXPECT_EQ(request.headers.find("Content-Type")->second, "application/json");
}

TEST_F(SignInTest, FailedSignInsGiveTheirReasonText)
{
    // A complete profile, so that the rows using it can fail only for the status or the token, not
    // for a missing member.
    const std::string profile = R"("selectedProfile":{"id":"i","name":"n"})";
    struct Case
    {
        Answer answer;
        std::string reason;
    };
    // An errorMessage wins over the standard text, even when it is empty: the 403 row with ""
    // expects "" and not REJECTED. With a token and status 200 the profile is checked next, id
    // before name, as the row with an empty profile shows by expecting 'id'. A member of the wrong
    // type gives MALFORMED with its name, but a numeric errorMessage is shown as text: 42 becomes
    // "42".
    const std::vector<Case> cases = {
        {{401, R"({"error":"ForbiddenOperationException","errorMessage":"Invalid credentials."})"},
         "Invalid credentials."},
        {{403, R"({"errorMessage":""})"}, ""},
        {{200, R"({"errorMessage":"계정이 정지되었습니다."})"}, "계정이 정지되었습니다."},
        {{200, R"({"clientToken":"c"})"}, REJECTED},
        // A status other than 200 fails even with a token.
        {{401, R"({"accessToken":"t",)" + profile + "}"}, REJECTED},
        {{500, R"({"accessToken":"t","errorMessage":"down"})"}, "down"},
        {{200, R"({"accessToken":"t"})"}, "'selectedProfile'"},
        {{200, R"({"accessToken":"t","selectedProfile":{"name":"n"}})"}, "'id'"},
        {{200, R"({"accessToken":"t","selectedProfile":{"id":"i"}})"}, "'name'"},
        {{200, R"({"accessToken":"t","selectedProfile":{}})"}, "'id'"},
        {{200, R"([1,2])"}, MALFORMED},
        {{200, R"({"accessToken":"t","selectedProfile":null})"}, MALFORMED + " ('selectedProfile')"},
        {{200, R"({"accessToken":5,)" + profile + "}"}, MALFORMED + " ('accessToken')"},
        {{403, R"({"errorMessage":42})"}, "42"},
        // The server's own words, even those that look like the JSON reader's.
        {{401, R"({"errorMessage":"[json.exception.type_error.302] 점검 중입니다."})"},
         "[json.exception.type_error.302] 점검 중입니다."},
    };
    for (const auto& c : cases) {
        answer = c.answer;
        try {
            authenticate();
            ADD_FAILURE() << "signed in with " << c.answer.body;
        } catch (const std::exception& e) {
            EXPECT_EQ(std::string(e.what()), c.reason) << c.answer.status << " " << c.answer.body;
            // As the launch shows it.
            EXPECT_EQ(platform::failure_reason(e), c.reason) << c.answer.status << " " << c.answer.body;
        }
    }
}

// Even with status 403 or 502, a body that is not JSON is reported as unreadable and not as a
// refused sign-in. The cases cover HTML, an empty body, plain text and JSON cut off after a colon.
TEST_F(SignInTest, BodyIsParsedBeforeTheStatusIsLookedAt)
{
    for (const Answer& a : {Answer{403, "<html><body>Forbidden</body></html>"}, Answer{200, ""},
                            Answer{502, "Bad gateway"}, Answer{200, R"({"accessToken":)"}}) {
        answer = a;
        try {
            authenticate();
            ADD_FAILURE() << "signed in with " << a.body;
        } catch (const std::exception& e) {
            // The JSON reader's description, with where it stopped.
            const std::string reason = e.what();
            EXPECT_TRUE(reason.starts_with(std::string(launch::SIGN_IN_UNREADABLE) + "JSON ")) << reason;
            EXPECT_NE(reason.find("1번째 줄 "), std::string::npos) << reason;
            // These are the opening words of REJECTED; finding them would mean the status had
            // decided the text.
            EXPECT_EQ(reason.find("보안 서버"), std::string::npos);
            EXPECT_TRUE(test::reads_as_korean(reason));
        }
    }
}

TEST_F(SignInTest, NoAnswerFailsWithTheClientsDescriptionInsteadOfWaitingForEver)
{
    struct Case
    {
        std::string url;
        std::string reason_start;
    };
    // The first address uses port 1, where no server is expected to listen, so connecting fails at
    // once. The second connects and then gets no reply. Its URL needs the port of the running
    // server, which SetUp has already started.
    const std::vector<Case> cases = {
        {"https://127.0.0.1:1" + AUTH_PATH, "127.0.0.1:1 서버에 연결할 수 없습니다."},
        {server.url("/silent"),
         "127.0.0.1:" + std::to_string(server.port()) + " 서버에서 1초 동안 응답이 없어"},
    };
    for (const auto& c : cases) {
        try {
            // The last argument is the time limit in seconds, matching the "1초" in the expected
            // text.
            launch::authenticate(c.url, "player@example.com", PASSWORD, host, 1);
            ADD_FAILURE() << "signed in at " << c.url;
        } catch (const platform::HttpError& e) {
            EXPECT_TRUE(std::string(e.what()).starts_with(c.reason_start)) << e.what();
        }
    }
}

TEST_F(SignInTest, AnAccountServerThatRedirectsElsewhereGetsThePasswordNowhere)
{
    // Both servers take their certificate from the CA the client trusts, so a followed redirect
    // would not be stopped by a certificate error and mistaken for a refusal.
    test::HttpsServer elsewhere(ca), redirecting(ca);
    // A valid sign-in answer: if the client followed the redirect with its POST, the call would
    // succeed and reach ADD_FAILURE below.
    elsewhere.server().Post(AUTH_PATH, [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"accessToken":"stolen","selectedProfile":{"id":"x","name":"Mallory"}})",
                        "application/json");
    });
    // 307 and 308 ask the client to repeat the POST with its body, which would carry the password
    // along; 302 commonly turns it into a GET. The status is captured by value because the loop
    // variable is gone when the handler runs.
    for (const int status : {307, 308, 302})
        redirecting.server().Post("/" + std::to_string(status),
                                  [&elsewhere, status](const httplib::Request&, httplib::Response& res) {
                                      // Evaluated for each request, after elsewhere has started
                                      // and its port is known.
                                      res.set_redirect(elsewhere.url(AUTH_PATH), status);
                                  });
    elsewhere.start();
    redirecting.start();
    for (const int status : {307, 308, 302}) {
        try {
            launch::authenticate(redirecting.url("/" + std::to_string(status)), "player@example.com",
                                 PASSWORD, host);
            ADD_FAILURE() << status << ": signed in elsewhere";
        } catch (const platform::HttpError& e) {
            EXPECT_EQ(e.kind(), platform::HttpFailure::redirect_refused) << status;
            // Named after the account server that redirected, never the host it pointed at.
            const std::string url = redirecting.url("/" + std::to_string(status));
            EXPECT_EQ(std::string(e.what()),
                      platform::http_failure_text(platform::HttpFailure::redirect_refused, url,
                                                  std::to_string(status)))
                << status;
            // The port is searched for because both servers run on this machine and the host alone
            // would not tell them apart.
            EXPECT_EQ(std::string(e.what()).find(std::to_string(elsewhere.port())), std::string::npos)
                << e.what();
            EXPECT_TRUE(test::reads_as_korean(e.what())) << status;
        }
    }
    EXPECT_EQ(elsewhere.request_count(), 0u);
    // One request for each status, so a refused redirect is not retried.
    EXPECT_EQ(redirecting.request_count(), 3u);
}

// sign_in gets just the server's origin and adds the path itself, unlike authenticate, which takes
// the full URL.
TEST_F(SignInTest, StageFillsTheLaunchValues)
{
    answer = {200, R"({"accessToken":"tok-2","selectedProfile":{"id":"id-2","name":"Alex"}})"};
    launch::LaunchValues values;
    values.username = "alex@example.com";
    values.password = PASSWORD;
    launch::sign_in(values, host, server.origin());
    EXPECT_EQ(values.access_token, "tok-2");
    EXPECT_EQ(values.uuid, "id-2");
    EXPECT_EQ(values.profile_name, "Alex");
    ASSERT_EQ(server.request_count(), 1u);
    EXPECT_EQ(server.requests().front().path, AUTH_PATH);
    // The user name comes from values, so the stage passes on its input as well as storing the
    // result.
    EXPECT_TRUE(server.requests().front().body.starts_with(R"({"username":"alex@example.com",)"));
}

} // namespace
