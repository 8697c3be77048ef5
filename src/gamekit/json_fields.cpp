/*
 * Gives lenient access to single members, where a wrong type reads as absent, and strict parsing
 * of whole documents, where failures become a runtime_error naming the document.
 */
#include "gamekit/json_fields.h"

#include "platform/failure_text.h"
#include "platform/json_nesting.h"

#include <algorithm>
#include <stdexcept>

namespace lorvane::gamekit
{

std::string text_at(const Json& object, const char* key)
{
    if (!object.is_object())
        return {};
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

long long size_at(const Json& object)
{
    if (!object.is_object())
        return -1;
    auto it = object.find("size");
    // Only a JSON integer counts: 12 gives 12, while 12.0 and "12" give -1.
    return it != object.end() && it->is_number_integer() ? it->get<long long>() : -1;
}

bool is_sha1(const std::string& text)
{
    return text.size() == 40 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

Json parse_object(const std::string& text, const std::string& what, const char* not_object)
{
    platform::check_json_nesting(text, what);
    try {
        Json json = Json::parse(text);
        // This runtime_error is no Json::exception, so it passes the handler below and keeps its
        // own text.
        if (!json.is_object())
            throw std::runtime_error(what + ": " + not_object);
        return json;
    } catch (const Json::exception& e) {
        throw std::runtime_error(what + ": " + platform::json_failure_text(e.what()));
    }
}

} // namespace lorvane::gamekit
