#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lorvane::settings
{

// Strict UTF-8: no overlong forms, no surrogate code points, nothing beyond U+10FFFF, no truncated
// sequences. Returns nullopt for anything else.
std::optional<std::u32string> decode_utf8(std::string_view bytes);

} // namespace lorvane::settings
