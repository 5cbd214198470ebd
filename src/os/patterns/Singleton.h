#pragma once

#include "os/thread/Mutex.h"

#include <atomic>
#include <mutex>

namespace os::patterns
{

namespace detail
{
// Records a created instance so that it is deleted at process exit. Instances are deleted in the reverse order of
// their creation, except those registered `last` (the log), which go after all others, so that every destructor that
// runs at exit can still write to the log. Each pointer is cleared before its instance is deleted.
void registerForExit(void (*destroy)(), bool last);
} // namespace detail

// Base of a process-wide service, created on first use by whichever thread asks first.
//
//   class CacheSystem : public os::patterns::Singleton<CacheSystem> { friend class Singleton<CacheSystem>; ... };
//   CacheSystem::instance()->...
//
// A service that other destructors may use at exit (the log) declares `static constexpr bool kDeletedLast = true;`.
template <class T>
class Singleton
{
public:
    // The instance, created on first use. The fast path is one acquire load; creation runs under the type's own
    // mutex, so two threads asking at once receive the same instance.
    static T* instance()
    {
        T* existing = instance_.load(std::memory_order_acquire);
        if (existing != nullptr)
            return existing;
        os::thread::Mutex& lock = typeMutex();
        std::lock_guard<os::thread::Mutex> guard(lock);
        existing = instance_.load(std::memory_order_relaxed);
        if (existing == nullptr) {
            existing = new T();
            instance_.store(existing, std::memory_order_release);
            detail::registerForExit(&Singleton::destroy, deletedLast());
        }
        return existing;
    }

    // The instance when it was created already, else null; never creates it (shut-down code that must not start a
    // service only to stop it again).
    static T* existingInstance() { return instance_.load(std::memory_order_acquire); }

protected:
    Singleton() = default;
    ~Singleton() = default;

private:
    static constexpr bool deletedLast()
    {
        if constexpr (requires { T::kDeletedLast; })
            return T::kDeletedLast;
        else
            return false;
    }
    // The type's mutex lives to the very end of the process: destructors that run at exit may still ask for
    // instances.
    static os::thread::Mutex& typeMutex()
    {
        static auto* mutex = new os::thread::Mutex();
        return *mutex;
    }
    static void destroy()
    {
        T* existing = instance_.exchange(nullptr, std::memory_order_acq_rel);
        delete existing;
    }

    static inline std::atomic<T*> instance_{nullptr};
};

} // namespace os::patterns
