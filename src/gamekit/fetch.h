#pragma once

#include "gamekit/json_fields.h"
#include "gamekit/upstream.h"
#include "platform/http.h"
#include "platform/transfer_limits.h"

#include <functional>
#include <string>

namespace lorvane::gamekit
{

// A document of no kind below (each kind has its own, in platform/transfer_limits.h) and published
// digests (a line of text).
inline constexpr platform::HttpLimits DOCUMENT_LIMITS{16 * 1024 * 1024, 300};
inline constexpr platform::HttpLimits DIGEST_LIMITS{1024, 60};

// A small document fetched into memory (manifests, indexes, promotions, digests), retried like the
// download engine's files: resets, stalls, 5xx, 408 and 429 are tried again after the engine's
// backoff; another status fails at once. With `sha1`, a body of another digest counts as a failed
// attempt; so does one that `check` refuses (by throwing its reason): a document that arrived cut
// short or damaged is fetched again. Only https (after the upstream's rewrites) is fetched.
// An answer over the size in `limits`, a redirect refused or the whole time used up fails at once.
// Throws std::runtime_error naming `what`, the URL and the last reason.
std::string fetch_document(const Upstream& upstream, const std::string& url, const std::string& what,
                           const std::string& sha1 = {},
                           const std::function<void(const std::string&)>& check = {},
                           const platform::HttpLimits& limits = DOCUMENT_LIMITS);

// A document that must be a JSON object, fetched as fetch_document does within its kind's `limits`
// and parsed once: a body that is no JSON object counts as a failed attempt (fetched again, as one
// that arrived damaged), a body over its cap fails at once. With `text`, the document's text is
// kept there as well (to be written to disk as it came).
Json fetch_object(const Upstream& upstream, const std::string& url, const std::string& what,
                  const platform::HttpLimits& limits, const std::string& sha1 = {},
                  std::string* text = nullptr);

// `item` (a file named by downloaded data, `what`) within the cap of its kind: a published size over
// `max_bytes` is refused before anything is fetched (std::runtime_error naming `what`), and a file
// without one is cut off at `max_bytes`.
platform::DownloadItem within_cap(platform::DownloadItem item, long long max_bytes, const std::string& what);

} // namespace lorvane::gamekit
