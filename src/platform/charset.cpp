#include "platform/charset.h"

#include "platform/text.h"
#include "platform/utf8.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <optional>
#include <stdexcept>

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#endif

namespace lorvane::platform
{
namespace
{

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
        out.append(UTF8_REPLACEMENT);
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

} // namespace lorvane::platform
