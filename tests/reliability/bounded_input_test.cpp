// Every answer read whole is bounded: each kind of request takes a body up to its cap and refuses
// one byte more, stops an answer without end, and stops a server that trickles its answer once the
// whole exchange has used its time. Every download streamed to disk is bounded too: by its cap, by
// the floor under its rate, and by its framing (a body cut off is never stored as whole).

#include "content/agent_archive.h"
#include "content/file_server.h"
#include "content/mod_sync.h"
#include "gamekit/fetch.h"
#include "launch/sign_in.h"
#include "mirror/mirror.h"
#include "platform/console.h"
#include "platform/download_engine.h"
#include "platform/files.h"
#include "platform/hashing.h"
#include "platform/http.h"
#include "platform/process.h"
#include "platform/zip.h"
#include "reliability_support.h"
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

// The downloads streamed to disk: a mod, the agent archive, an engine file without a published size
// (capped by the engine's settings, or lower by its kind, as the Forge installer is) and one with
// a published size. Each gets a small cap and a floor of 512 bytes in every 2 s, as tests may give them;
// the launcher's own are in platform/transfer_limits.h.
constexpr long long TEST_CAP = 64 * 1024;
const platform::RateFloor TEST_FLOOR{512, 2};

// The body a row's server sends, so that a download that takes it can be checked.
std::string body_of(size_t size)
{
    std::string body = ANSWER;
    body.resize(size, ' ');
    return body;
}

struct DownloadKind
{
    const char* name;
    bool sized; // the size is published: the rows of the cap do not apply
    // Downloads `url` to `target` (expecting `body`); throws the reason of a refusal.
    std::function<void(const std::string& url, const fs::path& target, const std::string& body)> fetch;
};

// The console lines of the thread that runs a mod's row (the kinds run at once).
thread_local std::vector<std::string>* console_lines = nullptr;

std::vector<DownloadKind> download_kinds()
{
    static NoStatus status;
    const platform::StreamLimits limits{TEST_CAP, TEST_FLOOR};
    // The file's own cap (-1: none) below the settings', which are then larger than the test's.
    auto engine = [](bool sized, long long max_size) {
        return [sized, max_size](const std::string& url, const fs::path& target, const std::string& body) {
            platform::DownloadSettings settings;
            settings.attempts = 1;
            settings.stall_seconds = 5;
            settings.floor = TEST_FLOOR;
            settings.unpublished_max_size = max_size < 0 ? TEST_CAP : 4 * TEST_CAP;
            platform::DownloadItem item{url, target, platform::sha1_hex(body),
                                        sized ? static_cast<long long>(body.size()) : -1, false};
            item.max_size = max_size;
            platform::download_all({item}, settings);
        };
    };
    return {
        {"mod", false,
         [limits](const std::string& url, const fs::path& target, const std::string&) {
             // A failed mod is a console line, and the launch goes on.
             std::vector<std::string> lines;
             console_lines = &lines;
             const std::string list =
                 url.substr(0, url.find('/', 8)) + "/list/" + url.substr(url.find('/', 8) + 1);
             content::sync_mods(target.parent_path().parent_path(), status, list, limits);
             console_lines = nullptr;
             if (!lines.empty())
                 throw std::runtime_error(lines.front());
         }},
        {"agent archive", false,
         [limits](const std::string& url, const fs::path& target, const std::string& body) {
             content::ensure_agent_archive(target.parent_path(), platform::sha256_hex(body), url, status, 5,
                                           limits);
         }},
        {"engine file without a published size", false, engine(false, -1)},
        {"engine file of a kind with a lower cap", false, engine(false, TEST_CAP)},
        {"engine file with a published size", true, engine(true, -1)},
    };
}

class BoundedDownload : public test::TrustedCaTest
{
protected:
    void SetUp() override
    {
        TrustedCaTest::SetUp();
        auto& s = server.server();
        // /list/<path>: a mod list naming /<path> on this server.
        s.Get(R"(/list/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
            res.set_content(server.url("/" + req.matches[1].str()) + "\n", "text/plain");
        });
        // /sized/<n>: n bytes, their length declared.
        s.Get(R"(/sized/(\d+)/[^/]+)", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(body_of(std::stoull(req.matches[1].str())), "application/java-archive");
        });
        // /long/<n>: n bytes, chunked, no length declared.
        s.Get(R"(/long/(\d+)/[^/]+)", [](const httplib::Request& req, httplib::Response& res) {
            const size_t size = std::stoull(req.matches[1].str());
            res.set_chunked_content_provider(
                "application/java-archive", [size](size_t offset, httplib::DataSink& sink) {
                    if (offset >= size) {
                        sink.done();
                        return true;
                    }
                    const std::string piece = body_of(size).substr(offset, 16384);
                    return sink.write(piece.data(), piece.size());
                });
        });
        // /trickle/<n>: n bytes, a byte every 100 ms: never quiet for a stall limit, far below the floor.
        s.Get(R"(/trickle/(\d+)/[^/]+)", [this](const httplib::Request& req, httplib::Response& res) {
            const size_t size = std::stoull(req.matches[1].str());
            res.set_chunked_content_provider(
                "application/java-archive", [this, size](size_t offset, httplib::DataSink& sink) {
                    if (offset >= size) {
                        sink.done();
                        return true;
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                    return !server.stopping() && sink.write(body_of(size).data() + offset, 1);
                });
        });
        // /unframed/<n>/<sent>/<clean|cut>: no length, not chunked: the body ends with the
        // connection, after `sent` of its n bytes, with TLS's closing message or without it.
        s.Get(R"(/unframed/(\d+)/(\d+)/(clean|cut)/[^/]+)",
              [](const httplib::Request& req, httplib::Response& res) {
                  const std::string body = body_of(std::stoull(req.matches[1].str()));
                  const size_t sent = std::stoull(req.matches[2].str());
                  const bool clean = req.matches[3].str() == "clean";
                  res.set_content_provider("application/java-archive",
                                           [body, sent, clean](size_t offset, httplib::DataSink& sink) {
                                               if (offset < sent)
                                                   return sink.write(body.data() + offset, sent - offset);
                                               if (!clean)
                                                   return false; // dropped: no closing message
                                               sink.done();
                                               return true;
                                           });
              });
        server.start();
    }
    test::HttpsServer server{ca};
};

TEST_F(BoundedDownload, EveryDownloadHasItsCapItsFloorAndItsFraming)
{
    const std::string host = server.url("/");
    const std::string too_large = platform::http_failure_text(platform::HttpFailure::too_large, host);
    const std::string too_slow =
        platform::http_failure_text(platform::HttpFailure::too_slow, host, {}, TEST_FLOOR.window_seconds);
    const std::string cut = platform::http_failure_text(platform::HttpFailure::broken_off, host);
    const std::string cap = std::to_string(TEST_CAP);
    const std::string over = std::to_string(TEST_CAP + 1);
    struct Row
    {
        std::string path;    // on the server, before the file's name
        size_t size;         // of the whole body
        bool cap_row;        // about the cap: not for a file of a published size
        std::string refusal; // empty: stored whole
    };
    const std::vector<Row> rows = {
        {"/sized/" + cap, TEST_CAP, true, ""},
        {"/long/" + cap, TEST_CAP, true, ""},
        {"/sized/" + over, TEST_CAP + 1, true, too_large},
        {"/long/" + std::to_string(16 * TEST_CAP), 16 * TEST_CAP, true, too_large},
        {"/trickle/100", 100, false, too_slow},
        // A body that only the connection's end delimits cannot be told from one cut off there.
        {"/unframed/4170/2080/cut", 4170, false, cut},
        {"/unframed/4170/4170/cut", 4170, false, cut},
        {"/unframed/4170/4170/clean", 4170, false, cut},
    };
    const platform::ConsoleSink previous = platform::set_console_sink([](const std::string& line) {
        if (console_lines)
            console_lines->push_back(line);
    });
    // The kinds at once, each through its rows: the trickles take their floor's window each.
    const std::vector<DownloadKind> kinds = download_kinds();
    test::run_together(kinds.size(), [&](size_t k) {
        const DownloadKind& kind = kinds[k];
        for (size_t r = 0; r < rows.size(); ++r) {
            const Row& row = rows[r];
            if (kind.sized && row.cap_row)
                continue;
            const std::string trace = std::string(kind.name) + ", " + row.path;
            SCOPED_TRACE(trace);
            const fs::path folder = dir / ("case-" + std::to_string(k) + "-" + std::to_string(r)) / "mods";
            fs::create_directories(folder);
            const fs::path target = folder / content::AGENT_ARCHIVE_NAME;
            const std::string url = server.url(row.path + "/" + content::AGENT_ARCHIVE_NAME);
            const std::string body = body_of(row.size);
            // A mod cut off is asked for again by the next launch, as if it had never come.
            const bool mod = kind.name == std::string("mod");
            for (int attempt = 1; attempt <= (mod ? 2 : 1); ++attempt) {
                std::string reason;
                try {
                    kind.fetch(url, target, body);
                } catch (const std::exception& e) {
                    reason = e.what();
                }
                if (row.refusal.empty()) {
                    EXPECT_EQ(reason, "");
                    EXPECT_TRUE(fs::exists(target) && platform::read_file(target) == body);
                    break;
                }
                EXPECT_NE(reason.find(row.refusal), std::string::npos) << reason;
                EXPECT_TRUE(test::reads_as_korean(reason)) << reason;
                // Nothing under the target's name, no part file beside it: the next launch tries again.
                EXPECT_FALSE(fs::exists(target));
                EXPECT_EQ(test::temp_files_under(folder), std::vector<std::string>{});
            }
        }
    });
    platform::set_console_sink(previous);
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
