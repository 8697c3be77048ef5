#include "platform/http.h"

#include "platform/http_curl.h"
#include "platform/text.h"

#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace lorvane::platform
{
namespace
{

detail::EasyHandle new_easy()
{
    detail::ensure_curl_initialised();
    detail::EasyHandle easy(curl_easy_init());
    if (!easy)
        throw HttpError(HttpFailure::other, "네트워크 전송을 준비하지 못했습니다.");
    return easy;
}

// Re-cuts whatever libcurl delivers into pieces of STREAM_PIECE_SIZE and tells the status first.
struct StreamState
{
    CURL* easy = nullptr;
    const StatusHandler* on_status = nullptr;
    const PieceHandler* on_piece = nullptr;
    long long max_body = 0;
    long long received = 0;
    bool too_large = false;
    bool status_told = false;
    bool dropped = false;
    std::string pending;
    std::exception_ptr failure;

    bool tell_status()
    {
        if (!status_told) {
            status_told = true;
            dropped = !(*on_status)(detail::response_code(easy), detail::response_content_type(easy));
        }
        return !dropped;
    }
};

size_t stream_write(char* data, size_t size, size_t count, void* user)
{
    auto* state = static_cast<StreamState*>(user);
    const size_t total = size * count;
    try {
        if (!state->tell_status())
            return 0;
        if (static_cast<long long>(total) > state->max_body - state->received) {
            state->too_large = true;
            return 0;
        }
        state->received += static_cast<long long>(total);
        state->pending.append(data, total);
        size_t offset = 0;
        while (state->pending.size() - offset >= STREAM_PIECE_SIZE) {
            (*state->on_piece)(std::string_view(state->pending).substr(offset, STREAM_PIECE_SIZE));
            offset += STREAM_PIECE_SIZE;
        }
        state->pending.erase(0, offset);
    } catch (...) {
        state->failure = std::current_exception();
        return 0;
    }
    return total;
}

CURLcode perform_with_trust(CURL* easy)
{
    CURLcode code = curl_easy_perform(easy);
    if (detail::second_attempt_with_extra_bundle(code)) {
        detail::trust_extra_bundle(easy, true);
        code = curl_easy_perform(easy);
    }
    return code;
}

// Runs a transfer to `url` whose body is read whole into `response`, within `limits`: on a
// backend with its own store, a second time trusting the extra bundle when the first did not
// verify the server.
void perform_whole(CURL* easy, const char* error_buffer, const std::string& url, int stall_seconds,
                   const HttpLimits& limits, detail::Clock::time_point deadline, HttpResponse& response)
{
    detail::WholeBody whole(response.body, limits, deadline, stall_seconds);
    whole.prepare(easy, url);
    CURLcode code = curl_easy_perform(easy);
    if (detail::second_attempt_with_extra_bundle(code)) {
        detail::trust_extra_bundle(easy, true);
        whole.prepare(easy, url);
        code = curl_easy_perform(easy);
    }
    whole.check(easy, code, error_buffer, url, stall_seconds);
    response.status = detail::response_code(easy);
    response.content_type = detail::response_content_type(easy);
}

bool is_redirect(long status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Scheme, host and port (the scheme's default when none is given), lower-cased, as libcurl itself
// reads the URL it connects to; empty when the URL is not absolute.
std::string origin_of(const std::string& url)
{
    struct UrlDeleter
    {
        void operator()(CURLU* handle) const noexcept { curl_url_cleanup(handle); }
    };
    struct TextDeleter
    {
        void operator()(char* text) const noexcept { curl_free(text); }
    };
    const std::unique_ptr<CURLU, UrlDeleter> handle(curl_url());
    if (!handle)
        return {};
    std::string origin;
    if (curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
        const CURLUPart parts[] = {CURLUPART_SCHEME, CURLUPART_HOST, CURLUPART_PORT};
        for (const CURLUPart part : parts) {
            char* value = nullptr;
            const CURLUcode got =
                curl_url_get(handle.get(), part, &value, part == CURLUPART_PORT ? CURLU_DEFAULT_PORT : 0);
            const std::unique_ptr<char, TextDeleter> owned(value);
            if (got != CURLUE_OK || !owned) {
                origin.clear();
                break;
            }
            origin += lower_ascii(owned.get());
            origin += '|';
        }
    }
    return origin;
}

} // namespace

void set_extra_ca_pem(std::string pem)
{
    detail::replace_extra_ca(std::move(pem));
}

void set_extra_ca_bundle(const std::string& pem_path)
{
    set_extra_ca_pem(pem_path.empty() ? std::string() : detail::file_text_or_empty(pem_path));
}

bool is_https_url(std::string_view url)
{
    return lower_ascii(url.substr(0, 8)) == "https://";
}

bool same_origin(const std::string& a, const std::string& b)
{
    const std::string origin = origin_of(a);
    return !origin.empty() && origin == origin_of(b);
}

HttpResponse http_get(const std::string& url, int stall_seconds, const HttpLimits& limits)
{
    detail::EasyHandle easy = new_easy();
    char error_buffer[CURL_ERROR_SIZE];
    detail::apply_common_options(easy.get(), stall_seconds, error_buffer);
    HttpResponse response;
    curl_easy_setopt(easy.get(), CURLOPT_URL, url.c_str());
    perform_whole(easy.get(), error_buffer, url, stall_seconds, limits, detail::deadline_of(limits),
                  response);
    return response;
}

long http_get_stream(const std::string& url, int stall_seconds, const StreamLimits& limits,
                     const StatusHandler& on_status, const PieceHandler& on_piece)
{
    detail::EasyHandle easy = new_easy();
    char error_buffer[CURL_ERROR_SIZE];
    detail::apply_common_options(easy.get(), stall_seconds, error_buffer);
    StreamState state;
    state.easy = easy.get();
    state.on_status = &on_status;
    state.on_piece = &on_piece;
    state.max_body = limits.max_body;
    detail::RateWatch rate;
    rate.attach(easy.get(), limits.floor);
    detail::refuse_declared_length_over(easy.get(), limits.max_body);
    curl_easy_setopt(easy.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, stream_write);
    curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &state);
    const CURLcode code = perform_with_trust(easy.get());
    if (state.failure)
        std::rethrow_exception(state.failure);
    if (code == CURLE_WRITE_ERROR && state.dropped)
        return detail::response_code(easy.get());
    // A declared length over the cap ends the transfer before its body: only the body of a 200 counts.
    if (code == CURLE_FILESIZE_EXCEEDED && !state.tell_status())
        return detail::response_code(easy.get());
    if (state.too_large || code == CURLE_FILESIZE_EXCEEDED)
        throw detail::too_large_failure(url, limits.max_body);
    if (rate.tripped())
        throw rate.failure(url);
    if (code != CURLE_OK)
        throw detail::transfer_failure(easy.get(), code, error_buffer, url, stall_seconds);
    if (detail::body_without_framing(easy.get()))
        throw detail::unframed_failure(url);
    // An answer without a body never reached the write callback.
    if (!state.tell_status())
        return detail::response_code(easy.get());
    if (!state.pending.empty())
        on_piece(state.pending);
    return detail::response_code(easy.get());
}

HttpResponse http_post(const std::string& url, const std::string& body, const std::string& content_type,
                       int stall_seconds, const HttpLimits& limits)
{
    detail::EasyHandle easy = new_easy();
    char error_buffer[CURL_ERROR_SIZE];
    detail::apply_common_options(easy.get(), stall_seconds, error_buffer);
    // libcurl would send the body again to wherever a 307 or 308 points: redirects are looked at
    // here, before anything is sent after them.
    curl_easy_setopt(easy.get(), CURLOPT_FOLLOWLOCATION, 0L);
    // The caller's Content-Type replaces libcurl's form default; "Expect:" keeps libcurl from adding
    // a header of its own for larger bodies.
    const std::string type_header = "Content-Type: " + content_type;
    detail::SlistHandle headers(curl_slist_append(nullptr, type_header.c_str()));
    headers.reset(curl_slist_append(headers.release(), "Expect:"));
    curl_easy_setopt(easy.get(), CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(easy.get(), CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(easy.get(), CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    std::string current = url;
    HttpResponse response;
    // One deadline for the whole exchange, however many hops it takes.
    const detail::Clock::time_point deadline = detail::deadline_of(limits);
    for (int hop = 0;; ++hop) {
        curl_easy_setopt(easy.get(), CURLOPT_URL, current.c_str());
        perform_whole(easy.get(), error_buffer, current, stall_seconds, limits, deadline, response);
        if (!is_redirect(response.status))
            return response;
        // 301, 302 and 303 would turn the request into a GET without its body: no use for it.
        char* location = nullptr;
        curl_easy_getinfo(easy.get(), CURLINFO_REDIRECT_URL, &location);
        const bool keeps_body = response.status == 307 || response.status == 308;
        if (!keeps_body || !location || hop >= 10 || !is_https_url(location) ||
            !same_origin(current, location))
            throw HttpError(
                HttpFailure::redirect_refused,
                http_failure_text(HttpFailure::redirect_refused, current, std::to_string(response.status)));
        current = location;
    }
}

} // namespace lorvane::platform
