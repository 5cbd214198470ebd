#pragma once

#include <cstdint>

namespace prisk
{

// The beat information that the master deck publishes each audio period and the synced decks read: the fields of the
// audio graph's StreamInfo without its position, and its BeatInfo, in their order.
//
// Stand-in: the beat-sync server is built before the audio graph's StreamInfo and BeatInfo exist. Until then the
// timeline converts its StreamInfo to this record when it publishes, and the position engine converts back when it
// reads. It is trivially copyable, which is what the server needs to hand it over without a lock.
struct BeatSyncRecord
{
    // BeatInfo: the master's phase information (written by the position stage).
    struct Beat
    {
        int32_t scratchState = 0; // the scratch modifier's state
        bool looping = false;
        int32_t loopLength = 0; // frames
        bool playing = false;
        bool keylock = false;
        float factor = 1.0f; // the stretch factor
    };

    double speed = 1.0;
    int32_t beatLength = 44100;     // frames of the current beat
    int32_t nextBeatLength = 44100; // frames of the beat after it
    int32_t beatOffset = 0;         // frames since the current beat began
    bool masterFlag = false;        // the audio comes from the master deck
    Beat beatInfo;
    bool beatGridFlag = false; // a beat grid stands behind the beat fields
};

} // namespace prisk
