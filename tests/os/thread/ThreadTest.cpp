/*
 * Checks that a thread carries its role as a name, applies its priority, runs its routine and
 * reports a failed start. Worker binds run() to a Thread, and startAndWait() starts it and waits
 * on a semaphore that run() posts after the test's body. Bodies write into locals captured by
 * reference, so the tests read those locals once the wait has succeeded. Two tests use Thread
 * without Worker: one passes its own routine and argument, the other overrides the creation of the
 * system thread.
 */
#include "os/thread/Thread.h"
#include "os/thread/Semaphore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>

namespace os::thread
{
namespace
{

// Runs a function on a Thread and waits for its last post, as every owner in the engine does.
class Worker
{
  public:
    explicit Worker(const String& role)
        : thread_(role)
    {
        thread_.bind(this, &Worker::run);
    }

    // Runs on the new thread, so it must be set before startAndWait(). When left empty, run() just
    // posts.
    std::function<void()> body;

    // False when the thread could not start or the post did not come in time. In either case the
    // values the body should have written must not be relied on.
    bool startAndWait()
    {
        if (!thread_.start())
            return false;
        return finished_.wait(5000) == kWaitTaken;
    }
    Thread& thread() { return thread_; }

  private:
    void run()
    {
        if (body)
            body();
        // Posted after the body, so everything it wrote by reference is complete when the wait
        // returns.
        finished_.post();
    }
    Thread thread_;
    Semaphore finished_;
};

std::string osName()
{
    // Linux limits a thread name to 15 bytes and a terminator, so 32 bytes hold it whole.
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

TEST(Thread, NamesTheThreadForTheLogAndTheSystem)
{
    struct Case
    {
        const char* role;
        const char* systemName;
    };
    // "Cachesystem thread" has 18 characters and loses its last three in the system name, while
    // name() keeps the full role behind its prefix.
    const Case cases[] = {
        {"Cachesystem thread", "Cachesystem thr"},
        {"HID Thread", "HID Thread"},
        {"ALSA Buffer", "ALSA Buffer"},
        // Cut, and still told apart from the other threads in the list.
        {"JACK Panel Closer", "JACK Panel Clos"},
    };
    for (const Case& c : cases) {
        Worker worker{String(c.role)};
        std::string seen;
        int64_t tid = 0;
        worker.body = [&] {
            seen = osName();
            tid = currentThreadId();
        };
        ASSERT_TRUE(worker.startAndWait());
        EXPECT_EQ(std::string(worker.thread().name().c_str()), std::string("Kestro ") + c.role);
        EXPECT_EQ(seen, c.systemName);
        EXPECT_EQ(worker.thread().threadId(), tid);
        EXPECT_NE(tid, currentThreadId());
    }
    // The system name is cut at a character boundary.
    const uint32_t role[] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 0xE9, 0};
    // The 14 letters take 14 bytes and U+00E9 takes two more in UTF-8. That makes 16, one over the
    // limit of 15, so the whole character is dropped instead of half of it.
    String accented("");
    accented.appendCodePoints(role, 16);
    EXPECT_STREQ(Thread::systemName(accented).c_str(), "abcdefghijklmn");
}

TEST(Thread, PriorityIsStoredAndAppliedWhereTheSystemAllows)
{
    struct Case
    {
        int priority;
        int policy; // expected when applied
        int nice;
    };
    const Case cases[] = {{0, SCHED_OTHER, 10}, {2, SCHED_OTHER, 0}, {5, SCHED_FIFO, 0}, {7, SCHED_OTHER, 0}};
    for (const Case& c : cases) {
        Worker worker{String("priority")};
        worker.thread().setPriority(c.priority);
        int policy = -1;
        int nice = 0;
        worker.body = [&] {
            sched_param param{};
            pthread_getschedparam(pthread_self(), &policy, &param);
            // On Linux the nice value belongs to a single thread, so asking with the thread's own
            // id reads this thread and not the whole process.
            nice = getpriority(PRIO_PROCESS, static_cast<id_t>(currentThreadId()));
        };
        ASSERT_TRUE(worker.startAndWait());
        EXPECT_EQ(worker.thread().priority(), c.priority);
        if (c.priority == 7) {
            EXPECT_FALSE(worker.thread().priorityApplied()) << "values outside 0-5 are stored only";
        } else if (worker.thread().priorityApplied()) {
            // Real-time scheduling and nice changes can need privileges, so policy and nice are
            // compared just where the thread reports that its priority was applied.
            EXPECT_EQ(policy, c.policy) << c.priority;
            if (c.policy == SCHED_OTHER) {
                EXPECT_EQ(nice, c.nice) << c.priority;
            }
        }
    }
}

TEST(Thread, StartWithRunsTheRoutineWithItsArgument)
{
    struct Shared
    {
        std::atomic<int> value{0};
        Semaphore done;
    } shared;
    Thread thread{String("custom")};
    // The routine captures nothing and reaches the test's state through its argument. shared is
    // declared before thread and therefore outlives it.
    ASSERT_TRUE(thread.startWith(&shared, [](void* argument) -> unsigned {
        auto* s = static_cast<Shared*>(argument);
        s->value = 42;
        s->done.post();
        return 0;
    }));
    ASSERT_EQ(shared.done.wait(5000), kWaitTaken);
    EXPECT_EQ(shared.value.load(), 42);
}

// A thread whose system thread cannot be created.
class UncreatableThread : public Thread
{
  public:
    using Thread::Thread;

  protected:
    // Reports failure without writing a thread handle, which lets start() meet the error without
    // exhausting the system's threads.
    bool createSystemThread(pthread_t*, void* (*)(void*), void*) override { return false; }
};

TEST(Thread, FailedCreationIsReportedSoTheOwnerDoesNotWait)
{
    UncreatableThread thread{String("never")};
    bool ran = false;
    thread.bind([&ran] { ran = true; });
    EXPECT_FALSE(thread.start());
    EXPECT_FALSE(thread.started());
    thread.setPriority(4); // only stored
    EXPECT_EQ(thread.priority(), 4);
    EXPECT_FALSE(ran);
}

} // namespace
} // namespace os::thread
