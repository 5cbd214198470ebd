#pragma once

// The mixer's engine pieces in a private audio graph, for tests that run the mixer beside the process-wide one.

#include "engine/ConnectionManager.h"
#include "engine/fx/AutoGain.h"
#include "engine/fx/ComboFilter.h"
#include "engine/fx/CrossEQ.h"
#include "engine/fx/CrossFader.h"
#include "engine/fx/Delay.h"
#include "engine/fx/Eq.h"
#include "engine/fx/Flanger.h"
#include "engine/fx/Gater.h"
#include "engine/fx/Mixer.h"
#include "engine/fx/Reverb.h"
#include "engine/fx/SweepingFilter.h"
#include "engine/fx/Volume.h"
#include "engine/fx/VstWrapper.h"
#include "mixer/MixerEngineContext.h"
#include "workspace/SourceGearRegistry.h"

namespace kestro::test
{

// The mixer's engine pieces in a private graph: the real engine effects, made for that connection manager; also the
// insert effects an effects unit offers in its tests (a name not listed gives null).
inline MixerEngineContext privateEngine(ConnectionManager* manager, SourceGearRegistry* registry)
{
    MixerEngineContext engine;
    engine.connections = manager;
    engine.gears = registry;
    engine.makeEffect = [manager](const String& name) -> engine::fx::AudioEffectIf* {
        engine::fx::AudioEffectAbs* effect = nullptr;
        if (name == String("AutoGain"))
            effect = new engine::fx::AutoGain(manager);
        else if (name == String("Eq"))
            effect = new engine::fx::Eq(manager);
        else if (name == String("ComboFilter"))
            effect = new engine::fx::ComboFilter(manager);
        else if (name == String("Volume"))
            effect = new engine::fx::Volume(manager);
        else if (name == String("MixerEffect"))
            effect = new engine::fx::Mixer(manager);
        else if (name == String("CrossFader"))
            effect = new engine::fx::CrossFader(manager);
        else if (name == String("CrossEq"))
            effect = new engine::fx::CrossEQ(manager);
        else if (name == String("Delay"))
            effect = new engine::fx::Delay(manager);
        else if (name == String("Gater"))
            effect = new engine::fx::Gater(manager);
        else if (name == String("Flanger"))
            effect = new engine::fx::Flanger(manager);
        else if (name == String("Reverb"))
            effect = new engine::fx::Reverb(manager);
        else if (name == String("SweepingFilter"))
            effect = new engine::fx::SweepingFilter(manager);
        else if (name == String("VstWrapper"))
            effect = new engine::fx::VstWrapper(manager);
        if (effect != nullptr)
            effect->setName(name);
        return effect;
    };
    return engine;
}

} // namespace kestro::test
