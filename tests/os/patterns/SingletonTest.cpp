/*
 * Checks how shared instances come into being and go away: looking without creating, many first
 * callers at once, a constructor that throws, and destruction at exit. An instance outlives the
 * test that made it, so the tests use service types of their own to start from a known state. The
 * exit order is observed in a child process, whose destructors report on stderr.
 */
#include "os/patterns/Singleton.h"
#include "os/thread/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <thread>
#include <vector>

namespace os::patterns
{
namespace
{

// Atomic so that the count would stay right even if two constructors ran at the same time.
std::atomic<int> constructions{0};

class SlowService : public Singleton<SlowService>
{
    // The constructor is private, so the base needs friendship to create the object.
    friend class Singleton<SlowService>;
    SlowService()
    {
        ++constructions;
        // Widen the window in which a second caller could slip past the check.
        os::thread::sleep(20);
    }

public:
    int value = 7;
};

class ShutDownService : public Singleton<ShutDownService>
{
    friend class Singleton<ShutDownService>;
    ShutDownService() = default;
};

// Relies on being the first use of ShutDownService in the process; an earlier instance() would
// break the null checks.
TEST(Singleton, ExistingInstanceNeverCreatesOne)
{
    EXPECT_EQ(ShutDownService::existingInstance(), nullptr);
    EXPECT_EQ(ShutDownService::existingInstance(), nullptr) << "asking did not create it";
    ShutDownService* made = ShutDownService::instance();
    EXPECT_EQ(ShutDownService::existingInstance(), made);
}

TEST(Singleton, ThreadsAskingAtOnceReceiveTheSameInstance)
{
    constexpr int kThreads = 8;
    std::vector<SlowService*> seen(kThreads, nullptr);
    // A starting gate: the threads spin until all 8 have arrived, so that their calls overlap
    // within the constructor's 20 ms.
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            ++ready;
            while (ready.load() < kThreads) {
            }
            // Each thread writes only its own element of a vector sized beforehand, so no lock is
            // needed; the joins come before the reading.
            seen[i] = SlowService::instance();
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(constructions.load(), 1);
    for (SlowService* s : seen)
        EXPECT_EQ(s, seen[0]);
    EXPECT_EQ(SlowService::instance()->value, 7);
}

class ThrowingService : public Singleton<ThrowingService>
{
    friend class Singleton<ThrowingService>;
    ThrowingService()
    {
        // Attempt 1 throws and attempt 2 succeeds, which gives the final count of 2.
        if (++attempts == 1)
            throw std::runtime_error("first construction fails");
    }

public:
    static inline int attempts = 0;
};

TEST(Singleton, AConstructorThatThrowsLeavesTheTypeUsable)
{
    EXPECT_THROW(ThrowingService::instance(), std::runtime_error);
    // The type's mutex was released on the way out: a second call from another thread does not block.
    ThrowingService* second = nullptr;
    std::thread other([&] { second = ThrowingService::instance(); });
    other.join();
    EXPECT_NE(second, nullptr);
    EXPECT_EQ(ThrowingService::attempts, 2);
}

} // namespace
} // namespace os::patterns

namespace os::patterns
{
namespace
{

// Stand-in for the log: other destructors write to it at exit.
class LastService : public Singleton<LastService>
{
    friend class Singleton<LastService>;
    LastService() = default;
    ~LastService() { std::fputs("last service gone\n", stderr); }

public:
    static constexpr bool kDeletedLast = true;
    void write(const char* line) { std::fputs(line, stderr); }
};

class EarlyService : public Singleton<EarlyService>
{
    friend class Singleton<EarlyService>;
    EarlyService() = default;
    // Calls into LastService during exit, so that instance must still be alive when this
    // destructor runs.
    ~EarlyService() { LastService::instance()->write("early service gone\n"); }
};

class LateService : public Singleton<LateService>
{
    friend class Singleton<LateService>;
    LateService() = default;
    ~LateService() { LastService::instance()->write("late service gone\n"); }
};

TEST(SingletonDeathTest, AtExitInstancesGoInReverseCreationOrderAndTheLogLast)
{
    // std::exit runs the exit-time destructors. Creation in the order Last, Early, Late must give
    // the messages late, early, last.
    EXPECT_EXIT(
        {
            LastService::instance(); // created first, still deleted last
            EarlyService::instance();
            LateService::instance();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "late service gone\nearly service gone\nlast service gone\n");
}

} // namespace
} // namespace os::patterns
