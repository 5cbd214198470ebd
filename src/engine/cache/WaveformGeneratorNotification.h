#pragma once

#include <cstdint>

namespace engine::cache
{

// A drawer of a waveform generator's data (a clip): hears that the waveform of a range changed.
//
// Threads: called on the thread that feeds the generator (after every analysed window) and on a cache worker (when
// audio for fine drawing was decoded), under the generator's listener lock: a listener must not add or remove
// listeners from inside the call, and must not draw from inside it (post to the drawing thread instead).
class WaveformGeneratorNotification
{
  public:
    virtual ~WaveformGeneratorNotification() = default;

    virtual void waveformChanged(int64_t position, int64_t frames) = 0;
};

} // namespace engine::cache
