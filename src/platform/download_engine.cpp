#include "platform/download_engine.h"

#include "platform/failure_text.h"
#include "platform/files.h"
#include "platform/hashing.h"
#include "platform/http.h"
#include "platform/http_curl.h"
#include "platform/text.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <deque>
#include <exception>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <thread>
#include <unordered_set>

namespace lorvane::platform
{
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace
{

// "<target> 파일을 내려받지 못했습니다 (<url>...": the file and where it comes from.
std::string describe_item(const DownloadItem& item)
{
    return path_utf8(item.target) + " 파일";
}

// A request on a pool whose transfer group failed as a whole (curl_multi_perform or
// curl_multi_poll): it can go no further.
HttpError group_failure(CURLMcode code, const std::string& url)
{
    return HttpError(HttpFailure::other, "네트워크 전송을 계속하지 못했습니다 (" + url + ", curl 오류 " +
                                             std::to_string(static_cast<int>(code)) + ": " +
                                             curl_multi_strerror(code) + ")");
}

class Engine;

// "host:port" of a URL (the scheme's port when none is given).
std::string url_host(const std::string& url)
{
    const UrlParts parts = split_url(url);
    return lower_ascii(parts.host) + ":" + (parts.port.empty() ? "443" : lower_ascii(parts.port));
}

} // namespace

// The pool's transfer group and what its transfers share: TLS sessions and resolved names (the
// connections themselves live in the group), and the count of connections made, by host.
struct ConnectionPool::State
{
    std::mutex use; // held while a transfer runs on the pool
    std::mutex share_mutex;
    mutable std::mutex counts_mutex;
    std::map<std::string, long> counts;
    // Freed in the reverse order: the group closes its connections first, and the share goes once
    // no handle uses it, before the mutex its lock functions take.
    detail::ShareHandle share;
    detail::MultiHandle multi;

    static void lock_share(CURL*, curl_lock_data, curl_lock_access, void* state)
    {
        static_cast<State*>(state)->share_mutex.lock();
    }
    static void unlock_share(CURL*, curl_lock_data, void* state)
    {
        static_cast<State*>(state)->share_mutex.unlock();
    }

    // What a finished transfer used: counts the connections it had to make.
    void count_connections(CURL* easy)
    {
        long made = 0;
        if (curl_easy_getinfo(easy, CURLINFO_NUM_CONNECTS, &made) != CURLE_OK || made <= 0)
            return;
        char* url = nullptr;
        curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &url);
        std::lock_guard lock(counts_mutex);
        counts[url_host(url ? url : "")] += made;
    }

    // Sets on an easy handle what every transfer on the pool carries.
    void attach(CURL* easy) const { curl_easy_setopt(easy, CURLOPT_SHARE, share.get()); }
};

namespace
{

// One attempt at one item, bound to one easy handle (made with the first attempt the slot runs,
// and kept for the next ones), which is in the transfer group while the attempt runs.
struct Transfer
{
    Engine* owner = nullptr;
    char error_buffer[CURL_ERROR_SIZE] = {}; // before the handle, which writes to it until it goes
    detail::EasyHandle easy;
    detail::MultiMember running; // declared after `easy`: leaves the group before the handle goes
    size_t index = 0;            // of the item in the engine's list
    size_t host = 0;             // of the item's host in the engine's list
    int host_load = 0;           // transfers in flight on that host when this one started
    int attempt = 1;
    bool extra_trust = false; // the second try of an attempt, trusting the extra bundle alone
    const DownloadItem* item = nullptr;
    std::optional<PartFile> part; // created with the first byte of the body
    std::optional<Hasher> hasher;
    long long received = 0;
    long long cap = -1;    // without a published size: the most bytes taken
    bool oversize = false; // more bytes came than the published size
    bool over_cap = false; // more bytes came than the cap of a file without a published size
    detail::RateWatch rate;
    bool disk_failed = false;
    std::string disk_error;
};

struct Waiting
{
    size_t index;
    int attempt;
    Clock::time_point ready;
    bool extra_trust = false;
};

// Classifies a failed attempt: true when trying again may help.
bool transient(CURLcode code, long status)
{
    if (detail::is_broken_off(code))
        return true;
    switch (code) {
    case CURLE_HTTP_RETURNED_ERROR:
        return status >= 500 || status == 408 || status == 429;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_SSL_CONNECT_ERROR:
        return true;
    default:
        return false;
    }
}

// After each of the largest files still waiting, this many of the smallest: the large ones keep the
// link busy while the small ones, each mostly a round trip of waiting, go by beside them.
constexpr unsigned SMALL_PER_LARGE = 8;

// What the engine knows of one host: its transfers, and what its connections carry. Over HTTP/2 one
// connection carries up to its server's streams; over HTTP/1.1 each transfer needs a connection of
// its own. Until a first answer tells which, the host gets as many as one HTTP/2 connection carries
// (libcurl makes them wait for that first connection).
struct Host
{
    enum class Protocol
    {
        unknown,
        multiplexed, // HTTP/2 or later
        one_per_connection,
    };
    Protocol protocol = Protocol::unknown;
    int streams = 0;      // transfers one connection of this host carries at once (HTTP/2)
    long connections = 0; // made so far
    int in_flight = 0;
    size_t waiting = 0; // first attempts queued
};

class Engine
{
public:
    Engine(const DownloadSettings& settings, const DownloadProgressHandler& on_progress,
           ConnectionPool::State* pool)
        : settings_(settings), on_progress_(on_progress), pool_(pool)
    {}

    // Adds items to the batch: each target once; those already in place count as done (and their
    // follow-up items join in turn), the others wait for a transfer, ordered by size.
    void add(const std::vector<DownloadItem>& batch)
    {
        // Refuse anything that is not https before touching the disk.
        for (const DownloadItem& item : batch)
            if (!is_https_url(item.url))
                throw DownloadError(describe_item(item) + "을 내려받지 않았습니다. " +
                                    http_failure_text(HttpFailure::scheme_refused, item.url));
        std::vector<size_t> added;
        for (const DownloadItem& item : batch) {
            if (!seen_.insert(path_utf8(item.target.lexically_normal())).second)
                continue;
            added.push_back(items_.size());
            items_.push_back(item);
            item_host_.push_back(host_index(url_host(item.url)));
            progress_.files_total += 1;
            progress_.bytes_total += std::max(0LL, item.size);
            if (item.then)
                ++progress_.lists_open;
        }
        const std::vector<char> present = check_present(added);
        std::vector<DownloadItem> follow_ups;
        for (size_t n = 0; n < added.size(); ++n) {
            const size_t index = added[n];
            if (!present[n]) {
                fresh_.push_back(index);
                ++hosts_[item_host_[index]].waiting;
                continue;
            }
            progress_.files_done += 1;
            progress_.bytes_done += std::max(0LL, items_[index].size);
            if (items_[index].then) {
                std::vector<DownloadItem> more = items_[index].then();
                --progress_.lists_open;
                follow_ups.insert(follow_ups.end(), std::make_move_iterator(more.begin()),
                                  std::make_move_iterator(more.end()));
            }
        }
        std::stable_sort(fresh_.begin(), fresh_.end(),
                         [this](size_t a, size_t b) { return size_key(a) < size_key(b); });
        if (!follow_ups.empty())
            add(follow_ups);
    }

    void run()
    {
        if (fresh_.empty()) {
            report(true);
            return;
        }
        detail::ensure_curl_initialised();
        if (!pool_)
            own_multi_.reset(curl_multi_init());
        multi_ = pool_ ? pool_->multi.get() : own_multi_.get();
        if (!multi_)
            throw DownloadError("네트워크 전송을 준비하지 못했습니다.");
        running_ = true;
        const long slots = std::max(1, settings_.concurrency);
        curl_multi_setopt(multi_, CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);
        curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, slots + 4);
        // Over HTTP/1.1 every transfer in flight needs a connection (those beyond a host's share wait
        // for one). Over HTTP/2 the engine gives a host no more transfers than its connection's
        // streams, so libcurl never opens a second connection for the rest.
        curl_multi_setopt(multi_, CURLMOPT_MAX_HOST_CONNECTIONS,
                          std::min(slots, static_cast<long>(std::max(1, settings_.host_connections))));
        curl_multi_setopt(multi_, CURLMOPT_MAX_CONCURRENT_STREAMS,
                          static_cast<long>(std::max(1, settings_.streams_per_connection)));
        for (long i = 0; i < slots; ++i) {
            idle_.push_back(std::make_unique<Transfer>());
            idle_.back()->owner = this;
        }

        while (!fresh_.empty() || !retries_.empty() || !active_.empty()) {
            start_ready();
            int running = 0;
            const CURLMcode performed = curl_multi_perform(multi_, &running);
            if (detail::multi_failed(performed)) {
                fail_group(performed);
                break;
            }
            CURLMsg* msg = nullptr;
            int left = 0;
            while ((msg = curl_multi_info_read(multi_, &left))) {
                if (msg->msg != CURLMSG_DONE)
                    continue;
                Transfer* transfer = nullptr;
                curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &transfer);
                const CURLcode result = msg->data.result;
                finish(transfer, result);
            }
            if (failure_)
                break;
            report(false);
            if (fresh_.empty() && retries_.empty() && active_.empty())
                break; // the last transfer just ended: nothing to wait for
            // Wait for activity on the transfers, libcurl's own timers, or the next retry that may
            // start (a free slot and its delay over), whichever comes first.
            int timeout_ms = 200;
            if (!retries_.empty() && !idle_.empty()) {
                const auto wait =
                    std::chrono::duration_cast<std::chrono::milliseconds>(next_ready() - Clock::now());
                timeout_ms = static_cast<int>(std::clamp<long long>(wait.count(), 0, 1000));
                if (!active_.empty())
                    timeout_ms = std::min(timeout_ms, 200);
            }
            if (timeout_ms > 0) {
                const CURLMcode polled = curl_multi_poll(multi_, nullptr, 0, timeout_ms, nullptr);
                if (detail::multi_failed(polled)) {
                    fail_group(polled);
                    break;
                }
            }
        }
        report(true);
        if (failure_)
            std::rethrow_exception(failure_);
    }

private:
    size_t host_index(const std::string& host)
    {
        const auto [it, added] = host_indexes_.emplace(host, hosts_.size());
        if (added) {
            hosts_.emplace_back();
            hosts_.back().streams = std::max(1, settings_.streams_per_connection);
        }
        return it->second;
    }

    // Transfers a host may have in flight, by what is known of its protocol.
    int host_limit(const Host& host) const
    {
        if (host.protocol == Host::Protocol::one_per_connection)
            return std::max(1, settings_.host_connections);
        return host.streams;
    }

    bool host_has_room(size_t host) const { return hosts_[host].in_flight < host_limit(hosts_[host]); }

    // Unpublished sizes sort with the largest: they may be anything.
    long long size_key(size_t index) const
    {
        const long long size = items_[index].size;
        return size < 0 ? std::numeric_limits<long long>::max() : size;
    }

    // Files already in place (published size and SHA-1 right), checked on two threads: hashing is
    // what costs here. One flag per entry of `indexes`.
    std::vector<char> check_present(const std::vector<size_t>& indexes)
    {
        std::vector<char> present(indexes.size(), 0);
        std::mutex report_mutex;
        std::atomic<size_t> next{0};
        std::atomic<long long> checked_bytes{0};
        std::atomic<size_t> checked_files{0};
        const DownloadProgress base = progress_;
        auto checker = [&] {
            for (;;) {
                const size_t n = next.fetch_add(1);
                if (n >= indexes.size())
                    return;
                const DownloadItem& item = items_[indexes[n]];
                if (item.sha1.empty() || !file_matches(item.target, item.size, item.sha1))
                    continue;
                if (item.executable) {
                    std::error_code ec;
                    fs::permissions(item.target,
                                    fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                                    fs::perm_options::add, ec);
                }
                present[n] = 1;
                const size_t files = ++checked_files;
                const long long bytes = checked_bytes += std::max(0LL, item.size);
                if (on_progress_ && !running_) {
                    std::lock_guard lock(report_mutex);
                    DownloadProgress p = base;
                    p.checking = true;
                    p.files_done += files;
                    p.bytes_done += bytes;
                    on_progress_(p);
                }
            }
        };
        if (indexes.size() > 1) {
            std::thread helper(checker);
            checker();
            helper.join();
        } else {
            checker();
        }
        return present;
    }

    Clock::time_point next_ready() const
    {
        Clock::time_point best = Clock::time_point::max();
        for (const auto& w : retries_)
            best = std::min(best, w.ready);
        return best;
    }

    // The next first attempt to start: the largest waiting, then SMALL_PER_LARGE of the smallest,
    // and so on, each on a host with room; none when no host that has files waiting has room.
    std::optional<size_t> pick()
    {
        const bool any = std::any_of(hosts_.begin(), hosts_.end(), [this](const Host& h) {
            return h.waiting > 0 && h.in_flight < host_limit(h);
        });
        if (!any)
            return std::nullopt;
        const bool largest = picks_++ % (1 + SMALL_PER_LARGE) == 0;
        if (largest) {
            for (auto it = fresh_.rbegin(); it != fresh_.rend(); ++it)
                if (host_has_room(item_host_[*it])) {
                    const size_t index = *it;
                    fresh_.erase(std::prev(it.base()));
                    return index;
                }
        } else {
            for (auto it = fresh_.begin(); it != fresh_.end(); ++it)
                if (host_has_room(item_host_[*it])) {
                    const size_t index = *it;
                    fresh_.erase(it);
                    return index;
                }
        }
        return std::nullopt;
    }

    void start_ready()
    {
        const auto now = Clock::now();
        for (auto it = retries_.begin(); it != retries_.end() && !idle_.empty();) {
            if (it->ready > now || !host_has_room(item_host_[it->index])) {
                ++it;
                continue;
            }
            const Waiting w = *it;
            it = retries_.erase(it);
            start(w);
        }
        while (!idle_.empty() && !fresh_.empty()) {
            const std::optional<size_t> index = pick();
            if (!index)
                break;
            --hosts_[item_host_[*index]].waiting;
            start({*index, 1, now, false});
        }
    }

    void start(const Waiting& w)
    {
        std::unique_ptr<Transfer> transfer = std::move(idle_.back());
        idle_.pop_back();
        const DownloadItem& item = items_[w.index];
        if (!transfer->easy) {
            transfer->easy.reset(curl_easy_init());
            if (!transfer->easy)
                throw DownloadError("네트워크 전송을 준비하지 못했습니다.");
            CURL* easy = transfer->easy.get();
            detail::apply_common_options(easy, settings_.stall_seconds, transfer->error_buffer);
            curl_easy_setopt(easy, CURLOPT_FAILONERROR, 1L);
            curl_easy_setopt(easy, CURLOPT_PIPEWAIT, 1L);
            curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_2TLS);
            curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Engine::on_write);
            if (pool_)
                pool_->attach(easy);
        }
        transfer->error_buffer[0] = '\0';
        transfer->index = w.index;
        transfer->host = item_host_[w.index];
        transfer->host_load = hosts_[transfer->host].in_flight++;
        transfer->attempt = w.attempt;
        transfer->extra_trust = w.extra_trust;
        detail::trust_extra_bundle(transfer->easy.get(), w.extra_trust);
        transfer->item = &item;
        transfer->part.reset();
        transfer->hasher.emplace(HashKind::sha1);
        transfer->received = 0;
        transfer->cap = item.size >= 0 ? -1 : unpublished_cap(item);
        transfer->oversize = false;
        transfer->over_cap = false;
        transfer->disk_failed = false;
        transfer->disk_error.clear();
        CURL* easy = transfer->easy.get();
        curl_easy_setopt(easy, CURLOPT_URL, item.url.c_str());
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get());
        detail::refuse_declared_length_over(easy, transfer->cap);
        transfer->rate.attach(easy, settings_.floor);
        curl_easy_setopt(easy, CURLOPT_PRIVATE, transfer.get());
        Transfer& started = *transfer;
        active_.push_back(std::move(transfer));
        const CURLMcode added = started.running.add(multi_, easy);
        if (added != CURLM_OK)
            throw DownloadError(std::string("네트워크 전송을 시작하지 못했습니다 (curl 오류 ") +
                                std::to_string(static_cast<int>(added)) + ")");
    }

    bool open_temp(Transfer& t)
    {
        const fs::path parent = t.item->target.parent_path();
        if (!parent.empty() && !made_dirs_.contains(parent)) {
            std::error_code ec;
            fs::create_directories(parent, ec);
            if (ec) {
                t.disk_failed = true;
                t.disk_error = file_failure_text(FileAction::create_folder, parent, ec);
                return false;
            }
            made_dirs_.insert(parent);
        }
        try {
            t.part.emplace(t.item->target);
        } catch (const std::exception& e) {
            t.disk_failed = true;
            t.disk_error = e.what();
            return false;
        }
        return true;
    }

    static size_t on_write(char* data, size_t size, size_t count, void* user)
    {
        auto* t = static_cast<Transfer*>(user);
        const size_t total = size * count;
        if (t->item->size >= 0 && t->received + static_cast<long long>(total) > t->item->size) {
            t->oversize = true;
            return 0;
        }
        if (t->cap >= 0 && t->received + static_cast<long long>(total) > t->cap) {
            t->over_cap = true;
            return 0;
        }
        // Nothing thrown may unwind through libcurl's C frames: a failure here fails the file.
        try {
            if (!t->part && !t->owner->open_temp(*t))
                return 0;
            t->part->write(std::string_view(data, total));
            t->hasher->update(std::string_view(data, total));
        } catch (const std::exception& e) {
            t->disk_failed = true;
            t->disk_error = e.what();
            return 0;
        } catch (...) {
            t->disk_failed = true;
            t->disk_error = file_failure_text(FileAction::write, t->item->target,
                                              std::make_error_code(std::errc::io_error));
            return 0;
        }
        t->received += static_cast<long long>(total);
        t->owner->progress_.bytes_done += static_cast<long long>(total);
        return total;
    }

    void release(Transfer* t)
    {
        --hosts_[t->host].in_flight;
        t->running.remove();
        t->part.reset();
        auto it = std::find_if(active_.begin(), active_.end(), [t](const auto& p) { return p.get() == t; });
        if (it != active_.end()) {
            idle_.push_back(std::move(*it));
            active_.erase(it);
        }
    }

    // Why a finished transfer's file is not taken, empty when it is, and whether another attempt
    // could bring it.
    struct Verdict
    {
        std::string reason;
        bool retry = false;
    };

    // The verdict on what a transfer wrote: the disk first, then the size, curl's result, the
    // framing and the SHA-1.
    Verdict judge(Transfer* t, CURLcode code)
    {
        const DownloadItem& item = *t->item;
        long status = 0;
        curl_easy_getinfo(t->easy.get(), CURLINFO_RESPONSE_CODE, &status);
        if (t->part && !t->disk_failed) {
            try {
                t->part->finish(PartFile::Sync::none);
            } catch (const std::exception& e) {
                t->disk_failed = true;
                t->disk_error = e.what();
            }
        }
        if (t->disk_failed)
            return {t->disk_error};
        if (t->oversize)
            return {"서버가 공개된 크기(" + std::to_string(item.size) +
                        "바이트)보다 많은 데이터를 보냈습니다",
                    true};
        if (t->over_cap || code == CURLE_FILESIZE_EXCEEDED) {
            // The same server sends the same file again: no retry.
            return {detail::too_large_failure(item.url, t->cap).what()};
        }
        if (t->rate.tripped())
            return {t->rate.failure(item.url).what(), true};
        if (code != CURLE_OK) {
            if (code == CURLE_HTTP_RETURNED_ERROR)
                return {"서버가 " + std::to_string(status) + " 응답을 보냈습니다", transient(code, status)};
            return {detail::transfer_failure(t->easy.get(), code, t->error_buffer, item.url,
                                             settings_.stall_seconds)
                        .what(),
                    transient(code, status)};
        }
        if (detail::body_without_framing(t->easy.get()))
            return {detail::unframed_failure(item.url).what(), true};
        if (item.size >= 0 && t->received != item.size)
            return {"받은 크기 " + std::to_string(t->received) + "바이트가 공개된 크기 " +
                        std::to_string(item.size) + "바이트와 다릅니다",
                    true};
        const std::string digest = t->hasher->hex_digest();
        if (!item.sha1.empty() && digest != item.sha1)
            return {"받은 파일의 SHA-1(" + digest + ")이 공개된 값(" + item.sha1 + ")과 다릅니다", true};
        return {};
    }

    // The file that passed in place under its own name, executable when it is to be. A failure
    // here is the disk's: no retry.
    void commit(Transfer* t, Verdict& verdict)
    {
        try {
            if (!t->part && !open_temp(*t))
                throw std::runtime_error(t->disk_error); // an empty file: no byte ever came
            t->part->finish(PartFile::Sync::none);
            if (t->item->executable) {
                std::error_code ec;
                fs::permissions(t->part->path(),
                                fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                                fs::perm_options::add, ec);
            }
            t->part->commit();
        } catch (const std::exception& e) {
            verdict = {e.what(), false};
        }
    }

    // A file in place: counted, and when it is a list, what it names joins the transfers running now.
    void done(size_t index)
    {
        ++progress_.files_done;
        if (!items_[index].then)
            return;
        try {
            std::vector<DownloadItem> named = items_[index].then();
            --progress_.lists_open;
            add(named);
        } catch (...) {
            failure_ = std::current_exception();
        }
    }

    // A file not taken: another attempt after a growing, jittered delay while attempts are left
    // and one could help, else the batch's failure.
    void retry_or_fail(const DownloadItem& item, size_t index, int attempt, const Verdict& verdict)
    {
        if (verdict.retry && attempt < settings_.attempts) {
            auto delay = settings_.first_backoff * (1LL << std::min(attempt - 1, 10));
            delay += std::chrono::milliseconds(jitter_() % (delay.count() / 4 + 1));
            retries_.push_back({index, attempt + 1, Clock::now() + delay, false});
            return;
        }
        failure_ = std::make_exception_ptr(
            DownloadError(describe_item(item) + "을 내려받지 못했습니다 (" + item.url +
                          (attempt > 1 ? ", " + std::to_string(attempt) + "번 시도" : std::string()) +
                          "): " + verdict.reason));
    }

    void finish(Transfer* t, CURLcode code)
    {
        const DownloadItem& item = *t->item;
        if (pool_)
            pool_->count_connections(t->easy.get());
        learn_host(*t);
        Verdict verdict = judge(t, code);
        if (verdict.reason.empty())
            commit(t, verdict);
        t->part.reset(); // removes the temporary file unless it was committed
        const size_t index = t->index;
        const int attempt = t->attempt;
        const long long received = t->received;
        const bool second_trust =
            !verdict.reason.empty() && !t->extra_trust && detail::second_attempt_with_extra_bundle(code);
        release(t);
        if (second_trust) {
            // The system store did not verify the server: the same attempt again, on the extra bundle.
            progress_.bytes_done -= received;
            retries_.push_back({index, attempt, Clock::now(), true});
            return;
        }
        if (verdict.reason.empty()) {
            done(index);
            return;
        }
        progress_.bytes_done -= received;
        retry_or_fail(item, index, attempt, verdict);
    }

    // What a finished transfer tells of its host: its protocol, and whether it needed a connection
    // of its own although one carrying several streams was open (the server allows fewer streams than
    // were in flight: the host gets no more than that from now on).
    void learn_host(const Transfer& t)
    {
        Host& host = hosts_[t.host];
        long version = 0;
        if (curl_easy_getinfo(t.easy.get(), CURLINFO_HTTP_VERSION, &version) == CURLE_OK && version != 0)
            host.protocol = version >= CURL_HTTP_VERSION_2_0 ? Host::Protocol::multiplexed
                                                             : Host::Protocol::one_per_connection;
        long made = 0;
        if (curl_easy_getinfo(t.easy.get(), CURLINFO_NUM_CONNECTS, &made) != CURLE_OK || made <= 0)
            return;
        if (host.protocol == Host::Protocol::multiplexed && host.connections > 0 && t.host_load > 0)
            host.streams = std::min(host.streams, t.host_load);
        host.connections += made;
    }

    // The cap of an item without a published size: its own when lower than the settings'.
    long long unpublished_cap(const DownloadItem& item) const
    {
        const long long cap = std::max(0LL, settings_.unpublished_max_size);
        return item.max_size >= 0 ? std::min(item.max_size, cap) : cap;
    }

    void report(bool force)
    {
        if (!on_progress_)
            return;
        const auto now = Clock::now();
        if (!force && now - last_report_ < std::chrono::milliseconds(20))
            return;
        last_report_ = now;
        on_progress_(progress_);
    }

    // The transfer group failed as a whole (curl_multi_perform or curl_multi_poll): no transfer in
    // it can go on, and the call ends naming the first of them.
    void fail_group(CURLMcode code)
    {
        const std::string reason = "네트워크 전송을 계속하지 못했습니다 (curl 오류 " +
                                   std::to_string(static_cast<int>(code)) + ": " + curl_multi_strerror(code) +
                                   ")";
        if (active_.empty()) {
            failure_ = std::make_exception_ptr(DownloadError(reason));
            return;
        }
        const DownloadItem& item = *active_.front()->item;
        failure_ = std::make_exception_ptr(
            DownloadError(describe_item(item) + "을 내려받지 못했습니다 (" + item.url + "): " + reason));
    }

    std::deque<DownloadItem> items_; // stable: transfers point at their item
    std::vector<size_t> item_host_;  // per item, its host in hosts_
    std::unordered_set<std::string> seen_;
    std::map<std::string, size_t> host_indexes_;
    std::vector<Host> hosts_;
    std::deque<size_t> fresh_; // first attempts waiting, by size, smallest first
    unsigned picks_ = 0;
    bool running_ = false;
    const DownloadSettings& settings_;
    const DownloadProgressHandler& on_progress_;
    ConnectionPool::State* pool_ = nullptr; // null: the engine's own transfer group
    // Declared before the transfers, so that they have left it (and removed their temporary
    // files) before an own group is freed.
    detail::MultiHandle own_multi_;
    CURLM* multi_ = nullptr;      // the pool's group or own_multi_
    std::deque<Waiting> retries_; // attempts after the first, each once its delay is over
    std::vector<std::unique_ptr<Transfer>> active_;
    std::vector<std::unique_ptr<Transfer>> idle_;
    std::set<fs::path> made_dirs_;
    DownloadProgress progress_;
    std::exception_ptr failure_;
    Clock::time_point last_report_{};
    std::minstd_rand jitter_{std::random_device{}()};
};

} // namespace

bool file_matches(const fs::path& path, long long size, const std::string& sha1)
{
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(path, ec)))
        return false;
    const auto actual = fs::file_size(path, ec);
    if (ec || (size >= 0 && static_cast<long long>(actual) != size))
        return false;
    try {
        return file_hex_digest(path, HashKind::sha1) == sha1;
    } catch (const std::exception&) {
        return false;
    }
}

// Holds a pool for one caller; none: nothing to hold.
class PoolUse
{
public:
    explicit PoolUse(ConnectionPool* pool) : state_(pool ? pool->state_.get() : nullptr)
    {
        if (state_)
            state_->use.lock();
    }
    ~PoolUse()
    {
        if (state_)
            state_->use.unlock();
    }
    PoolUse(const PoolUse&) = delete;
    PoolUse& operator=(const PoolUse&) = delete;
    ConnectionPool::State* state() const { return state_; }

private:
    ConnectionPool::State* state_;
};

ConnectionPool::ConnectionPool() : state_(std::make_unique<State>())
{
    detail::ensure_curl_initialised();
    state_->multi.reset(curl_multi_init());
    state_->share.reset(curl_share_init());
    if (!state_->multi || !state_->share)
        throw DownloadError("네트워크 전송을 준비하지 못했습니다.");
    CURLSH* share = state_->share.get();
    curl_multi_setopt(state_->multi.get(), CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);
    curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &State::lock_share);
    curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &State::unlock_share);
    curl_share_setopt(share, CURLSHOPT_USERDATA, state_.get());
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
}

// The state frees its handles in the order they need (see ConnectionPool::State).
ConnectionPool::~ConnectionPool() = default;

std::map<std::string, long> ConnectionPool::connections_by_host() const
{
    std::lock_guard lock(state_->counts_mutex);
    return state_->counts;
}

long ConnectionPool::connections() const
{
    long total = 0;
    for (const auto& [host, count] : connections_by_host())
        total += count;
    return total;
}

HttpResponse ConnectionPool::get(const std::string& url, int stall_seconds, const HttpLimits& limits)
{
    std::vector<PoolAnswer> answers = get_all({PoolRequest{url, limits, false}}, stall_seconds);
    if (answers.front().error)
        std::rethrow_exception(answers.front().error);
    return std::move(answers.front().response);
}

namespace
{

// One request of get_all, from its first run to its end.
struct PoolExchange
{
    const PoolRequest* request = nullptr;
    char error_buffer[CURL_ERROR_SIZE] = {}; // before the handle, which writes to it until it goes
    detail::EasyHandle easy;
    detail::MultiMember running; // declared after the handle: leaves the group before it goes
    std::optional<detail::WholeBody> whole;
    bool extra_trust = false;
    bool done = false;
};

} // namespace

std::vector<PoolAnswer> ConnectionPool::get_all(const std::vector<PoolRequest>& requests, int stall_seconds)
{
    PoolUse use(this);
    State& state = *state_;
    CURLM* multi = state.multi.get();
    std::vector<PoolAnswer> answers(requests.size());
    std::vector<std::unique_ptr<PoolExchange>> exchanges;
    size_t open = 0; // requests for an answer still under way (the ones that only open a connection aside)
    auto start = [&](PoolExchange& x) {
        CURL* easy = x.easy.get();
        if (!x.request->opens_only)
            x.whole->prepare(easy, x.request->url);
        const CURLMcode added = x.running.add(multi, easy);
        if (added != CURLM_OK)
            throw HttpError(HttpFailure::other, std::string("네트워크 전송을 시작하지 못했습니다 (") +
                                                    curl_multi_strerror(added) + ")");
    };
    for (size_t i = 0; i < requests.size(); ++i) {
        auto x = std::make_unique<PoolExchange>();
        x->request = &requests[i];
        x->easy.reset(curl_easy_init());
        if (!x->easy) {
            answers[i].error = std::make_exception_ptr(
                HttpError(HttpFailure::other, "네트워크 전송을 준비하지 못했습니다."));
            continue;
        }
        CURL* easy = x->easy.get();
        try {
            detail::apply_common_options(easy, stall_seconds, x->error_buffer);
            state.attach(easy);
            curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_2TLS);
            curl_easy_setopt(easy, CURLOPT_PIPEWAIT, 1L);
            curl_easy_setopt(easy, CURLOPT_URL, requests[i].url.c_str());
            curl_easy_setopt(easy, CURLOPT_PRIVATE, x.get());
            if (requests[i].opens_only) {
                // Only the connection is wanted: no body, whatever the answer.
                curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
            } else {
                // The body's cap and the exchange's time limit, as for http_get.
                x->whole.emplace(answers[i].response.body, requests[i].limits,
                                 detail::deadline_of(requests[i].limits));
            }
            start(*x);
            if (!requests[i].opens_only)
                ++open;
        } catch (...) {
            answers[i].error = std::current_exception();
            x->done = true;
        }
        exchanges.push_back(std::move(x));
    }
    // The group failed as a whole: every request still open fails with it.
    auto fail_open = [&](CURLMcode code) {
        for (const auto& x : exchanges)
            if (!x->done)
                answers[static_cast<size_t>(x->request - requests.data())].error =
                    std::make_exception_ptr(group_failure(code, x->request->url));
    };
    while (open > 0) {
        int still_running = 0;
        const CURLMcode performed = curl_multi_perform(multi, &still_running);
        if (detail::multi_failed(performed)) {
            fail_open(performed);
            break;
        }
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
            if (msg->msg != CURLMSG_DONE)
                continue;
            PoolExchange* x = nullptr;
            curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &x);
            if (!x || x->done)
                continue;
            const CURLcode result = msg->data.result;
            CURL* easy = x->easy.get();
            x->running.remove();
            state.count_connections(easy);
            const size_t i = static_cast<size_t>(x->request - requests.data());
            try {
                if (!x->extra_trust && detail::second_attempt_with_extra_bundle(result)) {
                    // As every other request: the system store did not verify the server, the
                    // extra bundle may.
                    x->extra_trust = true;
                    detail::trust_extra_bundle(easy, true);
                    start(*x);
                    continue;
                }
                if (!x->request->opens_only) {
                    x->whole->check(easy, result, x->error_buffer, x->request->url, stall_seconds);
                    answers[i].response.status = detail::response_code(easy);
                    answers[i].response.content_type = detail::response_content_type(easy);
                }
            } catch (...) {
                answers[i].error = std::current_exception();
            }
            x->done = true;
            if (!x->request->opens_only)
                --open;
        }
        if (open > 0) {
            const CURLMcode polled = curl_multi_poll(multi, nullptr, 0, 200, nullptr);
            if (detail::multi_failed(polled)) {
                fail_open(polled);
                break;
            }
        }
    }
    // Connections still being opened are not waited for: over HTTP/2 the one made stays in the pool
    // when its request is dropped; one that is not made yet is made when a file of the host is asked for.
    for (const auto& x : exchanges)
        if (!x->done)
            state.count_connections(x->easy.get());
    return answers;
}

void download_all(const std::vector<DownloadItem>& items, const DownloadSettings& settings,
                  const DownloadProgressHandler& on_progress, ConnectionPool* pool)
{
    PoolUse use(pool);
    Engine engine(settings, on_progress, use.state());
    engine.add(items);
    engine.run();
}

} // namespace lorvane::platform
