/*
 * Hands facesM the connections and fixed registration values when constructed.
 */
#include "prisk/fx/Mixer.h"

namespace prisk::fx
{

Mixer::Mixer(ConnectionManager* connections)
    : facesM(*this, connections, "MixerEffect", kBuiltInStage, NodeFaceRegistration::Faces::Plain)
{}

} // namespace prisk::fx
