#include "support/RealtimeScope.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kestro::test
{
namespace
{

// Keeps the compiler from dropping an allocation it could prove unused.
void escape(const void* pointer)
{
    asm volatile("" : : "g"(pointer) : "memory");
}

TEST(RealtimeScope, CatchesAllocationsAndLocksMadeInsideItOnItsThreadOnly)
{
    if (!RealtimeScope::hooksActive())
        GTEST_SKIP() << "allocation and lock hooks are compiled out under sanitizers";

    // Another thread allocates while the scope is active: not this scope's business.
    std::atomic<int> stage{0};
    std::thread other([&] {
        while (stage.load() != 1)
            std::this_thread::yield();
        std::vector<int> elsewhere(100);
        escape(elsewhere.data());
        stage = 2;
    });
    std::mutex mutex;

    RealtimeScope scope;
    {
        std::vector<float> buffer(4096); // on purpose: the guard must see both allocations and the lock
        escape(buffer.data());
        auto aligned = std::make_unique<float[]>(64);
        escape(aligned.get());
        std::lock_guard<std::mutex> guard(mutex);
    }
    stage = 1;
    while (stage.load() != 2)
        std::this_thread::yield();
    scope.end();
    other.join();

    EXPECT_EQ(scope.allocations(), 2u);
    EXPECT_EQ(scope.frees(), 2u);
    EXPECT_EQ(scope.locks(), 1u);
}

TEST(RealtimeScope, CountsNothingOutsideAScope)
{
    if (!RealtimeScope::hooksActive())
        GTEST_SKIP() << "allocation and lock hooks are compiled out under sanitizers";

    RealtimeScope scope;
    scope.end();
    std::vector<float> buffer(1024);
    escape(buffer.data());
    EXPECT_EQ(scope.allocations(), 0u);
    EXPECT_EQ(scope.locks(), 0u);
}

} // namespace
} // namespace kestro::test
