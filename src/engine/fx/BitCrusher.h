#pragma once

#include "engine/fx/InsertEffectAbs.h"

#include <cstdint>

namespace engine::fx
{

// Sample-and-hold, bit reduction and drive. A new sample is taken every trunc(factor) frames, factor = "DSampl" x 64
// + 1 (1 to 65), counted on the plain face by the effect's own frame counter and on the seekable face by the frame's
// position; the held sample is scaled to 16 bits, loses trunc("Depth" x 15) low bits (towards minus infinity), is
// boosted by g = "Drive" x 16 + 1, clamped to -1..1 and scaled back by 1 / sqrt(g).
//
// Parameters, in order: id 0 "DSampl", id 1 "Depth", id 2 "Drive", all 0.0; left knobs, automated. Node names:
// "Bitcrusher" (plain face), "BitCrusher" (seekable face).
//
// Values outside the knobs' range: a factor below 1 holds nothing (every frame is taken); the shift is kept inside
// 0..15 and g at 1 or more (below 1 the scaling divides by zero or takes the root of a negative number). Values that
// are not finite read as 0.
class BitCrusher : public InsertEffectAbs
{
  public:
    explicit BitCrusher(ConnectionManager* manager = nullptr);
    ~BitCrusher() override;

    EffectParameter downsampleM;
    EffectParameter depthM;
    EffectParameter driveM;

  protected:
    void plainStep(float& left, float& right) noexcept override;
    void seekableStep(float& left, float& right, int64_t position) noexcept override;
    void resetState() noexcept override;

  private:
    [[nodiscard]] static float crush(float held, int shift, float g) noexcept;

    float heldLeftM = 0.0f;
    float heldRightM = 0.0f;
    int64_t frameCounterM = 0;
};

} // namespace engine::fx
