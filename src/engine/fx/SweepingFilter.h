#pragma once

#include "engine/fx/InsertEffectAbs.h"

#include <array>

namespace engine::fx
{

// A resonant four-pole ladder filter (Stilson-Smith approximation), low-pass or high-pass.
//
// Parameters, in order: id 0 "Cutoff" 1.0 (value text "<number> Hz", smoothed) and id 1 "Res" 0.0 (smoothed), both
// left knobs and automated; then the option group "Mode" (opening marker id 2, group kind 3) with the toggles id 3
// "LPF" 1.0 and id 4 "HPF" 0.0 (not automatable), closed by a second "Mode" marker (id 5, group kind 4). Only "LPF" is
// read: above 0.5 low-pass, otherwise high-pass, where "Res" counts as 0 and the output is the input minus the
// low-pass.
//
// Cutoff c maps to f = 1.16 x max((((e + 1)^c - 1) / e)^1.4, 0.04). "Cutoff" and "Res" are kept inside 0..1: above 1
// the ladder is unstable and grows without bound, and a cutoff below 0 gives no number. Values that are not finite
// read as the initial ones.
class SweepingFilter : public InsertEffectAbs
{
  public:
    explicit SweepingFilter(ConnectionManager* manager = nullptr);
    ~SweepingFilter() override;

    // AudioEffectParameterNotificationIf: "Cutoff" reads "<number> Hz".
    void valueText(String& text, const EffectParameter& record, double value) override;
    using AudioEffectAbs::valueText;

    EffectParameter cutoffM;
    EffectParameter resonanceM;
    EffectParameter modeOpenM;
    EffectParameter lowPassM;
    EffectParameter highPassM;
    EffectParameter modeCloseM;

  protected:
    void seekableStep(float& left, float& right, int64_t position) noexcept override;
    void resetState() noexcept override;

  private:
    struct Poles
    {
        std::array<float, 4> in{};
        std::array<float, 4> out{};
    };
    [[nodiscard]] static float ladder(Poles& poles, float x, float f, float fb, float g4, bool lowPass,
                                      float r) noexcept;

    Poles leftM;
    Poles rightM;
    float lastCutoffM = -1.0f; // the cutoff knob that frequencyM belongs to; -1 before the first frame
    float frequencyM = 0.0f;   // f = 1.16 fc
};

} // namespace engine::fx
