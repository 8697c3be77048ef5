#include "platform/http_curl.h"

#include "platform/files.h"
#include "platform/text.h"

#include <openssl/crypto.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

namespace lorvane::platform
{
namespace
{

// What every connection trusts: the system's CAs (libcurl's default bundle file and folder) and
// the extra bundle, parsed once per process into one store that all connections share. Left to
// itself libcurl parses the bundle again for every connection of a transfer group that trusts a
// bundle given in memory, and for every single request (its cache lives in one transfer group):
// with an install's 48 connections that was most of its CPU time and ~1.5 MB per connection.
// Built on first use and again after the extra bundle changes; a store is never freed, since a
// transfer may still hold it, and a process builds one or two.
//
// A TLS backend that verifies against the system's own certificate store (Schannel on Windows: no
// bundle file or folder is known) cannot have a certificate added to that store: a bundle given
// to it replaces the store for the transfer. There a transfer first trusts the system store alone,
// and only one whose server fails that verification is tried once more trusting the extra bundle
// alone (the failed handshake sent nothing, so even a POST is safe to repeat).
struct Trust
{
    X509_STORE* store = nullptr;              // null: leave the trust to libcurl
    std::shared_ptr<const std::string> blob;  // the same as PEM text, for a libcurl without OpenSSL
    bool system_store = false;                // the backend trusts the system's store by itself
    std::shared_ptr<const std::string> extra; // with system_store: the extra bundle, for the second try
};

std::mutex trust_mutex;
std::string extra_ca_text;
bool trust_built = false;
Trust built_trust;
// Stores replaced by a newer one, kept for the transfers that may still use them. Never destroyed,
// so that they stay reachable (and no leak) until the process is gone.
std::vector<X509_STORE*>& replaced_stores = *new std::vector<X509_STORE*>;

// CURLOPT_SSL_CTX_FUNCTION: each new connection verifies against the shared store.
CURLcode use_shared_store(CURL*, void* ssl_ctx, void* store)
{
    SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(ssl_ctx), static_cast<X509_STORE*>(store));
    return CURLE_OK;
}

void add_pem_certificates(X509_STORE* store, const std::string& pem)
{
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    STACK_OF(X509_INFO)* infos = bio ? PEM_X509_INFO_read_bio(bio, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(bio);
    if (!infos)
        return;
    for (int i = 0; i < sk_X509_INFO_num(infos); ++i) {
        X509_INFO* info = sk_X509_INFO_value(infos, i);
        if (info->x509)
            X509_STORE_add_cert(store, info->x509);
    }
    sk_X509_INFO_pop_free(infos, X509_INFO_free);
}

Trust build_trust(const std::string& extra_pem)
{
    detail::ensure_curl_initialised();
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    const std::string system_file = info && info->cainfo ? info->cainfo : "";
    const std::string system_dir = info && info->capath ? info->capath : "";
    Trust built;
    const std::string system_pem =
        system_file.empty() ? std::string() : detail::file_text_or_empty(system_file);
    if (!extra_pem.empty()) {
        std::string combined = system_pem;
        if (!combined.empty() && combined.back() != '\n')
            combined.push_back('\n');
        combined += extra_pem;
        built.blob = std::make_shared<const std::string>(std::move(combined));
    }
    if (system_file.empty() && system_dir.empty()) {
        // The system's own store (Schannel): libcurl's default stays, the extra bundle waits.
        built.system_store = true;
        if (!extra_pem.empty())
            built.extra = std::make_shared<const std::string>(extra_pem);
        built.blob.reset();
        return built;
    }
    built.store = X509_STORE_new();
    if (!built.store)
        return built;
    // What libcurl sets on the stores it builds.
    X509_STORE_set_flags(built.store, X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN);
    add_pem_certificates(built.store, system_pem);
    if (!system_dir.empty())
        X509_STORE_load_path(built.store, system_dir.c_str()); // looked up by name when needed
    add_pem_certificates(built.store, extra_pem);
    return built;
}

Trust current_trust()
{
    std::lock_guard lock(trust_mutex);
    if (!trust_built) {
        if (built_trust.store)
            replaced_stores.push_back(built_trust.store);
        built_trust = build_trust(extra_ca_text);
        trust_built = true;
    }
    return built_trust;
}

} // namespace

namespace detail
{

long response_code(CURL* easy)
{
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    return status;
}

std::string response_content_type(CURL* easy)
{
    char* type = nullptr;
    curl_easy_getinfo(easy, CURLINFO_CONTENT_TYPE, &type);
    return type ? std::string(type) : std::string();
}

Clock::time_point deadline_of(const HttpLimits& limits)
{
    return Clock::now() + std::chrono::seconds(std::max(1, limits.total_seconds));
}

WholeBody::WholeBody(std::string& body, const HttpLimits& limits, Clock::time_point deadline,
                     int stall_seconds)
    : body_(&body), limits_(limits), deadline_(deadline), stall_seconds_(stall_seconds)
{}

int WholeBody::progress(void* user, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded)
{
    auto* sink = static_cast<WholeBody*>(user);
    if (!sink->watch_ || !sink->watch_->stalled(Clock::now(), downloaded + uploaded))
        return 0;
    sink->stalled_ = true;
    return 1; // ends the transfer
}

size_t WholeBody::append(char* data, size_t size, size_t count, void* user)
{
    auto* sink = static_cast<WholeBody*>(user);
    const size_t total = size * count;
    try {
        if (total > sink->limits_.max_body - sink->body_->size()) {
            sink->too_large_ = true;
            return 0;
        }
        sink->body_->append(data, total);
    } catch (...) {
        sink->failure_ = std::current_exception();
        return 0;
    }
    return total;
}

void WholeBody::prepare(CURL* easy, const std::string& url)
{
    body_->clear();
    too_large_ = false;
    stalled_ = false;
    failure_ = nullptr;
    if (stall_seconds_ > 0) {
        watch_.emplace(std::chrono::seconds(stall_seconds_), Clock::now());
        curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &WholeBody::progress);
        curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
        curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    }
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &WholeBody::append);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    // Refuses a declared length over the cap before any of the body arrives.
    refuse_declared_length_over(easy, static_cast<long long>(limits_.max_body));
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
    if (left.count() <= 0)
        throw HttpError(HttpFailure::time_limit,
                        http_failure_text(HttpFailure::time_limit, url, {}, limits_.total_seconds));
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
}

void WholeBody::check(CURL* easy, CURLcode code, const char* error_buffer, const std::string& url,
                      int stall_seconds) const
{
    if (failure_)
        std::rethrow_exception(failure_);
    if (too_large_ || code == CURLE_FILESIZE_EXCEEDED)
        throw HttpError(HttpFailure::too_large, http_failure_text(HttpFailure::too_large, url));
    if (stalled_)
        throw transfer_failure(easy, CURLE_OPERATION_TIMEDOUT, error_buffer, url, stall_seconds);
    // libcurl's whole-transfer limit fires at the deadline (to its millisecond clock); its stall
    // limit and its connect limit give the same code earlier.
    if (code == CURLE_OPERATION_TIMEDOUT && Clock::now() + std::chrono::milliseconds(100) >= deadline_)
        throw HttpError(HttpFailure::time_limit,
                        http_failure_text(HttpFailure::time_limit, url, {}, limits_.total_seconds));
    if (code != CURLE_OK)
        throw transfer_failure(easy, code, error_buffer, url, stall_seconds);
    if (body_without_framing(easy))
        throw unframed_failure(url);
}

void RateWatch::attach(CURL* easy, const RateFloor& floor)
{
    floor_ = floor;
    window_first_ = -1;
    window_bytes_ = 0;
    tripped_ = false;
    const bool on = floor.bytes > 0 && floor.window_seconds > 0;
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, on ? &RateWatch::on_progress : nullptr);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, on ? this : nullptr);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, on ? 0L : 1L);
}

int RateWatch::on_progress(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t)
{
    auto* watch = static_cast<RateWatch*>(user);
    if (received <= 0)
        return 0;
    const Clock::time_point now = Clock::now();
    if (watch->window_first_ < 0) {
        watch->window_first_ = received;
        watch->window_start_ = now;
        return 0;
    }
    if (now - watch->window_start_ < std::chrono::seconds(watch->floor_.window_seconds))
        return 0;
    watch->window_bytes_ = static_cast<long long>(received - watch->window_first_);
    if (watch->window_bytes_ < watch->floor_.bytes) {
        watch->tripped_ = true;
        return 1; // ends the transfer (CURLE_ABORTED_BY_CALLBACK)
    }
    watch->window_first_ = received;
    watch->window_start_ = now;
    return 0;
}

HttpError RateWatch::failure(const std::string& url) const
{
    return HttpError(HttpFailure::too_slow,
                     http_failure_text(HttpFailure::too_slow, url,
                                       std::to_string(window_bytes_) + "바이트, 최소 " +
                                           std::to_string(floor_.bytes) + "바이트",
                                       floor_.window_seconds));
}

bool body_without_framing(CURL* easy)
{
    if (response_code(easy) != 200)
        return false;
    long version = 0;
    curl_easy_getinfo(easy, CURLINFO_HTTP_VERSION, &version);
    if (version != CURL_HTTP_VERSION_1_0 && version != CURL_HTTP_VERSION_1_1)
        return false; // HTTP/2 and later end every body with its stream
    curl_off_t length = -1;
    curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (length >= 0)
        return false;
    curl_header* encoding = nullptr;
    if (curl_easy_header(easy, "Transfer-Encoding", 0, CURLH_HEADER, -1, &encoding) == CURLHE_OK &&
        encoding && lower_ascii(encoding->value).find("chunked") != std::string::npos)
        return false;
    return true;
}

HttpError unframed_failure(const std::string& url)
{
    return HttpError(HttpFailure::broken_off,
                     http_failure_text(HttpFailure::broken_off, url,
                                       "응답에 길이도 끝 표시도 없어 끝까지 받았는지 알 수 없습니다"));
}

void refuse_declared_length_over(CURL* easy, long long max_body)
{
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(std::max(0LL, max_body)));
}

HttpError too_large_failure(const std::string& url, long long max_body)
{
    return HttpError(
        HttpFailure::too_large,
        http_failure_text(HttpFailure::too_large, url, "최대 " + std::to_string(max_body) + "바이트"));
}

void require_option(CURLcode code, const char* option)
{
    if (code != CURLE_OK)
        throw HttpError(
            HttpFailure::unsafe_client,
            http_failure_text(HttpFailure::unsafe_client, {},
                              std::string(option) + ", curl 오류 " + std::to_string(static_cast<int>(code))));
}

bool shares_our_openssl(std::string_view curl_ssl_version, std::string_view our_openssl_version)
{
    // libcurl names its TLS library "OpenSSL/3.0.15"; OpenSSL itself "OpenSSL 3.0.15 3 Sep 2024". A
    // libcurl with several TLS libraries marks the ones not in use with parentheses.
    if (!curl_ssl_version.starts_with("OpenSSL/") || !our_openssl_version.starts_with("OpenSSL "))
        return false;
    const std::string_view curl_number = curl_ssl_version.substr(8, curl_ssl_version.find(' ') - 8);
    std::string_view ours = our_openssl_version.substr(8);
    ours = ours.substr(0, ours.find(' '));
    return !curl_number.empty() && curl_number == ours;
}

bool libcurl_shares_our_openssl()
{
    static const bool shares = [] {
        ensure_curl_initialised();
        const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
        return info && info->ssl_version &&
               shares_our_openssl(info->ssl_version, OpenSSL_version(OPENSSL_VERSION));
    }();
    return shares;
}

void ensure_curl_initialised()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

void apply_common_options(CURL* easy, int stall_seconds, char* error_buffer)
{
    error_buffer[0] = '\0';
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // Each of these keeps a request on https with a verified peer: a libcurl that does not take one
    // of them (an old one without CURLOPT_PROTOCOLS_STR, say) would quietly allow less, so nothing
    // is sent instead.
    require_option(curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https"), "CURLOPT_PROTOCOLS_STR");
    require_option(curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https"),
                   "CURLOPT_REDIR_PROTOCOLS_STR");
    require_option(curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L), "CURLOPT_SSL_VERIFYPEER");
    require_option(curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L), "CURLOPT_SSL_VERIFYHOST");
    require_option(curl_easy_setopt(easy, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2)),
                   "CURLOPT_SSLVERSION");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
    const long stall = std::max(1, stall_seconds);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, stall);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, stall);
    const Trust trust = current_trust();
    if (trust.system_store)
        return; // the system store first; see trust_extra_bundle
    // The shared store is an OpenSSL object: handed only to a libcurl whose TLS library is the very
    // OpenSSL linked here (another library, or another OpenSSL, would take it for something else).
    if (trust.store && libcurl_shares_our_openssl() &&
        curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &use_shared_store) == CURLE_OK) {
        // The shared store holds every certificate to trust: libcurl loads none of its own.
        curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, trust.store);
        curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr);
        curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
    } else if (trust.blob) {
        curl_blob ca{const_cast<char*>(trust.blob->data()), trust.blob->size(), CURL_BLOB_COPY};
        curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &ca);
    }
}

bool second_attempt_with_extra_bundle(CURLcode code)
{
    if (code != CURLE_PEER_FAILED_VERIFICATION)
        return false;
    const Trust trust = current_trust();
    return trust.system_store && trust.extra && !trust.extra->empty();
}

void trust_extra_bundle(CURL* easy, bool extra)
{
    const Trust trust = current_trust();
    if (!trust.system_store)
        return;
    if (extra && trust.extra) {
        curl_blob ca{const_cast<char*>(trust.extra->data()), trust.extra->size(), CURL_BLOB_COPY};
        curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &ca);
        // A private CA publishes no revocation list; a certificate listed as revoked still fails.
        curl_easy_setopt(easy, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT));
    } else {
        curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, nullptr);
        curl_easy_setopt(easy, CURLOPT_SSL_OPTIONS, 0L);
    }
}

bool is_broken_off(CURLcode code)
{
    switch (code) {
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
        return true;
    default:
        return false;
    }
}

HttpFailure classify_curl_failure(CURL* easy, CURLcode code, const char* error_buffer)
{
    if (is_broken_off(code))
        return HttpFailure::broken_off;
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return HttpFailure::name_not_found;
    case CURLE_COULDNT_CONNECT:
        return HttpFailure::connection_refused;
    case CURLE_OPERATION_TIMEDOUT:
        return HttpFailure::timed_out;
    case CURLE_PEER_FAILED_VERIFICATION: {
        // libcurl checks the host name itself and says so ("...subject name ... target host name");
        // the chain's check keeps its result.
        const std::string text = error_buffer ? lower_ascii(error_buffer) : std::string();
        if (text.find("host name") != std::string::npos || text.find("subject name") != std::string::npos)
            return HttpFailure::certificate_wrong_name;
        long verify = X509_V_OK;
        if (easy)
            curl_easy_getinfo(easy, CURLINFO_SSL_VERIFYRESULT, &verify);
        if (verify == X509_V_ERR_CERT_HAS_EXPIRED || verify == X509_V_ERR_CERT_NOT_YET_VALID ||
            text.find("expired") != std::string::npos)
            return HttpFailure::certificate_expired;
        return HttpFailure::certificate_untrusted;
    }
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_USE_SSL_FAILED:
        return HttpFailure::tls_failed;
    case CURLE_TOO_MANY_REDIRECTS:
        return HttpFailure::redirect_refused;
    case CURLE_UNSUPPORTED_PROTOCOL: {
        // After a redirect, the redirect was refused; otherwise the URL itself was not https.
        long redirects = 0;
        if (easy)
            curl_easy_getinfo(easy, CURLINFO_REDIRECT_COUNT, &redirects);
        char* location = nullptr;
        if (easy)
            curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &location);
        return redirects > 0 || location ? HttpFailure::redirect_refused : HttpFailure::scheme_refused;
    }
    case CURLE_FILESIZE_EXCEEDED:
        return HttpFailure::too_large;
    case CURLE_URL_MALFORMAT:
        return HttpFailure::not_a_url;
    default:
        return HttpFailure::other;
    }
}

HttpError transfer_failure(CURL* easy, CURLcode code, const char* error_buffer, const std::string& url,
                           int stall_seconds)
{
    const HttpFailure kind = classify_curl_failure(easy, code, error_buffer);
    // The host the transfer last talked to: after a redirect that is the one that failed.
    std::string where = url;
    char* effective = nullptr;
    if (easy && curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective &&
        *effective && kind != HttpFailure::redirect_refused && kind != HttpFailure::not_a_url)
        where = effective;
    std::string detail = "curl 오류 " + std::to_string(static_cast<int>(code));
    if (kind == HttpFailure::other)
        detail += std::string(": ") + curl_easy_strerror(code);
    return HttpError(kind, http_failure_text(kind, where, detail, std::max(1, stall_seconds)));
}

std::string file_text_or_empty(const std::string& path)
{
    try {
        return read_file(utf8_path(path));
    } catch (const std::exception&) {
        return {};
    }
}

void replace_extra_ca(std::string pem)
{
    std::lock_guard lock(trust_mutex);
    extra_ca_text = std::move(pem);
    trust_built = false;
}

} // namespace detail

} // namespace lorvane::platform
