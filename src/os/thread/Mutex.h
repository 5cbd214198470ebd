#pragma once

#include "base/primitives/String.h"
#include "os/thread/MutexIf.h"

#include <mutex>

namespace os::thread
{

// Recursive mutex that remembers who named himself as its holder (for diagnostics). Built on std::recursive_mutex.
class Mutex : public MutexIf
{
  public:
    Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void lock() override;
    // Waits without timeout, then records the owner name.
    void lock(const String& owner);
    void unlock() override;
    bool isLocked() override;
    // A copy of the recorded owner name (empty when nobody named himself).
    [[nodiscard]] String ownerName() const;

  private:
    std::recursive_mutex mutex_;
    mutable std::mutex nameLock_; // guards owner_: it is read by threads that do not hold mutex_
    String owner_{""};
};

} // namespace os::thread
