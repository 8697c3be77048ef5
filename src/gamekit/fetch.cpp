/*
 * Gets small remote documents into memory, retrying failures that may pass and stopping at those
 * that would repeat. The JSON variant adds no loop of its own: it hands its parser to the text
 * fetch as the body check, so a damaged document is fetched again. The size guard stands apart and
 * prepares items for the download engine instead of fetching.
 */
#include "gamekit/fetch.h"

#include "platform/failure_text.h"
#include "platform/hashing.h"
#include "platform/http.h"

#include <algorithm>
#include <stdexcept>
#include <thread>

namespace lorvane::gamekit
{
namespace
{

// Refusals of ours that another attempt would meet again: an answer over its cap, an exchange over
// its time, a redirect not followed, a libcurl without a safe option.
bool final_failure(platform::HttpFailure kind)
{
    using platform::HttpFailure;
    return kind == HttpFailure::too_large || kind == HttpFailure::time_limit ||
           kind == HttpFailure::redirect_refused || kind == HttpFailure::unsafe_client;
}

} // namespace

std::string fetch_document(const Upstream& upstream, const std::string& url, const std::string& what,
                           const std::string& sha1, const std::function<void(const std::string&)>& check,
                           const platform::HttpLimits& limits)
{
    const std::string real = upstream.resolve(url);
    // Tested on the resolved URL, since a rewrite can change the scheme.
    if (!platform::is_https_url(real))
        throw std::runtime_error(platform::with_particle(what, platform::Particle::object) +
                                 " 받지 않았습니다. " +
                                 platform::http_failure_text(platform::HttpFailure::scheme_refused, real));
    // At least one attempt, even for a setting of zero or less; otherwise the final error would
    // carry no reason.
    const int attempts = std::max(1, upstream.downloads.attempts);
    std::string reason;
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        // The wait doubles: first_backoff times 1 before attempt 2, times 2 before attempt 3,
        // times 4 before attempt 4. The exponent stops at 10, so the factor never passes 1024.
        if (attempt > 1)
            std::this_thread::sleep_for(upstream.downloads.first_backoff * (1 << std::min(attempt - 2, 10)));
        try {
            platform::HttpResponse response =
                upstream.connections
                    ? upstream.connections->get(real, upstream.downloads.stall_seconds, limits)
                    : platform::http_get(real, upstream.downloads.stall_seconds, limits);
            if (response.status == 200) {
                // A plain string comparison: `sha1` must be in the letter case that sha1_hex
                // returns.
                if (!sha1.empty() && platform::sha1_hex(response.body) != sha1) {
                    reason = "받은 내용의 SHA-1이 공개된 값(" + sha1 + ")과 다릅니다";
                    continue;
                }
                // A std::runtime_error thrown here lands in the last handler below and costs one
                // attempt; an exception of an unrelated type leaves the function at once.
                if (check)
                    check(response.body);
                return std::move(response.body);
            }
            reason = "서버가 " + std::to_string(response.status) + " 응답을 보냈습니다";
            // A 404 ends the loop, while 408, 429 and 503 go round again.
            if (response.status < 500 && response.status != 408 && response.status != 429)
                break;
        } catch (const platform::HttpError& e) {
            reason = e.what();
            if (final_failure(e.kind()))
                break; // the same server would answer the same way again
        } catch (const std::runtime_error& e) {
            reason = e.what(); // a transfer that failed, or a body that `check` refused
        }
    }
    throw std::runtime_error(platform::with_particle(what, platform::Particle::object) +
                             " 받지 못했습니다 (" + real + "): " + reason);
}

Json fetch_object(const Upstream& upstream, const std::string& url, const std::string& what,
                  const platform::HttpLimits& limits, const std::string& sha1, std::string* text)
{
    Json parsed;
    std::string body = fetch_document(
        upstream, url, what, sha1, [&](const std::string& got) { parsed = parse_object(got, what); }, limits);
    // Reached only after success, so a failed fetch leaves the caller's string untouched.
    if (text)
        *text = std::move(body);
    return parsed;
}

platform::DownloadItem within_cap(platform::DownloadItem item, long long max_bytes, const std::string& what)
{
    // A size equal to the cap passes, and so does a negative one.
    if (item.size > max_bytes)
        throw std::runtime_error(platform::with_particle(what, platform::Particle::object) +
                                 " 받지 않았습니다. 공개된 크기(" + std::to_string(item.size) +
                                 "바이트)가 받을 수 있는 크기(최대 " + std::to_string(max_bytes) +
                                 "바이트)보다 큽니다.");
    item.max_size = max_bytes;
    return item;
}

} // namespace lorvane::gamekit
