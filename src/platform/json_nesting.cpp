/*
 * Measures bracket depth in one pass over the raw text, without parsing it, and turns too great a
 * depth into an exception; a separate helper cuts quoted input off parser errors.
 */
#include "platform/json_nesting.h"

#include <stdexcept>

namespace lorvane::platform
{

size_t json_nesting_depth(std::string_view text)
{
    size_t depth = 0;
    size_t deepest = 0;
    bool in_string = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            // Skips the escaped character, so the \" in "a\"[" does not end the string and its
            // bracket stays uncounted.
            if (c == '\\')
                ++i;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > deepest)
                deepest = depth;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return deepest;
}

void check_json_nesting(std::string_view text, const std::string& what)
{
    if (json_nesting_depth(text) > MAX_JSON_NESTING)
        throw std::runtime_error(what + ": JSON 문서가 " + std::to_string(MAX_JSON_NESTING) +
                                 "단계보다 깊게 중첩되어 읽지 않았습니다.");
}

std::string json_error_without_input(std::string_view description)
{
    // Without the marker, find gives npos and the whole description is kept.
    return std::string(description.substr(0, description.find("; last read: ")));
}

} // namespace lorvane::platform
