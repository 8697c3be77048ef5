#pragma once
// libcurl plumbing shared by the single-request client and the parallel download engine.
// Only code under platform/ includes this header.

#include "platform/http.h"

#include <curl/curl.h>

#include <chrono>
#include <exception>
#include <string>
#include <string_view>

namespace lorvane::platform::detail
{

// Process-wide libcurl initialisation, done once, thread-safe.
void ensure_curl_initialised();

// Applies the options every transfer of ours carries: https only, TLS 1.2 at least, verification,
// trust store, stall limit, error buffer (which must hold CURL_ERROR_SIZE bytes and outlive the
// transfer). Throws HttpError (unsafe_client) when libcurl refuses one of the safety options.
void apply_common_options(CURL* easy, int stall_seconds, char* error_buffer);

// Throws HttpError (HttpFailure::unsafe_client) when libcurl refused an option that keeps requests
// safe: a libcurl that does not know it would quietly allow less, so nothing is sent instead.
void require_option(CURLcode code, const char* option);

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

class WholeBody
{
public:
    WholeBody(std::string& body, const HttpLimits& limits, Clock::time_point deadline);

    // Before each run of the transfer: empties the body and sets on `easy` the write callback, the
    // refusal of a declared length over the cap and the time left. Throws time_limit when none is.
    void prepare(CURL* easy, const std::string& url);
    // After a run: throws a failure kept from the callback, too_large, time_limit or the transfer's
    // own failure (transfer_failure); returns when the run succeeded.
    void check(CURL* easy, CURLcode code, const char* error_buffer, const std::string& url,
               int stall_seconds) const;

private:
    static size_t append(char* data, size_t size, size_t count, void* user);

    std::string* body_;
    HttpLimits limits_;
    Clock::time_point deadline_;
    bool too_large_ = false;
    std::exception_ptr failure_;
};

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
