#pragma once

#include "engine/fx/InsertEffectAbs.h"
#include "engine/fx/Lfo.h"
#include "os/thread/CriticalSection.h"

#include <array>
#include <cstdint>

namespace engine::fx
{

// A flanger: per channel a ring of 396 frames read at a moving distance behind the write index, with feedback. The
// delay sweeps between 308 frames and 308 - 306 x "Depth" frames along a triangle; the right channel sweeps the
// other way; the feedback is "Depth" x 0.5.
//
// Parameters, in order: id 0 "Freq" 0.2 (as a float) and id 1 "Depth" 0.0, both left knobs and automated. The sweep
// runs at (beat length x fraction of "Freq" x 0.5) / sample rate Hz, the fraction being one of 1/32 .. 1/4 beat. Both
// faces run the same step. "Depth" is kept inside 0..1: beyond it the read position leaves the ring and the feedback
// reaches 1.
//
// Lock: the flanger's own critical section is held for each read of either face (per buffer, not per frame); no
// other code takes it.
class Flanger : public InsertEffectAbs
{
  public:
    static constexpr int kRingSize = 396;

    explicit Flanger(ConnectionManager* manager = nullptr);
    ~Flanger() override;

    int process(float* buffer, int bytes) noexcept override;
    int process(float* buffer, int bytes, int64_t position) noexcept override;

    EffectParameter rateM;
    EffectParameter depthM;

  protected:
    void seekableStep(float& left, float& right, int64_t position) noexcept override;
    void resetState() noexcept override;

  private:
    [[nodiscard]] float tap(std::array<float, kRingSize>& ring, float x, double m, float span, float depth) noexcept;

    std::array<float, kRingSize> leftRingM{};
    std::array<float, kRingSize> rightRingM{};
    int32_t indexM = 0;
    Lfo lfoM;
    os::thread::CriticalSection lockM;
};

} // namespace engine::fx
