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

// The best description of a failed transfer: the error buffer when filled, else libcurl's text.
std::string describe_curl_error(CURLcode code, const char* error_buffer);

} // namespace lorvane::platform::detail
