#include "gamekit/os_rules.h"
#include "platform/os_info.h"

#include <gtest/gtest.h>

// One table of every system's answers: the Java runtime's (platform) and the version files'
// rules (gamekit), side by side.

using namespace lorvane::platform;
using lorvane::gamekit::classpath_separator;
using lorvane::gamekit::natives_arch_bits;
using lorvane::gamekit::rule_os_arch;
using lorvane::gamekit::rule_os_name;

namespace
{

struct OsCase
{
    OsFamily family;
    CpuArch arch;
    const char* runtime_key;
    const char* java_path; // under the runtime home
    const char* rule_name;
    const char* rule_arch;
    const char* bits;
    char separator;
    bool start_on_first_thread;
};

const OsCase OS_CASES[] = {
    {OsFamily::windows, CpuArch::x64, "windows-x64", "bin/javaw.exe", "windows", "x86_64", "64", ';', false},
    {OsFamily::windows, CpuArch::x86, "windows-x86", "bin/javaw.exe", "windows", "x86", "32", ';', false},
    {OsFamily::windows, CpuArch::arm64, "windows-arm64", "bin/javaw.exe", "windows", "arm64", "64", ';',
     false},
    {OsFamily::macos, CpuArch::x64, "mac-os", "jre.bundle/Contents/Home/bin/java", "osx", "x86_64", "64", ':',
     true},
    {OsFamily::macos, CpuArch::arm64, "mac-os-arm64", "jre.bundle/Contents/Home/bin/java", "osx", "arm64",
     "64", ':', true},
    {OsFamily::linux, CpuArch::x64, "linux", "bin/java", "linux", "x86_64", "64", ':', false},
    {OsFamily::linux, CpuArch::x86, "linux-i386", "bin/java", "linux", "x86", "32", ':', false},
    {OsFamily::linux, CpuArch::arm64, "", "bin/java", "linux", "arm64", "64", ':', false},
};

TEST(OsInfo, EveryPlatformDifferenceFromOneTable)
{
    for (const auto& c : OS_CASES) {
        const OsInfo os{c.family, c.arch, ""};
        SCOPED_TRACE(std::string(c.rule_name) + "/" + c.rule_arch);
        EXPECT_EQ(java_runtime_platform(os), c.runtime_key);
        EXPECT_EQ(java_executable_in(os, "home"), std::filesystem::path("home") / c.java_path);
        EXPECT_EQ(rule_os_name(os), c.rule_name);
        EXPECT_EQ(rule_os_arch(os), c.rule_arch);
        EXPECT_EQ(natives_arch_bits(os), c.bits);
        EXPECT_EQ(classpath_separator(os), c.separator);
        const auto extra = platform_jvm_arguments(os);
        if (c.start_on_first_thread)
            EXPECT_EQ(extra, std::vector<std::string>{"-XstartOnFirstThread"});
        else
            EXPECT_TRUE(extra.empty());
        EXPECT_EQ(system_java_name(os), c.family == OsFamily::windows ? "javaw.exe" : "java");
    }
}

} // namespace
