#pragma once
// libcurl plumbing shared by the single-request client and the parallel download engine: handle
// owners, the options and trust every transfer carries, and the one reading of libcurl's failures.
// Only code under platform/ includes this header.

#include "platform/http.h"

#include <curl/curl.h>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace lorvane::platform::detail
{

// Owners of libcurl's handles: each frees its handle when it goes. An easy handle still in a
// transfer group is taken out of it first by whoever put it there (see MultiMember).
struct EasyDeleter
{
    void operator()(CURL* easy) const noexcept { curl_easy_cleanup(easy); }
};
struct MultiDeleter
{
    void operator()(CURLM* multi) const noexcept { curl_multi_cleanup(multi); }
};
struct ShareDeleter
{
    void operator()(CURLSH* share) const noexcept { curl_share_cleanup(share); }
};
struct SlistDeleter
{
    void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using MultiHandle = std::unique_ptr<CURLM, MultiDeleter>;
using ShareHandle = std::unique_ptr<CURLSH, ShareDeleter>;
using SlistHandle = std::unique_ptr<curl_slist, SlistDeleter>;

// An easy handle's membership of a transfer group: add() puts it in, and it is taken out again by
// remove() or at the latest when the membership goes, before the handle itself may be freed.
class MultiMember
{
public:
    MultiMember() = default;
    ~MultiMember() { remove(); }
    MultiMember(const MultiMember&) = delete;
    MultiMember& operator=(const MultiMember&) = delete;

    // curl_multi_add_handle's result; on success the handle is in `multi` until removed.
    CURLMcode add(CURLM* multi, CURL* easy)
    {
        remove();
        const CURLMcode code = curl_multi_add_handle(multi, easy);
        if (code == CURLM_OK) {
            multi_ = multi;
            easy_ = easy;
        }
        return code;
    }
    // Takes the handle out of its group; nothing when it is in none.
    void remove() noexcept
    {
        if (multi_)
            curl_multi_remove_handle(multi_, easy_);
        multi_ = nullptr;
        easy_ = nullptr;
    }

private:
    CURLM* multi_ = nullptr;
    CURL* easy_ = nullptr;
};

// Whether curl_multi_perform or curl_multi_poll failed: the transfers of the group can go no
// further (CURLM_CALL_MULTI_PERFORM, which old libcurl returned to ask for another call, is none).
inline bool multi_failed(CURLMcode code)
{
    return code != CURLM_OK && code != CURLM_CALL_MULTI_PERFORM;
}

// Process-wide libcurl initialisation, done once, thread-safe.
void ensure_curl_initialised();

// Applies the options every transfer of ours carries: https only, TLS 1.2 at least, verification,
// trust store, stall limit, error buffer (which must hold CURL_ERROR_SIZE bytes and outlive the
// transfer). Throws HttpError (unsafe_client) when libcurl refuses one of the safety options.
void apply_common_options(CURL* easy, int stall_seconds, char* error_buffer);

// Throws HttpError (HttpFailure::unsafe_client) when libcurl refused an option that keeps requests
// safe: a libcurl that does not know it would quietly allow less, so nothing is sent instead.
void require_option(CURLcode code, const char* option);

// Makes `pem` the extra bundle that every connection trusts besides the system's CAs (see
// set_extra_ca_pem); connections made from now on trust the new set.
void replace_extra_ca(std::string pem);

// The whole file at `path` (UTF-8), "" when it cannot be read.
std::string file_text_or_empty(const std::string& path);

// Whether libcurl's TLS library, as it names it, is the OpenSSL that OpenSSL_version() names: only
// then may OpenSSL objects of ours be handed to it. Checked once per process.
bool shares_our_openssl(std::string_view curl_ssl_version, std::string_view our_openssl_version);
bool libcurl_shares_our_openssl();

// What a finished transfer answered: its status and Content-Type ("" when none).
long response_code(CURL* easy);
std::string response_content_type(CURL* easy);

// A body read whole within its limits (HttpLimits): refused once it would grow past its cap, and
// given the time left before the exchange's deadline. Nothing thrown in the write callback unwinds
// through libcurl's C frames: a failure is kept and thrown again once the transfer has ended.
using Clock = std::chrono::steady_clock;

// The end of an exchange that starts now and may take `limits.total_seconds`.
Clock::time_point deadline_of(const HttpLimits& limits);

// The time without progress, counted from the last byte that moved either way. libcurl's own check
// (CURLOPT_LOW_SPEED_TIME) judges a rate averaged over its last few seconds: a transfer that stops
// dead once the request is sent was given up only some five seconds after its limit.
class StallWatch
{
public:
    StallWatch(Clock::duration limit, Clock::time_point start) : limit_(limit), since_(start) {}
    // Whether the limit has passed at `now` since the count of bytes moved was last seen to change;
    // `moved` is the count at `now`.
    bool stalled(Clock::time_point now, curl_off_t moved)
    {
        if (moved != moved_) {
            moved_ = moved;
            since_ = now;
            return false;
        }
        return now - since_ >= limit_;
    }

private:
    Clock::duration limit_;
    Clock::time_point since_;
    curl_off_t moved_ = 0;
};

class WholeBody
{
public:
    // With `stall_seconds` above 0 the transfer is given up once that long passes without a byte
    // moving (StallWatch), as a timed-out transfer.
    WholeBody(std::string& body, const HttpLimits& limits, Clock::time_point deadline, int stall_seconds = 0);

    // Before each run of the transfer: empties the body and sets on `easy` the write callback, the
    // refusal of a declared length over the cap and the time left. Throws time_limit when none is.
    void prepare(CURL* easy, const std::string& url);
    // After a run: throws a failure kept from the callback, too_large, time_limit or the transfer's
    // own failure (transfer_failure); returns when the run succeeded.
    void check(CURL* easy, CURLcode code, const char* error_buffer, const std::string& url,
               int stall_seconds) const;

private:
    static size_t append(char* data, size_t size, size_t count, void* user);
    static int progress(void* user, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded);

    std::string* body_;
    HttpLimits limits_;
    Clock::time_point deadline_;
    int stall_seconds_;
    std::optional<StallWatch> watch_;
    bool stalled_ = false;
    bool too_large_ = false;
    std::exception_ptr failure_;
};

// The rate floor of a streamed body (RateFloor), checked from libcurl's progress callback, which it
// calls at least once a second, also while nothing moves. Windows are counted from the body's first
// byte; before it the stall and connect limits apply.
class RateWatch
{
public:
    // Sets on `easy` the callback that holds the transfer to `floor` (none when `floor.bytes` <= 0),
    // starting afresh: call before each run.
    void attach(CURL* easy, const RateFloor& floor);
    // Whether the last run was ended for falling below the floor.
    bool tripped() const { return tripped_; }
    // The failure to throw for such a run, naming `url`'s host.
    HttpError failure(const std::string& url) const;

private:
    static int on_progress(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t);

    RateFloor floor_;
    Clock::time_point window_start_{};
    curl_off_t window_first_ = -1; // bytes received when the window began; -1: the body has not begun
    long long window_bytes_ = 0;
    bool tripped_ = false;
};

// Whether a finished 200 answer's body was delimited by nothing but the connection's end (HTTP/1,
// no length, not chunked). Such a body cannot be told from one cut off: libcurl takes a
// connection that ends without TLS's closing message for a clean end, so a body cut short by the
// server, or by anyone on the way, would be taken whole. It is refused (unframed_failure), also
// after a clean close, which libcurl does not tell apart; real file servers declare a length or
// send chunks.
bool body_without_framing(CURL* easy);
HttpError unframed_failure(const std::string& url);

// Sets on `easy` the refusal of a declared length over `max_body` (libcurl's own check; 0 or less:
// none), for a transfer whose write callback counts the body itself.
void refuse_declared_length_over(CURL* easy, long long max_body);

// The failure of a streamed body that grew past `max_body`, naming `url`'s host and the cap.
HttpError too_large_failure(const std::string& url, long long max_body);

// Whether `code` says that a transfer was broken off once under way (a connection lost or cut
// short, an HTTP/2 stream reset): worth another attempt, and told as HttpFailure::broken_off.
bool is_broken_off(CURLcode code);

// The kind of a failed transfer, from libcurl's code and what the handle knows (the certificate
// check's result, the redirects followed).
HttpFailure classify_curl_failure(CURL* easy, CURLcode code, const char* error_buffer);

// The one description of a failed transfer to `url`: its kind's Korean text, naming the host the
// transfer last talked to (and the stall limit it ran with), with libcurl's code (and, for an
// unmapped code, its short summary).
HttpError transfer_failure(CURL* easy, CURLcode code, const char* error_buffer, const std::string& url,
                           int stall_seconds);
// On a TLS backend that trusts the system's own certificate store (Schannel), the extra bundle
// cannot join that store: a transfer first trusts the system store alone, and one that failed to
// verify its server is worth a second attempt trusting the extra bundle alone, when there is one.
// Elsewhere the extra bundle is part of every transfer's trust and this is always false.
bool second_attempt_with_extra_bundle(CURLcode code);

// On such a backend, makes `easy` trust the extra bundle alone (`extra`) or the system store again;
// elsewhere it does nothing.
void trust_extra_bundle(CURL* easy, bool extra);

} // namespace lorvane::platform::detail
