#pragma once

#include "engine/fx/Volume.h"

#include <cstdint>

// Whether audio still reaches the meters of a "Volume" stage, judged once per meter pass from the stage's count of
// published meter intervals (engine::fx::Volume::meterPublications). While a deck is paused or stopped, or the device
// pulls nothing, the stage publishes nothing and its read-outs keep the last peaks; once the count has stood still
// for kQuietPasses passes, the meters are to show silence. A stage that is no Volume always counts as flowing.
//
// GUI thread (the meter pass); the count is read without a lock.
class MeterFlow
{
  public:
    // About 200 ms at the mixer's 33 ms meter pass: longer than the longest device period a set is played with.
    static constexpr int kQuietPasses = 6;

    // One meter pass; true while audio flows.
    bool pass(const engine::fx::AudioEffectIf* stage)
    {
        const auto* volume = dynamic_cast<const engine::fx::Volume*>(stage);
        if (volume == nullptr)
            return true;
        const uint32_t count = volume->meterPublications();
        if (count != last_) {
            last_ = count;
            quietPasses_ = 0;
        } else if (quietPasses_ < kQuietPasses) {
            ++quietPasses_;
        }
        return quietPasses_ < kQuietPasses;
    }

  private:
    uint32_t last_ = 0;
    int quietPasses_ = 0;
};
