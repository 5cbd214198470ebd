#pragma once

#include "engine/StreamInfo.h"

#include <cstdint>

namespace engine
{

// The beat information that the master deck publishes each audio period and the synced decks read: the fields of the
// audio graph's StreamInfo without its position, and its BeatInfo, in their order.
//
// The beat-sync server hands these records over as raw words without a lock, so the record is a plain aggregate that
// stays trivially copyable. The timeline converts its StreamInfo to a record when it publishes (toBeatSyncRecord), and
// the position stage converts the newest record back when it reads (toStreamInfo).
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
    bool steadyBeat = true;    // the beat fields come from a steady grid (StreamInfo::steadyBeat)
};

// The record of `info`, without its position.
[[nodiscard]] inline BeatSyncRecord toBeatSyncRecord(const StreamInfo& info) noexcept
{
    BeatSyncRecord record;
    record.speed = info.getSpeed();
    record.beatLength = info.beatLength();
    record.nextBeatLength = info.nextBeatLength();
    record.beatOffset = info.beatOffset();
    record.masterFlag = info.firstFlag();
    const BeatInfo& beat = info.beatInfo();
    record.beatInfo = {beat.scratchState, beat.looping, beat.loopLength, beat.playing, beat.keylock, beat.factor};
    record.beatGridFlag = info.secondFlag();
    record.steadyBeat = info.steadyBeat();
    return record;
}

// The stream information of `record`, at position 0.
[[nodiscard]] inline StreamInfo toStreamInfo(const BeatSyncRecord& record) noexcept
{
    const BeatSyncRecord::Beat& b = record.beatInfo;
    StreamInfo info;
    info.setWithoutPosition(record.speed, record.beatLength, record.nextBeatLength, record.beatOffset,
                            BeatInfo{b.scratchState, b.looping, b.loopLength, b.playing, b.keylock, b.factor},
                            record.masterFlag, record.beatGridFlag);
    info.setSteadyBeat(record.steadyBeat);
    return info;
}

} // namespace engine
