#include "gamekit/fetch.h"

#include "platform/hashing.h"
#include "platform/http.h"

#include <algorithm>
#include <stdexcept>
#include <thread>

namespace lorvane::gamekit
{

std::string fetch_document(const Upstream& upstream, const std::string& url, const std::string& what,
                           const std::string& sha1, const std::function<void(const std::string&)>& check)
{
    const std::string real = upstream.resolve(url);
    if (!platform::is_https_url(real))
        throw std::runtime_error("refused to fetch " + what + " from " + real + ": only https is allowed");
    const int attempts = std::max(1, upstream.downloads.attempts);
    std::string reason;
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        if (attempt > 1)
            std::this_thread::sleep_for(upstream.downloads.first_backoff * (1 << std::min(attempt - 2, 10)));
        try {
            platform::HttpResponse response =
                upstream.connections ? upstream.connections->get(real, upstream.downloads.stall_seconds)
                                     : platform::http_get(real, upstream.downloads.stall_seconds);
            if (response.status == 200) {
                if (!sha1.empty() && platform::sha1_hex(response.body) != sha1) {
                    reason = "its SHA-1 does not match the published " + sha1;
                    continue;
                }
                if (check)
                    check(response.body);
                return std::move(response.body);
            }
            reason = "the server answered " + std::to_string(response.status);
            if (response.status < 500 && response.status != 408 && response.status != 429)
                break;
        } catch (const std::runtime_error& e) {
            reason = e.what(); // a transfer that failed, or a body that `check` refused
        }
    }
    throw std::runtime_error("cannot fetch " + what + " from " + real + ": " + reason);
}

} // namespace lorvane::gamekit
