/*
 * Detects the system and processor, then derives Java runtime keys, program paths, JVM arguments
 * and joined paths from such values. Only the detection depends on the build and the running
 * machine; the other functions branch on the system passed in, so they can answer for a foreign
 * one.
 */
#include "platform/os_info.h"

#ifndef _WIN32
#include <sys/utsname.h>
#endif

namespace lorvane::platform
{

OsInfo current_os()
{
    OsInfo os;
#if defined(_WIN32)
    os.family = OsFamily::windows;
#elif defined(__APPLE__)
    os.family = OsFamily::macos;
#else
    os.family = OsFamily::linux;
#endif
#if defined(__x86_64__) || defined(_M_X64)
    os.arch = CpuArch::x64;
#elif defined(__i386__) || defined(_M_IX86)
    os.arch = CpuArch::x86;
#elif defined(__aarch64__) || defined(_M_ARM64)
    os.arch = CpuArch::arm64;
#else
    // Any processor not matched above ends up here, not only 32-bit ARM.
    os.arch = CpuArch::arm32;
#endif
#ifndef _WIN32
    // Windows builds skip this, and a failed uname changes nothing: in both cases version stays
    // empty.
    utsname name{};
    if (uname(&name) == 0)
        os.version = name.release;
#endif
    return os;
}

std::string java_runtime_platform(const OsInfo& os)
{
    // Every system and processor Mojang publishes runtimes for; none for ARM Linux or 32-bit ARM
    // Windows, and one Intel runtime for every Mac without Apple Silicon.
    struct Key
    {
        OsFamily family;
        CpuArch arch;
        const char* key;
    };
    static constexpr Key KEYS[] = {
        {OsFamily::windows, CpuArch::x64, "windows-x64"},
        {OsFamily::windows, CpuArch::x86, "windows-x86"},
        {OsFamily::windows, CpuArch::arm64, "windows-arm64"},
        {OsFamily::macos, CpuArch::arm64, "mac-os-arm64"},
        {OsFamily::macos, CpuArch::x64, "mac-os"},
        {OsFamily::macos, CpuArch::x86, "mac-os"},
        {OsFamily::macos, CpuArch::arm32, "mac-os"},
        {OsFamily::linux, CpuArch::x64, "linux"},
        {OsFamily::linux, CpuArch::x86, "linux-i386"},
    };
    // Family and processor must both match; a pair without a row, such as linux with arm64, falls
    // through to the empty key.
    for (const Key& k : KEYS)
        if (k.family == os.family && k.arch == os.arch)
            return k.key;
    return "";
}

std::filesystem::path java_executable_in(const OsInfo& os, const std::filesystem::path& runtime_home)
{
    switch (os.family) {
    case OsFamily::windows:
        return runtime_home / "bin" / "javaw.exe";
    case OsFamily::macos:
        return runtime_home / "jre.bundle" / "Contents" / "Home" / "bin" / "java";
    case OsFamily::linux:
        break;
    }
    return runtime_home / "bin" / "java";
}

std::string system_java_name(const OsInfo& os)
{
    return os.family == OsFamily::windows ? "javaw.exe" : "java";
}

std::vector<std::string> platform_jvm_arguments(const OsInfo& os)
{
    if (os.family == OsFamily::macos)
        return {"-XstartOnFirstThread"};
    return {};
}

std::filesystem::path join_for_os(OsFamily os, const std::filesystem::path& base, const std::string& tail)
{
    using PathChar = std::filesystem::path::value_type;
    // A backslash separates only on Windows; elsewhere it is an ordinary character of a file name
    // and must survive.
    const auto is_separator = [os](PathChar c) {
        return c == PathChar('/') || (os == OsFamily::windows && c == PathChar('\\'));
    };
    const PathChar sep = os == OsFamily::windows ? PathChar('\\') : PathChar('/');
    std::filesystem::path::string_type joined = base.native();
    // Stops at one character so that the root "/" is not emptied: "/" and "bin" give "/bin", while
    // "/opt//" and "bin" give "/opt/bin".
    while (joined.size() > 1 && is_separator(joined.back()))
        joined.pop_back();
    if (joined.empty() || !is_separator(joined.back()))
        joined += sep;
    // Each char is widened by itself, which is right only for ASCII; a multi-byte UTF-8 character
    // would be split on Windows.
    for (char c : tail)
        joined += c == '/' ? sep : PathChar(c);
    return std::filesystem::path(joined);
}

} // namespace lorvane::platform
