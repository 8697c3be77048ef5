#pragma once

#include <filesystem>
#include <stdexcept>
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

// UTF-8 well-formedness (no overlongs, no surrogates, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// Valid UTF-8 stays as it is; each maximal ill-formed subsequence becomes one U+FFFD.
std::string repair_utf8(std::string_view bytes);

// RFC 3986 percent-decoding, once: "%" and two hex digits stand for a byte, anything else (a lone
// "%", "+", characters beyond ASCII) stays. The bytes are then read as UTF-8 as repair_utf8 does.
std::string percent_decode(std::string_view text);

class Base64Error : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

enum class Base64Input
{
    // Only the alphabet of RFC 4648 ("A"-"Z", "a"-"z", "0"-"9", "+", "/") and "=" padding, in
    // complete groups of four, padding only at the end of the last group.
    strict,
    // The same, after characters that are neither in the alphabet nor "=" have been dropped.
    skip_foreign,
};

// `s` with the letters A-Z made lower case; every other byte as it is.
std::string lower_ascii(std::string_view s);

// The value (0-63) of one character of the standard Base64 alphabet; -1 for any other character.
int base64_value(char c);

// Decodes Base64 (standard alphabet, padded). Throws Base64Error on anything else.
std::string base64_decode(std::string_view text, Base64Input input = Base64Input::strict);

// The "charset" parameter of a Content-Type header value, lower-cased and unquoted; "" when absent.
std::string charset_of(std::string_view content_type);

// A text body from a server, to UTF-8, by the character set its Content-Type declares when that is
// one Korean servers send: UTF-8, US-ASCII, ISO-8859-1, windows-1252 or EUC-KR (read as its superset
// CP949); bytes that the character set does not allow become U+FFFD. Without a declaration, or with
// any other, the body is UTF-8 when it is valid UTF-8, else CP949 when it is valid CP949, else UTF-8
// with U+FFFD.
std::string decode_text(std::string_view body, std::string_view content_type);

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

// A JSON reader's description of an error without the piece of input it quotes ("; last read: '...'"
// and what follows it). The input can be a secret: an access token in a broken answer, a password
// in a damaged settings file.
std::string json_error_without_input(std::string_view description);

// The only two conversions between text and paths (README, "Text and paths"): a path from UTF-8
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
