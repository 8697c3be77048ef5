#pragma once
// libcurl plumbing shared by the single-request client and the parallel download engine.
// Only code under platform/ includes this header.

#include <curl/curl.h>

#include <string>
#include <string_view>

namespace lorvane::platform::detail
{

// Process-wide libcurl initialisation, done once, thread-safe.
void ensure_curl_initialised();

// Applies the options every transfer of ours carries: https only, verification, trust store,
// stall limit, error buffer (which must hold CURL_ERROR_SIZE bytes and outlive the transfer).
void apply_common_options(CURL* easy, int stall_seconds, char* error_buffer);

// Throws HttpError (HttpFailure::unsafe_client) when libcurl refused an option that keeps requests safe.
void require_option(CURLcode code, const char* option);

// Whether libcurl's TLS library, as it names it, is the OpenSSL that OpenSSL_version() names: only
// then may OpenSSL objects of ours be handed to it. Checked once per process.
bool shares_our_openssl(std::string_view curl_ssl_version, std::string_view our_openssl_version);
bool libcurl_shares_our_openssl();

// The best description of a failed transfer: the error buffer when filled, else libcurl's text.
std::string describe_curl_error(CURLcode code, const char* error_buffer);

} // namespace lorvane::platform::detail
