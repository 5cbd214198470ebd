#pragma once

#include "controllers/mapping/MidiControlChange.h"

#include <vector>

namespace os::mapping
{

// Decides, while an encoder or knob is being learned, how it codes its movements, from the control-change states
// that the learned messages produced. Owned by one learn record; used on the device thread.
class WheelModeDetector
{
  public:
    // Keeps a copy of the state. Once more than 40 states are kept, judges them: true when a mode was decided (the
    // states are dropped and learning ends), false while undecided.
    bool addSample(const MidiControlChange& sample);
    // The mode the kept states show: 7 (absolute) for data without the values relative encoders send or without
    // enough repeats, 1..6 for a relative coding, 0 while fewer than 41 states are kept or when undecided.
    [[nodiscard]] int detect() const;

    [[nodiscard]] int detectedMode() const { return detectedMode_; }
    [[nodiscard]] bool learning() const { return learning_; }
    [[nodiscard]] size_t sampleCount() const { return samples_.size(); }

    static constexpr size_t kSamplesNeeded = 41;

  private:
    int detectedMode_ = 0;
    bool learning_ = true;
    std::vector<MidiControlChange> samples_;
};

} // namespace os::mapping
