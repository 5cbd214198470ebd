#pragma once

#include "engine/StreamInfo.h"

#include <cmath>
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
    // The period the record was made in: the stream position its reader gave the master deck for that period (the
    // output device's frames pulled before it), the period's frames (0: not known), and the beat fields at the
    // period's first frame. The fields above hold the master's beat after the period, where its next period begins.
    // A synced deck pulled in the same device period takes the fields of the period's start, one pulled in the next
    // period those of its end, so both hear the master's beat where the synced deck's own period begins.
    int64_t stamp = 0;
    int32_t frames = 0;
    int32_t startBeatLength = 44100;
    int32_t startNextBeatLength = 44100;
    int32_t startBeatOffset = 0;
    bool startSteadyBeat = true;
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

// The record of the master's period [`start`, `end`): beat fields of both ends, the period's stream position `stamp`
// and its `frames`.
[[nodiscard]] inline BeatSyncRecord toBeatSyncRecord(const StreamInfo& start, const StreamInfo& end, int64_t stamp,
                                                     int32_t frames) noexcept
{
    BeatSyncRecord record = toBeatSyncRecord(end);
    record.stamp = stamp;
    record.frames = frames;
    record.startBeatLength = start.beatLength();
    record.startNextBeatLength = start.nextBeatLength();
    record.startBeatOffset = start.beatOffset();
    record.startSteadyBeat = start.steadyBeat();
    return record;
}

// The master's beat where a synced deck's period that begins at stream position `stamp` begins, as stream
// information at position 0: the record's start fields when that period is the record's own, its end fields when it
// is the period after it; a stream position between the two (decks on two devices whose clocks differ a little) moves
// the beat offset on by the master's speed. A record without its period (frames 0) gives its end fields.
[[nodiscard]] inline StreamInfo masterBeatAt(const BeatSyncRecord& record, int64_t stamp) noexcept
{
    const BeatSyncRecord::Beat& b = record.beatInfo;
    const BeatInfo beat{b.scratchState, b.looping, b.loopLength, b.playing, b.keylock, b.factor};
    StreamInfo info;
    if (record.frames <= 0) {
        info.setWithoutPosition(record.speed, record.beatLength, record.nextBeatLength, record.beatOffset, beat,
                                record.masterFlag, record.beatGridFlag);
        info.setSteadyBeat(record.steadyBeat);
        return info;
    }
    // Farther than this (in stream frames) the two positions do not describe one moment: no moving on.
    constexpr int64_t kMostApart = 4410;
    const int64_t since = stamp - record.stamp;
    const bool atStart = 2 * since < record.frames;
    int64_t apart = atStart ? since : since - record.frames;
    if (apart > kMostApart || apart < -kMostApart)
        apart = 0;
    const int32_t length = atStart ? record.startBeatLength : record.beatLength;
    double offset = static_cast<double>(atStart ? record.startBeatOffset : record.beatOffset) +
                    static_cast<double>(apart) * record.speed;
    if (length > 0) {
        offset = std::fmod(offset, static_cast<double>(length));
        if (offset < 0.0)
            offset += static_cast<double>(length);
    }
    info.setWithoutPosition(record.speed, length, atStart ? record.startNextBeatLength : record.nextBeatLength,
                            static_cast<int32_t>(offset), beat, record.masterFlag, record.beatGridFlag);
    info.setSteadyBeat(atStart ? record.startSteadyBeat : record.steadyBeat);
    return info;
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
