#pragma once

#include "platform/failure_text.h"

#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace lorvane::platform
{

// A request that did not complete: connection, TLS, time limit, transfer, redirect or size failure,
// or a libcurl that would not take a safe option. The text is the Korean description of its kind
// (http_failure_text), naming the host.
class HttpError : public std::runtime_error
{
public:
    HttpError(HttpFailure kind, const std::string& text) : std::runtime_error(text), kind_(kind) {}
    HttpFailure kind() const noexcept { return kind_; }

private:
    HttpFailure kind_;
};

// Bounds of a request whose body is read whole: the largest body taken (counted as it arrives,
// any status) and the time the whole exchange may take, beside the stall limit. A server that
// sends without end, or trickles a byte now and then, cannot hold the caller longer than this.
struct HttpLimits
{
    std::size_t max_body = 1024 * 1024;
    int total_seconds = 60;
};

// The least a streamed body must move once it has begun: `bytes` in every `window_seconds`, on top
// of the stall limit (no byte at all for a while). A server that trickles a byte now and then meets
// it instead of holding a download for ever. `bytes` <= 0: no floor.
struct RateFloor
{
    long long bytes = 0;
    int window_seconds = 0;
};

// Bounds of a streamed body: the most bytes taken (a declared length over it is refused before the
// body, a body without one once it grows past it) and the rate it must keep.
struct StreamLimits
{
    long long max_body = 0;
    RateFloor floor;
};

struct HttpResponse
{
    long status = 0;
    std::string content_type; // the Content-Type header as sent, empty when absent
    std::string body;
};

// Pieces of a streamed body are handed over in this size (the last one may be shorter).
inline constexpr std::size_t STREAM_PIECE_SIZE = 8192;

// Called once per streamed answer, before any piece of its body. Returning false drops the body.
using StatusHandler = std::function<bool(long status, const std::string& content_type)>;
using PieceHandler = std::function<void(std::string_view piece)>;

// Every request: https only (redirects too), TLS 1.2 at least, certificates always verified against
// the system store plus the extra CA bundle, no headers of our own except the POST's Content-Type.
// `stall_seconds` limits the time without progress (connecting, or no byte moving); `limits` bound
// the body and the exchange as a whole. A GET follows redirects to any https address (it carries
// nothing of ours).
HttpResponse http_get(const std::string& url, int stall_seconds, const HttpLimits& limits = {});

// Streams the body within `limits` (HttpFailure::too_large, too_slow). Returns the final status. A
// throw from a handler aborts the transfer and propagates unchanged. A body is handed over whole or
// the call throws: one cut short of its declared length or its chunked end, or one delimited by a
// connection that closed without TLS's closing message, is a failure (broken_off).
long http_get_stream(const std::string& url, int stall_seconds, const StreamLimits& limits,
                     const StatusHandler& on_status, const PieceHandler& on_piece);

// A POST carries what only its server may see (the password): it follows a 307 or 308 only within
// its own origin, body and method kept, and refuses every other redirect
// (HttpFailure::redirect_refused) before anything is sent elsewhere.
HttpResponse http_post(const std::string& url, const std::string& body, const std::string& content_type,
                       int stall_seconds, const HttpLimits& limits = {});

// Whether two absolute URLs have the same origin: scheme, host (any letter case) and port.
bool same_origin(const std::string& a, const std::string& b);

// PEM text whose certificates are trusted in addition to the system store. Empty: none.
// Set once at start-up (tests may change it between requests). The launcher's own comes compiled in.
void set_extra_ca_pem(std::string pem);
// The same from a file (UTF-8 path), read once, now: for tests and for a tool given the file on its
// command line. A file that cannot be read trusts nothing extra.
void set_extra_ca_bundle(const std::string& pem_path);

// Whether `url` starts with "https://" in any letter case: the only scheme requests are made with.
bool is_https_url(std::string_view url);

} // namespace lorvane::platform
