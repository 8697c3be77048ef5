#include "launch/sign_in.h"

#include "platform/failure_text.h"
#include "platform/http.h"
#include "platform/json_nesting.h"
#include "platform/text.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace lorvane::launch
{
namespace
{

using nlohmann::json;

// A member that must be a string; anything else is a malformed answer.
std::string string_member(const json& object, const char* name)
{
    const json& value = object.at(name);
    if (!value.is_string())
        throw std::runtime_error(std::string(SIGN_IN_MALFORMED) + " ('" + name + "')");
    return value.get<std::string>();
}

// The answer parsed. The description of a body that is not JSON names where reading stopped, never
// the text there, which can be part of an access token.
json parse_answer(const std::string& body)
{
    // An error message nested deep enough would overflow the stack when it is written out.
    if (platform::json_nesting_depth(body) > platform::MAX_JSON_NESTING)
        throw std::runtime_error(SIGN_IN_MALFORMED);
    try {
        return json::parse(body);
    } catch (const json::parse_error& e) {
        throw std::runtime_error(std::string(SIGN_IN_UNREADABLE) + platform::json_failure_text(e.what()));
    }
}

} // namespace

std::string authenticate_url(const std::string& account_server_origin)
{
    return account_server_origin + AUTHENTICATE_PATH;
}

std::string authenticate_payload(const std::string& username, const std::string& password)
{
    nlohmann::ordered_json agent;
    agent["name"] = "Minecraft";
    agent["version"] = 1;
    nlohmann::ordered_json payload;
    payload["username"] = username;
    payload["password"] = password;
    payload["agent"] = std::move(agent);
    // Replacing bytes that are not UTF-8 keeps the serialiser from quoting them in an error.
    return payload.dump(-1, ' ', false, json::error_handler_t::replace);
}

SignInResult read_authenticate_answer(long status, const std::string& body)
{
    // The body is read before the status is: an error page that is not JSON fails as such.
    const json answer = parse_answer(body);
    if (!answer.is_object())
        throw std::runtime_error(SIGN_IN_MALFORMED);

    if (status != 200 || !answer.contains("accessToken")) {
        const auto message = answer.find("errorMessage");
        if (message == answer.end())
            throw std::runtime_error(SIGN_IN_REJECTED);
        // The server's own words, shown as they came.
        throw platform::VerbatimReason(message->is_string() ? message->get<std::string>() : message->dump());
    }

    SignInResult result;
    result.access_token = string_member(answer, "accessToken");
    const auto profile = answer.find("selectedProfile");
    if (profile == answer.end())
        throw std::runtime_error("'selectedProfile'");
    if (!profile->is_object())
        throw std::runtime_error(std::string(SIGN_IN_MALFORMED) + " ('selectedProfile')");
    if (!profile->contains("id"))
        throw std::runtime_error("'id'");
    result.uuid = string_member(*profile, "id");
    if (!profile->contains("name"))
        throw std::runtime_error("'name'");
    result.profile_name = string_member(*profile, "name");
    return result;
}

SignInResult authenticate(const std::string& url, const std::string& username, const std::string& password,
                          platform::StatusSink& status, int stall_seconds, const platform::HttpLimits& limits)
{
    status.update_status(SIGN_IN_STATUS);
    const platform::HttpResponse answer = platform::http_post(url, authenticate_payload(username, password),
                                                              "application/json", stall_seconds, limits);
    return read_authenticate_answer(answer.status, answer.body);
}

void sign_in(LaunchValues& values, LaunchHost& host, const std::string& account_server_origin)
{
    SignInResult result =
        authenticate(authenticate_url(account_server_origin), values.username, values.password, host);
    values.access_token = std::move(result.access_token);
    values.uuid = std::move(result.uuid);
    values.profile_name = std::move(result.profile_name);
}

} // namespace lorvane::launch
