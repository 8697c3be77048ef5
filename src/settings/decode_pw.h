#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace lorvane::settings
{

// Reads the older stored form of the password (Base64 of its UTF-8 bytes, read as
// platform::Base64Input::lenient). Characters outside the Base64 alphabet are skipped; an incomplete group, a
// value that is not a string or bytes that are not valid UTF-8 give "". Never throws.
std::string decode_pw(const nlohmann::json& pw_encoded);

} // namespace lorvane::settings
