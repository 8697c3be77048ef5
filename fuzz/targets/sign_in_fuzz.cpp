// The account server's answer to authenticate: the first byte picks the HTTP status, the rest is the
// body. Also the request body, built from two texts (user name and password, split at the first NUL).

#include "fuzz_support.h"
#include "launch/sign_in.h"
#include "platform/text.h"
#include "platform/utf8.h"

#include <nlohmann/json.hpp>

#include <exception>

using namespace lorvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    static constexpr long STATUSES[] = {200, 403, 401, 500, 204, 302, 0, 418};
    const long status = STATUSES[data[0] % (sizeof STATUSES / sizeof STATUSES[0])];
    const std::string body(fuzz::as_text(data + 1, size - 1));

    try {
        const launch::SignInResult result = launch::read_authenticate_answer(status, body);
        // Only a 200 answer with a token and a whole profile signs in.
        FUZZ_CHECK(status == 200, "signed in on status " + std::to_string(status));
        const nlohmann::json answer = nlohmann::json::parse(body);
        FUZZ_CHECK(answer.at("accessToken") == result.access_token, "the access token is not the server's");
        FUZZ_CHECK(answer.at("selectedProfile").at("id") == result.uuid,
                   "the profile id is not the server's");
        FUZZ_CHECK(answer.at("selectedProfile").at("name") == result.profile_name,
                   "the profile name is not the server's");
    } catch (const std::exception&) {
        // A refused answer: its reason goes to the player.
    }

    const auto [username, password] = fuzz::cut(body, '\0');
    const std::string payload = launch::authenticate_payload(std::string(username), std::string(password));
    const nlohmann::json request = nlohmann::json::parse(payload, nullptr, false);
    FUZZ_CHECK(!request.is_discarded() && request.is_object(), "the request body is not a JSON object");
    FUZZ_CHECK(request.size() == 3 && request.contains("username") && request.contains("password") &&
                   request.contains("agent"),
               "the request body has other members: " + payload);
    // Texts that are UTF-8 arrive unchanged; others are sent with U+FFFD in place of bad bytes.
    if (platform::is_valid_utf8(username))
        FUZZ_CHECK(request["username"] == std::string(username),
                   "the user name changed on its way into the request");
    if (platform::is_valid_utf8(password))
        FUZZ_CHECK(request["password"] == std::string(password),
                   "the password changed on its way into the request");
    return 0;
}
