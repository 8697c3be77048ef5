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
    os.arch = CpuArch::arm32;
#endif
#ifndef _WIN32
    utsname name{};
    if (uname(&name) == 0)
        os.version = name.release;
#endif
    return os;
}

std::string java_runtime_platform(const OsInfo& os)
{
    switch (os.family) {
    case OsFamily::windows:
        switch (os.arch) {
        case CpuArch::x64:
            return "windows-x64";
        case CpuArch::x86:
            return "windows-x86";
        case CpuArch::arm64:
            return "windows-arm64";
        case CpuArch::arm32:
            return "";
        }
        return "";
    case OsFamily::macos:
        return os.arch == CpuArch::arm64 ? "mac-os-arm64" : "mac-os";
    case OsFamily::linux:
        switch (os.arch) {
        case CpuArch::x64:
            return "linux";
        case CpuArch::x86:
            return "linux-i386";
        case CpuArch::arm64:
        case CpuArch::arm32:
            return "";
        }
        return "";
    }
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

std::string rule_os_name(const OsInfo& os)
{
    switch (os.family) {
    case OsFamily::windows:
        return "windows";
    case OsFamily::macos:
        return "osx";
    case OsFamily::linux:
        break;
    }
    return "linux";
}

std::string rule_os_arch(const OsInfo& os)
{
    switch (os.arch) {
    case CpuArch::x86:
        return "x86";
    case CpuArch::x64:
        return "x86_64";
    case CpuArch::arm64:
        return "arm64";
    case CpuArch::arm32:
        break;
    }
    return "arm32";
}

std::string natives_arch_bits(const OsInfo& os)
{
    return os.arch == CpuArch::x86 || os.arch == CpuArch::arm32 ? "32" : "64";
}

char classpath_separator(const OsInfo& os)
{
    return os.family == OsFamily::windows ? ';' : ':';
}

std::vector<std::string> platform_jvm_arguments(const OsInfo& os)
{
    if (os.family == OsFamily::macos)
        return {"-XstartOnFirstThread"};
    return {};
}

} // namespace lorvane::platform
