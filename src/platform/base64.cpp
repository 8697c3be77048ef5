/*
 * Turns bytes into padded Base64 text and back. Both directions rest on one alphabet string, from
 * which the reverse table is computed at compile time. Decoding takes two passes: the text is
 * first reduced to alphabet characters and "=", then each group of four is packed into 24 bits and
 * split into bytes.
 */
#include "platform/base64.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace lorvane::platform
{
namespace
{

constexpr std::string_view ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Each byte's value in the alphabet, -1 for bytes outside it.
constexpr std::array<signed char, 256> VALUES = [] {
    std::array<signed char, 256> values{};
    values.fill(-1);
    for (size_t i = 0; i < ALPHABET.size(); ++i)
        values[static_cast<unsigned char>(ALPHABET[i])] = static_cast<signed char>(i);
    return values;
}();

// The alphabet's characters and "=" of `text`: a foreign character is dropped, or for strict input
// refused.
std::string symbols_of(std::string_view text, Base64Input input)
{
    std::string symbols;
    symbols.reserve(text.size());
    for (char c : text) {
        if (base64_value(c) >= 0 || c == '=')
            symbols.push_back(c);
        else if (input == Base64Input::strict)
            throw Base64Error("Base64 글자가 아닌 문자가 들어 있습니다.");
    }
    return symbols;
}

} // namespace

int base64_value(char c)
{
    // Where char is signed, a byte above 0x7F would be a negative index without the cast.
    return VALUES[static_cast<unsigned char>(c)];
}

std::string base64_decode(std::string_view text, Base64Input input)
{
    const bool lenient = input == Base64Input::lenient;
    const std::string symbols = symbols_of(text, input);
    // Lenient input skips this test: dropped "=" and ignored trailing text make its length
    // meaningless.
    if (!lenient && symbols.size() % 4 != 0)
        throw Base64Error("Base64 글이 네 글자 단위로 끝나지 않습니다.");
    std::string out;
    out.reserve(symbols.size() / 4 * 3);
    std::uint32_t bits = 0;
    int data = 0; // data characters in the current group
    int pads = 0; // "=" in the current group
    for (size_t i = 0; i < symbols.size(); ++i) {
        const char c = symbols[i];
        if (c == '=') {
            if (lenient && data == 0)
                continue;
            ++pads;
            // Padding shifts in zero bits so the data keeps its place: "TQ==" gives 0x4D0000,
            // whose top byte is "M".
            bits <<= 6;
        } else {
            if (pads > 0)
                throw Base64Error("Base64 글의 채움 문자(=) 뒤에 데이터가 있습니다.");
            ++data;
            // symbols_of let only alphabet characters and "=" through, so the value is never -1
            // here.
            bits = (bits << 6) | static_cast<std::uint32_t>(base64_value(c));
        }
        if (data + pads < 4)
            continue;
        const bool last = i + 1 == symbols.size();
        // Three pads leave one data character, six bits, too few for a byte.
        if (pads > 2 || (pads > 0 && !last && !lenient))
            throw Base64Error("Base64 글의 채움 문자(=) 위치가 올바르지 않습니다.");
        out.push_back(static_cast<char>((bits >> 16) & 0xFF));
        if (pads < 2)
            out.push_back(static_cast<char>((bits >> 8) & 0xFF));
        if (pads < 1)
            out.push_back(static_cast<char>(bits & 0xFF));
        if (pads > 0) // only the last group, or in lenient input the end of the data
            return out;
        bits = 0;
        data = 0;
    }
    // Only lenient input gets here with an open group; the length test above stops the others.
    if (data + pads != 0)
        throw Base64Error("Base64 글이 네 글자 단위로 끝나지 않습니다.");
    return out;
}

std::string base64_encode(std::string_view data)
{
    std::string out;
    out.reserve((data.size() + 2) / 3 * 4);
    for (size_t i = 0; i < data.size(); i += 3) {
        const size_t n = std::min<size_t>(3, data.size() - i);
        std::uint32_t bits = 0;
        for (size_t k = 0; k < 3; ++k)
            bits = (bits << 8) | (k < n ? static_cast<unsigned char>(data[i + k]) : 0U);
        // n bytes fill n + 1 characters: for "M", n is 1, giving "TQ" and then "==".
        for (size_t k = 0; k < 4; ++k)
            out.push_back(k <= n ? ALPHABET[(bits >> (18 - 6 * k)) & 0x3F] : '=');
    }
    return out;
}

} // namespace lorvane::platform
