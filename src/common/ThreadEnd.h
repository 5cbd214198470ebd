#pragma once

#include <optional>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
extern "C" void AnnotateIgnoreReadsBegin(const char* file, int line);
extern "C" void AnnotateIgnoreReadsEnd(const char* file, int line);
extern "C" void AnnotateIgnoreWritesBegin(const char* file, int line);
extern "C" void AnnotateIgnoreWritesEnd(const char* file, int line);
#endif

namespace common
{

// Leaves the calling thread's reads and writes out of ThreadSanitizer's checks while it lives (its locks and atomics
// still count): for memory another thread hands over in a way the sanitizer cannot see (a library's shared memory).
// In other builds it does nothing.
class UnseenAccesses
{
  public:
    UnseenAccesses() noexcept
    {
#if defined(__SANITIZE_THREAD__)
        AnnotateIgnoreReadsBegin(__FILE__, __LINE__);
        AnnotateIgnoreWritesBegin(__FILE__, __LINE__);
#endif
    }
    ~UnseenAccesses()
    {
#if defined(__SANITIZE_THREAD__)
        AnnotateIgnoreWritesEnd(__FILE__, __LINE__);
        AnnotateIgnoreReadsEnd(__FILE__, __LINE__);
#endif
    }
    UnseenAccesses(const UnseenAccesses&) = delete;
    UnseenAccesses& operator=(const UnseenAccesses&) = delete;
};

#if defined(__SANITIZE_THREAD__)
namespace detail
{
// Leaves the rest of the calling thread out of ThreadSanitizer's checks, up to its exit (its thread-local objects go
// after the toolkit has ended the thread).
inline void ignoreUntilThreadExit()
{
    static thread_local std::optional<UnseenAccesses> ignoring;
    if (!ignoring)
        ignoring.emplace();
}
} // namespace detail
#endif

// A QThread's end and its wait() hand over under the toolkit's own locks, which ThreadSanitizer cannot see: what the
// run did, and what the toolkit reads of the object as it ends the thread, would look like races with the object's
// deletion after wait(). A ThreadEnd declared first in run() makes the run's end a release, and leaves the toolkit's
// own end of the thread out of the checks; afterThreadEnd(thread), called once wait() has returned (or in a slot of
// the thread's finished()), is the matching acquire. Both name the QThread, or what the run hands over when the
// thread object is not ours. In other builds both do nothing.
class ThreadEnd
{
  public:
    explicit ThreadEnd(const void* thread) noexcept
        : thread_(thread)
    {}
    ~ThreadEnd()
    {
#if defined(__SANITIZE_THREAD__)
        __tsan_release(const_cast<void*>(thread_));
        detail::ignoreUntilThreadExit();
#endif
    }
    ThreadEnd(const ThreadEnd&) = delete;
    ThreadEnd& operator=(const ThreadEnd&) = delete;

  private:
    const void* thread_;
};

inline void afterThreadEnd(const void* thread)
{
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(const_cast<void*>(thread));
#else
    (void)thread;
#endif
}

} // namespace common
