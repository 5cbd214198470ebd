#pragma once

#include "engine/fx/InsertEffectAbs.h"
#include "engine/fx/Lfo.h"

#include <array>

// One first-order allpass stage of the Phaser: y = s - g x; s = x + g y.
struct AllpassStage
{
    float state = 0.0f;
    float coefficient = 0.0f;
};

namespace engine::fx
{

// A phaser: per channel six first-order allpass stages with feedback 0.4 (0.8 of the chain's output, halved at the
// input), added to the dry signal. The stage coefficient follows a triangle between 0.5 and 0.5 + 0.5 x "Depth"; the
// right channel's triangle runs the other way.
//
// Parameters, in order: id 0 "Depth" 0.5 and id 1 "Frequency" 0.0 (the triangle's rate in Hz), both left knobs and
// automated. Both faces run the same step. A coefficient outside -1..1 (a "Depth" far outside 0..1) is kept at the
// edge, where the stages stay bounded. Values that are not finite read as the initial ones.
class Phaser : public InsertEffectAbs
{
  public:
    static constexpr int kStagesPerChannel = 6;

    explicit Phaser(ConnectionManager* manager = nullptr);
    ~Phaser() override;

    EffectParameter depthM;
    EffectParameter frequencyM;

    [[nodiscard]] const AllpassStage& stage(int i) const noexcept { return stagesM[static_cast<size_t>(i)]; }

  protected:
    void seekableStep(float& left, float& right, int64_t position) noexcept override;
    void resetState() noexcept override;

  private:
    // Runs stages first + 5 down to first; returns the new feedback sample.
    [[nodiscard]] float chain(int first, float x, float feedback) noexcept;

    std::array<AllpassStage, 2 * kStagesPerChannel> stagesM{}; // 0..5 left, 6..11 right
    float feedbackLeftM = 0.0f;
    float feedbackRightM = 0.0f;
    Lfo lfoM;
};

} // namespace engine::fx
