#pragma once
// libcurl plumbing shared by the single-request client and the parallel download engine.
// Only code under platform/ includes this header.

#include <curl/curl.h>

#include <string>

namespace lorvane::platform::detail
{

// Process-wide libcurl initialisation, done once, thread-safe.
void ensure_curl_initialised();

// Applies the options every transfer of ours carries: https only, verification, trust store,
// stall limit, error buffer (which must hold CURL_ERROR_SIZE bytes and outlive the transfer).
void apply_common_options(CURL* easy, int stall_seconds, char* error_buffer);

// On a TLS backend that trusts the system's own certificate store (Schannel), the extra bundle
// cannot join that store: a transfer first trusts the system store alone, and one that failed to
// verify its server is worth a second attempt trusting the extra bundle alone, when there is one.
// Elsewhere the extra bundle is part of every transfer's trust and this is always false.
bool second_attempt_with_extra_bundle(CURLcode code);

// On such a backend, makes `easy` trust the extra bundle alone (`extra`) or the system store again;
// elsewhere it does nothing.
void trust_extra_bundle(CURL* easy, bool extra);

// The best description of a failed transfer: the error buffer when filled, else libcurl's text.
std::string describe_curl_error(CURLcode code, const char* error_buffer);

} // namespace lorvane::platform::detail
