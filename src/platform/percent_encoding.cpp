/*
 * Decodes percent escapes in a single pass to raw bytes, and repairs the UTF-8 only at the end,
 * since one character may be spread over several escapes.
 */
#include "platform/percent_encoding.h"

#include "platform/utf8.h"

namespace lorvane::platform
{

int hex_digit_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string percent_decode(std::string_view text)
{
    std::string bytes;
    bytes.reserve(text.size());
    for (size_t pos = 0; pos < text.size(); ++pos) {
        if (text[pos] == '%' && pos + 2 < text.size()) {
            const int high = hex_digit_value(text[pos + 1]);
            const int low = hex_digit_value(text[pos + 2]);
            if (high >= 0 && low >= 0) {
                bytes.push_back(static_cast<char>(high * 16 + low));
                // With the loop's own step this passes both digits, so "%2541" becomes "%41" and
                // is not decoded again to "A".
                pos += 2;
                continue;
            }
        }
        bytes.push_back(text[pos]);
    }
    return repair_utf8(bytes);
}

} // namespace lorvane::platform
