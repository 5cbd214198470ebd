/*
 * Keeps a locked list of effect factories and creates effects from it by name. Two constant tables
 * feed the list: one maps a name to the function that builds its factory, the other gives the
 * masks each standard effect is registered with. addStandardFactories() walks the second table,
 * looks each name up in the first through makeFactory() and hands the result to addFactory(),
 * which takes ownership. Searches by name follow the order of adding, so the first factory of a
 * name wins. createEffect() finds the factory under the lock but runs it after letting go.
 */
#include "prisk/fx/FxFactoryRegistry.h"

#include "os/file/LogFile.h"
#include "prisk/fx/FxFactory.h"
#include "prisk/fx/AutoGain.h"
#include "prisk/fx/CrossEQ.h"
#include "prisk/fx/CrossFader.h"
#include "prisk/fx/Eq.h"
#include "prisk/fx/Limiter.h"
#include "prisk/fx/Mixer.h"
#include "prisk/fx/SignalGenerator.h"
#include "prisk/fx/Volume.h"
#include "prisk/fx/VstWrapper.h"

// Insert effects
#include "prisk/fx/BitCrusher.h"
#include "prisk/fx/ComboFilter.h"
#include "prisk/fx/Compressor.h"
#include "prisk/fx/Delay.h"
#include "prisk/fx/Flanger.h"
#include "prisk/fx/FrequencyMasher.h"
#include "prisk/fx/Gater.h"
#include "prisk/fx/GraphicEQ.h"
#include "prisk/fx/Phaser.h"
#include "prisk/fx/Reverb.h"
#include "prisk/fx/Stutter.h"
#include "prisk/fx/SweepingFilter.h"

namespace
{

using prisk::fx::FxFactoryIf;
using MakeFactory = FxFactoryIf* (*)(const String& name, int32_t usageMask, int32_t categoryMask);

// The effect classes makeFactory knows, in its order. A class that this build does not contain has no maker yet;
// its entry gets `&makeFor<prisk::fx::Class>` when the class is added.
struct KnownEffect
{
    const char* name;
    MakeFactory make;
};

// Gives each effect class a plain function of the same signature, so that one table can point to
// makers of different factory types.
template <class T> FxFactoryIf* makeFor(const String& name, int32_t usageMask, int32_t categoryMask)
{
    return new prisk::fx::FxFactory<T>(name, usageMask, categoryMask);
}

// Names here are lookup keys and must match those in kRegistrations. They need not equal the class
// name: MixerEffect builds Mixer and ParamEQ builds GraphicEQ.
constexpr KnownEffect kKnownEffects[] = {
    {"AutoGain", &makeFor<prisk::fx::AutoGain>},
    {"BitCrusher", &makeFor<prisk::fx::BitCrusher>},
    {"ComboFilter", &makeFor<prisk::fx::ComboFilter>},
    {"Compressor", &makeFor<prisk::fx::Compressor>},
    {"CrossEq", &makeFor<prisk::fx::CrossEQ>},
    {"CrossFader", &makeFor<prisk::fx::CrossFader>},
    {"Delay", &makeFor<prisk::fx::Delay>},
    {"Eq", &makeFor<prisk::fx::Eq>},
    {"Flanger", &makeFor<prisk::fx::Flanger>},
    {"FrequencyMasher", &makeFor<prisk::fx::FrequencyMasher>},
    {"Gater", &makeFor<prisk::fx::Gater>},
    {"Limiter", &makeFor<prisk::fx::Limiter>},
    {"MixerEffect", &makeFor<prisk::fx::Mixer>},
    {"ParamEQ", &makeFor<prisk::fx::GraphicEQ>},
    {"Phaser", &makeFor<prisk::fx::Phaser>},
    {"Reverb", &makeFor<prisk::fx::Reverb>},
    {"SignalGenerator", &makeFor<prisk::fx::SignalGenerator>},
    {"Stutter", &makeFor<prisk::fx::Stutter>},
    {"SweepingFilter", &makeFor<prisk::fx::SweepingFilter>},
    {"Volume", &makeFor<prisk::fx::Volume>},
    {"VstWrapper", &makeFor<prisk::fx::VstWrapper>},
};

// "Limiter" has a factory class but is not registered.
constexpr std::array<FxFactoryRegistry::Registration, FxFactoryRegistry::kRegistrationCount> kRegistrations = {{
    {"Eq", 3, 5},         {"AutoGain", 1, 1},    {"Volume", 3, 4},          {"MixerEffect", 1, 1},
    {"CrossFader", 1, 1}, {"CrossEq", 1, 1},     {"Flanger", 1, 2},         {"Delay", 1, 2},
    {"Stutter", 1, 2},    {"BitCrusher", 1, 2},  {"SweepingFilter", 1, 2},  {"SignalGenerator", 3, 1},
    {"Reverb", 1, 2},     {"Gater", 1, 2},       {"Compressor", 1, 2},      {"Phaser", 1, 2},
    {"ParamEQ", 1, 2},    {"ComboFilter", 1, 2}, {"FrequencyMasher", 1, 2}, {"VstWrapper", 1, 2},
}};

} // namespace

FxFactoryRegistry::FxFactoryRegistry() = default;

FxFactoryRegistry::~FxFactoryRegistry() = default;

// Duplicates are not refused: createEffect() does not reach a second factory of the same name
// until the first is removed.
void FxFactoryRegistry::addFactory(FxFactoryIf* factory)
{
    if (factory == nullptr)
        return;
    // Owned before the list grows, so a push_back that throws still deletes the factory.
    std::shared_ptr<FxFactoryIf> owned(factory);
    os::thread::ScopedCriticalSection lock(lockM);
    factoriesM.push_back(std::move(owned));
}

void FxFactoryRegistry::removeFactory(const String& name)
{
    std::shared_ptr<FxFactoryIf> removed; // deleted after the lock, unless a creation still uses it
    {
        os::thread::ScopedCriticalSection lock(lockM);
        for (auto it = factoriesM.begin(); it != factoriesM.end(); ++it) {
            if ((*it)->name() == name) {
                removed = std::move(*it);
                factoriesM.erase(it);
                break;
            }
        }
    }
}

prisk::fx::AudioEffectIf* FxFactoryRegistry::createEffect(const String& name)
{
    std::shared_ptr<FxFactoryIf> found;
    {
        os::thread::ScopedCriticalSection lock(lockM);
        for (const std::shared_ptr<FxFactoryIf>& factory : factoriesM) {
            if (factory->name() == name) {
                // The copied pointer keeps the factory alive if removeFactory() drops it from the
                // list before create() has run.
                found = factory;
                break;
            }
        }
    }
    return found != nullptr ? found->create() : nullptr;
}

void FxFactoryRegistry::listEffectNames(std::vector<String>& names, int32_t usageMask, int32_t categoryMask)
{
    os::thread::ScopedCriticalSection lock(lockM);
    for (const std::shared_ptr<FxFactoryIf>& factory : factoriesM) {
        const int32_t usage = factory->usageMask();
        // Needs all the requested usage bits but just one shared category bit. Asked for usage 2
        // and category 4, Eq (3, 5) passes, as 3 & 2 is 2 and 5 & 4 is 4, while AutoGain (1, 1)
        // fails, as 1 & 2 is 0. A usageMask of 0 lets any usage through; a categoryMask of 0 lists
        // nothing.
        if ((usage & usageMask) == usageMask && (factory->categoryMask() & categoryMask) != 0)
            names.push_back(factory->name());
    }
}

// The caller owns the returned factory until addFactory() takes it over.
FxFactoryIf* FxFactoryRegistry::makeFactory(const String& name, int32_t usageMask, int32_t categoryMask)
{
    for (const KnownEffect& known : kKnownEffects) {
        if (!(name == String(known.name)))
            continue;
        if (known.make == nullptr) {
            log_message("", "FxFactory \"%s\" not available: its effect class is not part of this build", known.name);
            return nullptr;
        }
        return known.make(name, usageMask, categoryMask);
    }
    debugMessage("", "Tried instantiating unknown FxFactory");
    return nullptr;
}

const std::array<FxFactoryRegistry::Registration, FxFactoryRegistry::kRegistrationCount>&
FxFactoryRegistry::registrationTable()
{
    return kRegistrations;
}

void FxFactoryRegistry::addStandardFactories()
{
    // A null from makeFactory() is skipped by addFactory(), so one unavailable effect does not
    // stop the rest. A second call would add the whole set again.
    for (const Registration& row : kRegistrations)
        addFactory(makeFactory(String(row.name), row.usageMask, row.categoryMask));
}

void FxFactoryRegistry::removeStandardFactories()
{
    // Takes out one factory per row, which undoes one addStandardFactories() call.
    for (const Registration& row : kRegistrations)
        removeFactory(String(row.name));
}
