#pragma once

#include "base/primitives/String.h"

#include <cstdint>

namespace prisk::decoder
{

// An audio encoder (the timeline export writes through it). Input is interleaved stereo 32-bit float at 44,100 Hz.
// One thread uses an encoder at a time; never the audio thread.
class EncoderIf
{
  public:
    virtual ~EncoderIf() = default;

    // Creates the output file at `path`; false when it could not be created.
    [[nodiscard]] virtual bool open(const String& path) = 0;
    // Encodes `byteCount` bytes of samples.
    virtual void encode(const float* samples, int32_t byteCount) = 0;
    // Flushes what is pending and closes the file.
    virtual void close() = 0;
    // The encoder's sample rate.
    [[nodiscard]] virtual int32_t samplerate() = 0;
};

} // namespace prisk::decoder
