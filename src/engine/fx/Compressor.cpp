/*
 * Turns each channel down by its own gain as that channel gets louder. Once per frame
 * seekableStep() reads the knobs and runs compress() for left and right: the detector turns the
 * sample into a level, targetGain() maps the level to a gain, and the envelope creeps towards that
 * gain. Detector and envelope carry over from frame to frame, so frames must come in order until
 * resetState() zeroes both.
 */
#include "engine/fx/Compressor.h"

#include "engine/fx/DspGuards.h"

#include <algorithm>
#include <cmath>

RmsDetector::RmsDetector(int32_t length)
    : ringM(static_cast<size_t>(std::max(length, 1)), 0.0)
{}

double RmsDetector::push(double x) noexcept
{
    const int32_t n = length();
    ringM[static_cast<size_t>(indexM)] = x * x / n;
    ++indexM;
    if (indexM < n) {
        // indexM now points at the oldest square, which leaves the sum as the new one enters. With
        // N = 4 and a push into entry 1, entry 2 goes and entries 3, 0 and 1 remain.
        sumM = sumM - ringM[static_cast<size_t>(indexM)] + ringM[static_cast<size_t>(indexM - 1)];
    } else {
        indexM = 0;
        // Exactly the newest N - 1 squares: entries 1 .. N - 1 (entry 0 is the oldest, overwritten next).
        double sum = 0.0;
        for (int32_t k = 1; k < n; ++k)
            sum += ringM[static_cast<size_t>(k)];
        sumM = sum;
    }
    // Rounding can leave the sum just below 0; written this way, the test also catches a NaN, so
    // the root stays defined.
    if (!(sumM > 0.0))
        sumM = 0.0;
    levelM = std::sqrt(sumM);
    return levelM;
}

void RmsDetector::clear() noexcept
{
    std::fill(ringM.begin(), ringM.end(), 0.0);
    indexM = 0;
    sumM = 0.0;
    levelM = 0.0;
}

namespace engine::fx
{
namespace
{

[[nodiscard]] int32_t detectorLength(double rate)
{
    // Keeps the window's time span about the same at other rates: 1000 frames at 44,100 Hz, 1088
    // at 48,000.
    return std::max(static_cast<int32_t>(std::trunc(rate / 44100.0 * 1000.0)), 1);
}

} // namespace

Compressor::Compressor(ConnectionManager* manager)
    : InsertEffectAbs(manager)
    , leftM(detectorLength(workingSampleRate()))
    , rightM(detectorLength(workingSampleRate()))
{
    makeNumber(thresholdM, "Thrs", 0, 0.5, 1);
    makeNumber(ratioM, "Rat", 1, static_cast<double>(0.35f), 1);
    makeNumber(attackM, "Att", 2, static_cast<double>(0.1f), 1);
    makeNumber(releaseM, "Rel", 3, static_cast<double>(0.3f), 1);
    makeNumber(makeupM, "Mkup", 4, 0.0, 1);
    for (EffectParameter* record : {&thresholdM, &ratioM, &attackM, &releaseM, &makeupM})
        registerParameter(*record);
    setAutomatedParameters({&thresholdM, &ratioM, &attackM, &releaseM, &makeupM});
    registerFaces("Compressor", "Compressor");
}

Compressor::~Compressor()
{
    unregisterFaces();
}

double Compressor::targetGain(double level, double threshold, double ratio) noexcept
{
    const double dist = threshold - level;
    if (dist > 0.0 || !(level > 0.0))
        return 1.0; // below the threshold, or nothing detected (the curve would divide 0 by 0)
    // Threshold 0.5, level 0.6 and ratio 0.35 give (0.5 + 0.1 / 12.2) / 0.6 = 0.847; dist is -0.1,
    // halfway through the knee, so the result is 0.923.
    const double hc = (threshold + (level - threshold) / (32.0 * ratio + 1.0)) / level;
    if (dist < -0.2)
        return hc;
    return hc + (1.0 - hc) * (dist + 0.2) / 0.2;
}

float Compressor::compress(Channel& channel, float x, double thr, double ratio, double gain, double att,
                           double rel) noexcept
{
    const double level = channel.detector.push(x);
    const double target = targetGain(level, thr, ratio);
    const double k = target >= channel.envelope ? att : rel;
    // k is at least 0, so the divisor is at least 1 and the envelope cannot overshoot its target.
    // "Att" 0.1 covers 1/1001 of the distance per frame.
    channel.envelope = dsp::flushed(channel.envelope + (target - channel.envelope) / (k * 10000.0 + 1.0));
    return static_cast<float>(x * gain * channel.envelope);
}

void Compressor::seekableStep(float& left, float& right, int64_t) noexcept
{
    const double thr = std::max(knob(thresholdM, 0.5f), 0.0f);
    const double ratio = std::max(knob(ratioM, 0.35f), 0.0f);
    const double makeup = knob(makeupM, 0.0f);
    const double att = std::max(knob(attackM, 0.1f), 0.0f);
    const double rel = std::max(knob(releaseM, 0.3f), 0.0f);
    const double gain = 1.0 + 4.0 * makeup;
    left = compress(leftM, left, thr, ratio, gain, att, rel);
    right = compress(rightM, right, thr, ratio, gain, att, rel);
}

void Compressor::resetState() noexcept
{
    leftM.detector.clear();
    rightM.detector.clear();
    leftM.envelope = 0.0;
    rightM.envelope = 0.0;
}

} // namespace engine::fx
