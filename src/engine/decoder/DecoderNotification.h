#pragma once

#include <cstdint>

namespace engine::decoder
{

// The listener of a decoder (a hotspot, a cache item, the sample-rate wrapper). A decoder calls it, on the thread
// that is reading through it, after it has stored the new value in its AudioStream.
class DecoderNotification
{
  public:
    virtual ~DecoderNotification() = default;

    // The frames the decoder can deliver have a new value.
    virtual void lengthChanged(int64_t frames) = 0;
    // The track's duration in frames has a new value.
    virtual void durationChanged(int64_t frames) = 0;
};

} // namespace engine::decoder
