#pragma once

#include "platform/failure_text.h"

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace lorvane::platform
{

// A request that did not complete: connection, TLS, time limit, transfer, redirect or size failure.
// The text is the Korean description of its kind (http_failure_text), naming the host.
class HttpError : public std::runtime_error
{
public:
    HttpError(HttpFailure kind, const std::string& text) : std::runtime_error(text), kind_(kind) {}
    HttpFailure kind() const noexcept { return kind_; }

private:
    HttpFailure kind_;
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

// Every request: https only (redirects too), certificates always verified against the system store
// plus the extra CA bundle, no headers of our own except the POST's Content-Type. `stall_seconds`
// limits the time without progress (connecting, or no byte moving), not the exchange as a whole.
HttpResponse http_get(const std::string& url, int stall_seconds);

// Streams the body. Returns the final status. A throw from a handler aborts the transfer and
// propagates unchanged.
long http_get_stream(const std::string& url, int stall_seconds, const StatusHandler& on_status,
                     const PieceHandler& on_piece);

HttpResponse http_post(const std::string& url, const std::string& body, const std::string& content_type,
                       int stall_seconds);

// A PEM file whose certificates are trusted in addition to the system store. Empty: none.
// Set once at start-up (tests may change it between requests).
void set_extra_ca_bundle(const std::string& pem_path);
std::string extra_ca_bundle();

// Whether `url` starts with "https://" in any letter case: the only scheme requests are made with.
bool is_https_url(std::string_view url);

} // namespace lorvane::platform
