/*
 * Covers the basic locks and the clock: counting and time-outs of both semaphore forms, ownership
 * and recursion of the mutex, exclusion by the critical section, and timestamp arithmetic. Where
 * an answer depends on the calling thread, a second thread asks and is joined before its result is
 * read.
 */
#include "os/thread/CriticalSection.h"
#include "os/thread/HighResolutionTimestamp.h"
#include "os/thread/Mutex.h"
#include "os/thread/Semaphore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace os::thread
{
namespace
{

TEST(Semaphore, BoundedFormDropsPostsBeyondItsMaximum)
{
    // With a maximum of 2 the five posts answer 1, 1, 2, 2, 2, and two counts are pending
    // afterwards.
    Semaphore semaphore(2);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(semaphore.post(), 1);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(semaphore.post(), 2) << "a post beyond the maximum is dropped and answers the maximum";
    // Exactly two waits are served; each returns the own count left.
    EXPECT_EQ(semaphore.wait(1000), 1);
    EXPECT_EQ(semaphore.wait(1000), 0);
    // A served wait that takes the last count and a timed-out wait both answer 0, so only the
    // elapsed time tells them apart.
    const HighResolutionTimestamp before = HighResolutionTimestamp::now();
    EXPECT_EQ(semaphore.wait(30), 0);
    EXPECT_GE(HighResolutionTimestamp::elapsedMilliseconds(before, HighResolutionTimestamp::now()), 29.0)
        << "the third wait found no count and ran to its time-out";
}

TEST(Semaphore, UnboundedFormWakesEveryPostedWaiterAndLosesPostsBeyond256)
{
    Semaphore semaphore;
    EXPECT_EQ(semaphore.wait(10), kWaitTimeout);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(semaphore.post(), 1);
    EXPECT_EQ(semaphore.post(), 0) << "the 257th pending count is lost";
    int taken = 0;
    // Drains the pending counts until a wait times out after 1 ms; this also leaves the semaphore
    // empty for the threads below.
    while (semaphore.wait(1) == kWaitTaken)
        ++taken;
    EXPECT_EQ(taken, 256);

    // Posts from one thread wake waits on others.
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i)
        waiters.emplace_back([&] {
            // A waiter may get here before its post, so the expected 4 requires that 0 means
            // waiting without a limit.
            if (semaphore.wait(0) == kWaitTaken)
                ++woken;
        });
    for (int i = 0; i < 4; ++i)
        semaphore.post();
    for (auto& t : waiters)
        t.join();
    EXPECT_EQ(woken.load(), 4);
}

TEST(Mutex, IsRecursiveAndIsLockedAnswersForOtherThreadsOnly)
{
    Mutex mutex;
    EXPECT_FALSE(mutex.isLocked());
    mutex.lock(String("deck A"));
    mutex.lock(); // recursive
    EXPECT_FALSE(mutex.isLocked()) << "the holder itself sees it free";
    EXPECT_STREQ(mutex.ownerName().c_str(), "deck A");
    bool seenLocked = false;
    String seenOwner;
    std::thread other([&] {
        seenLocked = mutex.isLocked();
        seenOwner = mutex.ownerName();
    });
    other.join();
    EXPECT_TRUE(seenLocked);
    EXPECT_STREQ(seenOwner.c_str(), "deck A");
    mutex.unlock();
    // One of the two locks is still held here, yet the first unlock has already cleared the name.
    EXPECT_STREQ(mutex.ownerName().c_str(), "");
    mutex.unlock();
    // The holder's own view is false even while locked, so only another thread can show that the
    // second unlock freed it.
    std::thread after([&] { seenLocked = mutex.isLocked(); });
    after.join();
    EXPECT_FALSE(seenLocked);
}

TEST(CriticalSection, SerialisesWritersAndIsRecursive)
{
    CriticalSection section(String("counter"));
    // Deliberately not atomic: without exclusion, updates could be lost and the sum fall below 4 *
    // 10000 = 40000.
    int64_t counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                ScopedCriticalSection outer(section);
                ScopedCriticalSection inner(section);
                ++counter;
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(counter, 40000);
    EXPECT_STREQ(section.name().c_str(), "counter");
}

TEST(HighResolutionTimestamp, CountsNanosecondsMonotonically)
{
    const HighResolutionTimestamp a = HighResolutionTimestamp::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const HighResolutionTimestamp b = HighResolutionTimestamp::now();
    EXPECT_EQ(a.frequency, 1000000000);
    EXPECT_GE(HighResolutionTimestamp::elapsedMilliseconds(a, b), 5.0);
    // The ticks differ by 3001000 - 1000 = 3000000, which at 1000000000 per second is 3 ms.
    EXPECT_DOUBLE_EQ(HighResolutionTimestamp::elapsedMilliseconds({1000, 1000000000}, {3001000, 1000000000}), 3.0);
}

} // namespace
} // namespace os::thread
