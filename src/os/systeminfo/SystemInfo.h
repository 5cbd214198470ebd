#pragma once

#include "os/patterns/Singleton.h"
#include "os/systeminfo/SystemInfoIf.h"

#include <sys/utsname.h>

namespace os::systeminfo
{

// Operating-system version codes. Codes 1 to 5 name other systems' versions and are never given here; this system is
// always kOsOther, whose value is the one the code has always had.
enum OsVersion : int
{
    kOsOther = 6,
};

// The system information of this machine, built on sysconf, sysinfo(), uname() and <cpuid.h>. Every field is filled
// once by the constructor and only read afterwards. The process-wide object is SystemInfo::instance(), created
// on first use and deleted at exit.
//
// Memory: physical = the RAM sysinfo() reports (available = free + buffers); virtual = RAM plus swap (available = free
// RAM, buffers and free swap). The architecture is the kernel's machine name: x86_64 → x64, i386-i686 → x86, 32-bit
// ARM → ARM, ia64 → Itanium, anything else (AArch64 included) → other. The major version is the kernel's.
class SystemInfo : public SystemInfoIf, public os::patterns::Singleton<SystemInfo>
{
  public:
    using VersionQuery = int (*)(struct utsname*);

    SystemInfo();
    // Reads the version through `query` (uname's signature) instead; when it fails, "Failed to retrieve OS version!"
    // is logged and the version stays kOsOther with major version 0. For tests.
    explicit SystemInfo(VersionQuery query);

    [[nodiscard]] uint64_t processorCount() const override { return processorCount_; }
    [[nodiscard]] uint64_t totalPhysicalMemory() const override { return totalPhysical_; }
    [[nodiscard]] uint64_t availablePhysicalMemory() const override { return availablePhysical_; }
    [[nodiscard]] uint64_t totalVirtualMemory() const override { return totalVirtual_; }
    [[nodiscard]] uint64_t availableVirtualMemory() const override { return availableVirtual_; }
    [[nodiscard]] int architecture() const override { return architecture_; }
    [[nodiscard]] bool hasMmx() const override { return mmx_; }
    [[nodiscard]] bool hasSse() const override { return sse_; }
    [[nodiscard]] bool hasSse2() const override { return sse2_; }
    [[nodiscard]] bool hasSse3() const override { return sse3_; }
    [[nodiscard]] bool hasSsse3() const override { return ssse3_; }
    [[nodiscard]] bool hasSse41() const override { return sse41_; }
    [[nodiscard]] bool hasSse42() const override { return sse42_; }

    // An OsVersion code.
    [[nodiscard]] int getOsVersion() const { return osVersion_; }
    [[nodiscard]] int majorVersion() const { return majorVersion_; }

    // The Architecture code for a kernel machine name.
    [[nodiscard]] static int architectureOf(const char* machine);

  private:
    uint64_t processorCount_ = 1;
    uint64_t totalPhysical_ = 0;
    uint64_t availablePhysical_ = 0;
    uint64_t totalVirtual_ = 0;
    uint64_t availableVirtual_ = 0;
    int architecture_ = kArchitectureOther;
    bool mmx_ = false;
    bool sse_ = false;
    bool sse2_ = false;
    bool sse3_ = false;
    bool ssse3_ = false;
    bool sse41_ = false;
    bool sse42_ = false;
    int osVersion_ = kOsOther;
    int majorVersion_ = 0;
};

} // namespace os::systeminfo
