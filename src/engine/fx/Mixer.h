#pragma once

#include "engine/fx/AudioEffectAbs.h"
#include "engine/fx/NodeFaceRegistration.h"

namespace engine::fx
{

// "MixerEffect": the summing node of the mixer's buses and of the effects unit. Its plain face is the base pull: the
// mix of its enabled inputs through their channel maps. No parameters. Stereo in and out; plain face only.
class Mixer : public AudioEffectAbs
{
  public:
    // `connections` null: the process-wide connection manager.
    explicit Mixer(ConnectionManager* connections = nullptr);

  private:
    NodeFaceRegistration facesM;
};

} // namespace engine::fx
