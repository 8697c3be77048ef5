#pragma once

#include <string>
#include <system_error>

namespace lorvane::platform
{

// The one place where the system's descriptions of errors become program text (UTF-8). On Windows
// the system speaks UTF-16 (FormatMessageW, _wcserror_s) and the text is converted from that, never
// from the ANSI code page; elsewhere strerror's text is taken, with bytes that are not UTF-8 repaired.
// Every description comes without its closing full stop, to be put into a sentence.

// Description of an errno value.
std::string errno_text(int err);

// Description of an error code of the generic or the system category (on Windows the system
// category holds GetLastError values).
std::string error_text(const std::error_code& code);

#ifdef _WIN32
// Description of a GetLastError value.
std::string windows_error_text(unsigned long code);
#endif

} // namespace lorvane::platform
