#pragma once

#include "base/primitives/String.h"

#include <functional>

class ConnectionManager;
class SourceGearRegistry;

namespace engine::fx
{
class AudioEffectIf;
} // namespace engine::fx

namespace engine
{
class DataReadAbs;
} // namespace engine

// Where the mixer's engine pieces come from: the connection manager its nodes are wired in, the registry that tells
// which gear owns a source, and the maker of its engine effects by factory name. The defaults are the process-wide
// services; tests give their own so that a mixer runs in a private graph.
struct MixerEngineContext
{
    using EffectMaker = std::function<engine::fx::AudioEffectIf*(const String& factoryName)>;

    ConnectionManager* connections = nullptr; // null: ConnectionManager::instance()
    SourceGearRegistry* gears = nullptr;      // null: SourceGearRegistry::instance()
    EffectMaker makeEffect;                   // empty: FxFactoryRegistry::instance()->createEffect

    [[nodiscard]] ConnectionManager& connectionManager() const;
    [[nodiscard]] SourceGearRegistry& gearRegistry() const;
    // A new effect owned by the caller, or null when no factory has that name.
    [[nodiscard]] engine::fx::AudioEffectIf* createEffect(const String& factoryName) const;
    // The plain node face of an engine effect, or null.
    [[nodiscard]] static engine::DataReadAbs* nodeOf(engine::fx::AudioEffectIf* effect);
};
