#include "engine/decoder/AudioStream.h"

#include "engine/decoder/StreamNotification.h"

#include <algorithm>

#include <cstring>
#include <limits>
#include <new>

namespace engine
{

namespace
{

// Writes silence into `count` samples from `at`: zero bytes, or mid-range for unsigned integer formats (where a
// zero word is full negative scale).
void writeSilence(uint8_t* at, int64_t count, const SampleFormat& format) noexcept
{
    const int32_t sampleBytes = format.bytesPerSample();
    std::memset(at, 0, static_cast<size_t>(count * sampleBytes));
    if (format.getKind() != SampleKind::UnsignedInteger || format.getValidBits() <= 0)
        return;
    const uint64_t middle = uint64_t{1} << (format.getValidBits() - 1);
    for (int64_t i = 0; i < count; ++i)
        std::memcpy(at + i * sampleBytes, &middle, static_cast<size_t>(std::min(sampleBytes, 8)));
}

} // namespace

AudioStream::AudioStream() = default;
AudioStream::~AudioStream() = default;

int32_t AudioStream::read(ChannelBufferSet& target, int64_t startFrame)
{
    if (target.empty())
        return 0;
    readStart_ = startFrame;
    const int32_t sampleBytes = format_.bytesPerSample();
    if (callback_ == nullptr || channels_ <= 0 || sampleBytes <= 0)
        return 0;
    const int64_t frameBytes = static_cast<int64_t>(channels_) * sampleBytes;
    const int64_t need = static_cast<int64_t>(target.frames()) * frameBytes;
    if (need <= 0 || need > std::numeric_limits<int32_t>::max())
        return 0;

    // The buffer only grows, with an eighth to spare: reads of one size (the cache's blocks) allocate once, and
    // reads whose size varies a little (the sample-rate wrapper's) do not allocate again.
    if (need > decodeBufferCapacity_) {
        const int64_t capacity = std::min<int64_t>(need + need / 8, std::numeric_limits<int32_t>::max());
        auto* grown = new (std::nothrow) uint8_t[static_cast<size_t>(capacity)];
        if (grown == nullptr)
            return 0;
        decodeBuffer_.reset(grown);
        decodeBufferCapacity_ = static_cast<int32_t>(capacity);
    }
    decodeBufferSize_ = static_cast<int32_t>(need);
    uint8_t* buffer = decodeBuffer_.get();

    int64_t filled = 0;
    while (filled < need) {
        const int64_t position = readStart_ + filled / channels_ / sampleBytes;
        const auto bytes = static_cast<int32_t>(need - filled);
        int32_t n = callback_->readStream(buffer + filled, bytes, position);
        if (n <= 0)
            break;
        // A callback never delivers more than it was given room for; count no more than that.
        n = static_cast<int32_t>(std::min<int64_t>(n, bytes / frameBytes));
        filled += n * frameBytes;
        if (n == 0)
            break;
    }
    const auto frames = static_cast<int32_t>(filled / channels_ / sampleBytes);
    // Past the delivered frames the target receives silence, never what an earlier read left in the buffer.
    writeSilence(buffer + frames * frameBytes, (need - frames * frameBytes) / sampleBytes, format_);

    if (ownSet_.data() != buffer || ownSet_.frames() != target.frames() || ownSet_.channelCount() != channels_ ||
        !(ownSet_.format() == format_))
        ownSet_.assign(format_, buffer, decodeBufferSize_, channels_);
    ownSet_.copyTo(target);
    return frames;
}

} // namespace engine
