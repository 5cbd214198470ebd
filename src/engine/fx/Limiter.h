#pragma once

#include "engine/fx/AudioEffectAbs.h"
#include "engine/fx/NodeFaceRegistration.h"

namespace engine::fx
{

// "Limiter": despite its name a plain gain stage, left and right times 1 + "Threshold". It has a factory class but no
// part of the program registers or creates it.
//
// Parameter: "Threshold" (id 0, number, 0.5, static, left-aligned knob), automated on the seekable face. Stereo in
// and out; plain and seekable faces. The per-frame step allocates and locks nothing.
class Limiter : public AudioEffectAbs
{
  public:
    // `connections` null: the process-wide connection manager.
    explicit Limiter(ConnectionManager* connections = nullptr);

    // Audio thread. The position-less step is the positioned one at position 0.
    void processFrame(float& left, float& right, int64_t position) noexcept override;
    void processFrame(float& left, float& right) noexcept override;
    int process(float* buffer, int bytes) noexcept override;
    int process(float* buffer, int bytes, int64_t position) noexcept override;

  private:
    EffectParameter thresholdM;
    NodeFaceRegistration facesM;
};

} // namespace engine::fx
