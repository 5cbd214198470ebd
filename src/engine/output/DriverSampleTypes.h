#pragma once

#include "engine/SampleFormat.h"

#include <cstdint>

namespace engine::output
{

// What the low-latency device makes of a driver channel's sample type (platform::audio::DriverSampleType codes).
struct DriverTypeInfo
{
    // The type has a device format; an unlisted type leaves the device's format as it was.
    bool listed = false;
    SampleFormatType format = PCM_FLOAT;
    // Logged when a driver offers the type; null for the types the device plays without remark.
    const char* message = nullptr;
    // The device can write the type: its samples are produced by the period's conversion (for kSampleInt32LSB24 the
    // conversion makes PCM_S32 and the device moves it into the low 24 bits). A driver whose output channel 0 has any
    // other type is refused at open: the device never opens as silence.
    bool playable = false;
    // The format the period procedure converts into for this type (the device format, or PCM_S32 for
    // kSampleInt32LSB24, whose packing the conversion does not write).
    SampleFormatType periodFormat = PCM_FLOAT;
};

// Pure lookup: any thread, the audio thread included.
[[nodiscard]] DriverTypeInfo driverTypeInfo(int32_t type) noexcept;

// The log line for a createBuffers error code ("JACK output error: ..." or the unknown-error text).
[[nodiscard]] const char* driverCreateBuffersError(int32_t code) noexcept;

// Bytes per sample that the converted and raw writes put into a channel buffer: 2 for kSampleInt16LSB, 3 for
// kSampleInt24LSB, 4 for kSampleInt32LSB, kSampleFloat32LSB and kSampleInt32LSB24, 8 for kSampleFloat64LSB; 0 (nothing
// is written) for every other type.
[[nodiscard]] int32_t driverWrittenSampleBytes(int32_t type) noexcept;

// Bytes per sample that clearing a channel buffer zeroes: 2 for types 0 and 16, 3 for 1 and 17, 8 for 4 and 20, 4 for
// the others; 0 (left untouched) for the undefined codes 5-7, 12-15 and 21-23.
[[nodiscard]] int32_t driverClearedSampleBytes(int32_t type) noexcept;

} // namespace engine::output
