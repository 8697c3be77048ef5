#include "gamekit/fetch.h"

#include "platform/failure_text.h"
#include "platform/hashing.h"
#include "platform/http.h"

#include <algorithm>
#include <exception>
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
    DocumentResult result =
        std::move(fetch_documents(upstream, {DocumentRequest{url, what, sha1, check, limits}}).front());
    if (result.error)
        std::rethrow_exception(result.error);
    return std::move(result.body);
}

std::vector<DocumentResult> fetch_documents(const Upstream& upstream,
                                            const std::vector<DocumentRequest>& documents,
                                            const std::vector<std::string>& open_origins)
{
    struct State
    {
        std::string real; // the URL after the rewrites
        std::string reason;
        std::string body;
        bool done = false;
        bool final = false; // another attempt would meet the same answer
    };
    std::vector<State> states(documents.size());
    for (size_t i = 0; i < documents.size(); ++i) {
        states[i].real = upstream.resolve(documents[i].url);
        if (!platform::is_https_url(states[i].real))
            throw std::runtime_error(
                platform::with_particle(documents[i].what, platform::Particle::object) +
                " 받지 않았습니다. " +
                platform::http_failure_text(platform::HttpFailure::scheme_refused, states[i].real));
    }
    auto failed = [&](size_t i) {
        return std::runtime_error(platform::with_particle(documents[i].what, platform::Particle::object) +
                                  " 받지 못했습니다 (" + states[i].real + "): " + states[i].reason);
    };
    // One answer (or failure) of document i.
    auto take = [&](size_t i, platform::HttpResponse response) {
        State& state = states[i];
        const DocumentRequest& doc = documents[i];
        if (response.status == 200) {
            if (!doc.sha1.empty() && platform::sha1_hex(response.body) != doc.sha1) {
                state.reason = "받은 내용의 SHA-1이 공개된 값(" + doc.sha1 + ")과 다릅니다";
                return;
            }
            if (doc.check)
                doc.check(response.body);
            state.body = std::move(response.body);
            state.done = true;
            return;
        }
        state.reason = "서버가 " + std::to_string(response.status) + " 응답을 보냈습니다";
        if (response.status < 500 && response.status != 408 && response.status != 429)
            state.final = true;
    };
    auto take_failure = [&](size_t i, std::exception_ptr error) {
        try {
            std::rethrow_exception(error);
        } catch (const platform::HttpError& e) {
            states[i].reason = e.what();
            states[i].final = final_failure(e.kind()); // the same server would answer the same way again
        } catch (const std::runtime_error& e) {
            states[i].reason = e.what(); // a transfer that failed, or a body that `check` refused
        }
    };
    const int attempts = std::max(1, upstream.downloads.attempts);
    const int stall = upstream.downloads.stall_seconds;
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        std::vector<size_t> wanted;
        for (size_t i = 0; i < documents.size(); ++i)
            if (!states[i].done && !states[i].final)
                wanted.push_back(i);
        if (wanted.empty())
            break;
        if (attempt > 1)
            std::this_thread::sleep_for(upstream.downloads.first_backoff * (1 << std::min(attempt - 2, 10)));
        if (upstream.connections) {
            std::vector<platform::PoolRequest> requests;
            for (size_t i : wanted)
                requests.push_back({states[i].real, documents[i].limits, false});
            if (attempt == 1)
                for (const std::string& origin : open_origins)
                    requests.push_back({origin, {}, true});
            std::vector<platform::PoolAnswer> answers = upstream.connections->get_all(requests, stall);
            for (size_t n = 0; n < wanted.size(); ++n) {
                try {
                    if (answers[n].error)
                        std::rethrow_exception(answers[n].error);
                    take(wanted[n], std::move(answers[n].response));
                } catch (...) {
                    take_failure(wanted[n], std::current_exception());
                }
            }
        } else {
            for (size_t i : wanted) {
                try {
                    take(i, platform::http_get(states[i].real, stall, documents[i].limits));
                } catch (...) {
                    take_failure(i, std::current_exception());
                }
            }
        }
    }
    std::vector<DocumentResult> results(documents.size());
    for (size_t i = 0; i < documents.size(); ++i) {
        if (states[i].done)
            results[i].body = std::move(states[i].body);
        else
            results[i].error = std::make_exception_ptr(failed(i));
    }
    return results;
}

Json fetch_object(const Upstream& upstream, const std::string& url, const std::string& what,
                  const platform::HttpLimits& limits, const std::string& sha1, std::string* text)
{
    Json parsed;
    std::string body = fetch_document(
        upstream, url, what, sha1, [&](const std::string& got) { parsed = parse_object(got, what); }, limits);
    if (text)
        *text = std::move(body);
    return parsed;
}

platform::DownloadItem within_cap(platform::DownloadItem item, long long max_bytes, const std::string& what)
{
    if (item.size > max_bytes)
        throw std::runtime_error(platform::with_particle(what, platform::Particle::object) +
                                 " 받지 않았습니다. 공개된 크기(" + std::to_string(item.size) +
                                 "바이트)가 받을 수 있는 크기(최대 " + std::to_string(max_bytes) +
                                 "바이트)보다 큽니다.");
    item.max_size = max_bytes;
    return item;
}

} // namespace lorvane::gamekit
