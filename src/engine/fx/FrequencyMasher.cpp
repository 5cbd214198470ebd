/*
 * Shifts the spectrum of each channel block by block. seekableStep() exchanges one frame with the
 * buffers and, when a block is full, calls processBlocks(), which runs shiftBlock() for left and
 * then right. Both calls draw on the same oscillator, and shiftedM serves them in turn as scratch
 * space.
 */
#include "engine/fx/FrequencyMasher.h"

#include <algorithm>
#include <cmath>

namespace engine::fx
{

FrequencyMasher::FrequencyMasher(ConnectionManager* manager)
    : InsertEffectAbs(manager)
    , leftFftM(std::make_unique<engine::tools::RealFft>(kBlockSize))
    , rightFftM(std::make_unique<engine::tools::RealFft>(kBlockSize))
    , leftInM(kBlockSize, 0.0f)
    , rightInM(kBlockSize, 0.0f)
    , leftOutM(kBlockSize, 0.0f)
    , rightOutM(kBlockSize, 0.0f)
    , shiftedM(kHalf)
{
    makeNumber(amountM, "Mash amt", 0, 0.0, 1);
    registerParameter(amountM);
    setAutomatedParameters({&amountM});
    lfoM.setShape(0);
    lfoM.setDepth(0.5);
    lfoM.setOffset(0.5);
    lfoM.setFrequency(0.1);
    lfoM.setInverted(false);
    registerFaces("FrequencyMasher", "FrequencyMasher");
}

FrequencyMasher::~FrequencyMasher()
{
    unregisterFaces();
}

void FrequencyMasher::seekableStep(float& left, float& right, int64_t) noexcept
{
    lfoM.setFrequency(static_cast<double>(knob(amountM, 0.0f)) * 500.0);
    const auto i = static_cast<size_t>(indexM);
    // Slot i takes the new input and gives up the previous block's result, so one index serves all
    // four buffers.
    leftInM[i] = left;
    rightInM[i] = right;
    left = leftOutM[i];
    right = rightOutM[i];
    if (++indexM > kBlockSize - 1) {
        processBlocks();
        indexM = 0;
    }
}

void FrequencyMasher::processBlocks() noexcept
{
    // Each call takes its own oscillator step, so left and right can get different shifts in the
    // same block.
    shiftBlock(*leftFftM, leftInM, leftOutM, false);
    shiftBlock(*rightFftM, rightInM, rightOutM, true);
}

void FrequencyMasher::shiftBlock(engine::tools::RealFft& fft, const std::vector<float>& input,
                                 std::vector<float>& output, bool inverted) noexcept
{
    std::copy(input.begin(), input.end(), fft.timeData());
    fft.forward();
    lfoM.setInverted(inverted); // a sine ignores it
    const double p = lfoM.next(true);
    // With p = 0.5 this is 512 / 22 = 23.27, cut to 23.
    const double raw = std::trunc(p * kHalf * 0.25 / 22.0);
    // p lies in 0..1, so s lies in 0..46; anything else (an extreme rate) is brought into the 4,096 pairs.
    int s = std::isfinite(raw) ? static_cast<int>(std::fmod(raw, static_cast<double>(kHalf))) : 0;
    // fmod keeps the sign, so -5 becomes 4,091, the same place counted round the ring.
    if (s < 0)
        s += kHalf;

    std::complex<float>* x = fft.spectrum();
    // Pair 0 carries DC and Nyquist (both real); pairs 1..4095 are the bins.
    shiftedM[static_cast<size_t>(s)] = {x[0].real(), x[kHalf].real()};
    // With s = 23, bin 4,090 lands at slot 17. Together with pair 0 the loop fills every slot
    // exactly once, so nothing from the previous call survives. The separate buffer is needed
    // because moving in place would overwrite bins not yet read.
    for (int k = 1; k < kHalf; ++k)
        shiftedM[static_cast<size_t>((k + s) % kHalf)] = x[k];
    for (int k = 1; k < kHalf; ++k)
        x[k] = shiftedM[static_cast<size_t>(k)];
    // Slot 0 is split again into DC and Nyquist, both real; with s = 23 it holds what was bin
    // 4,073.
    x[0] = {shiftedM[0].real(), 0.0f};
    x[kHalf] = {shiftedM[0].imag(), 0.0f};
    fft.inverse();

    constexpr float kScale = 1.0f / static_cast<float>(kBlockSize);
    const float* time = fft.timeData();
    for (int i = 0; i < kBlockSize; ++i) {
        const float y = time[i] * kScale;
        // A NaN or infinite sample becomes silence here instead of being played during the next
        // block.
        output[static_cast<size_t>(i)] = std::isfinite(y) ? y : 0.0f;
    }
}

void FrequencyMasher::resetState() noexcept
{
    // The outputs are cleared too, or the last finished block would still be heard. indexM stays,
    // so the current block is completed from where it stood.
    std::fill(leftOutM.begin(), leftOutM.end(), 0.0f);
    std::fill(rightOutM.begin(), rightOutM.end(), 0.0f);
    std::fill(leftInM.begin(), leftInM.end(), 0.0f);
    std::fill(rightInM.begin(), rightInM.end(), 0.0f);
}

} // namespace engine::fx
