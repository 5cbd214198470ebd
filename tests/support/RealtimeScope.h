#pragma once

#include "os/thread/AudioThreadScope.h"

#include <cstdint>
#include <optional>

namespace kestro::test
{

// Audio-thread guard for tests.
//
// A RealtimeScope marks the current thread as the audio thread for its lifetime: the engine's own mark
// (os::thread::AudioThreadScope, as a device thread opens it), so that the code under the guard takes its audio-thread
// paths (a track's reader leaves a missing block to the cache instead of decoding it). While it is active, the test
// binary's own definitions of malloc, calloc, realloc, free, aligned_alloc, posix_memalign, memalign (hence
// operator new/delete) and pthread_mutex_lock count the calls this thread makes (and forward them to the C
// library), and so do open, open64, openat, read, pread and pread64 (file access). Nothing is counted on other
// threads or outside a scope. Calls the C library makes inside itself (fopen's own open) are not seen; a decoder
// library's reads are.
//
// Locks: the guard counts every pthread_mutex_lock; it cannot tell an allowed lock from another. The test states how
// many lock entries the allowed locks account for (e.g. one channel lock per node read) and compares. The engine's
// critical sections (os::thread::CriticalSection) are pthread mutexes and are counted; try-locks are not.
//
//   engine graph test:
//     for (int i = 0; i < 50; ++i) device.period();   // warm up: buffers grow here
//     kestro::test::RealtimeScope scope;
//     for (int i = 0; i < 1000; ++i) device.period();
//     scope.end();                                     // stop counting before gtest assertions allocate
//     EXPECT_EQ(scope.allocations(), 0u);
//     EXPECT_EQ(scope.locks(), 1000u * kAllowedLocksPerPeriod);
//
// The hooks are compiled out under AddressSanitizer and ThreadSanitizer, which replace malloc themselves; there
// hooksActive() is false and a guard test skips:  if (!RealtimeScope::hooksActive()) GTEST_SKIP() << "...";
// Scopes do not nest.
class RealtimeScope
{
public:
    RealtimeScope() noexcept;
    ~RealtimeScope();
    RealtimeScope(const RealtimeScope&) = delete;
    RealtimeScope& operator=(const RealtimeScope&) = delete;

    // Stops counting (the counts stay readable) and ends the audio-thread mark. The destructor does it too.
    void end() noexcept;

    // malloc, calloc, realloc and the aligned forms.
    [[nodiscard]] uint64_t allocations() const noexcept { return allocations_; }
    // free of a non-null pointer (realloc to size 0 included).
    [[nodiscard]] uint64_t frees() const noexcept { return frees_; }
    // pthread_mutex_lock entries.
    [[nodiscard]] uint64_t locks() const noexcept { return locks_; }
    // open, open64, openat, read, pread and pread64 calls.
    [[nodiscard]] uint64_t fileAccesses() const noexcept { return fileAccesses_; }

    // False when the hooks are compiled out (sanitizer builds).
    [[nodiscard]] static bool hooksActive() noexcept;

private:
    std::optional<os::thread::AudioThreadScope> audioThread_;
    bool active_ = true;
    uint64_t allocations_ = 0;
    uint64_t frees_ = 0;
    uint64_t locks_ = 0;
    uint64_t fileAccesses_ = 0;
};

} // namespace kestro::test
