#pragma once
// How Minecraft's version files name the system they run on: the values their library and argument
// rules match, the native classifiers' "${arch}" and the class path's separator. Pure functions of
// an OsInfo value, so that one machine can check the answers for every system.

#include "platform/os_info.h"

#include <string>

namespace lorvane::gamekit
{

// "windows", "osx" or "linux": the value of "os.name" in library and argument rules.
std::string rule_os_name(const platform::OsInfo& os);
// The value of "os.arch" in rules: "x86" for 32-bit Intel, "x86_64", "arm64", "arm32".
std::string rule_os_arch(const platform::OsInfo& os);
// Replaces "${arch}" in old-style native classifiers: "32" or "64".
std::string natives_arch_bits(const platform::OsInfo& os);

// Separator between class path entries: ';' on Windows, ':' elsewhere.
char classpath_separator(const platform::OsInfo& os);

} // namespace lorvane::gamekit
