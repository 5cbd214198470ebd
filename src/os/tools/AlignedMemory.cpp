/*
 * Checks the request, then allocates through posix_memalign and releases through free.
 */
#include "os/tools/AlignedMemory.h"

#include <cstdlib>

void* alignedAllocate(size_t bytes, size_t alignment) noexcept
{
    if (bytes == 0 || alignment == 0 || (alignment & (alignment - 1)) != 0)
        return nullptr;
    // posix_memalign refuses alignments below a pointer's size, so 4 becomes 8 on a 64-bit system.
    if (alignment < sizeof(void*))
        alignment = sizeof(void*);
    void* memory = nullptr;
    if (posix_memalign(&memory, alignment, bytes) != 0)
        return nullptr;
    return memory;
}

void alignedFree(void* memory) noexcept
{
    std::free(memory);
}
