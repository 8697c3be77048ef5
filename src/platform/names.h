#pragma once

#include <string>
#include <string_view>

namespace lorvane::platform
{

// Names that come from servers (version ids, library paths, asset and runtime entries, Forge data,
// mod file names) are checked by the rules of Windows on every system, so that what installs on one
// system installs on all, and a name that would open a device or another file on Windows is refused
// everywhere.

// Why `segment` (one path segment, UTF-8) cannot be a file or folder name; "" when it can. Refused:
// the empty name, "." and "..", the characters < > : " / \ | ? * and U+0000 to U+001F, a trailing
// dot or space, and Windows' device names (CON, PRN, AUX, NUL, COM0-COM9, LPT0-LPT9, also with the
// superscript digits ¹ ² ³, CONIN$, CONOUT$), in any case, with any extension and with blanks
// before the extension.
enum class NameCharacters
{
    // Every character above is refused.
    windows,
    // Only "/", "\\", ":" and NUL are refused; < > " | ? * and the other control characters are
    // left to the file system (mod file names, which keep a URL's query: creating such a file fails
    // on Windows with the system's reason, where other systems store it).
    separators_and_colon,
};
std::string name_problem(std::string_view segment, NameCharacters characters = NameCharacters::windows);

inline bool is_portable_name(std::string_view segment, NameCharacters characters = NameCharacters::windows)
{
    return name_problem(segment, characters).empty();
}

// Windows' device names as above, for one segment.
bool is_device_name(std::string_view segment);

} // namespace lorvane::platform
