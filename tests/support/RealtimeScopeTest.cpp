#include "support/RealtimeScope.h"

#include "os/thread/AudioThreadScope.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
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

TEST(RealtimeScope, CatchesFileOpensAndReadsOnItsThread)
{
    if (!RealtimeScope::hooksActive())
        GTEST_SKIP() << "the hooks are compiled out under sanitizers";
    char path[] = "/tmp/kestro-realtime-scope-XXXXXX";
    const int made = mkstemp(path);
    ASSERT_GE(made, 0);
    ASSERT_EQ(::write(made, "abcdef", 6), 6);
    ::close(made);

    char bytes[4] = {};
    RealtimeScope scope;
    const int fd = ::open(path, O_RDONLY);
    const ssize_t first = ::read(fd, bytes, 2);
    const ssize_t second = ::pread(fd, bytes + 2, 2, 4);
    ::close(fd);
    scope.end();
    std::remove(path);

    EXPECT_EQ(first, 2);
    EXPECT_EQ(second, 2);
    EXPECT_EQ(std::string(bytes, 4), "abef") << "the hooks pass every call on";
    EXPECT_EQ(scope.fileAccesses(), 3u);
    EXPECT_EQ(scope.locks(), 0u);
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
    EXPECT_EQ(scope.fileAccesses(), 0u);
}

// Code under the guard runs as on a device's thread: the engine sees an audio thread there (a track's reader then
// leaves a missing block to the cache rather than decoding it itself), on that thread only and only until the end.
TEST(RealtimeScope, MarksItsThreadAsTheEnginesAudioThreadUntilItEnds)
{
    EXPECT_FALSE(os::thread::isAudioThread());
    bool elsewhere = true;
    {
        RealtimeScope scope;
        EXPECT_TRUE(os::thread::isAudioThread());
        std::thread other([&] { elsewhere = os::thread::isAudioThread(); });
        other.join();
        scope.end();
        EXPECT_FALSE(os::thread::isAudioThread()) << "still marked after end()";
        os::thread::AudioThreadScope device; // a device thread's own mark outlives a guard opened inside it
        {
            RealtimeScope inner;
        }
        EXPECT_TRUE(os::thread::isAudioThread());
    }
    EXPECT_FALSE(os::thread::isAudioThread());
    EXPECT_FALSE(elsewhere);
}

} // namespace
} // namespace kestro::test
