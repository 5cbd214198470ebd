/*
 * Adds to each channel a copy of itself from a sweeping delay, part of which is fed back into the
 * ring. process() holds the lock while readPerFrame() works through the buffer; seekableStep()
 * handles one frame, setting the shared oscillator and calling tap() once per channel. Both rings
 * use the same indexM, so it moves on only after both channels are done.
 */
#include "engine/fx/Flanger.h"

#include "engine/fx/DspGuards.h"

#include <algorithm>
#include <cmath>

namespace engine::fx
{
namespace
{

constexpr int kReadAhead = 88; // reading index + 88 returns what was written 308 frames ago
constexpr float kSweepSpan = 306.0f;

// p brought into 0 <= p < ring size (any finite p; anything else gives 0).
[[nodiscard]] float wrapped(float p) noexcept
{
    constexpr auto size = static_cast<float>(Flanger::kRingSize);
    if (!std::isfinite(p))
        return 0.0f;
    if (p < 0.0f)
        p += size;
    // Not an else: a tiny negative p plus 396 can round to exactly 396, which this brings to 0.
    // From tap(), one subtraction is enough: index 395 with m and depth at 1 gives 395 + 88 + 306
    // = 789, which becomes 393.
    if (p >= size)
        p -= size;
    if (p < 0.0f || p >= size) { // more than one ring away
        p = std::fmod(p, size);
        if (p < 0.0f)
            p += size;
        if (p >= size)
            p = 0.0f;
    }
    return p;
}

} // namespace

Flanger::Flanger(ConnectionManager* manager)
    : InsertEffectAbs(manager)
{
    makeNumber(rateM, "Freq", 0, static_cast<double>(0.2f), 1);
    makeNumber(depthM, "Depth", 1, 0.0, 1);
    registerParameter(rateM);
    registerParameter(depthM);
    setAutomatedParameters({&rateM, &depthM});
    lfoM.setShape(3);
    registerFaces("Flanger", "Flanger");
}

Flanger::~Flanger()
{
    // Called here while the rings, the oscillator and the lock still exist; they are destroyed
    // after this body.
    unregisterFaces();
}

int Flanger::process(float* buffer, int bytes) noexcept
{
    os::thread::ScopedCriticalSection lock(lockM);
    return readPerFrame(buffer, bytes);
}

int Flanger::process(float* buffer, int bytes, int64_t position) noexcept
{
    os::thread::ScopedCriticalSection lock(lockM);
    return readPerFrame(buffer, bytes, position);
}

float Flanger::tap(std::array<float, kRingSize>& ring, float x, double m, float span, float depth) noexcept
{
    const float p = wrapped(static_cast<float>(indexM + kReadAhead) + static_cast<float>(m * span));
    // Wrapped separately so that interpolation crosses the ring's end: p = 395.5 blends slots 395
    // and 0.
    const float q = wrapped(static_cast<float>(p + 1.0));
    const auto i0 = static_cast<int>(std::floor(p));
    const auto i1 = static_cast<int>(std::floor(q));
    const float y = ring[static_cast<size_t>(i0)] +
                    (ring[static_cast<size_t>(i1)] - ring[static_cast<size_t>(i0)]) * (p - static_cast<float>(i0));
    ring[static_cast<size_t>(indexM)] = dsp::flushed(static_cast<float>(y * depth * 0.5 + x));
    // The delayed signal is added at full level whatever the depth. At depth 0 it merely stands
    // still 308 frames back, without feedback.
    return y + x;
}

void Flanger::seekableStep(float& left, float& right, int64_t) noexcept
{
    const float rate = knob(rateM, 0.2f);
    const float depth = std::clamp(knob(depthM, 0.0f), 0.0f, 1.0f);
    const int k = fractionIndex(static_cast<float>(rate * 0.5));
    const auto lfoHz = static_cast<float>(static_cast<float>(beatLength() * static_cast<double>(beatFraction(k))) /
                                          static_cast<float>(workingSampleRate()));
    lfoM.setDepth(0.5);
    lfoM.setOffset(0.5);
    lfoM.setFrequency(lfoHz);
    lfoM.setInverted(false);
    const double mL = lfoM.next(false);
    // Both channels share lfoM, so the direction has to be set again before each next().
    lfoM.setInverted(true);
    const double mR = lfoM.next(true);
    const float span = depth * kSweepSpan;
    left = tap(leftRingM, left, mL, span, depth);
    right = tap(rightRingM, right, mR, span, depth);
    if (++indexM == kRingSize)
        indexM = 0;
}

void Flanger::resetState() noexcept
{
    // indexM can stay where it is, because in a ring of zeros every starting slot gives the same
    // output.
    leftRingM.fill(0.0f);
    rightRingM.fill(0.0f);
}

} // namespace engine::fx
