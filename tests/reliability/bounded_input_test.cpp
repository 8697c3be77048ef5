// Every answer read whole is bounded: each kind of request takes a body up to its cap and refuses
// one byte more, stops an answer without end, and stops a server that trickles its answer once the
// whole exchange has used its time.

#include "content/file_server.h"
#include "gamekit/fetch.h"
#include "launch/sign_in.h"
#include "mirror/mirror.h"
#include "platform/files.h"
#include "platform/http.h"
#include "platform/process.h"
#include "platform/zip.h"
#include "support/https_server.h"
#include "support/korean_text.h"
#include "support/temp_dir.h"
#include "support/test_ca.h"
#include "support/trusted_ca.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

using namespace lorvane;
namespace fs = std::filesystem;

namespace
{

// An answer that every kind accepts: a sign-in answer, a JSON document, a text.
const std::string ANSWER = R"({"accessToken":"t","selectedProfile":{"id":"i","name":"n"}})";

class NoStatus : public platform::StatusSink
{
public:
    void update_status(const std::string&) override {}
    void update_progress(long long) override {}
    void set_max_progress(long long) override {}
};

struct Kind
{
    const char* name;
    platform::HttpLimits limits; // the kind's own, as the launcher uses them
    std::function<void(const std::string& url, const platform::HttpLimits& limits)> fetch;
};

std::vector<Kind> request_kinds()
{
    static NoStatus status;
    static gamekit::Upstream upstream = [] {
        gamekit::Upstream u;
        u.downloads.attempts = 1;
        return u;
    }();
    auto text = [](int stall) {
        return [stall](const std::string& url, const platform::HttpLimits& limits) {
            if (content::fetch_text(url, stall, limits).status != 200)
                throw std::runtime_error("not 200");
        };
    };
    auto document = [](const std::string& url, const platform::HttpLimits& limits) {
        gamekit::fetch_document(upstream, url, "문서", {}, {}, limits);
    };
    // An install fetches its documents over its connection pool.
    static gamekit::Upstream pooled = upstream.with_connections();
    auto pooled_document = [](const std::string& url, const platform::HttpLimits& limits) {
        gamekit::fetch_document(pooled, url, "문서", {}, {}, limits);
    };
    return {
        {"notice", content::NOTICE_LIMITS, text(content::NOTICE_TIME_LIMIT)},
        {"mod list", content::MOD_LIST_LIMITS, text(content::MOD_LIST_TIME_LIMIT)},
        {"sign-in answer", launch::SIGN_IN_LIMITS,
         [](const std::string& url, const platform::HttpLimits& limits) {
             launch::authenticate(url, "a@b.c", "pw", status, launch::SIGN_IN_TIME_LIMIT, limits);
         }},
        {"JSON document", gamekit::DOCUMENT_LIMITS, document},
        {"JSON document over a connection pool", gamekit::DOCUMENT_LIMITS, pooled_document},
        {"installer .sha1", gamekit::DIGEST_LIMITS, document},
        {"installer .sha1 over a connection pool", gamekit::DIGEST_LIMITS, pooled_document},
    };
}

class BoundedInput : public test::TrustedCaTest
{
protected:
    void SetUp() override
    {
        TrustedCaTest::SetUp();
        // /size/<n>: ANSWER padded with blanks to n bytes, its length declared.
        auto sized = [](const httplib::Request& req, httplib::Response& res) {
            std::string body = ANSWER;
            body.resize(std::stoull(req.matches[1].str()), ' ');
            res.set_content(body, "application/json");
        };
        // /endless: blanks without end, no length declared.
        auto endless = [this](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("application/json", [this](size_t, httplib::DataSink& sink) {
                const std::string piece(65536, ' ');
                return !server.stopping() && sink.write(piece.data(), piece.size());
            });
        };
        // /trickle: a byte every 100 ms, fast enough for every stall limit, for ever.
        auto trickle = [this](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("application/json", [this](size_t, httplib::DataSink& sink) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                return !server.stopping() && sink.write(" ", 1);
            });
        };
        auto& s = server.server();
        s.Get(R"(/size/(\d+))", sized);
        s.Post(R"(/size/(\d+))", sized);
        s.Get("/endless", endless);
        s.Post("/endless", endless);
        s.Get("/trickle", trickle);
        s.Post("/trickle", trickle);
        server.start();
    }
    test::HttpsServer server{ca};
};

// The reason, whether the kind lets the client's error through or wraps it in its own.
void expect_refused(const Kind& kind, const std::string& url, const platform::HttpLimits& limits,
                    const std::string& reason, const std::string& row)
{
    try {
        kind.fetch(url, limits);
        ADD_FAILURE() << kind.name << ", " << row << ": accepted";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find(reason), std::string::npos)
            << kind.name << ", " << row << ": " << e.what();
        EXPECT_TRUE(test::reads_as_korean(e.what())) << kind.name << ", " << row;
    }
}

TEST_F(BoundedInput, EveryWholeBodyHasItsCapAndTheExchangeItsTime)
{
    for (const Kind& kind : request_kinds()) {
        ASSERT_GE(kind.limits.max_body, ANSWER.size()) << kind.name;
        ASSERT_GT(kind.limits.total_seconds, 0) << kind.name;
        const std::string cap = std::to_string(kind.limits.max_body);
        const std::string over = std::to_string(kind.limits.max_body + 1);

        EXPECT_NO_THROW(kind.fetch(server.url("/size/" + cap), kind.limits)) << kind.name << " at the cap";
        const std::string too_large =
            platform::http_failure_text(platform::HttpFailure::too_large, server.url("/"));
        expect_refused(kind, server.url("/size/" + over), kind.limits, too_large, "one byte over");
        const auto start = std::chrono::steady_clock::now();
        expect_refused(kind, server.url("/endless"), kind.limits, too_large, "endless");
        // A trickle keeps every stall limit quiet: only the whole exchange's time ends it. The kinds'
        // own times are minutes; the row shortens them and keeps the cap.
        const platform::HttpLimits short_time{kind.limits.max_body, 1};
        expect_refused(kind, server.url("/trickle"), short_time,
                       platform::http_failure_text(platform::HttpFailure::time_limit, server.url("/"), {}, 1),
                       "trickle");
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20)) << kind.name;
    }
}

#ifndef _WIN32
TEST(BoundedProcessOutput, OnlyTheLastBytesOfAChattyChildAreKept)
{
    // 8 MB of output, the last line marked.
    const auto result = platform::run_process(
        {"/bin/sh", "-c", "head -c 8000000 /dev/zero | tr '\\0' x; echo; echo the-last-line"}, {}, {}, 4096);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.output.size(), 4096u);
    EXPECT_TRUE(result.output.ends_with("x\nthe-last-line\n")) << result.output.substr(4000);

    std::string tail;
    for (const std::string piece : {"abc", "defg", "", "hi"})
        platform::append_keeping_last(tail, piece, 5);
    EXPECT_EQ(tail, "efghi");
    platform::append_keeping_last(tail, "0123456789", 5);
    EXPECT_EQ(tail, "56789");
}
#endif

TEST(BoundedZipEntries, AnEntryOverTheCapIsRefusedAtTheCapRead)
{
    test::TempDir dir;
    const fs::path archive = dir / "a.zip";
    // Zeros deflate to a few hundred bytes and inflate to a megabyte.
    const std::string zeros(1 << 20, '\0');
    platform::write_file_atomic(archive, mirror::make_zip({{"big.bin", zeros}}));
    ASSERT_LT(fs::file_size(archive), 20000u);

    EXPECT_EQ(platform::ZipReader(archive, zeros.size()).read("big.bin").size(), zeros.size());
    EXPECT_THROW(platform::ZipReader(archive, zeros.size() - 1).read("big.bin"), std::runtime_error);
    EXPECT_THROW(platform::ZipReader(archive, zeros.size() - 1).extract_to(dir / "out"), std::runtime_error);
    EXPECT_FALSE(fs::exists(dir / "out" / "big.bin"));
}

} // namespace
