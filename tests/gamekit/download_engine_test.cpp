#include "platform/download_engine.h"

#include "local_upstream.h"
#include "platform/files.h"
#include "platform/hashing.h"

#include <gtest/gtest.h>

using namespace lorvane;
using mirror::Fault;
using platform::DownloadError;
using platform::DownloadItem;
namespace fs = std::filesystem;

namespace
{

class DownloadEngineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Sizes grow from 1 byte for item 0 by 997 each, so item 10 has 9971 bytes and item 39 has
        // 38884. The digest and size come from the same content the server hands out, so without
        // an injected fault every item can succeed.
        for (int i = 0; i < 40; ++i) {
            const std::string name = "f" + std::to_string(i) + ".bin";
            const std::string content = mirror::filler(name, static_cast<size_t>(1 + i * 997));
            const std::string url = "https://libraries.minecraft.net/set/" + name;
            local.files->put(url, content);
            items.push_back({local.upstream.resolve(url), local.game / "set" / name,
                             platform::sha1_hex(content), static_cast<long long>(content.size()), false});
        }
        // Short waits keep the retry tests quick. The number of attempts stays at its default,
        // which the test of lasting failures counts on.
        settings.first_backoff = std::chrono::milliseconds(5);
        settings.stall_seconds = 5;
        settings.concurrency = 6;
    }

    // The path under which the server records requests and takes faults: the item's URL without
    // the origin. It works only for URLs resolved to the local server, which begin with that
    // origin.
    std::string served(const DownloadItem& item) const
    {
        return item.url.substr(local.server->origin().size());
    }

    // Every file of the folder, temporary ones included.
    std::vector<std::string> files_on_disk() const
    {
        // The folder may not exist when a run is refused before it writes anything, and iterating
        // over it would then throw; the result is an empty list instead.
        std::vector<std::string> names;
        if (fs::exists(local.outer))
            for (const auto& e : fs::recursive_directory_iterator(local.outer))
                if (e.is_regular_file())
                    names.push_back(e.path().filename().string());
        return names;
    }

    test::LocalUpstream local;
    std::vector<DownloadItem> items;
    platform::DownloadSettings settings;
};

TEST_F(DownloadEngineTest, FetchesEverythingOnceAndKeepsWhatIsInPlace)
{
    std::vector<platform::DownloadProgress> seen;
    platform::download_all(items, settings, [&](const platform::DownloadProgress& p) { seen.push_back(p); });
    for (const auto& item : items)
        EXPECT_TRUE(platform::file_matches(item.target, item.size, item.sha1)) << item.target;
    // One request for each item means that no file was fetched twice and that no extra request was
    // made first.
    EXPECT_EQ(local.server->request_count(), items.size());
    ASSERT_FALSE(seen.empty());
    // Progress has to end at the full totals, so the last report is enough to tell that the run is
    // complete.
    EXPECT_EQ(seen.back().files_done, items.size());
    EXPECT_EQ(seen.back().bytes_done, seen.back().bytes_total);

    // Second run: nothing fetched. Then one file damaged and one missing: exactly those two.
    local.server->clear_requests();
    platform::download_all(items, settings);
    EXPECT_EQ(local.server->request_count(), 0u);
    platform::write_file_atomic(items[3].target, "damaged");
    fs::remove(items[7].target);
    platform::download_all(items, settings);
    auto paths = local.server->requested_paths();
    // Transfers run in parallel and may reach the server in any order, so both lists are sorted
    // before they are compared.
    std::sort(paths.begin(), paths.end());
    std::vector<std::string> expected{served(items[3]), served(items[7])};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(paths, expected);
    EXPECT_TRUE(platform::file_matches(items[3].target, items[3].size, items[3].sha1));
}

// Over HTTP/1.1 (the local server speaks nothing else) every transfer in flight needs a connection
// of its own: more transfers in flight than a host's share of connections wait for one instead of
// opening more.
TEST_F(DownloadEngineTest, AHostGetsNoMoreConnectionsThanItsShare)
{
    struct Case
    {
        int concurrency;
        int host_connections;
        size_t most_connections;
    };
    // The smaller of the two limits decides: 12 transfers with a share of 3 use at most 3
    // connections, and 2 transfers with a share of 8 use at most 2.
    for (const Case& c : {Case{12, 3, 3}, Case{2, 8, 2}}) {
        SCOPED_TRACE("concurrency " + std::to_string(c.concurrency) + ", host connections " +
                     std::to_string(c.host_connections));
        // Files already in place are not fetched again, so without this the second case would open
        // no connection at all.
        for (const auto& item : items)
            fs::remove(item.target);
        local.server->clear_requests();
        settings.concurrency = c.concurrency;
        settings.host_connections = c.host_connections;
        platform::download_all(items, settings);
        for (const auto& item : items)
            EXPECT_TRUE(platform::file_matches(item.target, item.size, item.sha1)) << item.target;
        EXPECT_GE(local.server->connection_count(), 1u);
        EXPECT_LE(local.server->connection_count(), c.most_connections);
    }
}

TEST_F(DownloadEngineTest, TransientFailuresAreRetried)
{
    // Four different faults, each spoiling one request: one good retry makes two requests for each
    // of these items.
    local.server->inject(served(items[1]), Fault::corrupt_once);
    local.server->inject(served(items[2]), Fault::cut_once);
    local.server->inject(served(items[3]), Fault::unavailable_once);
    local.server->inject(served(items[4]), Fault::stall_once);
    // The stalled transfer is given up after one second instead of the fixture's five.
    settings.stall_seconds = 1;
    platform::download_all(items, settings);
    for (int i : {1, 2, 3, 4}) {
        EXPECT_TRUE(platform::file_matches(items[i].target, items[i].size, items[i].sha1)) << i;
        EXPECT_EQ(local.server->request_count(served(items[i])), 2u) << i;
    }
    for (const auto& name : files_on_disk())
        EXPECT_FALSE(platform::is_temp_name(name)) << name;
}

TEST_F(DownloadEngineTest, LastingFailuresEndTheRunNamingTheFile)
{
    struct Case
    {
        Fault fault;
        size_t requests; // attempts the server saw
        const char* reason;
    };
    // A wrong digest may be a passing fault and is tried four times, the default number of
    // attempts. A 404 is final and gets a single request.
    const Case cases[] = {
        {Fault::corrupt_always, 4, "이 공개된 값("},
        {Fault::missing, 1, "서버가 404 응답을 보냈습니다"},
    };
    for (const auto& c : cases) {
        // Removes what the previous case downloaded, so that each case begins with an empty game
        // folder.
        fs::remove_all(local.game);
        local.server->clear_requests();
        const DownloadItem& bad = items[5];
        local.server->inject(served(bad), c.fault);
        try {
            platform::download_all(items, settings);
            ADD_FAILURE() << "no error";
        } catch (const DownloadError& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find(bad.target.string()), std::string::npos) << what;
            EXPECT_NE(what.find(bad.url), std::string::npos) << what;
            EXPECT_NE(what.find(c.reason), std::string::npos) << what;
        }
        EXPECT_EQ(local.server->request_count(served(bad)), c.requests);
        // The bad content must be neither under its final name nor, as the loop below checks,
        // under a temporary one.
        EXPECT_FALSE(fs::exists(bad.target));
        for (const auto& name : files_on_disk())
            EXPECT_FALSE(platform::is_temp_name(name)) << name;
    }
}

TEST_F(DownloadEngineTest, WrongSizesAndEdgeCases)
{
    // A body longer than published is cut off and fails; an empty file is written; the execute bit
    // is set before the file gets its name.
    std::vector<DownloadItem> odd;
    const std::string empty_url = "https://libraries.minecraft.net/odd/empty";
    local.files->put(empty_url, "");
    // Size 0 with the digest of empty content is a valid item: the file has to be created although
    // no byte arrives.
    odd.push_back(
        {local.upstream.resolve(empty_url), local.game / "odd" / "empty", platform::sha1_hex(""), 0, true});
    platform::download_all(odd, settings);
    EXPECT_TRUE(fs::is_regular_file(odd[0].target));
#ifndef _WIN32 // (Windows has no execute bit: a program runs by its name's extension)
    EXPECT_NE(fs::status(odd[0].target).permissions() & fs::perms::owner_exec, fs::perms::none);
#endif

    DownloadItem longer = items[10];
    // The server still sends 9971 bytes while the item now claims 9961, so each attempt receives
    // 10 bytes too many.
    longer.size -= 10;
    settings.attempts = 2;
    EXPECT_THROW(platform::download_all({longer}, settings), DownloadError);
    EXPECT_FALSE(fs::exists(longer.target));
}

// The plain http item stands at index 10 with good ones before and after it. No request and no
// file at all means that the whole list is checked before the first transfer starts.
TEST_F(DownloadEngineTest, PlainHttpIsRefusedBeforeAnythingHappens)
{
    std::vector<DownloadItem> mixed = items;
    mixed[10].url = "http://127.0.0.1:1/x";
    EXPECT_THROW(platform::download_all(mixed, settings), DownloadError);
    EXPECT_EQ(local.server->request_count(), 0u);
    EXPECT_TRUE(files_on_disk().empty());
}

TEST_F(DownloadEngineTest, AnUntrustedServerFailsTheRun)
{
    platform::set_extra_ca_bundle("");
    try {
        // One item is enough: the connection itself is refused, and the message has to give the
        // certificate as the reason.
        platform::download_all({items[0]}, settings);
        ADD_FAILURE() << "no error";
    } catch (const DownloadError& e) {
        EXPECT_NE(std::string(e.what()).find("서버의 인증서를 신뢰할 수 없어 연결을 끊었습니다."),
                  std::string::npos)
            << e.what();
    }
    EXPECT_FALSE(fs::exists(items[0].target));
}

// One transfer at a time shows the order: the largest file waiting, then eight of the smallest, and
// so on, whatever the order of the list.
TEST_F(DownloadEngineTest, FilesGoLargestThenEightOfTheSmallest)
{
    std::vector<DownloadItem> twelve(items.begin(), items.begin() + 12); // sizes grow with the index
    std::vector<DownloadItem> shuffled = {twelve[5], twelve[11], twelve[0], twelve[7], twelve[3], twelve[9],
                                          twelve[1], twelve[10], twelve[6], twelve[2], twelve[8], twelve[4]};
    settings.concurrency = 1;
    platform::download_all(shuffled, settings);
    std::vector<std::string> expected;
    for (int i : {11, 0, 1, 2, 3, 4, 5, 6, 7, 10, 8, 9})
        expected.push_back(served(twelve[static_cast<size_t>(i)]));
    EXPECT_EQ(local.server->requested_paths(), expected);
}

// A list's files join the same call once the list is in place, also when it was in place before
// the call; what the list's reader throws ends the call with nothing of the list fetched.
TEST_F(DownloadEngineTest, AListsFilesJoinTheRunningTransfers)
{
    const std::string list_url = "https://libraries.minecraft.net/set/list.json";
    const std::string list_text = "{\"files\": 10}";
    local.files->put(list_url, list_text);
    DownloadItem list{local.upstream.resolve(list_url), local.game / "set" / "list.json",
                      platform::sha1_hex(list_text), static_cast<long long>(list_text.size()), false};
    int reads = 0;
    list.then = [&] {
        ++reads;
        EXPECT_EQ(platform::read_file(list.target), list_text); // in place under its name already
        return std::vector<DownloadItem>(items.begin(), items.begin() + 10);
    };
    std::vector<DownloadItem> batch = {list, items[20], items[21]};
    std::vector<platform::DownloadProgress> seen;
    platform::download_all(batch, settings, [&](const platform::DownloadProgress& p) { seen.push_back(p); });
    EXPECT_EQ(reads, 1);
    // Reports say when the list's files have yet to join: until then the totals leave them out.
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front().lists_open, 1u);
    for (const auto& p : seen)
        EXPECT_EQ(p.lists_open == 0, p.files_total == 13u) << p.files_total;
    for (size_t i : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 20, 21})
        EXPECT_TRUE(platform::file_matches(items[i].target, items[i].size, items[i].sha1)) << i;
    EXPECT_EQ(local.server->request_count(), 13u);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().files_done, 13u);
    EXPECT_EQ(seen.back().files_total, 13u);
    EXPECT_EQ(seen.back().bytes_done, seen.back().bytes_total);

    // In place already: read again, its files checked, nothing fetched.
    local.server->clear_requests();
    fs::remove(items[4].target);
    platform::download_all(batch, settings);
    EXPECT_EQ(reads, 2);
    EXPECT_EQ(local.server->requested_paths(), std::vector<std::string>{served(items[4])});

    // A list its reader refuses: the call fails with the reader's reason, none of it fetched.
    fs::remove_all(local.game);
    local.server->clear_requests();
    batch[0].then = []() -> std::vector<DownloadItem> {
        throw std::runtime_error("목록을 읽을 수 없습니다");
    };
    try {
        platform::download_all(batch, settings);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "목록을 읽을 수 없습니다");
    }
    for (size_t i = 0; i < 10; ++i)
        EXPECT_EQ(local.server->request_count(served(items[i])), 0u) << i;
    for (const auto& name : files_on_disk())
        EXPECT_FALSE(platform::is_temp_name(name)) << name;
}

// Several documents at once over one pool: each answer on its own, a failed one beside good ones;
// the requests that only open a connection report nothing, even when the connection fails.
TEST_F(DownloadEngineTest, APoolFetchesSeveralDocumentsAtOnce)
{
    platform::ConnectionPool pool;
    const std::vector<platform::PoolRequest> requests = {
        {items[0].url, {}, false},
        {local.server->origin() + "/no/such/file", {}, false},
        {items[1].url, {}, false},
        {"https://127.0.0.1:1/", {}, true},
        {local.server->origin() + "/", {}, true},
    };
    const std::vector<platform::PoolAnswer> answers = pool.get_all(requests, 5);
    ASSERT_EQ(answers.size(), requests.size());
    EXPECT_FALSE(answers[0].error);
    EXPECT_EQ(answers[0].response.status, 200);
    EXPECT_EQ(platform::sha1_hex(answers[0].response.body), items[0].sha1);
    EXPECT_FALSE(answers[1].error);
    EXPECT_EQ(answers[1].response.status, 404);
    EXPECT_EQ(platform::sha1_hex(answers[2].response.body), items[1].sha1);
    EXPECT_FALSE(answers[3].error);
    EXPECT_FALSE(answers[4].error);
    EXPECT_TRUE(answers[4].response.body.empty());
    // A body over its cap fails that request alone.
    const std::vector<platform::PoolAnswer> capped =
        pool.get_all({{items[39].url, {100, 60}, false}, {items[2].url, {}, false}}, 5);
    ASSERT_TRUE(capped[0].error);
    EXPECT_THROW(std::rethrow_exception(capped[0].error), platform::HttpError);
    EXPECT_EQ(platform::sha1_hex(capped[1].response.body), items[2].sha1);
}

} // namespace
