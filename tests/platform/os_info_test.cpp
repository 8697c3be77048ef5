#include "platform/os_info.h"

#include <gtest/gtest.h>

using namespace lorvane::platform;

namespace
{

// Linux here, Windows in the MinGW build under Wine; x64 either way.
TEST(OsInfo, CurrentMachineIsTheBuildsOwnX64System)
{
    const OsInfo os = current_os();
    EXPECT_EQ(os.arch, CpuArch::x64);
#ifdef _WIN32
    EXPECT_EQ(os.family, OsFamily::windows);
#else
    EXPECT_EQ(os.family, OsFamily::linux);
    EXPECT_FALSE(os.version.empty());
#endif
}

} // namespace
