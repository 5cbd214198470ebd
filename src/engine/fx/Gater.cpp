/*
 * Chops the audio in time with the beat by counting frames through a closed and an open phase and
 * multiplying both channels by a smoothed level.
 */
#include "engine/fx/Gater.h"

#include "engine/fx/DspGuards.h"

#include <algorithm>
#include <cmath>

namespace engine::fx
{

Gater::Gater(ConnectionManager* manager)
    : InsertEffectAbs(manager)
{
    makeNumber(lengthM, "Length", 0, 0.0, 1);
    lengthM.hasDoubleM = false;
    lengthM.hasIntM = true;
    lengthM.intValueM = 0;
    registerParameter(lengthM);
    setAutomatedParameters({&lengthM});
    registerFaces("Gater", "Gater");
}

Gater::~Gater()
{
    unregisterFaces();
}

void Gater::plainStep(float& left, float& right) noexcept
{
    const float v = knob(lengthM, 0.0f);
    const float span = static_cast<float>(beatLength()) * fractionOf(v);
    // The shortest phase scales with the sample rate: 800 frames at 44,100 Hz, 870 at 48,000 Hz.
    const auto minimum = static_cast<int64_t>(std::trunc(workingSampleRate() / 44100.0 * 800.0));
    const int64_t h = std::max(static_cast<int64_t>(std::trunc(span)), minimum);
    const float target = cycleM > h ? 1.0f : 0.0f;
    // From 0 towards 1 the level goes 0.05, 0.0975 and so on, which avoids clicks.
    levelM = dsp::flushed(static_cast<float>(levelM + static_cast<double>(target - levelM) / 20.0));
    if (span > 0.0f) {
        left = levelM * left;
        right = levelM * right;
    }
    // Counts even while a zero span leaves the audio untouched.
    if (++cycleM > 2 * h)
        cycleM = 0;
}

void Gater::seekableStep(float&, float&, int64_t) noexcept {}

void Gater::resetState() noexcept
{
    levelM = 0.0f;
}

} // namespace engine::fx
