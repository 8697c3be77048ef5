#include "settings/config.h"

#include "platform/text.h"
#include "settings/utf8.h"

#include <cstdint>

namespace lorvane::settings
{
namespace
{

// Base64 with the standard alphabet. Anything outside the alphabet and "=" is skipped. A group's
// padding ends the data: whatever follows it is ignored. A stray "=" where no group has begun is
// skipped as well; data that stops in the middle of a group is a failure.
std::optional<std::string> decode_base64_lenient(std::string_view text)
{
    std::string out;
    std::uint32_t bits = 0;
    int group = 0; // data characters in the current group
    int pads = 0;  // "=" seen for the current group
    for (const char c : text) {
        if (c == '=') {
            if (group == 0)
                continue;
            if (group == 1)
                return std::nullopt;
            if (group + ++pads == 4) {
                // Two data characters carry one byte, three carry two.
                bits >>= (group == 2) ? 4 : 2;
                if (group == 3)
                    out.push_back(static_cast<char>((bits >> 8) & 0xFF));
                out.push_back(static_cast<char>(bits & 0xFF));
                return out;
            }
            continue;
        }
        const int value = platform::base64_value(c);
        if (value < 0)
            continue;
        if (pads > 0)
            return std::nullopt;
        bits = (bits << 6) | static_cast<std::uint32_t>(value);
        if (++group == 4) {
            out.push_back(static_cast<char>((bits >> 16) & 0xFF));
            out.push_back(static_cast<char>((bits >> 8) & 0xFF));
            out.push_back(static_cast<char>(bits & 0xFF));
            bits = 0;
            group = 0;
        }
    }
    if (group != 0)
        return std::nullopt;
    return out;
}

} // namespace

std::string decode_pw(const nlohmann::json& pw_encoded)
{
    try {
        if (!pw_encoded.is_string())
            return "";
        const auto bytes = decode_base64_lenient(pw_encoded.get_ref<const std::string&>());
        if (!bytes || !decode_utf8(*bytes))
            return "";
        return *bytes;
    } catch (...) {
        return "";
    }
}

} // namespace lorvane::settings
