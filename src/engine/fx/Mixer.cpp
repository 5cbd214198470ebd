/*
 * Registers a plain face only; mixing is left to the base.
 */
#include "engine/fx/Mixer.h"

namespace engine::fx
{

Mixer::Mixer(ConnectionManager* connections)
    : facesM(*this, connections, "MixerEffect", kBuiltInStage, NodeFaceRegistration::Faces::Plain)
{}

} // namespace engine::fx
