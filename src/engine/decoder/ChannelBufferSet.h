#pragma once

#include "engine/decoder/ChannelBuffer.h"

#include <cstdint>
#include <vector>

namespace engine
{

// The per-channel views over one interleaved block (borrowed; the set never frees it).
//
// Any thread, one at a time. assign() keeps the storage of its views, so re-pointing a set at a block of the same
// or a smaller channel count allocates nothing; copyTo never allocates.
class ChannelBufferSet
{
  public:
    ChannelBufferSet() = default;
    ChannelBufferSet(const SampleFormat& format, uint8_t* data, int32_t totalBytes, int32_t channels);

    // Re-points the set at another block. A null block, a count below 1 or a format of unknown size gives a set
    // without channel buffers.
    void assign(const SampleFormat& format, uint8_t* data, int32_t totalBytes, int32_t channels);

    // Copies this block into `destination`, converting the sample format:
    // - equal channel counts: every channel, when the frame counts are equal (else nothing);
    // - a 6-channel source (L R C LFE Ls Rs) into 2 or more channels: left and right, each mixed with the centre at
    //   half level ((left + centre) / 2) in the destination's format, when the destination holds the source's
    //   frames; the other source channels are dropped;
    // - otherwise the channels both sets have, each when its frame counts are equal.
    // Nothing happens when either set has no channel buffers.
    void copyTo(ChannelBufferSet& destination) const noexcept;

    [[nodiscard]] const SampleFormat& format() const noexcept { return format_; }
    [[nodiscard]] uint8_t* data() const noexcept { return data_; }
    [[nodiscard]] int32_t totalBytes() const noexcept { return totalBytes_; }
    [[nodiscard]] int32_t channelCount() const noexcept { return static_cast<int32_t>(buffers_.size()); }
    [[nodiscard]] bool empty() const noexcept { return buffers_.empty(); }
    // The frames of the first channel buffer; 0 without buffers.
    [[nodiscard]] int32_t frames() const noexcept { return buffers_.empty() ? 0 : buffers_.front().frames(); }
    [[nodiscard]] const ChannelBuffer& buffer(int32_t index) const noexcept { return buffers_[index]; }
    [[nodiscard]] ChannelBuffer& buffer(int32_t index) noexcept { return buffers_[index]; }

  private:
    void mixCentre(ChannelBufferSet& destination) const noexcept;

    SampleFormat format_;
    uint8_t* data_ = nullptr;
    int32_t totalBytes_ = 0;
    std::vector<ChannelBuffer> buffers_;
};

} // namespace engine
