#pragma once

#include <cstdint>

namespace prisk::cache
{

// A reader of a waveform generator's summaries (a clip): hears after every analysed window.
//
// Threads: called on the thread that feeds the generator (a cache or analysis worker), under the generator's listener
// lock: a listener must not add or remove listeners from inside the call.
class WaveformGeneratorNotification
{
public:
    virtual ~WaveformGeneratorNotification() = default;

    // The summaries changed over `frames` frames from frame `position`.
    virtual void waveformChanged(int64_t position, int64_t frames) = 0;
};

} // namespace prisk::cache
