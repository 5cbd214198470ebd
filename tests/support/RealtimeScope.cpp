#include "support/RealtimeScope.h"

#include <cassert>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <dlfcn.h>
#include <pthread.h>

// The hooks below replace the C library's entry points for the whole test binary that links this file; they stay
// transparent (a thread-local test and a forward) outside a scope.

namespace
{

struct Counters
{
    bool active;
    uint64_t allocations;
    uint64_t frees;
    uint64_t locks;
};

// Constant-initialised, in the executable's static TLS: touching it neither allocates nor locks.
thread_local Counters counters{};

} // namespace

namespace kestro::test
{

RealtimeScope::RealtimeScope() noexcept
{
    assert(!counters.active && "RealtimeScope does not nest");
    counters = Counters{true, 0, 0, 0};
}

RealtimeScope::~RealtimeScope()
{
    end();
}

void RealtimeScope::end() noexcept
{
    if (!active_)
        return;
    counters.active = false;
    active_ = false;
    allocations_ = counters.allocations;
    frees_ = counters.frees;
    locks_ = counters.locks;
}

} // namespace kestro::test

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)

bool kestro::test::RealtimeScope::hooksActive() noexcept
{
    return false;
}

#else

bool kestro::test::RealtimeScope::hooksActive() noexcept
{
    return true;
}

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* pointer);
}

namespace
{

inline void countAllocation() noexcept
{
    if (counters.active)
        ++counters.allocations;
}

using MutexLock = int (*)(pthread_mutex_t*);

MutexLock realMutexLock() noexcept
{
    // Resolved once; dlsym neither locks through pthread_mutex_lock nor needs a lock held by the caller.
    static MutexLock real = reinterpret_cast<MutexLock>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
    return real;
}

} // namespace

extern "C" {

void* malloc(size_t size) noexcept
{
    countAllocation();
    return __libc_malloc(size);
}

void* calloc(size_t count, size_t size) noexcept
{
    countAllocation();
    return __libc_calloc(count, size);
}

void* realloc(void* pointer, size_t size) noexcept
{
    if (counters.active) {
        if (size != 0)
            ++counters.allocations;
        else if (pointer != nullptr)
            ++counters.frees;
    }
    return __libc_realloc(pointer, size);
}

void free(void* pointer) noexcept
{
    if (pointer != nullptr && counters.active)
        ++counters.frees;
    __libc_free(pointer);
}

void* aligned_alloc(size_t alignment, size_t size) noexcept
{
    countAllocation();
    return __libc_memalign(alignment, size);
}

void* memalign(size_t alignment, size_t size) noexcept
{
    countAllocation();
    return __libc_memalign(alignment, size);
}

int posix_memalign(void** result, size_t alignment, size_t size) noexcept
{
    countAllocation();
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    void* memory = __libc_memalign(alignment, size);
    if (memory == nullptr)
        return ENOMEM;
    *result = memory;
    return 0;
}

int pthread_mutex_lock(pthread_mutex_t* mutex) noexcept
{
    if (counters.active)
        ++counters.locks;
    return realMutexLock()(mutex);
}

} // extern "C"

#endif
