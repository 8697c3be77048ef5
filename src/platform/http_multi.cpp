/*
 * Brings a list of files onto the disk: entries already in place with the right hash are kept, and
 * the rest are fetched over https in parallel on one thread through a libcurl transfer group.
 * download_all filters the list, checks the existing files on two threads, then hands the
 * remaining indexes and the progress so far to Engine::run. There a queue entry takes an idle
 * Transfer, its bytes pass through on_write into a temporary file and a running SHA-1, and finish
 * commits the file, queues another attempt or records the failure that ends the batch. Sizes below
 * zero mean unknown, and an empty hash skips the hash check.
 */
#include "platform/http_multi.h"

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

// Declared ahead because Transfer points back to its engine, through which the static write
// callback reaches open_temp and the progress counters.
class Engine;

// One attempt at one item, bound to one easy handle.
struct Transfer
{
    Engine* owner = nullptr;
    CURL* easy = nullptr;
    char error_buffer[CURL_ERROR_SIZE] = {};
    size_t item = 0;
    int attempt = 1;
    // Points into the caller's item list, which must stay unchanged while the engine runs.
    const DownloadItem* spec = nullptr;
    // Empty as long as this attempt has no file on disk; finish and cleanup rely on that to decide
    // whether there is something to remove.
    fs::path temp;
    std::FILE* file = nullptr;
    std::optional<Hasher> hasher;
    // Bytes written by this attempt alone, so that finish can take them back out of the shared
    // progress when the attempt fails.
    long long received = 0;
    bool oversize = false; // more bytes came than the published size
    bool disk_failed = false;
    std::string disk_error;
};

// A queued attempt: `item` indexes the engine's item list, `attempt` counts from 1, and the
// attempt may not start before `ready`.
struct Waiting
{
    size_t item;
    int attempt;
    Clock::time_point ready;
};

// Classifies a failed attempt: true when trying again may help.
bool transient(CURLcode code, long status)
{
    switch (code) {
    case CURLE_HTTP_RETURNED_ERROR:
        // Server errors, a request timeout and rate limiting may pass, so 503 or 429 is tried
        // again, while 404 or 403 ends the batch at the first answer.
        return status >= 500 || status == 408 || status == 429;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_SSL_CONNECT_ERROR:
        return true;
    default:
        return false;
    }
}

// Owns the transfer group and a fixed set of Transfers that move between idle_ and active_. Its
// state has no lock: libcurl calls on_write from inside curl_multi_perform, on the thread that
// called run. The constructor keeps references, so the items, settings and handler must outlive
// the engine.
class Engine
{
public:
    Engine(const std::vector<DownloadItem>& items, const DownloadSettings& settings,
           const DownloadProgressHandler& on_progress)
        : items_(items), settings_(settings), on_progress_(on_progress)
    {}

    ~Engine() { cleanup(); }

    void run(const std::vector<size_t>& wanted, DownloadProgress start)
    {
        progress_ = start;
        for (size_t index : wanted)
            queue_.push_back({index, 1, Clock::now()});
        if (queue_.empty())
            return;
        detail::ensure_curl_initialised();
        multi_ = curl_multi_init();
        if (!multi_)
            throw DownloadError("네트워크 전송을 준비하지 못했습니다.");
        // At least one slot, since with none the queue could never drain. The connection cache is
        // a little larger than the slot count: 8 slots keep up to 12 connections for reuse.
        const long slots = std::max(1, settings_.concurrency);
        curl_multi_setopt(multi_, CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);
        curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, slots + 4);
        for (long i = 0; i < slots; ++i) {
            idle_.push_back(std::make_unique<Transfer>());
            idle_.back()->owner = this;
        }

        // Each round starts what is due, lets libcurl move data, handles the ended transfers,
        // reports and then waits. A failed attempt may put its item back in the queue, so both
        // containers have to be empty before the work is done.
        while (!queue_.empty() || !active_.empty()) {
            start_ready();
            int running = 0;
            curl_multi_perform(multi_, &running);
            CURLMsg* msg = nullptr;
            int left = 0;
            while ((msg = curl_multi_info_read(multi_, &left))) {
                if (msg->msg != CURLMSG_DONE)
                    continue;
                Transfer* transfer = nullptr;
                curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &transfer);
                // The result is copied out first because finish removes the handle from the group,
                // after which the message may no longer be read.
                const CURLcode result = msg->data.result;
                finish(transfer, result);
            }
            // One item that failed for good stops the whole batch; transfers still running are
            // dropped by cleanup when the engine goes.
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
                // A retry due in 350 ms gives a wait of 350 with nothing active, but 200 while
                // other transfers run, so that progress keeps being reported. A time already past
                // gives 0, which skips the poll and goes straight back to start_ready.
                timeout_ms = static_cast<int>(std::clamp<long long>(wait.count(), 0, 1000));
                if (!active_.empty())
                    timeout_ms = std::min(timeout_ms, 200);
            }
            if (timeout_ms > 0)
                curl_multi_poll(multi_, nullptr, 0, timeout_ms, nullptr);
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
        // Walks the whole queue instead of stopping at the first entry, so a retry still waiting
        // out its delay does not hold back files behind it. start must not touch queue_, or the
        // iterator would become invalid.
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
        const DownloadItem& item = items_[w.item];
        // The handle is made on a Transfer's first use and kept for later items, so these options
        // are set once; what differs per attempt is reset below.
        if (!transfer->easy) {
            transfer->easy = curl_easy_init();
            if (!transfer->easy)
                throw DownloadError("네트워크 전송을 준비하지 못했습니다.");
            detail::apply_common_options(transfer->easy, settings_.stall_seconds, transfer->error_buffer);
            // Makes a status of 400 or above end as CURLE_HTTP_RETURNED_ERROR, so an error page is
            // not written out as the file's content.
            curl_easy_setopt(transfer->easy, CURLOPT_FAILONERROR, 1L);
            // Waits for a connection being set up to show whether it can multiplex, rather than
            // opening another one to the same host at once.
            curl_easy_setopt(transfer->easy, CURLOPT_PIPEWAIT, 1L);
            curl_easy_setopt(transfer->easy, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_2TLS);
            curl_easy_setopt(transfer->easy, CURLOPT_WRITEFUNCTION, &Engine::on_write);
        }
        transfer->error_buffer[0] = '\0';
        transfer->item = w.item;
        transfer->attempt = w.attempt;
        transfer->spec = &item;
        transfer->temp.clear();
        transfer->file = nullptr;
        // A fresh hash for every attempt: a retry downloads from the first byte again.
        transfer->hasher.emplace(HashKind::sha1);
        transfer->received = 0;
        transfer->oversize = false;
        transfer->disk_failed = false;
        transfer->disk_error.clear();
        curl_easy_setopt(transfer->easy, CURLOPT_URL, item.url.c_str());
        curl_easy_setopt(transfer->easy, CURLOPT_WRITEDATA, transfer.get());
        // Lets run get from a finished easy handle back to its Transfer.
        curl_easy_setopt(transfer->easy, CURLOPT_PRIVATE, transfer.get());
        CURL* easy = transfer->easy;
        // Made active before it joins the group, so that if adding fails, cleanup still finds the
        // handle and frees it.
        active_.push_back(std::move(transfer));
        const CURLMcode added = curl_multi_add_handle(multi_, easy);
        if (added != CURLM_OK)
            throw DownloadError(std::string("네트워크 전송을 시작하지 못했습니다 (curl 오류 ") +
                                std::to_string(static_cast<int>(added)) + ")");
    }

    // Called at the first byte, or from finish for an empty file, so an attempt that fails before
    // any data leaves nothing on disk. On failure it records the reason in the Transfer and
    // returns false.
    bool open_temp(Transfer& t)
    {
        const fs::path parent = t.spec->target.parent_path();
        // The parent is empty for a bare file name. Folders already made in this run are
        // remembered, so many files in one folder cost one creation call.
        if (!parent.empty() && !made_dirs_.contains(parent.string())) {
            std::error_code ec;
            fs::create_directories(parent, ec);
            if (ec) {
                t.disk_failed = true;
                t.disk_error = file_failure_text(FileAction::create_folder, parent, ec);
                return false;
            }
            made_dirs_.insert(parent.string());
        }
        t.temp = temp_path_beside(t.spec->target);
        t.file = std::fopen(t.temp.string().c_str(), "wb");
        if (!t.file) {
            t.disk_failed = true;
            t.disk_error = file_failure_text(FileAction::write, t.temp, errno_code(errno));
            // No file was created, so there must be none for finish to remove.
            t.temp.clear();
            return false;
        }
        std::setvbuf(t.file, nullptr, _IOFBF, 1 << 16);
        return true;
    }

    static size_t on_write(char* data, size_t size, size_t count, void* user)
    {
        auto* t = static_cast<Transfer*>(user);
        const size_t total = size * count;
        // Checked before writing: with a published size of 1000 and 900 bytes received, a block of
        // 200 is refused whole. Returning less than `total` makes libcurl abort the transfer, and
        // the flag tells finish why.
        if (t->spec->size >= 0 && t->received + static_cast<long long>(total) > t->spec->size) {
            t->oversize = true;
            return 0;
        }
        if (!t->file && !t->owner->open_temp(*t))
            return 0;
        if (std::fwrite(data, 1, total, t->file) != total) {
            t->disk_failed = true;
            t->disk_error = file_failure_text(FileAction::write, t->temp, errno_code(errno));
            return 0;
        }
        t->hasher->update(std::string_view(data, total));
        t->received += static_cast<long long>(total);
        t->owner->progress_.bytes_done += static_cast<long long>(total);
        return total;
    }

    // Takes the handle out of the group and moves the Transfer from active_ to idle_. The object
    // itself stays where it is, but the next start may reuse it for another item.
    void release(Transfer* t)
    {
        curl_multi_remove_handle(multi_, t->easy);
        if (t->file) {
            std::fclose(t->file);
            t->file = nullptr;
        }
        auto it = std::find_if(active_.begin(), active_.end(), [t](const auto& p) { return p.get() == t; });
        if (it != active_.end()) {
            idle_.push_back(std::move(*it));
            active_.erase(it);
        }
    }

    // Settles one ended attempt: an empty `reason` at the end means success, otherwise `retry`
    // says whether another attempt may help.
    void finish(Transfer* t, CURLcode code)
    {
        const DownloadItem& item = *t->spec;
        long status = 0;
        curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
        std::string reason;
        bool retry = false;
        if (t->file) {
            // Closing flushes the buffered bytes, so a full disk may show up only here; errno is
            // saved before another call can change it.
            const bool closed = std::fclose(t->file) == 0;
            const int close_errno = errno;
            t->file = nullptr;
            if (!closed && !t->disk_failed) {
                t->disk_failed = true;
                t->disk_error = file_failure_text(FileAction::write, t->temp, errno_code(close_errno));
            }
        }
        // The callback's own flags come before libcurl's code, because an abort from on_write
        // reaches libcurl as a plain write error that would hide the cause. A disk failure is not
        // retried.
        if (t->disk_failed) {
            reason = t->disk_error;
        } else if (t->oversize) {
            reason =
                "서버가 공개된 크기(" + std::to_string(item.size) + "바이트)보다 많은 데이터를 보냈습니다";
            retry = true;
        } else if (code != CURLE_OK) {
            if (code == CURLE_HTTP_RETURNED_ERROR)
                reason = "서버가 " + std::to_string(status) + " 응답을 보냈습니다";
            else
                reason = detail::transfer_failure(t->easy, code, t->error_buffer, item.url,
                                                  settings_.stall_seconds)
                             .what();
            // A certificate that fails verification is not among the transient codes, so it ends
            // the batch without another attempt.
            retry = transient(code, status);
        } else if (item.size >= 0 && t->received != item.size) {
            // Catches a transfer that libcurl counts as complete but that is shorter than
            // published, such as 900 bytes of 1000.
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
                // Reached without a temporary file when the body was empty and passed the checks
                // above; the target must still come into being.
                if (t->temp.empty() && !open_temp(*t))
                    throw std::runtime_error(t->disk_error); // an empty file: no byte ever came
                if (t->file) {
                    std::fclose(t->file);
                    t->file = nullptr;
                }
                if (item.executable) {
                    std::error_code ec;
                    fs::permissions(t->temp,
                                    fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                                    fs::perm_options::add, ec);
                }
                commit_file(t->temp, item.target);
                // Cleared after the commit so that the removal below is skipped; if the commit
                // throws, the path is still set and the temporary file is deleted.
                t->temp.clear();
            } catch (const std::exception& e) {
                reason = e.what();
                // Putting the file in place failed locally, which downloading it again would not
                // cure.
                retry = false;
            }
        }
        if (!t->temp.empty()) {
            remove_quietly(t->temp);
            t->temp.clear();
        }
        // Copied out before release, which makes the Transfer free for another item.
        const size_t index = t->item;
        const int attempt = t->attempt;
        const long long received = t->received;
        release(t);
        if (reason.empty()) {
            ++progress_.files_done;
            return;
        }
        // Takes back what this attempt had counted: 600 bytes received before a break are
        // subtracted, and the retry counts from zero, so reported progress can go down.
        progress_.bytes_done -= received;
        // `attempts` is the total, first try included: with 3, an item may be queued again after
        // attempts 1 and 2.
        if (retry && attempt < settings_.attempts) {
            // Doubles per attempt: 1, 2, then 4 times the first delay, with the factor capped at
            // 1024. The random part adds up to a quarter, so a delay count of 1000 gains 0 to 250
            // ms, and files that failed together do not all return together.
            auto delay = settings_.first_backoff * (1LL << std::min(attempt - 1, 10));
            delay += std::chrono::milliseconds(jitter_() % (delay.count() / 4 + 1));
            queue_.push_back({index, attempt + 1, Clock::now() + delay});
            return;
        }
        failure_ = std::make_exception_ptr(DownloadError(
            describe_item(item) + "을 내려받지 못했습니다 (" + item.url +
            (attempt > 1 ? ", " + std::to_string(attempt) + "번 시도" : std::string()) + "): " + reason));
    }

    void report(bool force)
    {
        if (!on_progress_)
            return;
        const auto now = Clock::now();
        // At most one call per 20 ms, except for the forced report at the end of run, which must
        // carry the final numbers.
        if (!force && now - last_report_ < std::chrono::milliseconds(20))
            return;
        last_report_ = now;
        on_progress_(progress_);
    }

    // Also the way out when run stops early, so transfers may still be active. Each easy handle
    // leaves the group before it is freed, the group goes last, and unfinished temporary files are
    // closed and removed.
    void cleanup()
    {
        for (auto& t : active_) {
            curl_multi_remove_handle(multi_, t->easy);
            curl_easy_cleanup(t->easy);
            if (t->file)
                std::fclose(t->file);
            if (!t->temp.empty())
                remove_quietly(t->temp);
        }
        active_.clear();
        for (auto& t : idle_)
            if (t->easy)
                curl_easy_cleanup(t->easy);
        idle_.clear();
        if (multi_)
            curl_multi_cleanup(multi_);
        multi_ = nullptr;
    }

    const std::vector<DownloadItem>& items_;
    const DownloadSettings& settings_;
    const DownloadProgressHandler& on_progress_;
    CURLM* multi_ = nullptr;
    std::deque<Waiting> queue_;
    std::vector<std::unique_ptr<Transfer>> active_;
    std::vector<std::unique_ptr<Transfer>> idle_;
    std::unordered_set<std::string> made_dirs_;
    DownloadProgress progress_;
    std::exception_ptr failure_;
    Clock::time_point last_report_{};
    std::minstd_rand jitter_{std::random_device{}()};
};

} // namespace

bool file_matches(const fs::path& path, long long size, const std::string& sha1)
{
    std::error_code ec;
    // symlink_status does not follow links, so a symbolic link at the path counts as no match even
    // if its target has the right content.
    if (!fs::is_regular_file(fs::symlink_status(path, ec)))
        return false;
    const auto actual = fs::file_size(path, ec);
    // The cheap size comparison comes first and saves hashing a file that cannot match.
    if (ec || (size >= 0 && static_cast<long long>(actual) != size))
        return false;
    try {
        return file_hex_digest(path, HashKind::sha1) == sha1;
    } catch (const std::exception&) {
        // A file that cannot be read counts as not matching, so it is downloaded again instead of
        // failing the check.
        return false;
    }
}

void download_all(const std::vector<DownloadItem>& items, const DownloadSettings& settings,
                  const DownloadProgressHandler& on_progress)
{
    // One entry per target; refuse anything that is not https before touching the disk.
    std::vector<size_t> unique;
    std::unordered_set<std::string> seen;
    DownloadProgress progress;
    for (size_t i = 0; i < items.size(); ++i) {
        if (!is_https_url(items[i].url))
            throw DownloadError(describe_item(items[i]) + "을 내려받지 않았습니다. " +
                                http_failure_text(HttpFailure::scheme_refused, items[i].url));
        // Paths are compared in normalised form, so "a/./b" and "a/b" are one target. The first
        // entry wins, and later ones are left out of the totals too.
        if (!seen.insert(items[i].target.lexically_normal().string()).second)
            continue;
        unique.push_back(i);
        progress.files_total += 1;
        // An unknown size adds nothing, so bytes_done can end above bytes_total when such items
        // are downloaded.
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
            // Hands each position to exactly one of the two threads; a thread stops once its
            // number is past the end.
            const size_t n = next.fetch_add(1);
            if (n >= unique.size())
                return;
            const DownloadItem& item = items[unique[n]];
            // Without a published hash nothing proves the existing file right, so it is downloaded
            // again.
            if (item.sha1.empty() || !file_matches(item.target, item.size, item.sha1))
                continue;
            if (item.executable) {
                std::error_code ec;
                fs::permissions(item.target,
                                fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                                fs::perm_options::add, ec);
            }
            // Both threads write here without a lock, which works because each writes different
            // elements of a vector of char; the packed bits of a vector<bool> would race.
            present[unique[n]] = 1;
            checked_files += 1;
            checked_bytes += std::max(0LL, item.size);
            if (on_progress) {
                // Keeps the handler from running on both threads at once, though it may be called
                // from the helper thread. Reading the counters under the lock keeps successive
                // reports from going backwards.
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
        // The results may be read without a lock only after this join.
        helper.join();
    }
    // The engine counts on from here, so files already in place stay part of the reported
    // progress.
    progress.files_done = checked_files;
    progress.bytes_done = checked_bytes;

    std::vector<size_t> wanted;
    for (size_t i : unique)
        if (!present[i])
            wanted.push_back(i);
    Engine engine(items, settings, on_progress);
    engine.run(wanted, progress);
    // run returns without reporting when nothing is wanted, so the final state is sent here.
    if (wanted.empty() && on_progress)
        on_progress(progress);
}

} // namespace lorvane::platform
