/*
 * Looks up each engine service at the moment of the call: a field set in the struct wins,
 * otherwise the process-wide instance answers.
 */
#include "mixer/MixerEngineContext.h"

#include "engine/ConnectionManager.h"
#include "engine/fx/AudioEffectAbs.h"
#include "engine/fx/FxFactoryRegistry.h"
#include "workspace/SourceGearRegistry.h"

ConnectionManager& MixerEngineContext::connectionManager() const
{
    return connections != nullptr ? *connections : *ConnectionManager::instance();
}

SourceGearRegistry& MixerEngineContext::gearRegistry() const
{
    return gears != nullptr ? *gears : *SourceGearRegistry::instance();
}

engine::fx::AudioEffectIf* MixerEngineContext::createEffect(const String& factoryName) const
{
    if (makeEffect)
        return makeEffect(factoryName);
    return FxFactoryRegistry::instance()->createEffect(factoryName);
}

engine::DataReadAbs* MixerEngineContext::nodeOf(engine::fx::AudioEffectIf* effect)
{
    // The cast gives null for a null effect and for one that does not derive from AudioEffectAbs.
    auto* engineEffect = dynamic_cast<engine::fx::AudioEffectAbs*>(effect);
    return engineEffect != nullptr ? &engineEffect->plainFace() : nullptr;
}
