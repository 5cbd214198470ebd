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

void BeatSyncPlugin::setPitchRange(double range) noexcept
{
    pitchRangeM.store(range > 0.0 ? range : 0.0, std::memory_order_relaxed);
}

double BeatSyncPlugin::rangeFor(double ratio) noexcept
{
    if (!(ratio > 0.0) || !std::isfinite(ratio))
        return 0.0;
    // A ratio read from whole-frame beat lengths lands a hair past a range it was meant to reach.
    constexpr double kSlack = 1e-9;
    for (const double range : kPitchRanges)
        if (std::fabs(ratio - 1.0) <= range + kSlack)
            return range;
    return 0.0;
}

double BeatSyncPlugin::targetSpeed() const noexcept
{
    const double ratio = tempoRatio();
    const double range = pitchRange();
    return range > 0.0 ? std::clamp(ratio, 1.0 - range, 1.0 + range) : ratio;
}

double BeatSyncPlugin::syncSpeed(double speed) noexcept
{
    const Config& c = configM;
    const double l = c.masterBeatLength;
    const double h = c.ownBeatLength;
    if (!isActive()) {
        freshM = true; // a deck that becomes active again decides its phase anew
        engagedM = false;
        if (outOfRangeM.load(std::memory_order_relaxed))
            outOfRangeM.store(false, std::memory_order_relaxed);
        jumpM = 0.0;
        if (c.masterScratchState == 3 && l > 0 && h > 0) {
            const double range = pitchRange();
            return range > 0.0 ? std::clamp(h / l, 1.0 - range, 1.0 + range) : h / l;
        }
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
    // A tempo ratio beyond the deck's pitch range takes the smallest wider range that holds it.
    const double exact = tempoRatio();
    const double range = pitchRange();
    bool beyondWidest = false;
    if (range > 0.0 && std::fabs(exact - 1.0) > range) {
        const double wider = rangeFor(exact);
        if (wider > range)
            pitchRangeM.store(wider, std::memory_order_relaxed);
        else
            beyondWidest = true;
    }
    outOfRangeM.store(beyondWidest, std::memory_order_relaxed);
    const double ratio = targetSpeed();
    const bool outOfRange = ratio != exact;
    lockedM = true;
    jumpM = 0.0;
    bufferSpeedM = ratio;

    // Inside a loop shorter than a beat the other deck's phase cannot be matched: keep the tempo only. So with beats
    // that are no steady grid, and with a tempo the pitch range cannot reach (the phase would drift off at once).
    const bool inMasterShortLoop = c.masterLooping && c.masterLoopBeats < 1.0 && m >= c.masterLoopBeats * h;
    const bool inOwnShortLoop = c.ownLooping && c.ownLoopBeats < 1.0 && o >= c.ownLoopBeats * l;
    const bool tempoOnly = !c.ownSteadyBeat || !c.masterSteadyBeat || outOfRange;
    if (!inMasterShortLoop && !inOwnShortLoop && !tempoOnly) {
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
    // A glide, not a lurch: from the first synced buffer on (the deck takes the master's tempo when sync starts).
    if (engagedM) {
        const double step = std::fabs(lastSpeedM) * kMaxSpeedStep;
        bufferSpeedM = std::clamp(bufferSpeedM, lastSpeedM - step, lastSpeedM + step);
    }
    engagedM = true;
    lastSpeedM = bufferSpeedM;
}

} // namespace engine::fx
