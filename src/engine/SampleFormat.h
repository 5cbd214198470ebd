#pragma once

#include "base/primitives/String.h"

#include <cstdint>

namespace engine
{

// Format code of a sample buffer. The twenty named codes are stored in settings and device lists; any other int32
// value may occur (read from a file) and describes an unknown format.
enum SampleFormatType : int32_t
{
    PCM_S8 = 0,
    PCM_S12_P16 = 1,
    PCM_S16 = 2,
    PCM_S18_P24 = 3,
    PCM_S20_P24 = 4,
    PCM_S24 = 5,
    PCM_S24_P32 = 6,
    PCM_S32 = 7,
    PCM_S64 = 8,
    PCM_U8 = 9,
    PCM_U12_P16 = 10,
    PCM_U16 = 11,
    PCM_U18_P24 = 12,
    PCM_U20_P24 = 13,
    PCM_U24 = 14,
    PCM_U24_P32 = 15,
    PCM_U32 = 16,
    PCM_U64 = 17,
    PCM_FLOAT = 18,
    PCM_DOUBLE = 19,
};

// What a sample's bits mean.
enum class SampleKind : int32_t
{
    Unknown = 0,
    SignedInteger = 1,   // two's complement, in the low valid bits of the container
    UnsignedInteger = 2, // zero at mid-range, in the low valid bits of the container
    Float = 3,           // 32-bit IEEE float
    Double = 4,          // 64-bit IEEE double
};

// Describes the samples of a buffer: valid bits, container bits, kind and code. A value type, copied freely.
// Integer samples are little-endian. A default-constructed format carries the code PCM_FLOAT but no bits and kind
// Unknown; code that needs byte sizes constructs the format from a code.
//
// Every operation is a pure function of its arguments: any thread, the audio threads included; nothing allocates or
// locks.
class SampleFormat
{
  public:
    SampleFormat() noexcept = default;
    // Bits and kind from the code's table entry; a code outside the table gives 0 bits and kind Unknown, keeping the
    // code.
    SampleFormat(SampleFormatType type) noexcept; // NOLINT(google-explicit-constructor)

    bool operator==(const SampleFormat& other) const noexcept = default;

    [[nodiscard]] int32_t getValidBits() const noexcept { return validBitsM; }
    [[nodiscard]] int32_t getContainerBits() const noexcept { return containerBitsM; }
    [[nodiscard]] SampleKind getKind() const noexcept { return kindM; }
    [[nodiscard]] SampleFormatType getType() const noexcept { return typeM; }
    // Container bits / 8: the bytes one sample occupies.
    [[nodiscard]] int32_t bytesPerSample() const noexcept { return containerBitsM / 8; }

    // Converts `count` samples of this format, read at `source` and every `sourceStride` bytes after it, into
    // `destination` (of `destinationFormat`), written every `destinationStride` bytes. Interleaved buffers are
    // converted one channel at a time with the frame size as stride. Strides are multiples of the sample size of
    // their side; the runs must not overlap. Float and double values outside [-1, 1] clip to the integer range of an
    // integer destination; NaN becomes silence. A format of kind Unknown on either side writes nothing.
    void convert(const void* source, int64_t sourceStride, const SampleFormat& destinationFormat, void* destination,
                 int64_t destinationStride, int64_t count) const noexcept;

    // Converts one sample by the general rule (every pair, also those with a dedicated loop in convert).
    void convertSample(const void* source, const SampleFormat& destinationFormat, void* destination) const noexcept;

  private:
    int32_t validBitsM = 0;
    int32_t containerBitsM = 0;
    SampleKind kindM = SampleKind::Unknown;
    SampleFormatType typeM = PCM_FLOAT;
};

} // namespace engine

// The code's name ("PCM_S16", ...); any other code gives "UNKNOWN SAMPLEFORMAT ENUM".
[[nodiscard]] String sampleFormatToString(engine::SampleFormatType type);
// The code of an exact, case-sensitive name. A text that matches none gives PCM_S16; the first such text of the run
// is written to the log. GUI and loader threads (it may log); not for the audio thread.
[[nodiscard]] engine::SampleFormatType sampleFormatFromString(const String& name);

// Whole frames in `bytes`: 0 when bytes, the sample size or channels are not positive.
[[nodiscard]] int64_t bytesToFrames(int64_t bytes, const engine::SampleFormat& format, int32_t channels) noexcept;
// channels x sample size x frames, without checks.
[[nodiscard]] int64_t framesToBytes(int64_t frames, const engine::SampleFormat& format, int32_t channels) noexcept;
