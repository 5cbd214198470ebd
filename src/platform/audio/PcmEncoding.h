#pragma once

#include <cstdint>

namespace platform::audio
{

// How one sample of an output device is laid out in memory (little-endian).
enum class PcmEncoding
{
    S16,       // 16-bit signed
    S24Packed, // 24-bit signed in 3 bytes
    S24In32,   // 24-bit signed in the low bits of 4 bytes
    S32,       // 32-bit signed
    Float32,   // 32-bit float
};

[[nodiscard]] int bytesPerSample(PcmEncoding encoding) noexcept;
[[nodiscard]] const char* encodingName(PcmEncoding encoding) noexcept;

// What a buffered output is opened with.
struct OutputConfig
{
    int sampleRate = 44100;
    PcmEncoding encoding = PcmEncoding::Float32;
    int channels = 2;
    int bufferFrames = 4096; // the ring the sound system plays from
    int periodFrames = 512;  // the amount the filling thread writes at a time

    [[nodiscard]] int frameBytes() const noexcept { return channels * bytesPerSample(encoding); }
};

} // namespace platform::audio
