#pragma once

// Internal to the FFmpeg decoder and encoder (included by their .cpp files only): the sample-format table between
// FFmpeg and engine::SampleFormat, and moving samples between planes and interleaved frames.

#include "engine/SampleFormat.h"

extern "C" {
#include <libavutil/samplefmt.h>
}

#include <cstdint>
#include <cstring>

namespace engine::decoder::ffmpeg
{

struct FormatEntry
{
    SampleFormatType code = PCM_S16;
    int32_t bytes = 2;
    bool planar = false;
    bool known = false; // false: no code of its own; such samples are converted to signed 16-bit
};

// The decoder's table: FFmpeg sample format -> code, bytes per sample, planar.
[[nodiscard]] inline FormatEntry formatEntry(int format) noexcept
{
    switch (format) {
    case AV_SAMPLE_FMT_U8:
        return {PCM_U8, 1, false, true};
    case AV_SAMPLE_FMT_S16:
        return {PCM_S16, 2, false, true};
    case AV_SAMPLE_FMT_S32:
        return {PCM_S32, 4, false, true};
    case AV_SAMPLE_FMT_FLT:
        return {PCM_FLOAT, 4, false, true};
    case AV_SAMPLE_FMT_DBL:
        return {PCM_DOUBLE, 8, false, true};
    case AV_SAMPLE_FMT_U8P:
        return {PCM_U8, 1, true, true};
    case AV_SAMPLE_FMT_S16P:
        return {PCM_S16, 2, true, true};
    case AV_SAMPLE_FMT_S32P:
        return {PCM_S32, 4, true, true};
    case AV_SAMPLE_FMT_FLTP:
        return {PCM_FLOAT, 4, true, true};
    case AV_SAMPLE_FMT_DBLP:
        return {PCM_DOUBLE, 8, true, true};
    default:
        return {PCM_S16, 2, false, false};
    }
}

namespace detail
{
template <int Bytes>
void interleave(const uint8_t* const* planes, uint8_t* out, int64_t frames, int32_t channels) noexcept
{
    for (int32_t c = 0; c < channels; ++c) {
        const uint8_t* from = planes[c];
        uint8_t* to = out + static_cast<int64_t>(c) * Bytes;
        for (int64_t i = 0; i < frames; ++i) {
            std::memcpy(to, from, Bytes);
            from += Bytes;
            to += static_cast<int64_t>(channels) * Bytes;
        }
    }
}

template <int Bytes> void deinterleave(const uint8_t* in, uint8_t* out, int64_t frames, int32_t channels) noexcept
{
    for (int32_t c = 0; c < channels; ++c) {
        const uint8_t* from = in + static_cast<int64_t>(c) * Bytes;
        uint8_t* to = out + static_cast<int64_t>(c) * frames * Bytes;
        for (int64_t i = 0; i < frames; ++i) {
            std::memcpy(to, from, Bytes);
            from += static_cast<int64_t>(channels) * Bytes;
            to += Bytes;
        }
    }
}
} // namespace detail

// Writes `frames` frames of `channels` planes (`bytes` per sample) as interleaved frames into `out`.
inline void interleave(const uint8_t* const* planes, uint8_t* out, int64_t frames, int32_t channels,
                       int32_t bytes) noexcept
{
    switch (bytes) {
    case 1:
        detail::interleave<1>(planes, out, frames, channels);
        break;
    case 2:
        detail::interleave<2>(planes, out, frames, channels);
        break;
    case 4:
        detail::interleave<4>(planes, out, frames, channels);
        break;
    case 8:
        detail::interleave<8>(planes, out, frames, channels);
        break;
    default:
        break;
    }
}

// Writes `frames` interleaved frames of `channels` samples (`bytes` each) from `in` as consecutive planes into
// `out` (plane c begins at c x frames x bytes).
inline void deinterleave(const uint8_t* in, uint8_t* out, int64_t frames, int32_t channels, int32_t bytes) noexcept
{
    switch (bytes) {
    case 1:
        detail::deinterleave<1>(in, out, frames, channels);
        break;
    case 2:
        detail::deinterleave<2>(in, out, frames, channels);
        break;
    case 4:
        detail::deinterleave<4>(in, out, frames, channels);
        break;
    case 8:
        detail::deinterleave<8>(in, out, frames, channels);
        break;
    default:
        break;
    }
}

} // namespace engine::decoder::ffmpeg
