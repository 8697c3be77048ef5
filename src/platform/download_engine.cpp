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
        counts[host_of(url ? url : "")] += made;
    }

    // "host:port" of a URL (the scheme's port when none is given).
    static std::string host_of(const std::string& url)
    {
        const UrlParts parts = split_url(url);
        return lower_ascii(parts.host) + ":" + (parts.port.empty() ? "443" : lower_ascii(parts.port));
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
    size_t index = 0;            // of the item in the caller's list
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

class Engine
{
public:
    Engine(const std::vector<DownloadItem>& items, const DownloadSettings& settings,
           const DownloadProgressHandler& on_progress, ConnectionPool::State* pool)
        : items_(items), settings_(settings), on_progress_(on_progress), pool_(pool)
    {}

    void run(const std::vector<size_t>& wanted, DownloadProgress start)
    {
        progress_ = start;
        for (size_t index : wanted)
            queue_.push_back({index, 1, Clock::now(), false});
        if (queue_.empty())
            return;
        detail::ensure_curl_initialised();
        if (!pool_)
            own_multi_.reset(curl_multi_init());
        multi_ = pool_ ? pool_->multi.get() : own_multi_.get();
        if (!multi_)
            throw DownloadError("네트워크 전송을 준비하지 못했습니다.");
        const long slots = std::max(1, settings_.concurrency);
        curl_multi_setopt(multi_, CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);
        curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, slots + 4);
        // Over HTTP/1.1 every transfer in flight needs a connection (those beyond a host's share wait
        // for one); over HTTP/2 they share one, up to what the server allows on it (libcurl's own
        // limit of 100 streams would otherwise open a second connection for the rest).
        curl_multi_setopt(multi_, CURLMOPT_MAX_HOST_CONNECTIONS,
                          std::min(slots, static_cast<long>(std::max(1, settings_.host_connections))));
        curl_multi_setopt(multi_, CURLMOPT_MAX_CONCURRENT_STREAMS, slots);
        for (long i = 0; i < slots; ++i) {
            idle_.push_back(std::make_unique<Transfer>());
            idle_.back()->owner = this;
        }

        while (!queue_.empty() || !active_.empty()) {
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
            if (queue_.empty() && active_.empty())
                break; // the last transfer just ended: nothing to wait for
            // Wait for activity on the transfers, libcurl's own timers, or the next queued file
            // that may start (a free slot and its retry delay over), whichever comes first.
            int timeout_ms = 200;
            if (!queue_.empty() && !idle_.empty()) {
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
    Clock::time_point next_ready() const
    {
        Clock::time_point best = Clock::time_point::max();
        for (const auto& w : queue_)
            best = std::min(best, w.ready);
        return best;
    }

    void start_ready()
    {
        const auto now = Clock::now();
        for (auto it = queue_.begin(); it != queue_.end() && !idle_.empty();) {
            if (it->ready > now) {
                ++it;
                continue;
            }
            start(*it);
            it = queue_.erase(it);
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
        t->running.remove();
        t->part.reset();
        auto it = std::find_if(active_.begin(), active_.end(), [t](const auto& p) { return p.get() == t; });
        if (it != active_.end()) {
            idle_.push_back(std::move(*it));
            active_.erase(it);
        }
    }

    void finish(Transfer* t, CURLcode code)
    {
        const DownloadItem& item = *t->item;
        if (pool_)
            pool_->count_connections(t->easy.get());
        long status = 0;
        curl_easy_getinfo(t->easy.get(), CURLINFO_RESPONSE_CODE, &status);
        std::string reason;
        bool retry = false;
        if (t->part && !t->disk_failed) {
            try {
                t->part->finish(PartFile::Sync::none);
            } catch (const std::exception& e) {
                t->disk_failed = true;
                t->disk_error = e.what();
            }
        }
        if (t->disk_failed) {
            reason = t->disk_error;
        } else if (t->oversize) {
            reason =
                "서버가 공개된 크기(" + std::to_string(item.size) + "바이트)보다 많은 데이터를 보냈습니다";
            retry = true;
        } else if (t->over_cap || code == CURLE_FILESIZE_EXCEEDED) {
            // The same server sends the same file again: no retry.
            reason = detail::too_large_failure(item.url, t->cap).what();
        } else if (t->rate.tripped()) {
            reason = t->rate.failure(item.url).what();
            retry = true;
        } else if (code != CURLE_OK) {
            if (code == CURLE_HTTP_RETURNED_ERROR)
                reason = "서버가 " + std::to_string(status) + " 응답을 보냈습니다";
            else
                reason = detail::transfer_failure(t->easy.get(), code, t->error_buffer, item.url,
                                                  settings_.stall_seconds)
                             .what();
            retry = transient(code, status);
        } else if (detail::body_without_framing(t->easy.get())) {
            reason = detail::unframed_failure(item.url).what();
            retry = true;
        } else if (item.size >= 0 && t->received != item.size) {
            reason = "받은 크기 " + std::to_string(t->received) + "바이트가 공개된 크기 " +
                     std::to_string(item.size) + "바이트와 다릅니다";
            retry = true;
        } else {
            const std::string digest = t->hasher->hex_digest();
            if (!item.sha1.empty() && digest != item.sha1) {
                reason = "받은 파일의 SHA-1(" + digest + ")이 공개된 값(" + item.sha1 + ")과 다릅니다";
                retry = true;
            }
        }
        if (reason.empty()) {
            try {
                if (!t->part && !open_temp(*t))
                    throw std::runtime_error(t->disk_error); // an empty file: no byte ever came
                t->part->finish(PartFile::Sync::none);
                if (item.executable) {
                    std::error_code ec;
                    fs::permissions(t->part->path(),
                                    fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                                    fs::perm_options::add, ec);
                }
                t->part->commit();
            } catch (const std::exception& e) {
                reason = e.what();
                retry = false;
            }
        }
        t->part.reset(); // removes the temporary file unless it was committed
        const size_t index = t->index;
        const int attempt = t->attempt;
        const long long received = t->received;
        const bool second_trust =
            !reason.empty() && !t->extra_trust && detail::second_attempt_with_extra_bundle(code);
        release(t);
        if (second_trust) {
            // The system store did not verify the server: the same attempt again, on the extra bundle.
            progress_.bytes_done -= received;
            queue_.push_back({index, attempt, Clock::now(), true});
            return;
        }
        if (reason.empty()) {
            ++progress_.files_done;
            return;
        }
        progress_.bytes_done -= received;
        if (retry && attempt < settings_.attempts) {
            auto delay = settings_.first_backoff * (1LL << std::min(attempt - 1, 10));
            delay += std::chrono::milliseconds(jitter_() % (delay.count() / 4 + 1));
            queue_.push_back({index, attempt + 1, Clock::now() + delay, false});
            return;
        }
        failure_ = std::make_exception_ptr(DownloadError(
            describe_item(item) + "을 내려받지 못했습니다 (" + item.url +
            (attempt > 1 ? ", " + std::to_string(attempt) + "번 시도" : std::string()) + "): " + reason));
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

    const std::vector<DownloadItem>& items_;
    const DownloadSettings& settings_;
    const DownloadProgressHandler& on_progress_;
    ConnectionPool::State* pool_ = nullptr; // null: the engine's own transfer group
    // Declared before the transfers, so that they have left it (and removed their temporary
    // files) before an own group is freed.
    detail::MultiHandle own_multi_;
    CURLM* multi_ = nullptr; // the pool's group or own_multi_
    std::deque<Waiting> queue_;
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
    PoolUse use(this);
    State& state = *state_;
    HttpResponse response;
    char error_buffer[CURL_ERROR_SIZE];
    const detail::EasyHandle handle(curl_easy_init());
    if (!handle)
        throw HttpError(HttpFailure::other, "네트워크 전송을 준비하지 못했습니다.");
    CURL* easy = handle.get();
    detail::MultiMember running; // declared after the handle: leaves the group before it goes
    CURLM* multi = state.multi.get();
    detail::apply_common_options(easy, stall_seconds, error_buffer);
    state.attach(easy);
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_2TLS);
    curl_easy_setopt(easy, CURLOPT_PIPEWAIT, 1L);
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    // The body's cap and the exchange's time limit, as for http_get.
    detail::WholeBody whole(response.body, limits, detail::deadline_of(limits));
    // One run of the transfer on the pool's group, to its end.
    auto perform = [&]() -> CURLcode {
        whole.prepare(easy, url);
        const CURLMcode added = running.add(multi, easy);
        if (added != CURLM_OK)
            throw HttpError(HttpFailure::other, std::string("네트워크 전송을 시작하지 못했습니다 (") +
                                                    curl_multi_strerror(added) + ")");
        CURLcode result = CURLE_OK;
        for (bool done = false; !done;) {
            int still_running = 0;
            const CURLMcode performed = curl_multi_perform(multi, &still_running);
            if (detail::multi_failed(performed))
                throw group_failure(performed, url);
            int left = 0;
            while (CURLMsg* msg = curl_multi_info_read(multi, &left))
                if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) {
                    result = msg->data.result;
                    done = true;
                }
            if (!done) {
                const CURLMcode polled = curl_multi_poll(multi, nullptr, 0, 200, nullptr);
                if (detail::multi_failed(polled))
                    throw group_failure(polled, url);
            }
        }
        running.remove();
        state.count_connections(easy);
        return result;
    };
    CURLcode result = perform();
    if (detail::second_attempt_with_extra_bundle(result)) {
        // As every other request: the system store did not verify the server, the extra bundle may.
        detail::trust_extra_bundle(easy, true);
        result = perform();
    }
    whole.check(easy, result, error_buffer, url, stall_seconds);
    response.status = detail::response_code(easy);
    response.content_type = detail::response_content_type(easy);
    return response;
}

void download_all(const std::vector<DownloadItem>& items, const DownloadSettings& settings,
                  const DownloadProgressHandler& on_progress, ConnectionPool* pool)
{
    // One entry per target; refuse anything that is not https before touching the disk.
    std::vector<size_t> unique;
    std::unordered_set<std::string> seen;
    DownloadProgress progress;
    for (size_t i = 0; i < items.size(); ++i) {
        if (!is_https_url(items[i].url))
            throw DownloadError(describe_item(items[i]) + "을 내려받지 않았습니다. " +
                                http_failure_text(HttpFailure::scheme_refused, items[i].url));
        if (!seen.insert(path_utf8(items[i].target.lexically_normal())).second)
            continue;
        unique.push_back(i);
        progress.files_total += 1;
        progress.bytes_total += std::max(0LL, items[i].size);
    }

    // Check what is already in place, on two threads: hashing is what costs here.
    std::vector<char> present(items.size(), 0);
    std::mutex report_mutex;
    std::atomic<size_t> next{0};
    std::atomic<long long> checked_bytes{0};
    std::atomic<size_t> checked_files{0};
    auto checker = [&] {
        for (;;) {
            const size_t n = next.fetch_add(1);
            if (n >= unique.size())
                return;
            const DownloadItem& item = items[unique[n]];
            if (item.sha1.empty() || !file_matches(item.target, item.size, item.sha1))
                continue;
            if (item.executable) {
                std::error_code ec;
                fs::permissions(item.target,
                                fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                                fs::perm_options::add, ec);
            }
            present[unique[n]] = 1;
            checked_files += 1;
            checked_bytes += std::max(0LL, item.size);
            if (on_progress) {
                std::lock_guard lock(report_mutex);
                DownloadProgress p = progress;
                p.checking = true;
                p.files_done = checked_files;
                p.bytes_done = checked_bytes;
                on_progress(p);
            }
        }
    };
    {
        std::thread helper(checker);
        checker();
        helper.join();
    }
    progress.files_done = checked_files;
    progress.bytes_done = checked_bytes;

    std::vector<size_t> wanted;
    for (size_t i : unique)
        if (!present[i])
            wanted.push_back(i);
    PoolUse use(wanted.empty() ? nullptr : pool);
    Engine engine(items, settings, on_progress, use.state());
    engine.run(wanted, progress);
    if (wanted.empty() && on_progress)
        on_progress(progress);
}

} // namespace lorvane::platform
