/*
 * Writes incoming frames into two linear buffers while playing from their start, so the first pass
 * sounds like the input and later passes repeat it. process() decides on a restart before the base
 * class handles the block; seekableStep() then records, plays and advances both indices for one
 * frame.
 */
#include "engine/fx/Stutter.h"

#include <algorithm>
#include <cmath>

namespace engine::fx
{

Stutter::Stutter(ConnectionManager* manager)
    : InsertEffectAbs(manager)
    , leftM(static_cast<size_t>(kBufferFrames), 0.0f)
    , rightM(static_cast<size_t>(kBufferFrames), 0.0f)
{
    makeNumber(lengthM, "Length", 0, 1.0, 1);
    registerParameter(lengthM);
    setAutomatedParameters({&lengthM});
    registerFaces("Stutter", "Stutter");
}

Stutter::~Stutter()
{
    unregisterFaces();
}

int Stutter::process(float* buffer, int bytes) noexcept
{
    const bool bypassed = isBypassed() != 0;
    // The buffers need no clearing here: the play index never passes the record index, so each
    // slot is rewritten before it is heard.
    if (!bypassed && wasBypassedM) {
        frozenM = false;
        playIndexM = 0;
        recordIndexM = 0;
        repeatingM = false;
    }
    wasBypassedM = bypassed;
    return InsertEffectAbs::process(buffer, bytes);
}

void Stutter::seekableStep(float& left, float& right, int64_t) noexcept
{
    const float v = knob(lengthM, 1.0f);
    // At 22,050 frames a beat, 8 beats would be 176,400 frames and are cut to 88,200.
    const float d =
        std::min(static_cast<float>(beatLength()) * 2.0f * fractionOf(v), static_cast<float>(kBufferFrames));
    const auto n = static_cast<int64_t>(std::trunc(d));
    if (!frozenM) {
        leftM[static_cast<size_t>(recordIndexM)] = left;
        rightM[static_cast<size_t>(recordIndexM)] = right;
    }
    const auto play = static_cast<size_t>(playIndexM);
    float outL = leftM[play];
    float outR = rightM[play];
    const int64_t tail = n + playIndexM; // the recorded continuation after the loop's end
    if (repeatingM && n >= kSeamFrames && playIndexM < kSeamFrames && tail < kBufferFrames &&
        (frozenM || tail <= recordIndexM)) {
        // At index 0 the weight is 0 and only the continuation sounds; at index 9 it is 1 and only
        // the loop does.
        const float w = static_cast<float>(playIndexM) / static_cast<float>(kSeamFrames - 1);
        outL = w * outL + (1.0f - w) * leftM[static_cast<size_t>(tail)];
        outR = w * outR + (1.0f - w) * rightM[static_cast<size_t>(tail)];
    }
    left = outL;
    right = outR;
    // The comparison also catches a loop shortened to below the play index.
    if (++playIndexM >= n) {
        playIndexM = 0;
        repeatingM = true;
    }
    if (!frozenM && ++recordIndexM >= kBufferFrames)
        frozenM = true;
}

void Stutter::resetState() noexcept
{
    std::fill(leftM.begin(), leftM.end(), 0.0f);
    std::fill(rightM.begin(), rightM.end(), 0.0f);
}

} // namespace engine::fx
