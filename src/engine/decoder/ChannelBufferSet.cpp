#include "engine/decoder/ChannelBufferSet.h"

#include <algorithm>
#include <cstring>

namespace engine
{

namespace
{

constexpr int32_t kSurroundChannels = 6;
constexpr int32_t kCentre = 2;

} // namespace

ChannelBufferSet::ChannelBufferSet(const SampleFormat& format, uint8_t* data, int32_t totalBytes, int32_t channels)
{
    assign(format, data, totalBytes, channels);
}

void ChannelBufferSet::assign(const SampleFormat& format, uint8_t* data, int32_t totalBytes, int32_t channels)
{
    format_ = format;
    data_ = data;
    totalBytes_ = totalBytes;
    if (data == nullptr || channels <= 0 || format.bytesPerSample() <= 0) {
        buffers_.clear();
        return;
    }
    buffers_.resize(static_cast<size_t>(channels));
    for (int32_t c = 0; c < channels; ++c)
        buffers_[static_cast<size_t>(c)] = ChannelBuffer(format, data, totalBytes, channels, c);
}

void ChannelBufferSet::copyTo(ChannelBufferSet& destination) const noexcept
{
    if (buffers_.empty() || destination.buffers_.empty())
        return;
    const int32_t sourceChannels = channelCount();
    const int32_t destinationChannels = destination.channelCount();

    if (sourceChannels == destinationChannels) {
        if (frames() != destination.frames())
            return;
        // Same layout: one block copy instead of a strided copy per channel.
        if (format_ == destination.format_) {
            const int64_t bytes = static_cast<int64_t>(frames()) * sourceChannels * format_.bytesPerSample();
            std::memmove(destination.data_, data_, static_cast<size_t>(bytes));
            return;
        }
        for (int32_t c = 0; c < sourceChannels; ++c)
            buffers_[static_cast<size_t>(c)].copyTo(destination.buffers_[static_cast<size_t>(c)]);
        return;
    }

    if (sourceChannels == kSurroundChannels && destinationChannels >= 2) {
        mixCentre(destination);
        return;
    }

    const int32_t common = std::min(sourceChannels, destinationChannels);
    for (int32_t c = 0; c < common; ++c) {
        const ChannelBuffer& from = buffers_[static_cast<size_t>(c)];
        ChannelBuffer& to = destination.buffers_[static_cast<size_t>(c)];
        if (from.frames() == to.frames())
            from.copyTo(to);
    }
}

// Left and right with the centre at half level. The sum is formed in double precision from each side's own format
// and stored in the destination's format, so a float destination is never handled as 16-bit integers and an integer
// destination gets (left + centre) / 2 truncated toward zero.
void ChannelBufferSet::mixCentre(ChannelBufferSet& destination) const noexcept
{
    const ChannelBuffer& centre = buffers_[kCentre];
    const int32_t frames = centre.frames();
    ChannelBuffer& left = destination.buffers_[0];
    ChannelBuffer& right = destination.buffers_[1];
    if (left.frames() < frames || right.frames() < frames) {
        buffers_[0].copyTo(left); // reports the size mismatch, copies nothing
        return;
    }
    buffers_[0].copyTo(left);
    buffers_[1].copyTo(right);
    const SampleFormat real(PCM_DOUBLE);
    const SampleFormat& target = destination.format_;
    for (int32_t i = 0; i < frames; ++i) {
        double c = 0.0;
        format_.convertSample(centre.sample(i), real, &c);
        for (ChannelBuffer* side : {&left, &right}) {
            double value = 0.0;
            target.convertSample(side->sample(i), real, &value);
            const double mixed = (value + c) * 0.5;
            real.convertSample(&mixed, target, side->sample(i));
        }
    }
}

} // namespace engine
