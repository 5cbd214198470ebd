#pragma once

#include "engine/fx/DelayLine.h"
#include "engine/fx/InsertEffectAbs.h"
#include "engine/fx/Lfo.h"

namespace engine::fx
{

// A tempo-synced echo with feedback. The left echo comes beat length x fraction of "Length" frames late (1/32 beat
// to 4 beats, at most 88,200 frames); the right one up to 20 frames later, wandering along a triangle of 88,200
// frames. Each channel's echo feeds back into its own line with "FB"; the output is the echo x "Amount" plus the dry
// input.
//
// Parameters, in order: id 0 "Amount" 0.5 (value text "<number> db"), id 1 "FB" 0.0, id 2 "Length" 0.5; left knobs,
// automated. Both faces run the same step. "FB" is kept inside 0..1: above 1 every echo is louder than the last and
// the line grows without bound. Values that are not finite read as the initial ones.
class Delay : public InsertEffectAbs
{
  public:
    static constexpr uint32_t kMaximumDelay = 88225;
    static constexpr float kLengthCap = 88200.0f;

    explicit Delay(ConnectionManager* manager = nullptr);
    ~Delay() override;

    // AudioEffectParameterNotificationIf: "Amount" reads "<number> db".
    void valueText(String& text, const EffectParameter& record, double value) override;
    using AudioEffectAbs::valueText;

    EffectParameter amountM;
    EffectParameter feedbackM;
    EffectParameter lengthM;

    [[nodiscard]] uint32_t leftDelay() const noexcept { return leftM.delay(); }
    [[nodiscard]] uint32_t rightDelay() const noexcept { return rightM.delay(); }

  protected:
    void seekableStep(float& left, float& right, int64_t position) noexcept override;
    void resetState() noexcept override;

  private:
    DelayLine leftM{0, kMaximumDelay};
    DelayLine rightM{0, kMaximumDelay};
    Lfo lfoM;
};

} // namespace engine::fx
