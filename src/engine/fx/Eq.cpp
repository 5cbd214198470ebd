/*
 * Splits each channel into three bands and adds them up again, each with its own gain. The
 * process() overloads pass whole buffers to readPerFrame(), while processFrame() handles one
 * stereo frame: it reads the gains and runs filter() on each channel's own state. That state
 * carries over from frame to frame, so frames must come in order.
 */
#include "engine/fx/Eq.h"

#include "engine/fx/ParameterRecords.h"

#include <cmath>
#include <numbers>

namespace engine::fx
{
namespace
{

// At 44,100 Hz the 1,250 Hz crossover gives about 0.178 and the 5,500 Hz one about 0.764. The
// result stays below 1 while the crossover is under a sixth of the sample rate.
[[nodiscard]] double onePoleCoefficient(double crossover, double sampleRate) noexcept
{
    return 2.0 * std::sin(std::numbers::pi * crossover / sampleRate);
}

// Four one-pole low-pass stages in a row: s = in x c + (1 - c) x s, each fed by the one before.
[[nodiscard]] double runChain(std::array<double, Eq::kStages>& stages, double input, double c) noexcept
{
    double in = input;
    for (double& s : stages) {
        s = in * c + (1.0 - c) * s;
        in = s;
    }
    return in;
}

} // namespace

// facesM is the last member declared, so it is built after the coefficients and the filter state
// and destroyed before them.
Eq::Eq(ConnectionManager* connections)
    : lowCoefM(onePoleCoefficient(kLowCrossover, sampleRate()))
    , highCoefM(onePoleCoefficient(kHighCrossover, sampleRate()))
    , facesM(*this, connections, "Eq", kUserEffect, NodeFaceRegistration::Faces::PlainAndSeekable)
{
    records::makeNumber(gainLowM, "GainLow", 0, 0.5, AutomationSmoothed);
    records::makeNumber(gainMidM, "GainMid", 1, 0.5, AutomationSmoothed);
    records::makeNumber(gainHighM, "GainHigh", 2, 0.5, AutomationSmoothed);
    registerParameter(gainLowM);
    registerParameter(gainMidM);
    registerParameter(gainHighM);
    setAutomatedParameters({&gainLowM, &gainMidM, &gainHighM});
}

float Eq::filter(ChannelState& state, float input, float lowGain, float midGain, float highGain) const noexcept
{
    const double x = input;
    const double low = runChain(state.low, x, lowCoefM);
    const double belowHigh = runChain(state.high, x, highCoefM);
    const double mid = belowHigh - low;
    const double high = state.delay[kDelay - 1] - belowHigh;
    // Shifted from the old end so that no value is overwritten before it has moved. The high band
    // has to read the last slot before this, or its delay would be two frames instead of three.
    state.delay[2] = state.delay[1];
    state.delay[1] = state.delay[0];
    state.delay[0] = x;
    return static_cast<float>(low * lowGain + mid * midGain + high * highGain);
}

void Eq::processFrame(float& left, float& right, int64_t) noexcept
{
    // Each gain read once per frame; 2 x g in single precision.
    const auto lowGain = static_cast<float>(2.0 * currentValue(gainLowM));
    const auto midGain = static_cast<float>(2.0 * currentValue(gainMidM));
    const auto highGain = static_cast<float>(2.0 * currentValue(gainHighM));
    left = filter(channelsM[0], left, lowGain, midGain, highGain);
    right = filter(channelsM[1], right, lowGain, midGain, highGain);
}

void Eq::processFrame(float& left, float& right) noexcept
{
    processFrame(left, right, 0);
}

int Eq::process(float* buffer, int bytes) noexcept
{
    return readPerFrame(buffer, bytes);
}

int Eq::process(float* buffer, int bytes, int64_t position) noexcept
{
    return readPerFrame(buffer, bytes, position);
}

} // namespace engine::fx
