#pragma once

#include "base/primitives/String.h"
#include "os/thread/CriticalSectionIf.h"

#include <mutex>

namespace os::thread
{

// Recursive critical section, built on std::recursive_mutex (a pthread mutex).
class CriticalSection : public CriticalSectionIf
{
  public:
    CriticalSection() = default;
    explicit CriticalSection(const String& name)
        : name_(name)
    {}
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void enter() override;
    void leave() override;
    // Enters only when the section is free or held by the caller; true when entered.
    [[nodiscard]] bool tryEnter();
    [[nodiscard]] const String& name() const { return name_; }

  private:
    std::recursive_mutex mutex_;
    String name_{""};
};

} // namespace os::thread
