/*
 * Computes the speed that holds or restores beat alignment with a master deck. syncSpeed() relies
 * on the configuration, sync state and buffer size set beforehand: isActive() gates the
 * calculation and also guarantees that its divisors are positive.
 */
#include "prisk/fx/BeatSyncPlugin.h"

#include <algorithm>
#include <cmath>

namespace prisk::fx
{

BeatSyncPlugin::BeatSyncPlugin() noexcept
    : ParameterModifierAbs(false)
{}

double BeatSyncPlugin::apply(double value, double, bool*, bool*) noexcept
{
    return value;
}

bool BeatSyncPlugin::isActive() const noexcept
{
    const Config& c = configM;
    return !isBypassed() && c.masterPlaying && c.masterScratchState != 1 && c.masterScratchState != 3 && stateM == 2 &&
           c.ownPlaying && c.masterBeatLength > 0 && c.ownBeatLength > 0 && bufferFramesM > 0 && c.streamFlag;
}

double BeatSyncPlugin::tempoRatio() const noexcept
{
    if (configM.masterBeatLength <= 0 || configM.ownBeatLength <= 0)
        return 1.0;
    return static_cast<double>(configM.ownBeatLength) / configM.masterBeatLength * configM.masterRate;
}

double BeatSyncPlugin::syncSpeed(double speed) noexcept
{
    const Config& c = configM;
    const double l = c.masterBeatLength;
    const double h = c.ownBeatLength;
    if (!isActive()) {
        if (c.masterScratchState == 3 && l > 0 && h > 0)
            return h / l;
        return speed;
    }
    const double o = c.masterBeatOffset;
    const double m = c.ownBeatOffset;
    const double g = c.masterRate;
    const double r = bufferFramesM;

    // Inside a loop shorter than a beat the other deck's phase cannot be matched: keep the tempo only.
    const bool inMasterShortLoop = c.masterLooping && c.masterLoopBeats < 1.0 && m >= c.masterLoopBeats * h;
    const bool inOwnShortLoop = c.ownLooping && c.ownLoopBeats < 1.0 && o >= c.ownLoopBeats * l;
    double result;
    if (inMasterShortLoop || inOwnShortLoop || std::fabs(o / l - m / h) < kPhaseTolerance) {
        lockedM = true;
        result = h / l * g;
    } else {
        // The master's phase at the end of this buffer, and the speed that lands the own phase there.
        double t = r * g + o;
        // Wraps into the master's next beat: with l = 20000, an end position of 20300 becomes 300.
        if (t > l)
            t -= l;
        lockedM = false;
        // With l = 20000, h = 10000, r = 500, g = 1, o = 4000 and m = 1500, t is 4500 and the
        // speed 4.5 - 3 = 1.5. The own offset then ends at 1500 + 750 = 2250, the same 0.225 of a
        // beat. An own phase already at or past the target uses m - h, which aims at that phase in
        // the next beat.
        result = h * t / (r * l) - (m / h >= t / l ? m - h : m) / r;
    }
    // Limits the locked speed as well as the correcting one.
    if (c.ownKeylock)
        result = std::clamp(result, kMinKeylockSpeed, kMaxKeylockSpeed);
    return result;
}

} // namespace prisk::fx
