/*
 * Recovers a password from the Base64 form in older settings files, giving "" for whatever does
 * not decode to valid UTF-8 text.
 */
#include "settings/decode_pw.h"

#include "platform/base64.h"
#include "platform/utf8.h"

namespace lorvane::settings
{

std::string decode_pw(const nlohmann::json& pw_encoded)
{
    try {
        if (!pw_encoded.is_string())
            return "";
        const std::string bytes =
            platform::base64_decode(pw_encoded.get_ref<const std::string&>(), platform::Base64Input::lenient);
        if (!platform::is_valid_utf8(bytes))
            return "";
        return bytes;
    } catch (...) {
        return "";
    }
}

} // namespace lorvane::settings
