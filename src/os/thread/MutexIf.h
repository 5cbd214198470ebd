#pragma once

namespace os::thread
{

// A mutex that its holder may lock again (recursive).
class MutexIf
{
public:
    virtual ~MutexIf() = default;
    // Waits without timeout until the mutex is held.
    virtual void lock() = 0;
    // Forgets the owner name, then releases the mutex.
    virtual void unlock() = 0;
    // True when another thread holds the mutex; false for the holder itself and for a free mutex.
    virtual bool isLocked() = 0;
};

} // namespace os::thread
