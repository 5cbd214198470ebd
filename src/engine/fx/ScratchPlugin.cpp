#include "engine/fx/ScratchPlugin.h"

#include "engine/fx/ParameterSmoother.h"

#include <algorithm>
#include <cmath>

namespace engine::fx
{
namespace
{

// Symmetric around tap 11; they sum to 1.0.
constexpr double kOutputCoefficients[ScratchPlugin::kOutputTaps] = {
    0.04150252, 0.04198430, 0.04244057, 0.04286914, 0.04326679, 0.04362894, 0.04394956, 0.04422172,
    0.04443873, 0.04459669, 0.04470132, 0.04479944, 0.04470132, 0.04459669, 0.04443873, 0.04422172,
    0.04394956, 0.04362894, 0.04326679, 0.04286914, 0.04244057, 0.04198430, 0.04150252,
};

// Bending: the logarithm of the scaled jog speed, normalised by this.
constexpr double kBendNormal = 3.218;

int sign(double x) noexcept
{
    return (x > 0.0) - (x < 0.0);
}

} // namespace

ScratchPlugin::ScratchPlugin()
    : ParameterModifierAbs(true)
    , inputFilterM(&ownInputFilterM)
    , outputFilterM(&ownOutputFilterM)
    , ringM(kJogRing)
    , ownInputFilterM(ParameterSmoother::coefficients(), ParameterSmoother::kTapCount)
    , ownOutputFilterM(kOutputCoefficients, kOutputTaps)
{}

ScratchPlugin::~ScratchPlugin() = default;

const double* ScratchPlugin::outputFilterCoefficients() noexcept
{
    return kOutputCoefficients;
}

void ScratchPlugin::setValue(double sampleRate)
{
    if (!(sampleRate > 0.0) || !std::isfinite(sampleRate))
        return; // a rate of 0 would make every frame last forever
    ParameterModifierAbs::setValue(sampleRate);
    updateWindow();
}

void ScratchPlugin::updateWindow() noexcept
{
    const int c = std::clamp(stepsM.load(std::memory_order_relaxed) + (largeBuffer() ? 1 : 0), 1, 7);
    windowFactorM.store(c, std::memory_order_relaxed);
    windowMicrosecondsM.store(c * 1000, std::memory_order_relaxed);
    windowFramesM.store(static_cast<int>(c * 48 * sampleRate() / 44100.0), std::memory_order_relaxed);
    speedFactorM.store(sensitivity() / c * 0.008, std::memory_order_relaxed);
}

void ScratchPlugin::setSmoothing(double value)
{
    stepsM.store(std::clamp(1 - static_cast<int>(-9.0 * value), 1, 10), std::memory_order_relaxed);
    updateWindow();
}

void ScratchPlugin::setSensitivity(double value)
{
    sensitivityM.store(std::max(0.0, (20000.0 * value - 10000.0) / 2184.5331991156136 + 4.577637),
                       std::memory_order_relaxed);
    const int c = windowFactorM.load(std::memory_order_relaxed);
    speedFactorM.store(sensitivity() / c * 0.008, std::memory_order_relaxed);
}

void ScratchPlugin::setStartTime(double value)
{
    startTimeM.store(std::max(0.0, (20000.0 * value - 10000.0) / 873.8133178237296 + 11.444092),
                     std::memory_order_relaxed);
}

void ScratchPlugin::setPlateMass(double value)
{
    plateMassM.store(std::max(1.0, (20000.0 * value - 10000.0) / 1.7951845226440133 + 5570.458008 + 1.0),
                     std::memory_order_relaxed);
}

void ScratchPlugin::setBendSensitivity(double value)
{
    bendSensitivityM.store(value, std::memory_order_relaxed);
}

void ScratchPlugin::setInputFilter(FirFilter* filter)
{
    inputFilterM.store(filter, std::memory_order_release);
}

void ScratchPlugin::setOutputFilter(FirFilter* filter)
{
    outputFilterM.store(filter, std::memory_order_release);
}

void ScratchPlugin::setBufferFrames(int frames) noexcept
{
    if (frames == bufferFramesM.load(std::memory_order_relaxed))
        return;
    bufferFramesM.store(frames, std::memory_order_relaxed);
    largeBufferM.store(frames >= static_cast<int>(sampleRate() / 44100.0 * 512.0), std::memory_order_relaxed);
}

void ScratchPlugin::setStreamInfo(const StreamInfo*, int beatSyncState) noexcept
{
    beatSyncStateM.store(beatSyncState, std::memory_order_relaxed);
}

void ScratchPlugin::setTouched(bool touched)
{
    touchedM.store(touched, std::memory_order_release);
    pendingTouchM.store(touched ? 1 : 0, std::memory_order_release);
}

void ScratchPlugin::takePendingTouch() noexcept
{
    if (pendingTouchM.load(std::memory_order_relaxed) < 0)
        return;
    const int touched = pendingTouchM.exchange(-1, std::memory_order_acq_rel);
    if (touched >= 0)
        append(0.0, touched != 0, windowMicroseconds());
}

void ScratchPlugin::append(double value, bool touched, int microseconds) noexcept
{
    if (eventCountM >= kJogRing) {
        droppedM.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    JogEvent& event = ringM[(eventHeadM + eventCountM) % kJogRing];
    event.value = value;
    event.touched = touched;
    event.microseconds = microseconds;
    ++eventCountM;
}

void ScratchPlugin::addJogEvent(int value, int touched, int microseconds) noexcept
{
    takePendingTouch();
    // Gaps of 10 ms or more (the jog rested) count as one window; a negative gap counts as none.
    const int gap = microseconds < 0 ? 0 : (microseconds < kMaxEventMicroseconds ? microseconds : windowMicroseconds());
    append(value, touched != 0, gap);
}

double ScratchPlugin::apply(double speed, double, bool* jump, bool* locked) noexcept
{
    takePendingTouch();
    const int window = windowMicroseconds();
    const bool phaseLocked = locked == nullptr || *locked;
    if (!phaseLocked && stateM.load(std::memory_order_relaxed) == kFree) {
        microsecondsSinceStepM = window; // a synced deck correcting its phase: the scratch stays out
        return speed;
    }
    if (microsecondsSinceStepM >= window || (jump != nullptr && *jump)) {
        step(speed);
        microsecondsSinceStepM = 0.0;
    }
    const double rate = sampleRate();
    if (rate != frameRateM) { // a frame's length is worked out again only when the rate changes
        frameRateM = rate;
        frameMicrosecondsM = 1000000.0 / rate;
    }
    microsecondsSinceStepM += frameMicrosecondsM;
    // Free (no touch, no release, no bend), a step passes the speed through: between steps the deck's own speed
    // holds too, so that a start, a stop or a rate change takes effect on its frame, not up to a window later.
    if (stateM.load(std::memory_order_relaxed) == kFree)
        return speed;
    return outputSpeedM;
}

double ScratchPlugin::collect(int window) noexcept
{
    double total = 0.0;
    double elapsed = 0.0;
    int counted = 0;        // events counted in full
    double partValue = 0.0; // of the event that crosses the end of the window
    int partMicroseconds = 0;
    bool reached = false;
    for (int k = 0; k < eventCountM && !reached; ++k) {
        const JogEvent& event = ringM[(eventHeadM + k) % kJogRing];
        currentTouchM = event.touched;
        const double before = elapsed;
        elapsed += event.microseconds;
        if (elapsed > window) {
            // Only the part of the event inside the window counts; it keeps the rest of its value and time.
            partMicroseconds = static_cast<int>(window - before);
            partValue = event.value * partMicroseconds / event.microseconds;
            total += partValue;
            reached = true;
        } else {
            total += event.value;
            ++counted;
            reached = elapsed >= window;
        }
    }
    if (!reached)
        return 0.0; // less than a window stored: wait for more
    eventHeadM = (eventHeadM + counted) % kJogRing;
    eventCountM -= counted;
    if (partMicroseconds > 0 || partValue != 0.0) {
        JogEvent& rest = ringM[eventHeadM];
        rest.value -= partValue;
        rest.microseconds -= partMicroseconds;
    }
    return total;
}

// One window step with the current speed x:
// - touched: the jog sets the speed; remembers where the touch was and in which direction a release must blend;
// - releasing: the speed blends towards x, faster the longer ago the touch ended (platter mass when slowing a platter
//   that runs ahead, motor start-up otherwise), through the output filter, until it passes x;
// - free: x, or x bent by an untouched jog (not while the deck is synced).
void ScratchPlugin::step(double x) noexcept
{
    double total = collect(windowMicroseconds());
    if (FirFilter* input = inputFilterM.load(std::memory_order_acquire))
        total = input->process(total);
    const double b = total * speedFactor();
    double output = b;
    const int flags = jogFlagsM.load(std::memory_order_relaxed);
    FirFilter* outputFilter = outputFilterM.load(std::memory_order_acquire);
    if ((flags & 1) == 0) {
        currentTouchM = false;
        releasingM = false;
        bendArmedM = true;
    }
    int state;
    if (currentTouchM) {
        releasingM = true;
        frameAtTouchM = frameCounterM;
        bendArmedM = false;
        directionM = b >= x ? 1 : -1;
        blendSpeedM = speedAtTouchM = b;
        if (outputFilter != nullptr)
            (void)outputFilter->process(b);
        clearOnIdleM = true;
        state = kTouched;
    } else if (releasingM) {
        const auto d = static_cast<double>(frameCounterM >= frameAtTouchM ? frameCounterM - frameAtTouchM
                                                                          : frameAtTouchM - frameCounterM);
        const double rate = sampleRate();
        const bool slowingDown = (directionM == -1 && blendSpeedM < 0.0) || (directionM == 1 && blendSpeedM > x);
        const double unit = slowingDown ? 1.0 / (rate * 0.01) / plateMassFactor()
                                        : 1.0 / std::max(1, static_cast<int>(rate * startTimeFactor()));
        blendSpeedM += directionM == -1 ? d * unit : -d * unit;
        output = outputFilter != nullptr ? outputFilter->process(blendSpeedM) : blendSpeedM;
        if ((directionM == -1 && output > x) || (directionM == 1 && output < x)) {
            output = x;
            releasingM = false;
        }
        state = kReleasing;
    } else {
        output = x;
        state = kFree;
        if ((flags & 2) != 0 && x != 0.0 && total != 0.0 && beatSyncStateM.load(std::memory_order_relaxed) != 2) {
            if (sign(total) != sign(speedAtTouchM))
                bendArmedM = true;
            const double scaled = std::fabs(b) * bendSensitivityM.load(std::memory_order_relaxed);
            double e = scaled > 0.0 && bendArmedM ? std::log(scaled + 1.0) * x / kBendNormal : 0.0;
            e = std::min(e, std::fabs(x) * 0.5);
            output = x + (total < 0.0 ? -1.0 : 1.0) * e;
            state = kBending;
        } else if (clearOnIdleM) {
            eventHeadM = 0;
            eventCountM = 0;
            clearOnIdleM = false;
        }
    }
    outputSpeedM = output;
    stateM.store(state, std::memory_order_release);
    lastJogTotalM = total;
    frameCounterM += windowFrames();
}

} // namespace engine::fx
