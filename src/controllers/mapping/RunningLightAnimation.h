#pragma once

#include "controllers/mapping/LightFeedback.h"
#include "controllers/mapping/MapLight.h"
#include "controllers/mapping/ValueAnimation.h"

#include <vector>

namespace os::mapping
{

// A value animation playing on one light of one target, as the light feedback player steps it. It remembers the key
// it last reached and the value it last sent, so that each key is visited once per period and a value goes out only
// when it changes. Used by the player's worker only.
class RunningLightAnimation
{
  public:
    RunningLightAnimation(LightMessageIf* targetP, const MapLight& lightP, const ValueAnimation& animationP);

    // True when this animation plays on the same controller element (same key, same layer) of the same target.
    [[nodiscard]] bool playsOn(LightMessageIf* otherTarget, const MidiLayeredMessage& out) const;
    // Takes another light and animation without restarting: the key reached and the value last sent stay (the key
    // is kept within the new keys).
    void replace(const MapLight& lightP, const ValueAnimation& animationP);

    // Advances to `elapsed` milliseconds into the period of its clock and appends each value to send, in order. The
    // first step visits the key the clock stands at (the first key on a new clock) at once; a non-looping animation
    // is finished once it visited its last key.
    void step(double elapsed, std::vector<int>& toSend);

    // The value of key `index` at `elapsed`: the key's value, or for a linear key the value moved towards the next
    // key's (the first key's after the last one), truncated towards zero. A linear key whose next key has the same
    // time holds its own value.
    [[nodiscard]] static int keyValue(const std::vector<AnimationKey>& keys, size_t index, double elapsed);

    // The light's output message carrying `value`.
    [[nodiscard]] MidiLayeredActionMessage messageWith(int value) const;

    [[nodiscard]] LightMessageIf* target() const { return target_; }
    [[nodiscard]] int duration() const { return duration_; }
    [[nodiscard]] bool finished() const { return finished_; }

  private:
    // The index of the key with the greatest time not above `elapsed`, the later key among equal times; 0 when none.
    [[nodiscard]] size_t keyAt(double elapsed) const;
    void visit(size_t index, double elapsed, std::vector<int>& toSend);

    ValueAnimation animation_;
    MapLight light_;
    LightMessageIf* target_;
    size_t keyIndex_ = 0;
    int duration_ = 0;
    int lastValue_ = -1;
    bool started_ = false;
    bool finished_ = false;
};

} // namespace os::mapping
