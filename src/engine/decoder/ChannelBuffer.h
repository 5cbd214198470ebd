#pragma once

#include "engine/SampleFormat.h"

#include <cstdint>

namespace engine
{

// A view of one channel inside an interleaved block of samples. Borrows the block; never frees it.
//
// Sample i of the channel lies at data + (i x channels + index) x container bytes, for i below frames() =
// totalBytes / channels / container bytes. A block of unknown format, a null block or a channel index outside
// [0, channels) gives a view of 0 frames.
//
// Any thread; no locks; copyTo allocates nothing (it may run on the audio thread).
class ChannelBuffer
{
  public:
    ChannelBuffer() noexcept = default;
    ChannelBuffer(const SampleFormat& format, uint8_t* data, int32_t totalBytes, int32_t channels,
                  int32_t index) noexcept;

    // Copies this channel's frames into `destination`'s channel, converting the sample format when the two differ.
    // A destination with fewer frames than this view receives nothing. Never writes past the destination's frames.
    void copyTo(ChannelBuffer& destination) const noexcept;

    [[nodiscard]] const SampleFormat& format() const noexcept { return format_; }
    [[nodiscard]] uint8_t* data() const noexcept { return data_; }
    [[nodiscard]] int32_t totalBytes() const noexcept { return totalBytes_; }
    [[nodiscard]] int32_t channels() const noexcept { return channels_; }
    [[nodiscard]] int32_t index() const noexcept { return index_; }
    [[nodiscard]] int32_t frames() const noexcept { return frames_; }
    // Byte distance between two samples of this channel.
    [[nodiscard]] int64_t stride() const noexcept;
    // Address of sample `frame` (below frames()).
    [[nodiscard]] uint8_t* sample(int32_t frame) const noexcept;

  private:
    SampleFormat format_;
    uint8_t* data_ = nullptr;
    int32_t totalBytes_ = 0;
    int32_t channels_ = 0;
    int32_t index_ = 0;
    int32_t frames_ = 0;
};

} // namespace engine
