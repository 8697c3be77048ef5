#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace lorvane::platform
{

// Texts are UTF-8 in std::string throughout. Functions that read a text as code points take bytes
// that are not valid UTF-8 as characters of their own that are neither white space nor line breaks.

// The launcher's white space: U+0009..U+000D, U+001C..U+001F, U+0020, U+0085, U+00A0, U+1680,
// U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000. U+200B and U+FEFF are not white space.
bool is_white_space(char32_t c);

// Removes white space at both ends; nothing inside is changed.
std::string trim_white_space(std::string_view text);

// The words between runs of white space; white space at either end yields no empty word.
std::vector<std::string> split_white_space(std::string_view text);

// The lines between line boundaries: LF, CR, CR LF (one boundary), U+000B, U+000C, U+001C, U+001D,
// U+001E, U+0085, U+2028, U+2029. A boundary at the very end yields no empty last line.
std::vector<std::string> split_lines(std::string_view text);

// Calls `each` with every non-empty piece of a ";"-separated list, in order; nothing else is
// removed (no white space is trimmed). Usage: for_each_listed("a;;b", [](std::string_view piece) {...}).
template <class Each> void for_each_listed(std::string_view list, Each&& each)
{
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(';', start);
        if (end == std::string_view::npos)
            end = list.size();
        if (end > start)
            each(list.substr(start, end - start));
        start = end + 1;
    }
}

// `s` with the letters A-Z made lower case; every other byte as it is.
std::string lower_ascii(std::string_view s);

// A URL's pieces: the scheme (lower case), the host (with brackets for IPv6), the port (empty when
// the URL names none) and the path, without the user part, the query and the fragment.
struct UrlParts
{
    std::string scheme;
    std::string host;
    std::string port;
    std::string path;
};
UrlParts split_url(std::string_view url);

// The only two conversions between text and paths (docs/text-and-paths.md): a path from UTF-8
// text and a path's UTF-8 text, the same on every platform (on Windows through UTF-16, never through
// the ANSI code page). generic_path_utf8 is path_utf8 with "/" as the separator.
std::filesystem::path utf8_path(std::string_view text);
std::string path_utf8(const std::filesystem::path& path);
std::string generic_path_utf8(const std::filesystem::path& path);

#ifdef _WIN32
// UTF-8 text to the UTF-16 that Windows' wide calls take, and back: the only conversions between
// the two (never through the ANSI code page). Invalid input becomes U+FFFD.
std::wstring utf8_to_wide(std::string_view text);
std::string wide_to_utf8(std::wstring_view text);
#endif

} // namespace lorvane::platform
