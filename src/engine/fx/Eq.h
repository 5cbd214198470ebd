#pragma once

#include "engine/fx/AudioEffectAbs.h"
#include "engine/fx/NodeFaceRegistration.h"

#include <array>

namespace engine::fx
{

// "Eq": a three-band equaliser for the mixer's channel strips and for deck clips (with automation lanes). Two chains of
// four one-pole low-pass stages split the signal at 1,250 Hz and 5,500 Hz: low band = the 1,250 Hz chain, mid band =
// the 5,500 Hz chain minus the low band, high band = the input delayed by three frames minus the 5,500 Hz chain.
// Output = low x 2 x "GainLow" + mid x 2 x "GainMid" + high x 2 x "GainHigh", so 0.5 on all three passes the input
// three frames late; 0 removes a band.
//
// Parameters: "GainLow" (id 0), "GainMid" (id 1), "GainHigh" (id 2), numbers, 0.5, smoothed (mode 1); all three are
// automated on the seekable face. Stereo in and out; plain and seekable faces.
//
// Threads: the faces run on the thread that pulls the node (one at a time); the filter state belongs to it and the
// per-frame step allocates and locks nothing. Coefficients are computed once, for the sample rate at construction.
class Eq : public AudioEffectAbs
{
  public:
    static constexpr double kLowCrossover = 1250.0;  // Hz
    static constexpr double kHighCrossover = 5500.0; // Hz
    static constexpr int kStages = 4;
    static constexpr int kDelay = 3; // frames

    // `connections` null: the process-wide connection manager.
    explicit Eq(ConnectionManager* connections = nullptr);

    // Audio thread. The position-less step is the positioned one at position 0.
    void processFrame(float& left, float& right, int64_t position) noexcept override;
    void processFrame(float& left, float& right) noexcept override;
    int process(float* buffer, int bytes) noexcept override;
    int process(float* buffer, int bytes, int64_t position) noexcept override;

    // 2 x sin(pi x crossover / sample rate).
    [[nodiscard]] double lowCoefficient() const noexcept { return lowCoefM; }
    [[nodiscard]] double highCoefficient() const noexcept { return highCoefM; }

  private:
    struct ChannelState
    {
        std::array<double, kStages> low{};
        std::array<double, kStages> high{};
        std::array<double, kDelay> delay{}; // delay[k]: the input of k + 1 frames ago
    };

    [[nodiscard]] float filter(ChannelState& state, float input, float lowGain, float midGain,
                               float highGain) const noexcept;

    EffectParameter gainLowM;
    EffectParameter gainMidM;
    EffectParameter gainHighM;
    double lowCoefM;
    double highCoefM;
    std::array<ChannelState, 2> channelsM{}; // reading thread
    NodeFaceRegistration facesM;
};

} // namespace engine::fx
