#pragma once

#include "base/primitives/String.h"
#include "os/patterns/Singleton.h"
#include "os/thread/CriticalSection.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace engine::fx
{
class AudioEffectIf;
class FxFactoryIf;
} // namespace engine::fx

// The process-wide list of effect factories, by which the mixer, the effects unit and the deck timeline create
// effects by name. Empty when first created (instance()); the application frame fills it at start-up
// (addStandardFactories) and empties it at shut-down (removeStandardFactories); it is deleted at exit.
//
// Threads: filled and emptied on the GUI thread, read (createEffect, listEffectNames) from the GUI and deck threads;
// every operation holds the registry's lock, which the audio thread never takes. No other lock is taken under it: an
// effect is made after the lock is released (its constructor registers its faces with the connection manager, whose
// listeners may create effects in turn), from a factory that stays alive until the effect is made even when it is
// removed meanwhile.
class FxFactoryRegistry : public os::patterns::Singleton<FxFactoryRegistry>
{
  public:
    // One row of the start-up registration: an effect name with its usage and category masks.
    struct Registration
    {
        const char* name;
        int32_t usageMask;
        int32_t categoryMask;
    };
    static constexpr int kRegistrationCount = 20;

    FxFactoryRegistry();
    ~FxFactoryRegistry();
    FxFactoryRegistry(const FxFactoryRegistry&) = delete;
    FxFactoryRegistry& operator=(const FxFactoryRegistry&) = delete;

    // Appends; the registry owns the factory from then on. A null factory is ignored.
    void addFactory(engine::fx::FxFactoryIf* factory);
    // Removes the first factory with that name and deletes it; nothing when none has it.
    void removeFactory(const String& name);
    // A new effect from the first factory with that name, owned by the caller; null when none has it.
    [[nodiscard]] engine::fx::AudioEffectIf* createEffect(const String& name);
    // Appends, in registration order, the name of every factory whose usage mask holds all bits of `usageMask` and
    // whose category mask shares a bit with `categoryMask`.
    void listEffectNames(std::vector<String>& names, int32_t usageMask, int32_t categoryMask);

    // A new factory for the effect class known under `name`, owned by the caller. Null for a name outside the table
    // of effect classes, and for a class of the table that this build does not contain (logged).
    [[nodiscard]] static engine::fx::FxFactoryIf* makeFactory(const String& name, int32_t usageMask,
                                                              int32_t categoryMask);

    // The start-up registration, in order.
    [[nodiscard]] static const std::array<Registration, kRegistrationCount>& registrationTable();
    // makeFactory() then addFactory() for every row of the registration table.
    void addStandardFactories();
    // removeFactory() for every name of the registration table.
    void removeStandardFactories();

  private:
    std::vector<std::shared_ptr<engine::fx::FxFactoryIf>> factoriesM; // registration order
    os::thread::CriticalSection lockM;
};
