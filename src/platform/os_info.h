#pragma once
// The operating system and processor this program runs on, and what follows from them for the Java
// runtime, as pure functions of an OsInfo value, so that one machine can check the answers for all
// of them. How the game's version files name a system is gamekit's (gamekit/os_rules.h).

#include <filesystem>
#include <string>
#include <vector>

namespace lorvane::platform
{

// The one list of systems: every system that is neither Windows nor macOS counts as linux.
enum class OsFamily
{
    windows,
    macos,
    linux
};

enum class CpuArch
{
    x86,   // 32-bit Intel
    x64,   // 64-bit Intel/AMD
    arm64, // 64-bit ARM (Apple Silicon, Windows on ARM, Linux aarch64)
    arm32
};

struct OsInfo
{
    OsFamily family = OsFamily::linux;
    CpuArch arch = CpuArch::x64;
    std::string version; // the kernel or OS release text that version rules are matched against
};

// The machine this program runs on.
OsInfo current_os();

// Key of Mojang's Java runtime index for this system ("windows-x64", "mac-os-arm64", "linux", ...);
// empty where Mojang publishes no runtime at all (Linux on ARM).
std::string java_runtime_platform(const OsInfo& os);

// The Java program inside a runtime's home folder: bin/javaw.exe on Windows (no console window),
// jre.bundle/Contents/Home/bin/java on macOS, bin/java elsewhere.
std::filesystem::path java_executable_in(const OsInfo& os, const std::filesystem::path& runtime_home);

// The file name of a Java found on the PATH: "javaw.exe" on Windows, "java" elsewhere.
std::string system_java_name(const OsInfo& os);

// JVM arguments the system itself needs before any other: "-XstartOnFirstThread" on macOS.
std::vector<std::string> platform_jvm_arguments(const OsInfo& os);

// `base` + separator + `tail` (plain ASCII, '/' between its parts), written with the separators of `os`
// whatever system runs this: a Windows path is built with backslashes also on Linux, so it can be checked
// there. A separator already at the end of `base` is not doubled.
std::filesystem::path join_for_os(OsFamily os, const std::filesystem::path& base, const std::string& tail);

} // namespace lorvane::platform
