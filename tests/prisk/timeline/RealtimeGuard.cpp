/*
 * Replaces the global operator new and delete so that allocations made while a RealtimeScope lives
 * on the calling thread are counted. Both allocation helpers look at the thread's own scopeDepth
 * and add to counted, which all threads share; the delete forms only free. The total never goes
 * back to zero, so a test has to compare it with a value read earlier.
 */
#include "RealtimeGuard.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

namespace kestro::test
{
namespace
{
// A depth, not a flag: when an inner scope ends it goes from 2 to 1 and counting continues.
thread_local int scopeDepth = 0;
std::atomic<uint64_t> counted{0};

void* allocate(std::size_t size)
{
    // Counted before malloc, so a failed attempt counts too.
    if (scopeDepth > 0)
        counted.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would look like a failure here.
    void* memory = std::malloc(size == 0 ? 1 : size);
    if (memory == nullptr)
        throw std::bad_alloc();
    return memory;
}

void* allocateAligned(std::size_t size, std::align_val_t alignment)
{
    if (scopeDepth > 0)
        counted.fetch_add(1, std::memory_order_relaxed);
    void* memory = nullptr;
    // posix_memalign refuses alignments below the pointer size: with 8-byte pointers, 4 becomes 8.
    const std::size_t align = std::max(static_cast<std::size_t>(alignment), sizeof(void*));
    if (posix_memalign(&memory, align, size == 0 ? 1 : size) != 0)
        throw std::bad_alloc();
    return memory;
}
} // namespace

RealtimeScope::RealtimeScope()
{
    ++scopeDepth;
}

RealtimeScope::~RealtimeScope()
{
    --scopeDepth;
}

uint64_t RealtimeScope::allocations()
{
    return counted.load();
}

} // namespace kestro::test

using kestro::test::allocate;
using kestro::test::allocateAligned;

void* operator new(std::size_t size)
{
    return allocate(size);
}
void* operator new[](std::size_t size)
{
    return allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    // An exception leaving a noexcept function would end the process, so failure becomes null.
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new(std::size_t size, std::align_val_t alignment)
{
    return allocateAligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment)
{
    return allocateAligned(size, alignment);
}
void operator delete(void* memory) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory) noexcept
{
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept
{
    std::free(memory);
}
void operator delete(void* memory, std::align_val_t) noexcept
{
    // Memory from posix_memalign is released with plain free.
    std::free(memory);
}
void operator delete[](void* memory, std::align_val_t) noexcept
{
    std::free(memory);
}
void operator delete(void* memory, std::size_t, std::align_val_t) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory, std::size_t, std::align_val_t) noexcept
{
    std::free(memory);
}
