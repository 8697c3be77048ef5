#pragma once

#include <string>
#include <system_error>

namespace lorvane::platform
{

// The operating system's errors: errno values and Windows error codes as error codes, their kind
// (which chooses the Korean sentence in failure_text.h), and their descriptions.
//
// This is the one place where the system's descriptions of errors become program text (UTF-8). On
// Windows the system speaks UTF-16 (FormatMessageW, _wcserror_s) and the text is converted from that,
// never from the ANSI code page; elsewhere strerror's text is taken, with bytes that are not UTF-8
// repaired. Every description comes without its closing full stop, to be put into a sentence.

// The kinds of operating-system errors a player meets, from POSIX errno values and Windows error
// codes alike.
enum class OsFailure
{
    no_space,       // disk or quota full, or the file size limit reached
    access_denied,  // permission denied
    read_only,      // a read-only file system or write-protected medium
    not_found,      // the file, folder or program does not exist
    path_too_long,  // a path or name too long for the system
    in_use,         // another program holds the file (Windows), a running program's file
    not_executable, // a file that is no program this system can run
    not_a_folder,   // a file (not a folder) where a path needs a folder
    already_exists, // a file, folder or link already under the name to be created
    other,          // anything else: the system's own message is used
};

// The kind of `ec`: errno values (generic category, and the system category outside Windows) and
// Windows error codes (the system category on Windows) by their value, any other category by its
// portable condition; no error, or one of no known kind, is `other`.
OsFailure classify_os_error(std::error_code ec);

// The error of the last failed C library call (errno) as an error code.
std::error_code errno_code(int err);

#ifdef _WIN32
// A Windows error code (GetLastError) as an error code.
std::error_code windows_error_code(unsigned long code);
#endif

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
