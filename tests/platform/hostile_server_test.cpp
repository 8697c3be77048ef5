// Servers that try to take more than they are given: redirects that would carry a body elsewhere,
// answers without end, answers that trickle. Each table row says what the server received and
// what the client reported.
#include "platform/http.h"

#include "support/https_server.h"
#include "support/korean_text.h"
#include "support/temp_dir.h"
#include "support/test_ca.h"
#include "support/trusted_ca.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace lorvane;
using platform::HttpError;
using platform::HttpFailure;

namespace
{

const std::string SECRET_BODY = R"({"username":"a@b.c","password":"hunter2"})";

class HostileServerTest : public test::TrustedCaTest
{
};

// Answers every method at /landing with what it received.
void add_landing(test::HttpsServer& server)
{
    auto landing = [](const httplib::Request& req, httplib::Response& res) {
        res.set_content("landed " + req.method + " " + req.body, "text/plain");
    };
    server.server().Get("/landing", landing);
    server.server().Post("/landing", landing);
}

TEST_F(HostileServerTest, RedirectsNeverCarryTheBodyToAnotherOrigin)
{
    test::HttpsServer origin(ca), other(ca);
    add_landing(origin);
    add_landing(other);
    // /go/<status>/<same|other>: a redirect of that status to /landing on either server.
    auto redirect = [&](const httplib::Request& req, httplib::Response& res) {
        const int status = std::stoi(req.matches[1].str());
        const bool same = req.matches[2].str() == "same";
        res.set_redirect((same ? origin : other).url("/landing"), status);
    };
    origin.server().Get(R"(/go/(\d+)/(same|other))", redirect);
    origin.server().Post(R"(/go/(\d+)/(same|other))", redirect);
    origin.start();
    other.start();

    struct Case
    {
        int status;
        bool same_origin;
        bool post;
        bool followed; // else refused as a redirect
    };
    std::vector<Case> cases;
    for (const int status : {301, 302, 303, 307, 308}) {
        for (const bool same : {true, false}) {
            // A GET carries nothing of ours: it goes wherever an https redirect points.
            cases.push_back({status, same, false, true});
            // A POST keeps its body on its own origin only, and only where the method is kept.
            cases.push_back({status, same, true, same && (status == 307 || status == 308)});
        }
    }
    for (const Case& c : cases) {
        origin.clear_requests();
        other.clear_requests();
        const std::string url =
            origin.url("/go/" + std::to_string(c.status) + (c.same_origin ? "/same" : "/other"));
        const std::string row =
            std::to_string(c.status) + (c.same_origin ? " same " : " other ") + (c.post ? "POST" : "GET");
        try {
            const platform::HttpResponse response =
                c.post ? platform::http_post(url, SECRET_BODY, "application/json", 5)
                       : platform::http_get(url, 5);
            EXPECT_TRUE(c.followed) << row << " was followed";
            EXPECT_EQ(response.status, 200) << row;
            EXPECT_EQ(response.body, c.post ? "landed POST " + SECRET_BODY : "landed GET ") << row;
        } catch (const HttpError& e) {
            EXPECT_FALSE(c.followed) << row << ": " << e.what();
            EXPECT_EQ(e.kind(), HttpFailure::redirect_refused) << row;
            // Named after the origin that sent the redirect, never the host it pointed at.
            EXPECT_EQ(std::string(e.what()), platform::http_failure_text(HttpFailure::redirect_refused, url,
                                                                         std::to_string(c.status)))
                << row;
            EXPECT_TRUE(test::reads_as_korean(e.what())) << row;
        }
        // The body reached the origin only; the other server saw no POST at all.
        for (const auto& request : other.requests()) {
            EXPECT_EQ(request.method, "GET") << row;
            EXPECT_EQ(request.body, "") << row;
        }
        if (c.post) {
            EXPECT_EQ(other.request_count(), 0u) << row;
            const auto received = origin.requests();
            ASSERT_EQ(received.size(), c.followed ? 2u : 1u) << row;
            for (const auto& request : received)
                EXPECT_EQ(request.body, SECRET_BODY) << row;
        } else {
            EXPECT_EQ((c.same_origin ? origin : other).request_count(), c.same_origin ? 2u : 1u) << row;
        }
    }
}

TEST(SameOrigin, SchemeHostAndPortDecide)
{
    struct Case
    {
        const char* a;
        const char* b;
        bool same;
    };
    const Case cases[] = {
        {"https://127.0.0.1:8444/a", "https://127.0.0.1:8444/b?x", true},
        {"https://Example.COM/a", "https://example.com:443/b", true},
        {"https://127.0.0.1:8444/a", "https://127.0.0.1:8445/a", false},
        {"https://127.0.0.1:8444/a", "https://localhost:8444/a", false},
        {"https://example.com/a", "http://example.com/a", false},
        {"https://example.com/a", "https://example.com.evil.test/a", false},
        {"https://example.com/a", "/a", false},
        {"", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::same_origin(c.a, c.b), c.same) << c.a << " " << c.b;
}

} // namespace
