/*
 * Compares what SystemInfo reports with what the system itself answers through sysconf, uname and
 * the compiler's processor queries. The mapping from machine names to architecture codes is tested
 * on a fixed table, independent of the host. A failing version query is injected through the
 * constructor and runs in a child process, where the log text on stderr can be matched.
 */
#include "os/systeminfo/SystemInfo.h"

#include "support/TempHome.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/utsname.h>
#include <unistd.h>

namespace os::systeminfo
{
namespace
{

TEST(SystemInfo, DescribesThisMachine)
{
    const SystemInfo& info = *SystemInfo::instance();
    EXPECT_EQ(SystemInfo::instance(), &info) << "one object per process";
    EXPECT_GE(info.processorCount(), 1u);
    EXPECT_EQ(info.processorCount(), static_cast<uint64_t>(sysconf(_SC_NPROCESSORS_ONLN)));
    EXPECT_GT(info.totalPhysicalMemory(), 0u);
    EXPECT_LE(info.availablePhysicalMemory(), info.totalPhysicalMemory());
    EXPECT_GE(info.totalVirtualMemory(), info.totalPhysicalMemory());
    EXPECT_LE(info.availableVirtualMemory(), info.totalVirtualMemory());
    EXPECT_EQ(info.getOsVersion(), kOsOther);

    utsname name{};
    ASSERT_EQ(uname(&name), 0);
    // atoi stops at the first character that is no digit, so a release such as "6.8.0" gives 6.
    EXPECT_EQ(info.majorVersion(), std::atoi(name.release));
    EXPECT_EQ(info.architecture(), SystemInfo::architectureOf(name.machine));
#if defined(__x86_64__)
    EXPECT_EQ(info.architecture(), kArchitectureX64);
    // Every x86-64 processor has these.
    EXPECT_TRUE(info.hasMmx());
    EXPECT_TRUE(info.hasSse());
    EXPECT_TRUE(info.hasSse2());
    __builtin_cpu_init();
    // The builtin answers some nonzero number for a supported feature, not necessarily 1, hence
    // the comparison with 0.
    EXPECT_EQ(info.hasSse3(), __builtin_cpu_supports("sse3") != 0);
    EXPECT_EQ(info.hasSsse3(), __builtin_cpu_supports("ssse3") != 0);
    EXPECT_EQ(info.hasSse41(), __builtin_cpu_supports("sse4.1") != 0);
    EXPECT_EQ(info.hasSse42(), __builtin_cpu_supports("sse4.2") != 0);
#endif
}

TEST(SystemInfo, ArchitectureCodesFromMachineNames)
{
    struct Case
    {
        const char* machine;
        int code;
    };
    // The 32-bit names i386 and i686 share one code, while aarch64 is not counted as Arm and the
    // near miss "i786x" falls to Other.
    const Case cases[] = {
        {"x86_64", kArchitectureX64},    {"i686", kArchitectureX86},     {"i386", kArchitectureX86},
        {"armv7l", kArchitectureArm},    {"ia64", kArchitectureItanium}, {"aarch64", kArchitectureOther},
        {"riscv64", kArchitectureOther}, {"i786x", kArchitectureOther},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SystemInfo::architectureOf(c.machine), c.code) << c.machine;
}

int failingQuery(struct utsname*)
{
    return -1;
}

// In a child process of its own (the log opens its file in a temporary home there).
int failedVersionScenario()
{
    kestro::test::TempHome home;
    // Built directly instead of through instance(), because only the constructor accepts another
    // query. The processor count must survive the failure.
    const SystemInfo info(&failingQuery);
    const bool ok = info.getOsVersion() == kOsOther && info.majorVersion() == 0 && info.processorCount() >= 1;
    return ok ? 0 : 1;
}

TEST(SystemInfoDeathTest, AFailedVersionQueryIsLoggedAndKeepsTheDefaults)
{
    // This style starts the test binary afresh for the child, instead of continuing in a fork that
    // may have lost other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(failedVersionScenario()), ::testing::ExitedWithCode(0),
                ::testing::HasSubstr("Failed to retrieve OS version!\n"));
}

} // namespace
} // namespace os::systeminfo
