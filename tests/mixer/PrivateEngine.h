#pragma once

// The mixer's engine pieces in a private audio graph, for tests that run the mixer beside the process-wide one.

#include "mixer/MixerEngineContext.h"
#include "prisk/ConnectionManager.h"
#include "prisk/fx/AutoGain.h"
#include "prisk/fx/ComboFilter.h"
#include "prisk/fx/CrossEQ.h"
#include "prisk/fx/CrossFader.h"
#include "prisk/fx/Eq.h"
#include "prisk/fx/Mixer.h"
#include "prisk/fx/Volume.h"
#include "workspace/SourceGearRegistry.h"

namespace kestro::test
{

// The mixer's engine pieces in a private graph: the real engine effects, made for that connection manager.
inline MixerEngineContext privateEngine(ConnectionManager* manager, SourceGearRegistry* registry)
{
    MixerEngineContext engine;
    engine.connections = manager;
    engine.gears = registry;
    engine.makeEffect = [manager](const String& name) -> prisk::fx::AudioEffectIf* {
        prisk::fx::AudioEffectAbs* effect = nullptr;
        if (name == String("AutoGain"))
            effect = new prisk::fx::AutoGain(manager);
        else if (name == String("Eq"))
            effect = new prisk::fx::Eq(manager);
        else if (name == String("ComboFilter"))
            effect = new prisk::fx::ComboFilter(manager);
        else if (name == String("Volume"))
            effect = new prisk::fx::Volume(manager);
        else if (name == String("MixerEffect"))
            effect = new prisk::fx::Mixer(manager);
        else if (name == String("CrossFader"))
            effect = new prisk::fx::CrossFader(manager);
        else if (name == String("CrossEq"))
            effect = new prisk::fx::CrossEQ(manager);
        if (effect != nullptr)
            effect->setName(name);
        return effect;
    };
    return engine;
}

} // namespace kestro::test
