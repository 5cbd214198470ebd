#pragma once

#include "base/primitives/String.h"
#include "os/thread/ThreadIf.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <pthread.h>

namespace os::thread
{

// Named engine thread, built on pthreads (created detached; see ThreadIf for how owners stop it).
//
// The object's name is "Kestro " + role, kept whole for the log; the name the system and debuggers see is the role
// cut to 15 bytes, the longest name Linux keeps.
//
// Priorities 0-4 become nice values 10, 5, 0, -5, -10 of the thread; 5 becomes SCHED_FIFO. Where the system refuses a
// priority (no privilege), it is only stored.
class Thread : public ThreadIf
{
  public:
    explicit Thread(const String& role);
    ~Thread() override;
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    bool start() override;
    bool startWith(void* argument, StartRoutine routine) override;
    void setPriority(int priority) override;

    [[nodiscard]] const String& name() const { return name_; }
    [[nodiscard]] int priority() const { return priority_.load(); }
    // True once the system thread was created.
    [[nodiscard]] bool started() const { return started_.load(); }
    // The system thread id (0 until the thread has begun to run).
    [[nodiscard]] int64_t threadId() const { return threadId_.load(); }
    // True when the last priority given was applied to the running thread.
    [[nodiscard]] bool priorityApplied() const { return priorityApplied_.load(); }

    // The system name for a role: its UTF-8 text cut to 15 bytes at a character boundary.
    [[nodiscard]] static String systemName(const String& role);

  protected:
    // Creates the system thread; a seam for tests that need creation to fail.
    virtual bool createSystemThread(pthread_t* handle, void* (*entry)(void*), void* context);

  private:
    struct Launch;
    static void* entry(void* launch);
    static unsigned standardStartRoutine(void* thread);
    void applyPriority(pthread_t handle);

    StartRoutine routine_ = nullptr;
    pthread_t handle_{};
    std::atomic<int> priority_{2};
    String name_;
    String systemName_;
    std::atomic<int64_t> threadId_{0};
    std::atomic<bool> started_{false};
    std::atomic<bool> priorityApplied_{false};
    std::mutex priorityLock_; // guards handle_ and the application of a priority
};

// The calling thread's system id.
[[nodiscard]] int64_t currentThreadId();
// For background work (the library's folder scan and its file readers): puts the calling thread `steps` nice values
// below the process's main thread (at most to 19; calling it again changes nothing), in its scheduling class (never the
// idle one: such a thread may hold locks other threads wait for), so that it never keeps a thread of the program's
// normal priority, the GUI thread, waiting for a processor. True when set.
bool lowerCurrentThreadPriority(int steps = 10);
// The calling thread's nice value.
[[nodiscard]] int currentThreadNice();
// Suspends the calling thread.
void sleep(unsigned milliseconds);

} // namespace os::thread
