#include "platform/text.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <optional>

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#endif

namespace lorvane::platform
{
namespace
{

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD"; // U+FFFD

struct CodePoint
{
    char32_t value = 0;
    size_t length = 1; // bytes consumed: the whole character, or the maximal ill-formed subpart
    bool valid = false;
};

// One UTF-8 character at `pos`, by the well-formed byte sequences of Unicode (Table 3-7). When the
// bytes are ill-formed, `length` is the maximal subpart that could still have begun a character.
CodePoint decode_at(std::string_view s, size_t pos)
{
    const auto b0 = static_cast<unsigned char>(s[pos]);
    if (b0 < 0x80)
        return {b0, 1, true};
    size_t trail = 0;
    char32_t value = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        trail = 1;
        value = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        trail = 2;
        value = b0 & 0x0F;
        if (b0 == 0xE0)
            low = 0xA0;
        else if (b0 == 0xED)
            high = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        trail = 3;
        value = b0 & 0x07;
        if (b0 == 0xF0)
            low = 0x90;
        else if (b0 == 0xF4)
            high = 0x8F;
    } else {
        return {0, 1, false};
    }
    for (size_t i = 1; i <= trail; ++i) {
        if (pos + i >= s.size())
            return {0, i, false};
        const auto b = static_cast<unsigned char>(s[pos + i]);
        const unsigned char lo = i == 1 ? low : 0x80;
        const unsigned char hi = i == 1 ? high : 0xBF;
        if (b < lo || b > hi)
            return {0, i, false};
        value = (value << 6) | (b & 0x3F);
    }
    return {value, trail + 1, true};
}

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

bool is_space_at(std::string_view s, size_t pos, size_t& length)
{
    const CodePoint cp = decode_at(s, pos);
    length = cp.length;
    return cp.valid && is_white_space(cp.value);
}

// Length of the line boundary at `pos`, 0 when there is none.
size_t line_boundary_at(std::string_view s, size_t pos)
{
    const CodePoint cp = decode_at(s, pos);
    if (!cp.valid)
        return 0;
    switch (cp.value) {
    case U'\r':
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
        return cp.length;
    default:
        return 0;
    }
}

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string_view trim_ascii_blanks(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// The character sets a declaration is honoured for: those Korean servers send. Any other
// declaration counts as none, so that a server's label never picks a converter of its choice.
enum class Charset
{
    utf8,
    ascii,
    latin1,
    windows1252,
    korean,
    other,
};

template <size_t N> bool one_of(const std::string& label, const std::array<std::string_view, N>& names)
{
    return std::find(names.begin(), names.end(), label) != names.end();
}

Charset classify(const std::string& label)
{
    static constexpr std::array<std::string_view, 6> utf8_labels = {
        "utf-8", "utf8", "unicode-1-1-utf-8", "unicode11utf8", "unicode20utf8", "x-unicode20utf8"};
    static constexpr std::array<std::string_view, 11> latin1_labels = {
        "iso-8859-1", "iso8859-1",   "iso_8859-1", "iso88591", "iso_8859-1:1987", "latin1", "l1",
        "iso-ir-100", "csisolatin1", "ibm819",     "cp819"};
    static constexpr std::array<std::string_view, 15> korean_labels = {
        "euc-kr",         "euckr",          "cseuckr",       "cp949",      "ms949",
        "windows-949",    "x-windows-949",  "uhc",           "ksc5601",    "ksc_5601",
        "ks_c_5601-1987", "ks_c_5601-1989", "csksc56011987", "iso-ir-149", "korean"};
    static constexpr std::array<std::string_view, 9> ascii_labels = {
        "us-ascii", "ascii", "ansi_x3.4-1968", "iso646-us", "us", "csascii", "cp367", "ibm367", "iso-ir-6"};
    static constexpr std::array<std::string_view, 3> windows1252_labels = {"windows-1252", "cp1252",
                                                                           "x-cp1252"};
    if (one_of(label, utf8_labels))
        return Charset::utf8;
    if (one_of(label, ascii_labels))
        return Charset::ascii;
    if (one_of(label, windows1252_labels))
        return Charset::windows1252;
    if (one_of(label, latin1_labels))
        return Charset::latin1;
    if (one_of(label, korean_labels))
        return Charset::korean;
    return Charset::other;
}

std::string latin1_to_utf8(std::string_view body)
{
    std::string out;
    out.reserve(body.size());
    for (char c : body)
        append_utf8(out, static_cast<unsigned char>(c));
    return out;
}

std::runtime_error unsupported_charset(const std::string& label)
{
    return std::runtime_error("지원하지 않는 문자 집합입니다: \"" + label + "\"");
}

#ifdef _WIN32

UINT code_page_of(Charset kind, const std::string& label)
{
    if (kind == Charset::korean)
        return 949;
    if (kind == Charset::windows1252)
        return 1252;
    static const std::array<std::pair<std::string_view, UINT>, 8> pages = {{{"shift_jis", 932},
                                                                            {"gbk", 936},
                                                                            {"gb2312", 936},
                                                                            {"big5", 950},
                                                                            {"windows-1252", 1252},
                                                                            {"us-ascii", 20127},
                                                                            {"koi8-r", 20866},
                                                                            {"euc-jp", 20932}}};
    for (const auto& [name, page] : pages)
        if (label == name)
            return page;
    throw unsupported_charset(label);
}

// `bytes` in code page `page` to UTF-16; nothing when the code page does not allow them.
std::optional<std::wstring> widen_strictly(UINT page, const char* bytes, int size)
{
    const int wide_len = MultiByteToWideChar(page, MB_ERR_INVALID_CHARS, bytes, size, nullptr, 0);
    if (wide_len <= 0)
        return std::nullopt;
    std::wstring wide(static_cast<size_t>(wide_len), L'\0');
    MultiByteToWideChar(page, MB_ERR_INVALID_CHARS, bytes, size, wide.data(), wide_len);
    return wide;
}

// Windows has no iconv. Its converter asked to refuse what the code page does not allow gives
// `strict`; otherwise, as with iconv, each such sequence becomes one U+FFFD and decoding resumes
// after its first byte (left to itself Windows would put a character of its own choosing there).
std::optional<std::string> convert_to_utf8(std::string_view body, Charset kind, const std::string& label,
                                           bool strict)
{
    if (body.empty())
        return std::string();
    const UINT page = code_page_of(kind, label);
    std::optional<std::wstring> wide = widen_strictly(page, body.data(), static_cast<int>(body.size()));
    if (!wide && strict)
        return std::nullopt;
    if (!wide) {
        wide.emplace();
        size_t i = 0;
        while (i < body.size()) {
            bool done = false;
            // The shortest piece that is one whole character (code pages use at most four bytes).
            for (size_t n = 1; n <= 4 && i + n <= body.size() && !done; ++n) {
                if (auto piece = widen_strictly(page, body.data() + i, static_cast<int>(n))) {
                    *wide += *piece;
                    i += n;
                    done = true;
                }
            }
            if (!done) {
                *wide += L'\xFFFD';
                ++i;
            }
        }
    }
    return wide_to_utf8(*wide);
}

#else

// Character set names handed to iconv: letters, digits and "-", "_", ".", ":" only, so that a
// server's text can never pass iconv options ("//TRANSLIT" and the like).
bool safe_iconv_name(const std::string& name)
{
    if (name.empty() || name.size() > 40)
        return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.' || c == ':';
    });
}

// Converts with iconv. Strict: nullopt on the first byte sequence the character set does not allow.
// Otherwise each such sequence becomes one U+FFFD and decoding resumes after its first byte.
std::optional<std::string> convert_to_utf8(std::string_view body, Charset kind, const std::string& label,
                                           bool strict)
{
    const std::string from = kind == Charset::korean        ? std::string("CP949")
                             : kind == Charset::windows1252 ? std::string("CP1252")
                                                            : label;
    if (!safe_iconv_name(from))
        throw unsupported_charset(label);
    iconv_t cd = iconv_open("UTF-8", from.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1))
        throw unsupported_charset(label);
    struct Closer
    {
        iconv_t cd;
        ~Closer() { iconv_close(cd); }
    } closer{cd};

    std::string out;
    std::array<char, 4096> buffer{};
    char* in = const_cast<char*>(body.data());
    size_t in_left = body.size();
    bool input_done = false;
    while (true) {
        char* dst = buffer.data();
        size_t dst_left = buffer.size();
        // A last call without input flushes any shift state.
        const size_t rc = input_done ? iconv(cd, nullptr, nullptr, &dst, &dst_left)
                                     : iconv(cd, &in, &in_left, &dst, &dst_left);
        const int err = errno;
        out.append(buffer.data(), buffer.size() - dst_left);
        if (rc != static_cast<size_t>(-1)) {
            if (input_done)
                break;
            input_done = true;
            continue;
        }
        if (err == E2BIG)
            continue;
        if (err != EILSEQ && err != EINVAL)
            throw std::runtime_error("글자를 " + label + " 문자 집합으로 읽을 수 없습니다.");
        if (strict)
            return std::nullopt;
        out.append(REPLACEMENT);
        if (err == EINVAL) { // an incomplete sequence at the end
            in_left = 0;
            input_done = true;
            continue;
        }
        ++in;
        --in_left;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    return out;
}

#endif

} // namespace

std::string lower_ascii(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

int base64_value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

bool is_white_space(char32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

std::string trim_white_space(std::string_view text)
{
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
            current.clear();
            in_word = false;
        } else {
            current.append(text.substr(pos, length));
            in_word = true;
        }
        pos += length;
    }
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
            pos += decode_at(text, pos).length;
            continue;
        }
        lines.emplace_back(text.substr(start, pos - start));
        pos += boundary;
        start = pos;
    }
    if (start < text.size())
        lines.emplace_back(text.substr(start));
    return lines;
}

bool is_valid_utf8(std::string_view bytes)
{
    for (size_t pos = 0; pos < bytes.size();) {
        const CodePoint cp = decode_at(bytes, pos);
        if (!cp.valid)
            return false;
        pos += cp.length;
    }
    return true;
}

std::string repair_utf8(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (size_t pos = 0; pos < bytes.size();) {
        const CodePoint cp = decode_at(bytes, pos);
        if (cp.valid)
            out.append(bytes.substr(pos, cp.length));
        else
            out.append(REPLACEMENT);
        pos += cp.length;
    }
    return out;
}

std::string percent_decode(std::string_view text)
{
    std::string bytes;
    bytes.reserve(text.size());
    for (size_t pos = 0; pos < text.size(); ++pos) {
        if (text[pos] == '%' && pos + 2 < text.size()) {
            const int high = hex_value(text[pos + 1]);
            const int low = hex_value(text[pos + 2]);
            if (high >= 0 && low >= 0) {
                bytes.push_back(static_cast<char>(high * 16 + low));
                pos += 2;
                continue;
            }
        }
        bytes.push_back(text[pos]);
    }
    return repair_utf8(bytes);
}

std::string base64_decode(std::string_view text, Base64Input input)
{
    std::string symbols;
    symbols.reserve(text.size());
    for (char c : text) {
        if (base64_value(c) >= 0 || c == '=')
            symbols.push_back(c);
        else if (input == Base64Input::strict)
            throw Base64Error("Base64 글자가 아닌 문자가 들어 있습니다.");
    }
    if (symbols.size() % 4 != 0)
        throw Base64Error("Base64 글이 네 글자 단위로 끝나지 않습니다.");
    std::string out;
    out.reserve(symbols.size() / 4 * 3);
    for (size_t group = 0; group < symbols.size(); group += 4) {
        const bool last = group + 4 == symbols.size();
        int values[4];
        int pads = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = symbols[group + i];
            if (c == '=') {
                ++pads;
                values[i] = 0;
            } else {
                if (pads > 0)
                    throw Base64Error("Base64 글의 채움 문자(=) 뒤에 데이터가 있습니다.");
                values[i] = base64_value(c);
            }
        }
        if (pads > 2 || (pads > 0 && !last))
            throw Base64Error("Base64 글의 채움 문자(=) 위치가 올바르지 않습니다.");
        const unsigned bits = (values[0] << 18) | (values[1] << 12) | (values[2] << 6) | values[3];
        out.push_back(static_cast<char>((bits >> 16) & 0xFF));
        if (pads < 2)
            out.push_back(static_cast<char>((bits >> 8) & 0xFF));
        if (pads < 1)
            out.push_back(static_cast<char>(bits & 0xFF));
    }
    return out;
}

std::string charset_of(std::string_view content_type)
{
    size_t pos = content_type.find(';');
    while (pos != std::string_view::npos) {
        const size_t next = content_type.find(';', pos + 1);
        std::string_view param =
            content_type.substr(pos + 1, next == std::string_view::npos ? next : next - pos - 1);
        pos = next;
        const size_t eq = param.find('=');
        if (eq == std::string_view::npos)
            continue;
        if (lower_ascii(trim_ascii_blanks(param.substr(0, eq))) != "charset")
            continue;
        std::string_view value = trim_ascii_blanks(param.substr(eq + 1));
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = trim_ascii_blanks(value.substr(1, value.size() - 2));
        return lower_ascii(value);
    }
    return {};
}

std::string decode_text(std::string_view body, std::string_view content_type)
{
    const std::string label = charset_of(content_type);
    switch (label.empty() ? Charset::other : classify(label)) {
    case Charset::utf8:
        return repair_utf8(body);
    case Charset::latin1:
        return latin1_to_utf8(body);
    case Charset::windows1252:
        return *convert_to_utf8(body, Charset::windows1252, label, false);
    case Charset::korean:
        return *convert_to_utf8(body, Charset::korean, label, false);
    case Charset::ascii: // bytes beyond ASCII in a text said to be ASCII: read as undeclared
    case Charset::other:
        break;
    }
    if (is_valid_utf8(body))
        return std::string(body);
    if (auto korean = convert_to_utf8(body, Charset::korean, "cp949", true))
        return *korean;
    return repair_utf8(body);
}

#ifdef _WIN32
std::wstring utf8_to_wide(std::string_view text)
{
    if (text.empty())
        return {};
    const int size = static_cast<int>(text.size());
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
    std::string_view tail =
        authority_end == std::string_view::npos ? std::string_view() : rest.substr(authority_end);
    if (const size_t at = authority.rfind('@'); at != std::string_view::npos)
        authority = authority.substr(at + 1); // never show credentials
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

std::string json_error_without_input(std::string_view description)
{
    return std::string(description.substr(0, description.find("; last read: ")));
}

} // namespace lorvane::platform
