/*
 * Maps an OsInfo to the words and the separator that version files and class paths use, by plain
 * comparisons without any state.
 */
#include "gamekit/os_rules.h"

namespace lorvane::gamekit
{

using platform::CpuArch;
using platform::OsFamily;

std::string rule_os_name(const platform::OsInfo& os)
{
    if (os.family == OsFamily::windows)
        return "windows";
    // A family other than Windows and macOS is answered as "linux"; there is no error value.
    return os.family == OsFamily::macos ? "osx" : "linux";
}

std::string rule_os_arch(const platform::OsInfo& os)
{
    if (os.arch == CpuArch::x86)
        return "x86";
    if (os.arch == CpuArch::x64)
        return "x86_64";
    return os.arch == CpuArch::arm64 ? "arm64" : "arm32";
}

std::string natives_arch_bits(const platform::OsInfo& os)
{
    return os.arch == CpuArch::x86 || os.arch == CpuArch::arm32 ? "32" : "64";
}

char classpath_separator(const platform::OsInfo& os)
{
    return os.family == OsFamily::windows ? ';' : ':';
}

} // namespace lorvane::gamekit
