/*
 * Decides whether one path segment can serve as a file name and, if not, returns the reason as
 * text for the user. The checks run from the empty name through single characters and the ending
 * to device names, and the first that fails gives the reason.
 */
#include "platform/names.h"

#include "platform/text.h"

#include <algorithm>
#include <array>

namespace lorvane::platform
{

bool is_device_name(std::string_view segment)
{
    // Windows opens a device for these names whatever extension follows, with blanks before the
    // extension ignored.
    std::string_view stem = segment.substr(0, segment.find('.'));
    // "con .txt" is cut to "con " at the dot and to "con" here.
    while (!stem.empty() && stem.back() == ' ')
        stem.remove_suffix(1);
    const std::string lower = lower_ascii(stem);
    static constexpr std::array<std::string_view, 6> fixed = {"con", "prn",    "aux",
                                                              "nul", "conin$", "conout$"};
    if (std::find(fixed.begin(), fixed.end(), lower) != fixed.end())
        return true;
    if (lower.starts_with("com") || lower.starts_with("lpt")) {
        // "com1" leaves "1" and is a device; "com" and "com10" leave nothing or two digits and are
        // not.
        const std::string_view number = std::string_view(lower).substr(3);
        // A digit, or a superscript one, two or three.
        return (number.size() == 1 && number[0] >= '0' && number[0] <= '9') || number == "\xC2\xB9" ||
               number == "\xC2\xB2" || number == "\xC2\xB3";
    }
    return false;
}

std::string name_problem(std::string_view segment, NameCharacters characters)
{
    if (segment.empty())
        return "빈 이름";
    if (segment == "." || segment == "..")
        return "이름이 아님";
    const bool all = characters == NameCharacters::windows;
    for (const char c : segment) {
        // The cast keeps UTF-8 bytes from 0x80 up from counting as negative, and so as control
        // characters, where char is signed.
        if (c == '\0' || (all && static_cast<unsigned char>(c) < 0x20))
            return "제어 문자 포함";
        const std::string_view refused = all ? std::string_view("<>:\"/\\|?*") : std::string_view(":/\\");
        if (refused.find(c) != std::string_view::npos)
            return std::string("쓸 수 없는 문자 '") + c + "' 포함";
    }
    // back() needs a character, which the empty check above ensures.
    if (segment.back() == '.' || segment.back() == ' ')
        return "끝에 점이나 공백";
    if (is_device_name(segment))
        return "Windows 장치 이름";
    return {};
}

} // namespace lorvane::platform
