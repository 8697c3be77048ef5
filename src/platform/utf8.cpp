/*
 * Decodes, encodes, checks and repairs UTF-8. utf8_char_at holds the decoding rules; checking,
 * decoding and repairing all loop over it, advance by the length it returns and differ only in
 * what they do with an ill-formed piece. append_utf8 goes the other way and relies on its caller
 * for a valid code point.
 */
#include "platform/utf8.h"

#include <algorithm>
#include <array>

namespace lorvane::platform
{
namespace
{

// A range of lead bytes of the well-formed byte sequences (Unicode, Table 3-7): how many trail bytes
// follow, and the range of the first of them (every further one is 80..BF). The narrower ranges
// after E0, ED, F0 and F4 shut out overlong forms, surrogates and what lies above U+10FFFF.
struct Lead
{
    unsigned char first;
    unsigned char last;
    size_t trail;
    unsigned char low;
    unsigned char high;
};

// Bytes in none of these ranges cannot begin a multi-byte character: 80..BF are trail bytes, C0
// and C1 could only start overlong forms, and F5..FF would lie above U+10FFFF.
constexpr std::array<Lead, 8> LEADS = {{
    {0xC2, 0xDF, 1, 0x80, 0xBF},
    {0xE0, 0xE0, 2, 0xA0, 0xBF},
    {0xE1, 0xEC, 2, 0x80, 0xBF},
    {0xED, 0xED, 2, 0x80, 0x9F},
    {0xEE, 0xEF, 2, 0x80, 0xBF},
    {0xF0, 0xF0, 3, 0x90, 0xBF},
    {0xF1, 0xF3, 3, 0x80, 0xBF},
    {0xF4, 0xF4, 3, 0x80, 0x8F},
}};

} // namespace

Utf8Char utf8_char_at(std::string_view bytes, size_t pos)
{
    // Plain char may be signed; without the cast, bytes from 0x80 up could compare as negative and
    // pass for ASCII.
    const auto b0 = static_cast<unsigned char>(bytes[pos]);
    if (b0 < 0x80)
        return {b0, 1, true};
    const auto lead = std::find_if(LEADS.begin(), LEADS.end(),
                                   [b0](const Lead& l) { return b0 >= l.first && b0 <= l.last; });
    if (lead == LEADS.end())
        return {0, 1, false};
    // For E2 82 AC the mask is 0x7F >> 3 = 0x0F, which leaves 2; the trail bytes then make it 0x82
    // and 0x20AC, with length 3.
    char32_t value = b0 & (0x7F >> (lead->trail + 1)); // the bits after the length marker
    for (size_t i = 1; i <= lead->trail; ++i) {
        // Text that ends too early yields the bytes accepted so far as one piece: a final E2 82
        // has length 2.
        if (pos + i >= bytes.size())
            return {0, i, false};
        const auto b = static_cast<unsigned char>(bytes[pos + i]);
        const unsigned char lo = i == 1 ? lead->low : 0x80;
        const unsigned char hi = i == 1 ? lead->high : 0xBF;
        // The offending byte is not counted, so the next call reads it afresh: E2 41 gives one
        // invalid byte and then "A".
        if (b < lo || b > hi)
            return {0, i, false};
        value = (value << 6) | (b & 0x3F);
    }
    return {value, lead->trail + 1, true};
}

// The limits are what 7, 11 and 16 payload bits can hold. U+20AC takes the three-byte branch and
// becomes E2 82 AC. The range of `c` is not checked here.
void append_utf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

bool is_valid_utf8(std::string_view bytes)
{
    for (size_t pos = 0; pos < bytes.size();) {
        const Utf8Char c = utf8_char_at(bytes, pos);
        if (!c.valid)
            return false;
        pos += c.length;
    }
    return true;
}

std::optional<std::u32string> decode_utf8(std::string_view bytes)
{
    std::u32string out;
    // Each code point takes at least one byte, so this is enough for the whole result.
    out.reserve(bytes.size());
    for (size_t pos = 0; pos < bytes.size();) {
        const Utf8Char c = utf8_char_at(bytes, pos);
        if (!c.valid)
            return std::nullopt;
        out.push_back(c.value);
        pos += c.length;
    }
    return out;
}

std::string repair_utf8(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (size_t pos = 0; pos < bytes.size();) {
        const Utf8Char c = utf8_char_at(bytes, pos);
        // Valid characters are copied as bytes. A replacement takes three bytes, so "a", FF, "b"
        // grows from three bytes to five.
        if (c.valid)
            out.append(bytes.substr(pos, c.length));
        else
            out.append(UTF8_REPLACEMENT);
        pos += c.length;
    }
    return out;
}

} // namespace lorvane::platform
