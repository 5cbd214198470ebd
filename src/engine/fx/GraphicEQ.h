#pragma once

#include "engine/fx/DspFilterGenericFloat.h"
#include "engine/fx/InsertEffectAbs.h"

// One channel's peaking band of the GraphicEQ: unity plus (A^2 - 1) times a unit-gain bilinear band-pass. It keeps
// the width, frequency and gain it was last computed from and recomputes its coefficients only when one changes.
//
// width q: the band's half-width angle q x pi / 2, kept inside 0.001 .. pi / 2 - 0.001 (at 0 the poles sit on the
// unit circle and ring for ever; at 1 and above they leave it). frequency f: the centre at f x half the sample rate.
// gain g: (g - 0.5) x 24 dB at the centre. New coefficients that are not finite are not taken.
class PeakingBand
{
  public:
    PeakingBand();

    // Stores the three values and recomputes when one of them differs from the stored one (or is not a number).
    void update(float width, float frequency, float gain) noexcept;
    [[nodiscard]] float process(float x) noexcept;
    void clear() noexcept { filterM.clear(); }

    [[nodiscard]] const engine::fx::DspFilterGenericFloat& filter() const noexcept { return filterM; }

  private:
    void computeCoefficients() noexcept;

    float widthM = 0.5f;
    float frequencyM = 0.5f;
    float gainM = 1.0f;
    engine::fx::DspFilterGenericFloat filterM;
};

namespace engine::fx
{

// One peaking band per channel (registered as "ParamEQ").
//
// Parameters, in order: id 0 "Gain" 0.5 (centre knob: -12 dB at 0, flat at 0.5, +12 dB at 1), id 1 "Frequency" 0.5
// (left knob; the centre is Frequency^3 x half the sample rate), id 2 "Q" 0.5 (left knob; the band widens as it
// grows); all automated. Both faces run the same step. Values that are not finite read as the initial ones.
class GraphicEQ : public InsertEffectAbs
{
  public:
    explicit GraphicEQ(ConnectionManager* manager = nullptr);
    ~GraphicEQ() override;

    EffectParameter gainM;
    EffectParameter frequencyM;
    EffectParameter widthM;

    [[nodiscard]] const PeakingBand& leftBand() const noexcept { return leftM; }

  protected:
    void seekableStep(float& left, float& right, int64_t position) noexcept override;
    void resetState() noexcept override;

  private:
    PeakingBand leftM;
    PeakingBand rightM;
};

} // namespace engine::fx
