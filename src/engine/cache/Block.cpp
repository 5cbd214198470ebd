/*
 * Holds one fixed-size stretch of decoded audio that is filled once per use and then copied out by
 * readers. The constructor allocates and fills; a recycled block gets a new start and another
 * fill() into the same buffer. read() takes no lock, so it relies on the fill being over before
 * the block is handed out.
 */
#include "engine/cache/Block.h"

#include "engine/SampleFormat.h"
#include "engine/decoder/AudioStream.h"
#include "engine/decoder/DecoderIf.h"
#include "os/file/LogFile.h"
#include "os/tools/AlignedMemory.h"

#include <cstring>

namespace engine::cache
{

int64_t Block::standardSize() noexcept
{
    static const int64_t size = static_cast<int64_t>(SampleFormat(PCM_FLOAT).getContainerBits() / 8) * kSamples;
    return size;
}

Block::Block(decoder::DecoderIf* decoder, int64_t start, int64_t size)
    : start_(start)
{
    if (size > 0) {
        data_ = static_cast<float*>(alignedAllocate(static_cast<size_t>(size), 16));
        // After a failed allocation the size stays 0, so fill() returns early and read() refuses
        // the range before data_ is touched.
        size_ = data_ != nullptr ? size : 0;
    }
    fill(decoder);
}

Block::~Block()
{
    alignedFree(data_);
}

void Block::fill(decoder::DecoderIf* decoder)
{
    os::thread::ScopedCriticalSection guard(lock_);
    if (size_ < 1)
        return;
    AudioStream* stream = decoder != nullptr ? decoder->audioStream() : nullptr;
    const int32_t channels = stream != nullptr ? stream->channels() : 0;
    if (start_ < 0 || channels <= 0) {
        std::memset(data_, 0, static_cast<size_t>(size_));
        return;
    }
    auto* bytes = reinterpret_cast<uint8_t*>(data_);
    if (view_.data() != bytes || view_.channelCount() != channels)
        view_.assign(SampleFormat(PCM_FLOAT), bytes, static_cast<int32_t>(size_), channels);
    // The byte start becomes a frame number: with 2 channels, byte 35,280 is frame 35,280 / 4 / 2
    // = 4,410.
    if (stream->read(view_, start_ / 4 / channels) <= 0) {
        // Nothing delivered (past the end, or a decoder error): the stream leaves the target untouched in some of
        // these cases, and a recycled block must not serve its previous audio.
        std::memset(data_, 0, static_cast<size_t>(size_));
    }
}

void Block::read(void* destination, int length, int offset) const noexcept
{
    if (length <= 0)
        return;
    // The sum is taken in 64 bits so that it cannot overflow. In a 35,280-byte block, offset
    // 35,000 with length 300 is refused whole, not clipped.
    if (offset < 0 || static_cast<int64_t>(offset) + length > size_) {
        log_message(
            "",
            "Someone tried to read too much data from CacheBlock. (current size: %lld bytes. read from: %i, bytes: %i)",
            static_cast<long long>(size_), offset, length);
        std::memset(destination, 0, static_cast<size_t>(length));
        return;
    }
    std::memcpy(destination, reinterpret_cast<const uint8_t*>(data_) + offset, static_cast<size_t>(length));
}

} // namespace engine::cache
