#pragma once

#include "base/primitives/String.h"

#include <cstdint>

namespace engine::decoder
{

// An audio encoder (the timeline export writes through it). Input is interleaved stereo 32-bit float at the
// encoder's samplerate().
//
// Call order: open, samplerate, encode for each chunk, close, then delete. A failure never ends the process: the
// operation returns false and lastError() says what went wrong; after a failure encode does nothing, and close
// releases the file and returns false.
//
// One thread uses an encoder at a time; never the audio thread (it writes the file).
class EncoderIf
{
  public:
    virtual ~EncoderIf() = default;

    // Creates the output file at `path`; false when it could not be created or no encoder serves its format.
    [[nodiscard]] virtual bool open(const String& path) = 0;
    // Encodes `byteCount` bytes (whole stereo frames) of `samples`; the caller's buffer is left unchanged. False on
    // a failure to encode or to write.
    virtual bool encode(const float* samples, int32_t byteCount) = 0;
    // Writes what is pending (a partial last frame, the codec's buffered frames) and closes the file. False when
    // the file is incomplete (an earlier failure, or one while finishing it).
    virtual bool close() = 0;
    // The encoder's sample rate (44,100 before open).
    [[nodiscard]] virtual int32_t samplerate() = 0;
    // Empty while everything went well; otherwise the first failure.
    [[nodiscard]] virtual const String& lastError() = 0;
};

} // namespace engine::decoder
