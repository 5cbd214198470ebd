/*
 * Locates one channel's samples inside an interleaved block and copies them to another such view,
 * with the frame count worked out at construction as the bound for every copy.
 */
#include "engine/decoder/ChannelBuffer.h"

#include "os/file/LogFile.h"

#include <cstring>

namespace engine
{

ChannelBuffer::ChannelBuffer(const SampleFormat& format, uint8_t* data, int32_t totalBytes, int32_t channels,
                             int32_t index) noexcept
    : format_(format)
    , data_(data)
    , totalBytes_(totalBytes)
    , channels_(channels)
    , index_(index)
{
    const int32_t sampleBytes = format.bytesPerSample();
    // Where a check fails, frames_ keeps its 0 and copyTo does nothing. The divisions drop an
    // incomplete last frame: 1,003 bytes with 2 channels of 4-byte samples give 125 frames.
    if (data != nullptr && totalBytes > 0 && channels > 0 && sampleBytes > 0 && index >= 0 && index < channels)
        frames_ = totalBytes / channels / sampleBytes;
}

int64_t ChannelBuffer::stride() const noexcept
{
    return static_cast<int64_t>(channels_) * format_.bytesPerSample();
}

uint8_t* ChannelBuffer::sample(int32_t frame) const noexcept
{
    return data_ + (static_cast<int64_t>(frame) * channels_ + index_) * format_.bytesPerSample();
}

void ChannelBuffer::copyTo(ChannelBuffer& destination) const noexcept
{
    if (frames_ == 0)
        return;
    // sample() checks no bounds, so this test is what keeps the writes inside the destination's
    // block. A longer destination keeps its further frames as they were.
    if (destination.frames_ < frames_) {
        debugMessage("",
                     "Tried to copy Channel buffer to a too small channel buffer. Source size: %i, destination "
                     "size: %i",
                     frames_, destination.frames_);
        return;
    }
    const uint8_t* from = sample(0);
    uint8_t* to = destination.sample(0);
    const int64_t fromStride = stride();
    const int64_t toStride = destination.stride();
    // Each side steps by its own stride, so the two blocks may differ in channel count as well as
    // in format.
    if (!(format_ == destination.format_)) {
        format_.convert(from, fromStride, destination.format_, to, toStride, frames_);
        return;
    }
    const auto bytes = static_cast<size_t>(format_.bytesPerSample());
    for (int32_t i = 0; i < frames_; ++i) {
        std::memcpy(to, from, bytes);
        from += fromStride;
        to += toStride;
    }
}

} // namespace engine
