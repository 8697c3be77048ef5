#pragma once

#include <string>
#include <string_view>

namespace lorvane::platform
{

// The "charset" parameter of a Content-Type header value, lower-cased and unquoted; "" when absent.
std::string charset_of(std::string_view content_type);

// A text body from a server, to UTF-8, by the character set its Content-Type declares when that is
// one Korean servers send: UTF-8, US-ASCII, ISO-8859-1, windows-1252 or EUC-KR (read as its superset
// CP949); bytes that the character set does not allow become U+FFFD. Without a declaration, or with
// any other, the body is UTF-8 when it is valid UTF-8, else CP949 when it is valid CP949, else UTF-8
// with U+FFFD.
std::string decode_text(std::string_view body, std::string_view content_type);

} // namespace lorvane::platform
