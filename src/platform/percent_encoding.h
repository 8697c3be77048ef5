#pragma once

#include <string>
#include <string_view>

namespace lorvane::platform
{

// The value (0-15) of a hex digit of either case; -1 for any other character.
int hex_digit_value(char c);

// RFC 3986 percent-decoding, once: "%" and two hex digits stand for a byte, anything else (a lone
// "%", "+", characters beyond ASCII) stays. The bytes are then read as UTF-8 as repair_utf8 does.
std::string percent_decode(std::string_view text);

} // namespace lorvane::platform
