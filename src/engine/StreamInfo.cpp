/*
 * Copies, resets and compares stream records with the frame position handled apart from the other
 * fields. Reset and both copy variants build a temporary with the wanted position and assign it
 * whole, so a field added to the class is carried along without changes here.
 */
#include "engine/StreamInfo.h"

StreamInfo::StreamInfo(const StreamInfo& values, int64_t position) noexcept
    : StreamInfo(values)
{
    position_ = position;
}

void StreamInfo::initWithoutPosition() noexcept
{
    *this = StreamInfo(StreamInfo(), position_);
}

void StreamInfo::setWithoutPosition(double speed, int32_t beatLength, int32_t nextBeatLength, int32_t beatOffset,
                                    const BeatInfo& beatInfo, bool masterFlag, bool beatGridFlag) noexcept
{
    speed_ = speed;
    beatLength_ = beatLength;
    nextBeatLength_ = nextBeatLength;
    beatOffset_ = beatOffset;
    beatInfo_ = beatInfo;
    masterFlag_ = masterFlag;
    beatGridFlag_ = beatGridFlag;
    // A caller whose beats wander has to call setSteadyBeat(false) after this call, not before it.
    steadyBeat_ = true;
}

void StreamInfo::copyWithoutPosition(const StreamInfo& other) noexcept
{
    *this = StreamInfo(other, position_);
}

void StreamInfo::fromWithoutPosition(const StreamInfo& other) noexcept
{
    *this = StreamInfo(other, 0);
}

// Fields are listed by hand, so a new one counts only once added here. The position takes part:
// equal beat values at different positions compare unequal.
bool operator==(const StreamInfo& a, const StreamInfo& b) noexcept
{
    const BeatInfo& x = a.beatInfo_;
    const BeatInfo& y = b.beatInfo_;
    return a.speed_ == b.speed_ && a.beatLength_ == b.beatLength_ && a.nextBeatLength_ == b.nextBeatLength_ &&
           a.beatOffset_ == b.beatOffset_ && a.masterFlag_ == b.masterFlag_ && a.beatGridFlag_ == b.beatGridFlag_ &&
           a.steadyBeat_ == b.steadyBeat_ && a.position_ == b.position_ && x.scratchState == y.scratchState &&
           x.looping == y.looping && x.loopLength == y.loopLength && x.playing == y.playing && x.keylock == y.keylock &&
           x.factor == y.factor;
}
