#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace lorvane::platform
{

// The deepest nesting of arrays and objects in a JSON text; brackets inside strings do not count.
// The text need not be valid JSON.
size_t json_nesting_depth(std::string_view text);

// The deepest nesting accepted in JSON from outside. The JSON library reads any depth, but copies,
// compares and writes nested values by recursion: a document nested some 100,000 levels (200 kB)
// overflows the stack of the thread that copies it. Real documents nest less than ten levels.
inline constexpr size_t MAX_JSON_NESTING = 512;

// Throws std::runtime_error ("<what> nests deeper than 512 levels") for a text nested deeper than
// MAX_JSON_NESTING.
void check_json_nesting(std::string_view text, const std::string& what);

// A JSON reader's description of an error without the piece of input it quotes ("; last read: '...'"
// and what follows it). The input can be a secret: an access token in a broken answer, a password
// in a damaged settings file.
std::string json_error_without_input(std::string_view description);

} // namespace lorvane::platform
