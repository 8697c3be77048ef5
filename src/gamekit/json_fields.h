#pragma once
// Reading downloaded JSON (version JSONs, manifests, indexes, install profiles), where any member may
// be missing or of another type than expected: such a member reads as empty (or -1), and the caller
// decides whether that is a failure.

#include <nlohmann/json.hpp>

#include <string>

namespace lorvane::gamekit
{

using Json = nlohmann::json;

// The string member `key` of `object`; empty when `object` is no object, or the member is missing or
// is no string.
std::string text_at(const Json& object, const char* key);

// The integer member "size" of `object` (a published file size); -1 when `object` is no object, or
// the member is missing or is no integer.
long long size_at(const Json& object);

// Whether `text` is a SHA-1 as it is published and compared here: exactly 40 lower-case hexadecimal
// digits.
bool is_sha1(const std::string& text);

// Parses a document that must be a JSON object. Throws std::runtime_error "<what>: <reason>" for
// nesting deeper than platform::MAX_JSON_NESTING (platform::check_json_nesting's text), for text that
// is no JSON (platform::json_failure_text of the parser's message), and for JSON that is no object,
// whose reason is `not_object`.
Json parse_object(const std::string& text, const std::string& what,
                  const char* not_object = "JSON 객체가 아닙니다.");

} // namespace lorvane::gamekit
