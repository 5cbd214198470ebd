#pragma once

#include "engine/fx/InsertEffectAbs.h"
#include "engine/fx/ReverbT60.h"

namespace engine::fx
{

// A reverb: one ReverbT60 per channel, decay time "Decay" x 10 seconds, the wet signal x "Mix" added to the untouched
// dry signal. The seekable face cross-feeds the wet channels (0.9 own, 0.1 other); the plain face does not.
//
// Parameters, in order: id 0 "Decay" 1.0 and id 2 "Mix" 0.5; left knobs, automated. A decay below 0 counts as 0 (a
// negative time would make the combs grow). Values that are not finite read as the initial ones.
class Reverb : public InsertEffectAbs
{
  public:
    explicit Reverb(ConnectionManager* manager = nullptr);
    ~Reverb() override;

    EffectParameter decayM;
    EffectParameter mixM;

    [[nodiscard]] const ReverbT60& leftReverb() const noexcept { return leftM; }

  protected:
    void plainStep(float& left, float& right) noexcept override;
    void seekableStep(float& left, float& right, int64_t position) noexcept override;
    void resetState() noexcept override;

  private:
    void setDecay(float decay) noexcept;

    ReverbT60 leftM;
    ReverbT60 rightM;
};

} // namespace engine::fx
