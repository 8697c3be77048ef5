/*
 * Cuts UTF-8 text into words, lines and URL pieces, and converts it to and from paths and, on
 * Windows, UTF-16. Trimming, word splitting and line splitting walk the text one character at a
 * time with utf8_char_at and step on by the length it reports, which is at least one byte even for
 * ill-formed input, so the loops end. They copy stretches of the original bytes rather than encode
 * them again. No state is kept between calls.
 */
#include "platform/text.h"

#include "platform/utf8.h"

#include <algorithm>

#ifdef _WIN32
#include <windows.h>
#endif

namespace lorvane::platform
{
namespace
{

// Sets `length` for ill-formed bytes too, because the callers step on by it whatever the answer
// is. `pos` must be below s.size().
bool is_space_at(std::string_view s, size_t pos, size_t& length)
{
    const Utf8Char cp = utf8_char_at(s, pos);
    length = cp.length;
    return cp.valid && is_white_space(cp.value);
}

// Length of the line boundary at `pos`, 0 when there is none.
size_t line_boundary_at(std::string_view s, size_t pos)
{
    const Utf8Char cp = utf8_char_at(s, pos);
    if (!cp.valid)
        return 0;
    switch (cp.value) {
    case U'\r':
        // CR LF counts as one boundary of two bytes: "a\r\nb" gives "a" and "b", where stepping
        // over CR alone would put an empty line between them.
        return pos + 1 < s.size() && s[pos + 1] == '\n' ? 2 : 1;
    case U'\n':
    case 0x0B:
    case 0x0C:
    case 0x1C:
    case 0x1D:
    case 0x1E:
    case 0x85:
    case 0x2028:
    case 0x2029:
        // The length is in bytes, not characters: U+0085 takes two and U+2028 three.
        return cp.length;
    default:
        return 0;
    }
}

} // namespace

std::string lower_ascii(std::string_view s)
{
    std::string out(s);
    // The bytes of a multi-byte character all lie above 0x7F, so none can be mistaken for a letter
    // here.
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool is_white_space(char32_t c)
{
    // Includes every character that line_boundary_at accepts; U+001F is white space but no line
    // boundary.
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

std::string trim_white_space(std::string_view text)
{
    // One forward pass finds both ends, so no character start has to be searched for backwards.
    // For " a b ", `begin` stops at 1 and `end` moves from 2 to 4, which leaves "a b".
    size_t begin = 0;
    size_t end = 0; // one past the last character that is not white space
    bool seen = false;
    for (size_t pos = 0; pos < text.size();) {
        size_t length = 1;
        const bool space = is_space_at(text, pos, length);
        if (!space) {
            if (!seen)
                begin = pos;
            seen = true;
            end = pos + length;
        }
        pos += length;
    }
    return seen ? std::string(text.substr(begin, end - begin)) : std::string();
}

std::vector<std::string> split_white_space(std::string_view text)
{
    std::vector<std::string> words;
    std::string current;
    bool in_word = false;
    for (size_t pos = 0; pos < text.size();) {
        size_t length = 1;
        if (is_space_at(text, pos, length)) {
            if (in_word)
                words.push_back(std::move(current));
            // A moved-from string has unspecified content, so it is cleared before the next word
            // is gathered.
            current.clear();
            in_word = false;
        } else {
            current.append(text.substr(pos, length));
            in_word = true;
        }
        pos += length;
    }
    // The last word has no white space after it to push it when the text ends inside a word.
    if (in_word)
        words.push_back(std::move(current));
    return words;
}

std::vector<std::string> split_lines(std::string_view text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t boundary = line_boundary_at(text, pos);
        if (boundary == 0) {
            pos += utf8_char_at(text, pos).length;
            continue;
        }
        lines.emplace_back(text.substr(start, pos - start));
        pos += boundary;
        start = pos;
    }
    // False after a final boundary and for empty text: "a\n" gives one line, while "a\n\n" gives
    // "a" and an empty one.
    if (start < text.size())
        lines.emplace_back(text.substr(start));
    return lines;
}

#ifdef _WIN32
std::wstring utf8_to_wide(std::string_view text)
{
    // The Windows call reports a length of zero as an error, so empty text is answered beforehand.
    if (text.empty())
        return {};
    const int size = static_cast<int>(text.size());
    // The first call only measures. As the size is passed explicitly, `n` counts no terminator; a
    // failure gives 0 and so an empty result.
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring out(static_cast<size_t>(std::max(n, 0)), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), size, out.data(), n);
    return out;
}

std::string wide_to_utf8(std::wstring_view text)
{
    if (text.empty())
        return {};
    const int size = static_cast<int>(text.size());
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(std::max(n, 0)), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), size, out.data(), n, nullptr, nullptr);
    return out;
}
#endif

std::filesystem::path utf8_path(std::string_view text)
{
    // The char8_t element type is what makes std::filesystem read the bytes as UTF-8 on every
    // platform.
    return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

std::string path_utf8(const std::filesystem::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

std::string generic_path_utf8(const std::filesystem::path& path)
{
    const std::u8string text = path.generic_u8string();
    return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

UrlParts split_url(std::string_view url)
{
    UrlParts parts;
    const size_t scheme_end = url.find("://");
    std::string_view rest = url;
    if (scheme_end != std::string_view::npos) {
        parts.scheme = lower_ascii(url.substr(0, scheme_end));
        rest = url.substr(scheme_end + 3);
    }
    const size_t authority_end = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, authority_end);
    // substr throws when its start is npos, so a URL that ends with its host needs this case.
    std::string_view tail =
        authority_end == std::string_view::npos ? std::string_view() : rest.substr(authority_end);
    if (const size_t at = authority.rfind('@'); at != std::string_view::npos)
        authority = authority.substr(at + 1); // never show credentials
    // A colon before the closing bracket belongs to an IPv6 host: in "[::1]" there is no port, in
    // "[::1]:80" the colon at 5 lies after the bracket at 4.
    const size_t bracket = authority.rfind(']');
    const size_t colon = authority.rfind(':');
    if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
        parts.host = std::string(authority.substr(0, colon));
        parts.port = std::string(authority.substr(colon + 1));
    } else {
        parts.host = std::string(authority);
    }
    parts.path = std::string(tail.substr(0, tail.find_first_of("?#")));
    return parts;
}

} // namespace lorvane::platform
