#pragma once

#include "engine/fx/InsertEffectAbs.h"
#include "engine/fx/Lfo.h"
#include "engine/tools/RealFft.h"

#include <array>
#include <complex>
#include <cstdint>
#include <memory>
#include <vector>

namespace engine::fx
{

// An FFT-based spectrum shifter with one block of latency: every 8,192 frames each channel's block is transformed,
// every bin moves s bins up (the top s bins wrap round to the bottom; DC and Nyquist land together at bin s), and the
// block is transformed back. s = trunc(P x 4096 / 4 / 22), P a sine between 0 and 1 whose rate is "Mash amt" x 500 Hz
// on a counter that advances twice per block; at "Mash amt" 0, s stays 23. The output is the previous block's result:
// the first 8,192 frames are silent.
//
// Parameters: id 0 "Mash amt" 0.0, left knob, automated. Both faces run the same step.
//
// The transforms run on the frame that completes a block, on the audio thread (no allocation: the plans and buffers
// are made in the constructor).
class FrequencyMasher : public InsertEffectAbs
{
  public:
    static constexpr int kBlockSize = 8192;
    static constexpr int kHalf = kBlockSize / 2;

    explicit FrequencyMasher(ConnectionManager* manager = nullptr);
    ~FrequencyMasher() override;

    EffectParameter amountM;

  protected:
    void seekableStep(float& left, float& right, int64_t position) noexcept override;
    void resetState() noexcept override;

  private:
    void processBlocks() noexcept;
    void shiftBlock(engine::tools::RealFft& fft, const std::vector<float>& input, std::vector<float>& output,
                    bool inverted) noexcept;

    Lfo lfoM;
    std::unique_ptr<engine::tools::RealFft> leftFftM;
    std::unique_ptr<engine::tools::RealFft> rightFftM;
    std::vector<float> leftInM;
    std::vector<float> rightInM;
    std::vector<float> leftOutM;
    std::vector<float> rightOutM;
    std::vector<std::complex<float>> shiftedM; // the 4,096 shifted pairs
    int32_t indexM = 0;
};

} // namespace engine::fx
