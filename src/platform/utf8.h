#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace lorvane::platform
{

// UTF-8 as the launcher reads it: the well-formed byte sequences of Unicode (Table 3-7), so no
// overlong forms, no surrogates, nothing above U+10FFFF and no truncated sequences.

// U+FFFD REPLACEMENT CHARACTER in UTF-8, which stands for bytes that are not UTF-8.
inline constexpr std::string_view UTF8_REPLACEMENT = "\xEF\xBF\xBD";

// One character read from UTF-8 bytes.
struct Utf8Char
{
    char32_t value = 0;
    size_t length = 1; // bytes consumed: the whole character, or the maximal ill-formed subpart
    bool valid = false;
};

// The character that begins at `pos` (which must be below bytes.size()). When the bytes there are
// ill-formed, `valid` is false and `length` is the maximal subpart that could still have begun a
// character (at least one byte), so that a reader that steps on by it replaces each maximal
// ill-formed subsequence once.
Utf8Char utf8_char_at(std::string_view bytes, size_t pos);

// Appends code point `c` (at most U+10FFFF, no surrogate) to `out` in UTF-8.
void append_utf8(std::string& out, char32_t c);

// UTF-8 well-formedness.
bool is_valid_utf8(std::string_view bytes);

// The code points of `bytes`; nullopt when they are not well-formed UTF-8.
std::optional<std::u32string> decode_utf8(std::string_view bytes);

// Valid UTF-8 stays as it is; each maximal ill-formed subsequence becomes one U+FFFD.
std::string repair_utf8(std::string_view bytes);

} // namespace lorvane::platform
