#pragma once

#include "engine/fx/InsertEffectAbs.h"

#include <cstdint>
#include <vector>

namespace engine::fx
{

// Repeats a recorded loop of a tempo-synced length. It records what it receives (at most 88,200 frames) and plays the
// first n frames of that recording over and over, n = beat length x 2 x fraction of "Length" (1/16 beat to 8 beats,
// at most 88,200). The recording starts at construction and again whenever the plain face's read finds the effect
// active after it was bypassed; after 88,200 frames it stops until then. The seekable face never restarts it.
//
// At each return to the loop's start (a loop of ten frames or more), the first ten frames crossfade from what the
// recording holds after the loop's end (the continuation of the audio) into the loop, so the seam does not click;
// where that continuation was not recorded (a loop of 88,200 frames) the seam is left as it is.
//
// Parameters: id 0 "Length" 1.0, left knob, automated. A "Length" that is not finite reads as 1.0.
class Stutter : public InsertEffectAbs
{
  public:
    static constexpr int64_t kBufferFrames = 88200;
    static constexpr int64_t kSeamFrames = 10;

    explicit Stutter(ConnectionManager* manager = nullptr);
    ~Stutter() override;

    // The plain read: first the restart check (see the class comment), then the frames.
    int process(float* buffer, int bytes) noexcept override;
    using InsertEffectAbs::process;

    EffectParameter lengthM;

  protected:
    void seekableStep(float& left, float& right, int64_t position) noexcept override;
    void resetState() noexcept override;

  private:
    std::vector<float> leftM;
    std::vector<float> rightM;
    int64_t playIndexM = 0;
    int64_t recordIndexM = 0;
    bool frozenM = false;
    bool wasBypassedM = true;
    bool repeatingM = false; // the play index has returned to the loop's start since the recording began
};

} // namespace engine::fx
