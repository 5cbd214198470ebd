#include "engine/fx/BeatSyncPlugin.h"

#include <algorithm>
#include <cmath>

namespace engine::fx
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
        freshM = true; // a deck that becomes active again decides its phase anew
        jumpM = 0.0;
        if (c.masterScratchState == 3 && l > 0 && h > 0)
            return h / l;
        return speed;
    }
    if (freshM) {
        freshM = false;
        computeBuffer();
    }
    return bufferSpeedM;
}

void BeatSyncPlugin::computeBuffer() noexcept
{
    const Config& c = configM;
    const double l = c.masterBeatLength;
    const double h = c.ownBeatLength;
    const double o = c.masterBeatOffset;
    const double m = c.ownBeatOffset;
    const double ratio = tempoRatio();
    lockedM = true;
    jumpM = 0.0;
    bufferSpeedM = ratio;

    // Inside a loop shorter than a beat the other deck's phase cannot be matched: keep the tempo only.
    const bool inMasterShortLoop = c.masterLooping && c.masterLoopBeats < 1.0 && m >= c.masterLoopBeats * h;
    const bool inOwnShortLoop = c.ownLooping && c.ownLoopBeats < 1.0 && o >= c.ownLoopBeats * l;
    if (!inMasterShortLoop && !inOwnShortLoop) {
        // How far the own beat lags the master's, in beats, the nearer way round: [-0.5, 0.5).
        double lag = o / l - m / h;
        lag -= std::floor(lag + 0.5);
        if (std::fabs(lag) > kJumpPhase) {
            jumpM = lag * h;
            lockedM = false;
        } else {
            bufferSpeedM = ratio * (1.0 + std::clamp(lag / kCatchUpBeats, -kMaxNudge, kMaxNudge));
        }
    }
    if (c.ownKeylock)
        bufferSpeedM = std::clamp(bufferSpeedM, kMinKeylockSpeed, kMaxKeylockSpeed);
}

} // namespace engine::fx
