#pragma once

#include "gamekit/upstream.h"
#include "platform/http.h"

#include <functional>
#include <string>

namespace lorvane::gamekit
{

// JSON documents (manifests, indexes, promotions: the largest, an asset index, is under 1 MB) and
// published digests (a line of text).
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

} // namespace lorvane::gamekit
