/*
 * Gathers processor, memory, instruction-set and kernel facts in one pass through the constructor.
 * Each probe stands alone: one that fails leaves its fields at their defaults and the others still
 * count. The default constructor passes the real uname to the one that does the work.
 */
#include "os/systeminfo/SystemInfo.h"

#include "os/file/LogFile.h"

#include <cstdlib>
#include <cstring>
#include <sys/sysinfo.h>
#include <unistd.h>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

namespace os::systeminfo
{

SystemInfo::SystemInfo()
    : SystemInfo(&::uname)
{}

SystemInfo::SystemInfo(VersionQuery query)
{
    const long processors = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf() gives -1 on failure, which the unsigned cast would turn into a huge count.
    processorCount_ = processors > 0 ? static_cast<uint64_t>(processors) : 1;

    struct sysinfo memory
    {
    };
    if (sysinfo(&memory) == 0) {
        // The counts are in units of mem_unit bytes: 1000 units of 4096 make 4096000 bytes. They
        // are widened first so the product cannot overflow a 32-bit long.
        const uint64_t unit = memory.mem_unit > 0 ? memory.mem_unit : 1;
        totalPhysical_ = static_cast<uint64_t>(memory.totalram) * unit;
        availablePhysical_ = (static_cast<uint64_t>(memory.freeram) + memory.bufferram) * unit;
        totalVirtual_ = (static_cast<uint64_t>(memory.totalram) + memory.totalswap) * unit;
        availableVirtual_ = availablePhysical_ + static_cast<uint64_t>(memory.freeswap) * unit;
    }

#if defined(__i386__) || defined(__x86_64__)
    unsigned eax = 0;
    unsigned ebx = 0;
    unsigned ecx = 0;
    unsigned edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0) {
        mmx_ = (edx >> 23) & 1;
        sse_ = (edx >> 25) & 1;
        sse2_ = (edx >> 26) & 1;
        sse3_ = ecx & 1;
        ssse3_ = (ecx >> 9) & 1;
        sse41_ = (ecx >> 19) & 1;
        sse42_ = (ecx >> 20) & 1;
    }
#endif

    struct utsname machine
    {
    };
    // Calls uname directly, so a substituted query affects only the version.
    if (::uname(&machine) == 0)
        architecture_ = architectureOf(machine.machine);

    // Every kernel is "another system"; only its major version is kept.
    struct utsname version
    {
    };
    if (query == nullptr || query(&version) != 0) {
        log_message("", "Failed to retrieve OS version!");
        return;
    }
    // atoi() stops at the first non-digit: "6.8.0" gives 6.
    majorVersion_ = std::atoi(version.release);
}

int SystemInfo::architectureOf(const char* machine)
{
    if (std::strcmp(machine, "x86_64") == 0)
        return kArchitectureX64;
    // The length test comes first and keeps the indexing in bounds; "i686" passes, "i786" does
    // not.
    if (std::strlen(machine) == 4 && machine[0] == 'i' && machine[1] >= '3' && machine[1] <= '6' &&
        std::strcmp(machine + 2, "86") == 0)
        return kArchitectureX86;
    if (std::strncmp(machine, "arm", 3) == 0)
        return kArchitectureArm;
    if (std::strcmp(machine, "ia64") == 0)
        return kArchitectureItanium;
    return kArchitectureOther;
}

} // namespace os::systeminfo
