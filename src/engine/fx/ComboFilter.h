#pragma once

#include "engine/fx/InsertEffectAbs.h"

#include <array>

// One channel's biquad of the ComboFilter: direct form I in float, histories newest first.
struct ComboFilterStage
{
    std::array<float, 3> b{};
    std::array<float, 3> a{};
    std::array<float, 3> inputHistory{};
    std::array<float, 3> outputHistory{};

    [[nodiscard]] float step(float x) noexcept;
    void clearHistory() noexcept;
};

namespace engine::fx
{

// One knob from low-pass through neutral to high-pass, the filter of every mixer channel strip and an insert effect.
// "Knob" below 0.5 is a resonant (Q 2) low-pass whose corner falls towards 8.8 Hz at 0; above 0.5 a high-pass whose
// corner rises towards 19.8 kHz at 1; exactly 0.5 passes the audio unchanged. The corner is u = (distance from 0.5)^3
// / 0.25 of the sample rate, kept inside 0.0002 .. 0.45. Switching between low-pass and high-pass, or a jump of the
// knob by more than 0.1 within one frame, clears both channels' histories.
//
// Parameters: id 0 "Knob" 0.5 (centre knob), automated. Both faces run the same step. A "Knob" that is not finite
// counts as 0.5.
class ComboFilter : public InsertEffectAbs
{
  public:
    explicit ComboFilter(ConnectionManager* manager = nullptr);
    ~ComboFilter() override;

    EffectParameter knobM;

  protected:
    void seekableStep(float& left, float& right, int64_t position) noexcept override;
    void resetState() noexcept override;

  private:
    // The bilinear-transform biquad (Q 2) at the corner that knob value m gives, into both stages.
    void computeCoefficients(float m, bool lowPass) noexcept;

    ComboFilterStage leftM;
    ComboFilterStage rightM;
    bool lowPassM = true;
    float lastKnobM = 0.5f;
};

} // namespace engine::fx
