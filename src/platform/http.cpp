#include "platform/http.h"

#include "platform/http_curl.h"

#include <algorithm>
#include <exception>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <sstream>

namespace lorvane::platform
{
namespace
{

std::mutex trust_mutex;
std::string extra_ca_path;
// System store plus the extra bundle, in memory, rebuilt when the extra bundle changes.
std::shared_ptr<const std::string> combined_bundle;

std::string read_all(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::shared_ptr<const std::string> trust_blob()
{
    std::lock_guard lock(trust_mutex);
    return combined_bundle;
}

struct EasyDeleter
{
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter
{
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using EasyPtr = std::unique_ptr<CURL, EasyDeleter>;
using SlistPtr = std::unique_ptr<curl_slist, SlistDeleter>;

EasyPtr new_easy()
{
    detail::ensure_curl_initialised();
    EasyPtr easy(curl_easy_init());
    if (!easy)
        throw HttpError("libcurl could not create a transfer");
    return easy;
}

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

size_t append_to_string(char* data, size_t size, size_t count, void* user)
{
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

// Re-cuts whatever libcurl delivers into pieces of STREAM_PIECE_SIZE and tells the status first.
struct StreamState
{
    CURL* easy = nullptr;
    const StatusHandler* on_status = nullptr;
    const PieceHandler* on_piece = nullptr;
    bool status_told = false;
    bool dropped = false;
    std::string pending;
    std::exception_ptr failure;

    bool tell_status()
    {
        if (!status_told) {
            status_told = true;
            dropped = !(*on_status)(response_code(easy), response_content_type(easy));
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

void perform_or_throw(CURL* easy, const char* error_buffer)
{
    const CURLcode code = curl_easy_perform(easy);
    if (code != CURLE_OK)
        throw HttpError(detail::describe_curl_error(code, error_buffer));
}

} // namespace

namespace detail
{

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
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    const long stall = std::max(1, stall_seconds);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, stall);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, stall);
    if (auto blob = trust_blob()) {
        curl_blob ca{const_cast<char*>(blob->data()), blob->size(), CURL_BLOB_COPY};
        curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &ca);
    }
}

std::string describe_curl_error(CURLcode code, const char* error_buffer)
{
    if (error_buffer && error_buffer[0] != '\0') {
        std::string text(error_buffer);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        return text;
    }
    return curl_easy_strerror(code);
}

} // namespace detail

void set_extra_ca_bundle(const std::string& pem_path)
{
    std::shared_ptr<const std::string> blob;
    if (!pem_path.empty()) {
        detail::ensure_curl_initialised();
        std::string combined;
        const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
        if (info && info->cainfo)
            combined = read_all(info->cainfo);
        if (!combined.empty() && combined.back() != '\n')
            combined.push_back('\n');
        combined += read_all(pem_path);
        blob = std::make_shared<const std::string>(std::move(combined));
    }
    std::lock_guard lock(trust_mutex);
    extra_ca_path = pem_path;
    combined_bundle = std::move(blob);
}

std::string extra_ca_bundle()
{
    std::lock_guard lock(trust_mutex);
    return extra_ca_path;
}

HttpResponse http_get(const std::string& url, int stall_seconds)
{
    EasyPtr easy = new_easy();
    char error_buffer[CURL_ERROR_SIZE];
    detail::apply_common_options(easy.get(), stall_seconds, error_buffer);
    HttpResponse response;
    curl_easy_setopt(easy.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, append_to_string);
    curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &response.body);
    perform_or_throw(easy.get(), error_buffer);
    response.status = response_code(easy.get());
    response.content_type = response_content_type(easy.get());
    return response;
}

long http_get_stream(const std::string& url, int stall_seconds, const StatusHandler& on_status,
                     const PieceHandler& on_piece)
{
    EasyPtr easy = new_easy();
    char error_buffer[CURL_ERROR_SIZE];
    detail::apply_common_options(easy.get(), stall_seconds, error_buffer);
    StreamState state;
    state.easy = easy.get();
    state.on_status = &on_status;
    state.on_piece = &on_piece;
    curl_easy_setopt(easy.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, stream_write);
    curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &state);
    const CURLcode code = curl_easy_perform(easy.get());
    if (state.failure)
        std::rethrow_exception(state.failure);
    if (code == CURLE_WRITE_ERROR && state.dropped)
        return response_code(easy.get());
    if (code != CURLE_OK)
        throw HttpError(detail::describe_curl_error(code, error_buffer));
    // An answer without a body never reached the write callback.
    if (!state.tell_status())
        return response_code(easy.get());
    if (!state.pending.empty())
        on_piece(state.pending);
    return response_code(easy.get());
}

HttpResponse http_post(const std::string& url, const std::string& body, const std::string& content_type,
                       int stall_seconds)
{
    EasyPtr easy = new_easy();
    char error_buffer[CURL_ERROR_SIZE];
    detail::apply_common_options(easy.get(), stall_seconds, error_buffer);
    // The caller's Content-Type replaces libcurl's form default; "Expect:" keeps libcurl from adding
    // a header of its own for larger bodies.
    const std::string type_header = "Content-Type: " + content_type;
    SlistPtr headers(curl_slist_append(nullptr, type_header.c_str()));
    headers.reset(curl_slist_append(headers.release(), "Expect:"));
    HttpResponse response;
    curl_easy_setopt(easy.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy.get(), CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(easy.get(), CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(easy.get(), CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, append_to_string);
    curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &response.body);
    perform_or_throw(easy.get(), error_buffer);
    response.status = response_code(easy.get());
    response.content_type = response_content_type(easy.get());
    return response;
}

} // namespace lorvane::platform
