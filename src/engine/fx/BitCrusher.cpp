/*
 * Lowers the sample rate and bit depth of a stereo signal, frame by frame. A step reads the knobs,
 * takes a new pair of samples when the position is a multiple of the hold length, and sends the
 * held pair through crush(). The plain face runs the same step on its own counter, so both faces
 * share the held samples.
 */
#include "engine/fx/BitCrusher.h"

#include <algorithm>
#include <cmath>

namespace engine::fx
{
namespace
{

constexpr float kMaxHold = 1048576.0f; // frames; far above the knob's 65, below any overflow
constexpr double kFullScale = 65535.0;
constexpr double kScaledLimit = 1e12; // |held x 65535| beyond this clamps to +-1 in any case

} // namespace

BitCrusher::BitCrusher(ConnectionManager* manager)
    : InsertEffectAbs(manager)
{
    makeNumber(downsampleM, "DSampl", 0, 0.0, 1);
    makeNumber(depthM, "Depth", 1, 0.0, 1);
    makeNumber(driveM, "Drive", 2, 0.0, 1);
    registerParameter(downsampleM);
    registerParameter(depthM);
    registerParameter(driveM);
    setAutomatedParameters({&downsampleM, &depthM, &driveM});
    registerFaces("Bitcrusher", "BitCrusher");
}

BitCrusher::~BitCrusher()
{
    unregisterFaces();
}

// At 0.5 with shift 8 and g 1, 32767 becomes 32512 and the result is about 0.496. With g 17 a
// clipped sample leaves at about 0.243.
float BitCrusher::crush(float held, int shift, float g) noexcept
{
    const double scaled = std::clamp(static_cast<double>(held) * kFullScale, -kScaledLimit, kScaledLimit);
    auto i = static_cast<int64_t>(std::trunc(scaled));
    i = (i >> shift) << shift; // arithmetic: negative values move towards minus infinity
    const float q =
        std::clamp(static_cast<float>(static_cast<double>(static_cast<float>(i)) / kFullScale) * g, -1.0f, 1.0f);
    return static_cast<float>(q * (1.0 / static_cast<double>(std::sqrt(g))));
}

void BitCrusher::seekableStep(float& left, float& right, int64_t position) noexcept
{
    const float ds = knob(downsampleM, 0.0f);
    const float depth = knob(depthM, 0.0f);
    const float drive = knob(driveM, 0.0f);
    const auto factor = static_cast<float>(ds * 64.0 + 1.0);
    const float hold = std::trunc(std::min(factor, kMaxHold));
    // The first test also keeps a hold of 0 away from the modulo. "DSampl" 0.5 gives 33: positions
    // 0, 33, 66 take new samples.
    if (!(hold >= 1.0f) || position % static_cast<int64_t>(hold) == 0) {
        heldLeftM = left;
        heldRightM = right;
    }
    // Limited as a float first, since converting an out-of-range float to int is undefined.
    const int shift = std::clamp(static_cast<int>(std::clamp(std::trunc(depth * 15.0f), -1.0f, 16.0f)), 0, 15);
    const float g = std::max(static_cast<float>(drive * 16.0 + 1.0), 1.0f);
    left = crush(heldLeftM, shift, g);
    right = crush(heldRightM, shift, g);
}

void BitCrusher::plainStep(float& left, float& right) noexcept
{
    seekableStep(left, right, frameCounterM);
    ++frameCounterM;
}

void BitCrusher::resetState() noexcept
{
    heldLeftM = heldRightM = 0.0f;
}

} // namespace engine::fx
