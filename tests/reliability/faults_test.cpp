// Servers that fail: the folder server's fault mode itself, the installer completing through
// transient faults and failing with the file's name on persistent ones, and each of the launcher's
// own requests (notice, mod list, mod file, agent archive, sign-in) ending as it must, on its own
// time limit, when its server resets, stalls, answers 5xx, corrupts, truncates or trickles.

#include "content/agent_archive.h"
#include "content/file_server.h"
#include "content/mod_sync.h"
#include "content/notice.h"
#include "gamekit/gamekit.h"
#include "launch/sign_in.h"
#include "mirror/folder_server.h"
#include "mirror/mirror.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/hashing.h"
#include "platform/http.h"
#include "reliability_support.h"
#include "support/https_server.h"
#include "support/korean_text.h"
#include "support/test_ca.h"
#include "support/trusted_ca.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <mutex>
#include <set>

using namespace lorvane;
namespace fs = std::filesystem;
using mirror::Fault;
using mirror::FaultMix;

namespace
{

// Runs clients in this process and in child processes against local HTTPS servers that break
// answers on purpose, then checks the outcome, the failure text and what is left on disk. Faults
// come either from a seeded mix drawn per request or from an injection bound to one path, and the
// injection wins. Servers present certificates of a test CA, so trust has to be in place before
// the first request; where a test sets the extra CA bundle itself, it clears it again afterwards.
// Cases that run in parallel write only to result slots of their own and are judged after all
// threads have finished.
TEST(FaultMixSpec, ParsesSharesAndSettingsAndRefusesTheRest)
{
    const FaultMix mix = mirror::parse_fault_mix(
        "reset=0.1,stall=0.05,5xx=0.2,corrupt=0.05,truncate=0.1,trickle=0.25,seed=42,stall-ms=1500,"
        "trickle-bytes=64,trickle-ms=5");
    EXPECT_DOUBLE_EQ(mix.reset, 0.1);
    EXPECT_DOUBLE_EQ(mix.stall, 0.05);
    EXPECT_DOUBLE_EQ(mix.server_error, 0.2);
    EXPECT_DOUBLE_EQ(mix.corrupt, 0.05);
    EXPECT_DOUBLE_EQ(mix.truncate, 0.1);
    EXPECT_DOUBLE_EQ(mix.trickle, 0.25);
    EXPECT_EQ(mix.seed, 42u);
    EXPECT_EQ(mix.stall_time.count(), 1500);
    EXPECT_EQ(mix.trickle_piece, 64u);
    EXPECT_EQ(mix.trickle_pause.count(), 5);
    // An empty spec is valid and means no faults, while a share of exactly 1 is still in range.
    // Trickling alone makes any() true, although the tests below do not count a trickled answer as
    // broken.
    EXPECT_FALSE(mirror::parse_fault_mix("").any());
    EXPECT_TRUE(mirror::parse_fault_mix("trickle=1").any());

    struct Bad
    {
        const char* spec;
        const char* reason;
    };
    // Each spec breaks one rule. In "reset=0.6,5xx=0.6" both shares are in range on their own but
    // total 1.2, so the sum needs a check besides the one on each value.
    for (const Bad& bad :
         {Bad{"reset", "not of the form NAME=VALUE"}, Bad{"reset=x", "not a number from 0 to 1"},
          Bad{"5xx=1.5", "not a number from 0 to 1"}, Bad{"stall=-0.1", "not a number from 0 to 1"},
          Bad{"reset=0.6,5xx=0.6", "add up to more than 1"}, Bad{"seed=-1", "not a whole number"},
          Bad{"trickle-bytes=0", "must be above 0"}, Bad{"drop=0.1", "unknown fault \"drop\""}}) {
        try {
            mirror::parse_fault_mix(bad.spec);
            // Reached only when the parser did not throw; an exception of another type is not
            // caught here and fails the test as well.
            ADD_FAILURE() << bad.spec << " was accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(bad.reason), std::string::npos)
                << bad.spec << ": " << e.what();
        }
    }
}

// Loopback servers signed by a CA of the test's own, trusted for the test's length.
class TrustedCa : public test::TrustedCaTest
{
protected:
    TrustedCa() : TrustedCaTest("lorvane-faults") {}

    std::unique_ptr<mirror::FolderServer> folder_server(const fs::path& root,
                                                        mirror::FolderServerOptions options = {})
    {
        const auto issued = ca.issue_loopback();
        // The options are a copy, so this replaces whatever thread count the caller gave without
        // touching the caller's object.
        options.threads = 8;
        auto server = std::make_unique<mirror::FolderServer>(root, issued.cert_pem, issued.key_pem, options);
        // The server is started before it is handed over, because callers ask for its origin and
        // send requests straight away.
        server->start();
        return server;
    }
};

using FolderServerFaults = TrustedCa;

// How one GET ended, as a client sees it.
std::string outcome(const std::string& url, const std::string& expected)
{
    try {
        const platform::HttpResponse r = platform::http_get(url, 5);
        // The status has to be tested before the body: an error page differs from the expected
        // content too and would otherwise count as "short" or "changed".
        if (r.status != 200)
            return "status";
        if (r.body == expected)
            return "whole";
        // With 4000 bytes expected, 3999 received bytes are "short", while 4000 bytes with one
        // altered are "changed"; a body that is too long also counts as "changed".
        return r.body.size() < expected.size() ? "short" : "changed";
    } catch (const platform::HttpError&) {
        return "broken";
    }
}

TEST_F(FolderServerFaults, ASeedGivesTheSameFaultsInTheSameShares)
{
    const std::string body = mirror::filler("body", 4000);
    platform::write_file_atomic(dir / "files" / "f.bin", body);
    // The shares total 0.9, leaving a tenth of the requests untouched. Trickled answers still
    // arrive complete, so about 0.1 + 0.1 of 100 GETs, some 20, should be "whole", and about 20
    // should fall to each of the other four outcomes. The minimum of 5 checked below is well under
    // that.
    FaultMix mix = mirror::parse_fault_mix("reset=0.2,5xx=0.2,corrupt=0.2,truncate=0.2,trickle=0.1,seed=9");
    mix.trickle_pause = std::chrono::milliseconds(1);

    std::vector<std::string> runs[2];
    for (auto& run : runs) {
        // A new server for each run makes the draws start again from the seed. The GETs go out one
        // after another, so the same position in both runs meets the same draw.
        auto server = folder_server(dir / "files", {.faults = mix});
        for (int i = 0; i < 100; ++i)
            run.push_back(outcome(server->origin() + "/f.bin", body));
        const mirror::FaultCounts counts = server->fault_counts();
        // Ties the server's own count to what the client saw: if 20 of the 100 answers came
        // through whole, broken() must be 80. Trickled answers are not part of broken(), which is
        // why they are checked separately.
        EXPECT_EQ(counts.broken(), static_cast<size_t>(100 - std::count(run.begin(), run.end(), "whole")));
        EXPECT_GT(counts.trickle, 0u);
        for (const char* kind : {"broken", "status", "changed", "short", "whole"})
            EXPECT_GE(std::count(run.begin(), run.end(), kind), 5) << kind;
    }
    // Compares the sequences element by element, so equal shares in a different order would fail.
    EXPECT_EQ(runs[0], runs[1]);
}

TEST_F(FolderServerFaults, InjectedFaultsOutrankTheMixAndStayWhenPersistent)
{
    const std::string body = mirror::filler("body", 2000);
    platform::write_file_atomic(dir / "files" / "f.bin", body);
    platform::write_file_atomic(dir / "files" / "g.bin", body);
    // With a share of 1 every answer from the mix is a 5xx. Any other outcome on f.bin therefore
    // comes from the injected fault, and "status" after cut_once shows the mix taking over again
    // once the injection is used up.
    auto server = folder_server(dir / "files", {.faults = mirror::parse_fault_mix("5xx=1")});
    struct Case
    {
        Fault fault;
        std::vector<std::string> outcomes; // three GETs in a row
    };
    const std::vector<Case> cases = {
        {Fault::cut_once, {"broken", "status", "status"}},
        {Fault::cut_always, {"broken", "broken", "broken"}},
        {Fault::truncate_always, {"short", "short", "short"}},
        {Fault::corrupt_always, {"changed", "changed", "changed"}},
        {Fault::unavailable_always, {"status", "status", "status"}},
        {Fault::trickle_always, {"whole", "whole", "whole"}},
    };
    for (const auto& c : cases) {
        // Nothing is cleared between cases, so an injection must replace the earlier one on the
        // same path; otherwise the persistent cut of the second case would still decide the third.
        server->inject("/f.bin", c.fault);
        std::vector<std::string> seen;
        for (int i = 0; i < 3; ++i)
            seen.push_back(outcome(server->origin() + "/f.bin", body));
        EXPECT_EQ(seen, c.outcomes) << static_cast<int>(c.fault);
    }
    EXPECT_EQ(outcome(server->origin() + "/g.bin", body), "status"); // the mix for every other path
}

TEST(StandinFaults, ServeBreaksTheFileAndUpstreamAnswersAsTold)
{
    test::TempDir dir("lorvane-standin-faults");
    fs::copy(LORVANE_STANDIN_DATA, dir / "data", fs::copy_options::recursive);
    {
        // Port 0 lets the system choose free ports, so parallel test runs do not collide; the real
        // addresses have to be read from the JSON that the process prints.
        test::Child serve({LORVANE_STANDIN_BIN, "serve", (dir / "data").string(), "--files-port", "0",
                           "--accounts-port", "0", "--upstream-port", "0", "--faults", "5xx=1,seed=3"},
                          dir.path());
        ASSERT_TRUE(serve.wait_for_line("{", std::chrono::milliseconds(30000))) << serve.err();
        // Only the first line of the output is the JSON document; anything printed after it would
        // make the parse fail.
        const auto origins = nlohmann::json::parse(serve.out().substr(0, serve.out().find('\n')));
        platform::set_extra_ca_bundle(origins["ca_bundle"].get<std::string>());
        for (const std::string& url :
             {origins["files"].get<std::string>() + content::NOTICE_PATH,
              origins["upstream"].get<std::string>() + "/piston-meta/mc/game/version_manifest_v2.json"})
            for (int i = 0; i < 3; ++i) {
                const long status = platform::http_get(url, 5).status;
                // The share of 1 fixes that each answer is a server error but not which one, so
                // all three codes are accepted. Both the files server and the upstream server must
                // obey the one option.
                EXPECT_TRUE(status == 500 || status == 502 || status == 503) << url << " answered " << status;
            }
        platform::set_extra_ca_bundle("");
    }
    struct Usage
    {
        std::vector<std::string> args;
        std::string message;
    };
    // The first two cases have a bad value for a known option. The third has a valid value, given
    // to a command that does not take the option at all.
    const std::vector<Usage> usages = {
        {{"serve", (dir / "data").string(), "--faults", "drop=0.5"}, "--faults: unknown fault \"drop\""},
        {{"serve", (dir / "data").string(), "--faults", "reset=0.7,stall=0.7"}, "add up to more than 1"},
        {{"build-settings", (dir / "data").string(), "--faults", "5xx=1"}, "unknown option: --faults"},
    };
    for (const auto& usage : usages) {
        std::vector<std::string> argv{LORVANE_STANDIN_BIN};
        argv.insert(argv.end(), usage.args.begin(), usage.args.end());
        test::Child child(argv, dir / "usage");
        // Waiting for the exit first also means the error output is complete when it is searched.
        EXPECT_EQ(child.wait_exit(), 2);
        EXPECT_NE(child.err().find(usage.message), std::string::npos) << child.err();
    }
}

// The installer against the stand-in's upstream (vanilla 1.20.1 and Forge), in this process.
class InstallerFaults : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Bundle and rewrites must both be set before the first install: the rewrites turn the
        // real URLs into local ones, and the bundle makes the certificates found there acceptable.
        platform::set_extra_ca_bundle(standin.servers->ca_bundle().string());
        upstream.add_rewrites(standin.servers->upstream_rewrites());
        // Short waits keep the many forced retries from dominating the running time. Tests that
        // need other limits change them before they install.
        upstream.downloads.first_backoff = std::chrono::milliseconds(20);
        upstream.downloads.stall_seconds = 2;
    }
    void TearDown() override { platform::set_extra_ca_bundle(""); }

    mirror::FolderServer& server() { return standin.servers->upstream_server(); }

    std::string served_path(const std::string& url) const
    {
        // Resolving replaces the real host with the upstream origin, and cutting off the origin's
        // length leaves the path: origin + "/a/b" becomes "/a/b". This holds only for URLs that a
        // rewrite covers.
        return upstream.resolve(url).substr(standin.servers->upstream_origin().size());
    }

    void install(const fs::path& game)
    {
        // Vanilla goes first because Forge's part builds on it. The Forge lookup is itself a
        // request to the upstream, so faults can strike there too, and the exception of whichever
        // step fails reaches the caller.
        gamekit::install_vanilla("1.20.1", game, {}, upstream);
        gamekit::install_forge(gamekit::forge_lookup("1.20.1", upstream), game, {}, upstream);
    }

    // Each test gets a new fixture and so its own data copy and servers, which keeps mixes,
    // injections and counters from carrying over.
    test::StandinCopy standin;
    gamekit::Upstream upstream;
};

TEST_F(InstallerFaults, CompletesThroughTransientFaults)
{
    const fs::path reference = standin.dir / "reference";
    // The reference is installed before any mix is set, so its digests describe an installation
    // without faults.
    install(reference);
    auto expected = test::tree_digests(reference);
    expected.erase("forge-processors.log");

    // Every kind of fault on every path, a new draw on every request; the documents that nobody
    // publishes a digest for are not corrupted (a changed byte in them can still be valid).
    FaultMix mix =
        mirror::parse_fault_mix("reset=0.06,stall=0.02,5xx=0.06,corrupt=0.06,truncate=0.06,trickle=0.1");
    // Longer than the client's stall limit of 2 seconds, so a stalled answer is given up and
    // retried instead of merely arriving late.
    mix.stall_time = std::chrono::seconds(4);
    mix.trickle_pause = std::chrono::milliseconds(2);
    mix.never_corrupt = {
        served_path(gamekit::MANIFEST_URL), served_path(gamekit::RUNTIME_INDEX_URL),
        served_path("https://files.minecraftforge.net/net/minecraftforge/forge/promotions_slim.json"),
        served_path("https://maven.minecraftforge.net/net/minecraftforge/forge/1.20.1-47.4.10/"
                    "forge-1.20.1-47.4.10-installer.jar.sha1")};
    // The breaking shares total 0.26 (0.36 less the trickled 0.1). If each attempt is an
    // independent draw, one file fails all 8 with a chance of about 0.26^8, roughly 1 in 48,000.
    // Fewer attempts or larger shares would soon make the installs fail by chance.
    upstream.downloads.attempts = 8;
    size_t broken = 0, requests = 0;
    for (const std::uint64_t seed : {11u, 12u, 13u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        mix.seed = seed;
        server().set_faults(mix);
        // Fault counts keep adding up across mixes, so each round takes the difference; the
        // request log is cleared instead and can be read directly.
        const size_t before = server().fault_counts().broken();
        server().clear_requests();
        // A new folder for every seed, as files kept from an earlier round would not be requested
        // again and would meet no faults.
        const fs::path game = standin.dir / ("game-" + std::to_string(seed));
        ASSERT_NO_THROW(install(game));
        auto installed = test::tree_digests(game);
        installed.erase("forge-processors.log");
        // Comparing whole trees catches missing, altered and extra files alike. The processors'
        // log is dropped on both sides because it records their runs and is not part of an
        // installation.
        EXPECT_EQ(installed, expected);
        broken += server().fault_counts().broken() - before;
        requests += server().request_count();
    }
    const mirror::FaultCounts counts = server().fault_counts();
    std::printf(
        "[ figures  ] 3 installs through %zu broken answers of %zu requests (%zu resets, %zu stalls, %zu "
        "5xx, %zu corrupt, %zu truncated) and %zu trickled ones: all completed\n",
        broken, requests, counts.reset, counts.stall, counts.server_error, counts.corrupt, counts.truncate,
        counts.trickle);
    RecordProperty("transient_faults_survived", static_cast<int>(broken));
    // The product is zero as soon as one kind never occurred, so the test cannot pass without
    // having met all five breaking kinds.
    EXPECT_GT(counts.reset * counts.stall * counts.server_error * counts.corrupt * counts.truncate, 0u);
}

TEST_F(InstallerFaults, PersistentFaultsFailNamingTheFile)
{
    // Two attempts still exercise a retry, while a fault that never goes away uses them up
    // quickly.
    upstream.downloads.attempts = 2;
    // The limit also bounds connecting and the TLS handshake, which on a busy two-core machine can
    // take more than a second for a whole batch of connections: keep it clear of that, and few.
    upstream.downloads.stall_seconds = 3;
    upstream.downloads.concurrency = 8;
    const std::string libraries = "https://libraries.minecraft.net/com/example/";
    const std::string forge_maven = "https://maven.minecraftforge.net/";
    const std::string installer =
        forge_maven + "net/minecraftforge/forge/1.20.1-47.4.10/forge-1.20.1-47.4.10-installer.jar";
    struct Case
    {
        std::string url;
        Fault fault;
        bool forge;          // the fault strikes Forge's part, after vanilla is installed
        std::string message; // in the description, besides the file's name
    };
    // The fragment shows which check noticed the fault: the manifest is truncated and fails as
    // JSON, whereas a corrupted library fails against its published digest. The stall message
    // quotes 3 seconds, so it has to change together with stall_seconds above.
    const std::vector<Case> cases = {
        {gamekit::MANIFEST_URL, Fault::unavailable_always, false, "서버가 503 응답을 보냈습니다"},
        {gamekit::MANIFEST_URL, Fault::truncate_always, false, "버전 목록: JSON "},
        {gamekit::RUNTIME_INDEX_URL, Fault::cut_always, false, " 서버와의 연결이 전송 도중 끊겼습니다."},
        {libraries + "common/1.0/common-1.0.jar", Fault::corrupt_always, false, "이 공개된 값("},
        {libraries + "common/1.0/common-1.0.jar", Fault::truncate_always, false, "common-1.0.jar"},
        {libraries + "linux-only/1.0/linux-only-1.0.jar", Fault::stall_always, false,
         " 서버에서 3초 동안 응답이 없어 연결을 끊었습니다."},
        {libraries + "not-osx/1.0/not-osx-1.0.jar", Fault::missing, false, "서버가 404 응답을 보냈습니다"},
        {installer, Fault::corrupt_always, true, "이 공개된 값("},
        {installer + ".sha1", Fault::unavailable_always, true, "서버가 503 응답을 보냈습니다"},
        {forge_maven + "org/ow2/asm/asm/9.8/asm-9.8.jar", Fault::cut_always, true,
         " 서버와의 연결이 전송 도중 끊겼습니다."},
    };
    const fs::path vanilla = standin.dir / "vanilla";
    // Installed before any fault is set and copied for each Forge case, so those start from a
    // finished vanilla game.
    gamekit::install_vanilla("1.20.1", vanilla, {}, upstream);
    // This mix has no shares and breaks nothing by itself; it only makes injected stalls last 8
    // seconds, beyond the client's limit of 3.
    FaultMix stall;
    stall.stall_time = std::chrono::seconds(8);
    server().set_faults(stall);
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const std::string path = served_path(c.url);
        // Everything after the last slash, for example "common-1.0.jar"; the failure must mention
        // it so that a user can tell which file is concerned.
        const std::string file = c.url.substr(c.url.rfind('/') + 1);
        SCOPED_TRACE(path);
        const fs::path game = standin.dir / ("game-" + std::to_string(i));
        if (c.forge)
            fs::copy(vanilla, game, fs::copy_options::recursive);
        server().inject(path, c.fault);
        try {
            install(game);
            ADD_FAILURE() << "installed";
        } catch (const std::exception& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find(file), std::string::npos) << what;
            EXPECT_NE(what.find(c.message), std::string::npos) << what;
            EXPECT_TRUE(test::reads_as_korean(what));
        }
        // The cases use different paths, so an injection left in place would strike the next
        // install at the wrong file.
        server().clear_injected();
        // Finished files may stay behind after a failed install, but no temporary ones.
        EXPECT_EQ(test::temp_files_under(game), std::vector<std::string>{});
    }
}

// The launcher's own requests. Each case gets its own file server (a notice, a mod list naming two
// mods, the agent archive), breaks one resource for good, and runs one request on the launcher's
// real time limits; all cases run at once.
enum class Request
{
    // The values serve as indexes into the list of broken paths in the test below, so the order
    // here must match the order there.
    notice,
    mod_list,
    mod_file,
    agent
};

struct RequestCase
{
    Request request;
    Fault fault;
    std::string start; // how the notice text, the console lines or the failure's reason begin
    std::string end;   // and end
    bool stored;       // the broken resource ends up stored whole (mod "a.jar" or the agent)
};

const std::string NOTICE = "서버 점검 안내\n\n오늘 밤 10시";
const std::string NOTICE_ERROR = "공지사항을 동기화할 수 없습니다.\n오류내용: ";
const std::string LIST_FAILED = "모드 리스트 동기화 실패 무시 처리: ";
const std::string MOD_FAILED = "지정 모드 (a.jar) 다운로드 예외 발생: ";
// Failed transfers name the server first; how each ends tells the kind (and the time limit).
const std::string CUT = "127.0.0.1:";
const std::string CUT_END = " 서버와의 연결이 전송 도중 끊겼습니다. (curl 오류 18)";
const std::string SLOW = "127.0.0.1:";
std::string slow_end(int seconds)
{
    // The limit is part of the expected text, so slow_end(5) and slow_end(15) tell apart requests
    // that stopped on different limits.
    return " 서버에서 " + std::to_string(seconds) +
           "초 동안 응답이 없어 연결을 끊었습니다. 잠시 후 다시 시도해 주세요. (curl 오류 28)";
}

// The console sink is shared by all threads, so this pointer directs each line to the case running
// on the current thread. On a thread without a case it is null and the line is dropped.
thread_local std::vector<std::string>* console_lines = nullptr;

using LauncherRequestFaults = TrustedCa;

TEST_F(LauncherRequestFaults, EachRequestEndsAsSpecifiedOnItsOwnTimeLimit)
{
    // The stall rows carry the limits: 5 seconds for the notice, 10 for the mod list, 15 for a mod
    // file and 30 for the agent. Empty start and end texts match any message, so such rows are
    // decided by what was stored.
    const std::vector<RequestCase> cases = {
        {Request::notice, Fault::cut_always, NOTICE_ERROR + CUT, CUT_END, false},
        {Request::notice, Fault::stall_always, NOTICE_ERROR + SLOW, slow_end(5), false},
        {Request::notice, Fault::unavailable_always, "공지사항 로드 실패", "공지사항 로드 실패", false},
        {Request::notice, Fault::trickle_always, NOTICE, NOTICE, true},
        {Request::mod_list, Fault::cut_always, LIST_FAILED + CUT, CUT_END, false},
        {Request::mod_list, Fault::stall_always, LIST_FAILED + SLOW, slow_end(10), false},
        {Request::mod_list, Fault::unavailable_always, LIST_FAILED + "원격 모드 체크 파일 응답 실패",
         "응답 실패", false},
        {Request::mod_file, Fault::cut_always, MOD_FAILED + CUT, CUT_END, false},
        {Request::mod_file, Fault::stall_always, MOD_FAILED + SLOW, slow_end(15), false},
        {Request::mod_file, Fault::unavailable_always, "", "", false},
        {Request::mod_file, Fault::trickle_always, "", "", true},
        {Request::agent, Fault::cut_always, CUT, CUT_END, false},
        {Request::agent, Fault::stall_always, SLOW, slow_end(30), false},
        {Request::agent, Fault::unavailable_always, "", "", false},
        {Request::agent, Fault::corrupt_always, content::AGENT_DIGEST_MISMATCH,
         content::AGENT_DIGEST_MISMATCH, false},
        {Request::agent, Fault::truncate_always, content::AGENT_DIGEST_MISMATCH,
         content::AGENT_DIGEST_MISMATCH, false},
        {Request::agent, Fault::trickle_always, "", "", true},
    };
    const std::string mod_a = mirror::filler("a", 3000), mod_b = mirror::filler("b", 3000);
    const std::string agent = mirror::filler("agent", 5000);
    const std::string agent_sha256 = platform::sha256_hex(agent);

    const platform::ConsoleSink previous = platform::set_console_sink([](const std::string& line) {
        if (console_lines)
            console_lines->push_back(line);
    });
    struct Result
    {
        std::string text;
        bool stored = false;
        bool b_stored = false;
        std::vector<std::string> temp_files;
    };
    // Sized before the threads start: each writes only its own element, and the vector never
    // reallocates under them, so no lock is needed.
    std::vector<Result> results(cases.size());
    std::mutex setup;
    // Together the four stalls take about as long as the longest, 30 seconds, instead of 5 + 10 +
    // 15 + 30 = 60.
    test::run_together(cases.size(), [&](size_t i) {
        const RequestCase& c = cases[i];
        const fs::path root = dir / ("case-" + std::to_string(i));
        const fs::path files = root / "files";
        std::unique_ptr<mirror::FolderServer> server;
        {
            std::lock_guard lock(setup); // the CA is not shared between threads
            mirror::FolderServerOptions options;
            // Longer than the largest client limit of 30 seconds, so it is the client that ends
            // each stall.
            options.faults.stall_time = std::chrono::seconds(45);
            // 100 bytes every 10 ms deliver a 3000-byte mod in about 0.3 seconds and the 5000-byte
            // agent in about 0.5, slow but far inside the limits.
            options.faults.trickle_piece = 100;
            options.faults.trickle_pause = std::chrono::milliseconds(10);
            server = folder_server(files, options);
        }
        const std::string origin = server->origin();
        // The white space around the text must be gone from the result, while the blank line
        // inside it has to survive.
        platform::write_file_atomic(files / "1/minecraft/modserver/update.txt", "\n  " + NOTICE + " \r\n\t");
        // The list holds full URLs and so can be written only once the server's origin is known.
        platform::write_file_atomic(files / "1/minecraft/modserver/mods.txt",
                                    origin + "/mods/a.jar\n" + origin + "/mods/b.jar\n");
        platform::write_file_atomic(files / "mods/a.jar", mod_a);
        platform::write_file_atomic(files / "mods/b.jar", mod_b);
        platform::write_file_atomic(files / "1/vettra/authlib-injector.jar", agent);
        const char* broken[] = {"/1/minecraft/modserver/update.txt", "/1/minecraft/modserver/mods.txt",
                                "/mods/a.jar", "/1/vettra/authlib-injector.jar"};
        server->inject(broken[static_cast<int>(c.request)], c.fault);

        std::vector<std::string> lines;
        console_lines = &lines;
        Result& result = results[i];
        const fs::path mods = root / "game" / "mods";
        test::RecordingSink status;
        switch (c.request) {
        case Request::notice:
            result.text = content::fetch_notice_text(origin + content::NOTICE_PATH);
            result.stored = result.text == NOTICE;
            break;
        case Request::mod_list:
        case Request::mod_file:
            content::sync_mods(root / "game", status, origin + content::MOD_LIST_PATH);
            // The lines are joined without a separator, so the expected start is matched against
            // the first line and the expected end against the last.
            for (const auto& line : lines)
                result.text += line;
            result.stored = fs::exists(mods / "a.jar") && platform::read_file(mods / "a.jar") == mod_a;
            result.b_stored = fs::exists(mods / "b.jar") && platform::read_file(mods / "b.jar") == mod_b;
            result.temp_files = test::temp_files_under(mods);
            break;
        case Request::agent:
            fs::create_directories(root / "work");
            try {
                content::ensure_agent_archive(root / "work", agent_sha256,
                                              origin + content::AGENT_ARCHIVE_PATH, status);
            } catch (const std::exception& e) {
                result.text = e.what();
            }
            result.stored = fs::exists(root / "work" / content::AGENT_ARCHIVE_NAME) &&
                            platform::read_file(root / "work" / content::AGENT_ARCHIVE_NAME) == agent;
            // A failed download may leave no archive, but never a partial or altered one under the
            // real name.
            EXPECT_TRUE(result.stored || !fs::exists(root / "work" / content::AGENT_ARCHIVE_NAME));
            result.temp_files = test::temp_files_under(root / "work");
            break;
        }
        // The vector belongs to this call, so the thread's pointer must not outlive it.
        console_lines = nullptr;
    });
    platform::set_console_sink(previous);

    for (size_t i = 0; i < cases.size(); ++i) {
        const RequestCase& c = cases[i];
        const Result& r = results[i];
        SCOPED_TRACE("case " + std::to_string(i) + ": " + c.start);
        EXPECT_TRUE(r.text.starts_with(c.start)) << r.text;
        EXPECT_TRUE(r.text.ends_with(c.end)) << r.text;
        if (!c.stored && !r.text.empty()) {
            EXPECT_TRUE(test::reads_as_korean(r.text));
        }
        EXPECT_EQ(r.stored, c.stored);
        EXPECT_EQ(r.temp_files, std::vector<std::string>{});
        // Checked only here because in the failing mod list cases no list arrives, and so b.jar is
        // never asked for.
        if (c.request == Request::mod_file) {
            EXPECT_TRUE(r.b_stored) << "a failed mod stops the ones after it";
        }
    }
}

TEST_F(LauncherRequestFaults, SignInEndsOnItsTimeLimitOrWithTheReadersDescription)
{
    test::HttpsServer server(ca);
    const std::string token = "tok-7f3a9c2e5d81";
    // One route serves all three cases at once and tells them apart by the e-mail address in the
    // request body. It has to be registered before the server starts.
    server.server().Post(launch::AUTHENTICATE_PATH, [&](const httplib::Request& req, httplib::Response& res) {
        if (req.body.find("stall@") != std::string::npos)
            server.stall_after_headers(res, "application/json");
        else if (req.body.find("cut@") != std::string::npos)
            res.set_content("{\"accessToken\":\"" + token, "application/json"); // the answer breaks off
        else {
            res.status = 502;
            res.set_content("<html>Bad gateway</html>", "text/html");
        }
    });
    server.start();
    struct Case
    {
        std::string email;
        std::string start;
        std::string end;
    };
    const std::vector<Case> cases = {
        {"stall@example.com", SLOW, slow_end(20)},
        {"cut@example.com",
         std::string(launch::SIGN_IN_UNREADABLE) + "JSON 문서가 중간에 끊겨 있습니다 (1번째 줄 ",
         "번째 글자)."},
        {"gateway@example.com",
         std::string(launch::SIGN_IN_UNREADABLE) + "JSON 형식이 올바르지 않습니다 (1번째 줄 1번째 글자).",
         "JSON 형식이 올바르지 않습니다 (1번째 줄 1번째 글자)."},
    };
    std::vector<std::string> reasons(cases.size());
    test::run_together(cases.size(), [&](size_t i) {
        test::RecordingSink status;
        try {
            // A sign-in that returned without throwing would leave its reason empty, which then
            // fails the check on how the reason starts.
            launch::authenticate(launch::authenticate_url(server.origin()), cases[i].email, "pw", status);
        } catch (const std::exception& e) {
            reasons[i] = e.what();
        }
    });
    server.stop();
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_TRUE(reasons[i].starts_with(cases[i].start)) << reasons[i];
        EXPECT_TRUE(reasons[i].ends_with(cases[i].end)) << reasons[i];
        EXPECT_TRUE(test::reads_as_korean(reasons[i]));
        // The cut answer does contain the token, so a description that quoted the unreadable text
        // would reveal it.
        EXPECT_EQ(reasons[i].find(token), std::string::npos) << "the token is in the reason: " << reasons[i];
    }
}

} // namespace
