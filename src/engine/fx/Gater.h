#pragma once

#include "engine/fx/InsertEffectAbs.h"

#include <cstdint>

namespace engine::fx
{

// A tempo-synced gate on the plain face. Each cycle lasts 2h + 1 frames, h = the larger of beat length x fraction of
// "Length" and 800 frames (at 44,100 Hz): the gate is closed for the first h + 1 frames and open for the next h, and
// its level moves a twentieth of the way to its target on every frame. The seekable face evaluates the automation
// and passes the audio unchanged.
//
// Parameters: id 0 "Length", an integer record (hasIntM, value 0), left knob, automated. A "Length" that is not finite
// reads as 0.
class Gater : public InsertEffectAbs
{
  public:
    explicit Gater(ConnectionManager* manager = nullptr);
    ~Gater() override;

    EffectParameter lengthM;

  protected:
    void plainStep(float& left, float& right) noexcept override;
    void seekableStep(float& left, float& right, int64_t position) noexcept override;
    void resetState() noexcept override;

  private:
    float levelM = 0.0f;
    int64_t cycleM = 0;
};

} // namespace engine::fx
