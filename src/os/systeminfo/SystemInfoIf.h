#pragma once

#include <cstdint>

namespace os::systeminfo
{

// Processor architecture codes.
enum Architecture : int
{
    kArchitectureX86 = 0,
    kArchitectureX64 = 1,
    kArchitectureArm = 2,
    kArchitectureItanium = 3,
    kArchitectureOther = 4,
};

// Facts about the machine that size worker pools and choose vector code paths. Read-only after construction: any
// thread, the audio threads included (no lock, no allocation).
class SystemInfoIf
{
public:
    virtual ~SystemInfoIf() = default;
    // Logical processors, at least 1.
    [[nodiscard]] virtual uint64_t processorCount() const = 0;
    // Bytes, measured once at construction.
    [[nodiscard]] virtual uint64_t totalPhysicalMemory() const = 0;
    [[nodiscard]] virtual uint64_t availablePhysicalMemory() const = 0;
    [[nodiscard]] virtual uint64_t totalVirtualMemory() const = 0;
    [[nodiscard]] virtual uint64_t availableVirtualMemory() const = 0;
    // An Architecture code.
    [[nodiscard]] virtual int architecture() const = 0;
    // Processor features (CPUID leaf 1); all false on processors that are not x86.
    [[nodiscard]] virtual bool hasMmx() const = 0;
    [[nodiscard]] virtual bool hasSse() const = 0;
    [[nodiscard]] virtual bool hasSse2() const = 0;
    [[nodiscard]] virtual bool hasSse3() const = 0;
    [[nodiscard]] virtual bool hasSsse3() const = 0;
    [[nodiscard]] virtual bool hasSse41() const = 0;
    [[nodiscard]] virtual bool hasSse42() const = 0;
};

} // namespace os::systeminfo
