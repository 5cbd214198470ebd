#pragma once

#include <cstdint>

namespace engine
{

// The decode callback behind an AudioStream: the decoder itself (or the sample-rate wrapper).
//
// Called by AudioStream::read on the thread that reads the stream (a cache worker, the cache's urgent thread, an
// export or analysis thread; never an audio thread); the stream's owner serialises the reads, so an implementation
// serves one call at a time.
class StreamNotification
{
  public:
    virtual ~StreamNotification() = default;

    // Writes up to `byteCount` bytes of whole frames into `destination`, interleaved in the stream's sample format,
    // starting at frame `position` (frames per channel from the start of the track, at the decoder's own rate).
    // Returns the frames written; 0 when nothing more can be delivered from that position. Never writes past
    // `byteCount` bytes.
    virtual int32_t readStream(void* destination, int32_t byteCount, int64_t position) = 0;
};

} // namespace engine
