#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace lorvane::platform
{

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
    // As older writers of the settings file left it: characters that are neither in the alphabet
    // nor "=" are dropped, a "=" where no group has begun is dropped too, and the padding of a group
    // ends the data (whatever follows it is ignored). Data that stops in the middle of a group, and
    // data after the padding of its own group, still fail.
    lenient,
};

// The value (0-63) of one character of the standard Base64 alphabet; -1 for any other character.
int base64_value(char c);

// Decodes Base64 (standard alphabet, padded) read as `input` says. Throws Base64Error on anything
// else.
std::string base64_decode(std::string_view text, Base64Input input = Base64Input::strict);

// Encodes `data` in the standard alphabet with "=" padding.
std::string base64_encode(std::string_view data);

} // namespace lorvane::platform
