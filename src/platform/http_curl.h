#pragma once
// libcurl plumbing shared by the single-request client and the parallel download engine.
// Only code under platform/ includes this header.

#include "platform/http.h"

#include <curl/curl.h>

#include <string>

namespace lorvane::platform::detail
{

// Process-wide libcurl initialisation, done once, thread-safe.
void ensure_curl_initialised();

// Applies the options every transfer of ours carries: https only, verification, trust store,
// stall limit, error buffer (which must hold CURL_ERROR_SIZE bytes and outlive the transfer).
void apply_common_options(CURL* easy, int stall_seconds, char* error_buffer);

// What a finished transfer answered: its status and Content-Type ("" when none).
long response_code(CURL* easy);
std::string response_content_type(CURL* easy);

// CURLOPT_WRITEFUNCTION that appends the body to the std::string given as CURLOPT_WRITEDATA.
size_t append_to_string(char* data, size_t size, size_t count, void* user);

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
