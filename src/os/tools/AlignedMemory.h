#pragma once

#include <cstddef>

// Aligned allocation for audio buffers (the engine and the devices use alignment 16). Any thread but the audio
// threads in steady state.

// `bytes` bytes aligned to `alignment` (a power of two; smaller than a pointer counts as a pointer's size). Null for
// 0 bytes, for an alignment that is no power of two and when the memory is not available.
[[nodiscard]] void* alignedAllocate(size_t bytes, size_t alignment) noexcept;
// Frees memory of alignedAllocate; null is ignored.
void alignedFree(void* memory) noexcept;
