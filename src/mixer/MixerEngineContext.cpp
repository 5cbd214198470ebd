#include "mixer/MixerEngineContext.h"

#include "prisk/ConnectionManager.h"
#include "prisk/fx/AudioEffectAbs.h"
#include "prisk/fx/FxFactoryRegistry.h"
#include "workspace/SourceGearRegistry.h"

ConnectionManager& MixerEngineContext::connectionManager() const
{
    return connections != nullptr ? *connections : *ConnectionManager::instance();
}

SourceGearRegistry& MixerEngineContext::gearRegistry() const
{
    return gears != nullptr ? *gears : *SourceGearRegistry::instance();
}

prisk::fx::AudioEffectIf* MixerEngineContext::createEffect(const String& factoryName) const
{
    if (makeEffect)
        return makeEffect(factoryName);
    return FxFactoryRegistry::instance()->createEffect(factoryName);
}

prisk::DataReadAbs* MixerEngineContext::nodeOf(prisk::fx::AudioEffectIf* effect)
{
    auto* engineEffect = dynamic_cast<prisk::fx::AudioEffectAbs*>(effect);
    return engineEffect != nullptr ? &engineEffect->plainFace() : nullptr;
}
