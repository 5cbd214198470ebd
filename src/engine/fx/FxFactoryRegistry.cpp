/*
 * Turns a name into a factory and a factory into an effect. Filling walks the registration table,
 * looks each name up among the known classes and appends the factory it gets to a locked list;
 * createEffect() and listEffectNames() then work from that list alone. Order counts: a search by
 * name stops at the first match, and names are listed as they were added. The list holds shared
 * pointers, so a factory found under the lock can still be used after it.
 */
#include "engine/fx/FxFactoryRegistry.h"

#include "engine/fx/AutoGain.h"
#include "engine/fx/CrossEQ.h"
#include "engine/fx/CrossFader.h"
#include "engine/fx/Eq.h"
#include "engine/fx/FxFactory.h"
#include "engine/fx/Limiter.h"
#include "engine/fx/Mixer.h"
#include "engine/fx/SignalGenerator.h"
#include "engine/fx/Volume.h"
#include "engine/fx/VstWrapper.h"
#include "os/file/LogFile.h"

// Insert effects
#include "engine/fx/BitCrusher.h"
#include "engine/fx/ComboFilter.h"
#include "engine/fx/Compressor.h"
#include "engine/fx/Delay.h"
#include "engine/fx/Flanger.h"
#include "engine/fx/FrequencyMasher.h"
#include "engine/fx/Gater.h"
#include "engine/fx/GraphicEQ.h"
#include "engine/fx/Phaser.h"
#include "engine/fx/Reverb.h"
#include "engine/fx/Stutter.h"
#include "engine/fx/SweepingFilter.h"

namespace
{

using engine::fx::FxFactoryIf;
using MakeFactory = FxFactoryIf* (*)(const String& name, int32_t usageMask, int32_t categoryMask);

// The effect classes makeFactory knows, in its order. A class that this build does not contain has no maker yet;
// its entry gets `&makeFor<engine::fx::Class>` when the class is added.
struct KnownEffect
{
    const char* name;
    MakeFactory make;
};

// Gives the classes of the table one common function signature, so that the table can hold plain
// function pointers.
template <class T> FxFactoryIf* makeFor(const String& name, int32_t usageMask, int32_t categoryMask)
{
    return new engine::fx::FxFactory<T>(name, usageMask, categoryMask);
}

// The names are registry names and can differ from the class: "ParamEQ" makes a GraphicEQ and
// "MixerEffect" a Mixer. A name of the registration table must also stand here, or makeFactory()
// returns null and that row adds nothing.
constexpr KnownEffect kKnownEffects[] = {
    {"AutoGain", &makeFor<engine::fx::AutoGain>},
    {"BitCrusher", &makeFor<engine::fx::BitCrusher>},
    {"ComboFilter", &makeFor<engine::fx::ComboFilter>},
    {"Compressor", &makeFor<engine::fx::Compressor>},
    {"CrossEq", &makeFor<engine::fx::CrossEQ>},
    {"CrossFader", &makeFor<engine::fx::CrossFader>},
    {"Delay", &makeFor<engine::fx::Delay>},
    {"Eq", &makeFor<engine::fx::Eq>},
    {"Flanger", &makeFor<engine::fx::Flanger>},
    {"FrequencyMasher", &makeFor<engine::fx::FrequencyMasher>},
    {"Gater", &makeFor<engine::fx::Gater>},
    {"Limiter", &makeFor<engine::fx::Limiter>},
    {"MixerEffect", &makeFor<engine::fx::Mixer>},
    {"ParamEQ", &makeFor<engine::fx::GraphicEQ>},
    {"Phaser", &makeFor<engine::fx::Phaser>},
    {"Reverb", &makeFor<engine::fx::Reverb>},
    {"SignalGenerator", &makeFor<engine::fx::SignalGenerator>},
    {"Stutter", &makeFor<engine::fx::Stutter>},
    {"SweepingFilter", &makeFor<engine::fx::SweepingFilter>},
    {"Volume", &makeFor<engine::fx::Volume>},
    {"VstWrapper", &makeFor<engine::fx::VstWrapper>},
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

// Equal names are not refused: a second factory of the same name is appended, and createEffect()
// reaches it only once the first is removed.
void FxFactoryRegistry::addFactory(FxFactoryIf* factory)
{
    if (factory == nullptr)
        return;
    // Ownership is taken before the list is touched, so that the factory is deleted if the append
    // throws.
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
                // erase() invalidates the iterator, hence the break; a later factory of the same
                // name stays.
                factoriesM.erase(it);
                break;
            }
        }
    }
}

engine::fx::AudioEffectIf* FxFactoryRegistry::createEffect(const String& name)
{
    std::shared_ptr<FxFactoryIf> found;
    {
        os::thread::ScopedCriticalSection lock(lockM);
        for (const std::shared_ptr<FxFactoryIf>& factory : factoriesM) {
            if (factory->name() == name) {
                // The copy is a second owner: a removeFactory() running meanwhile drops only the
                // list's reference.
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
        // "Eq" has the masks 3 and 5. Asked for usage 2 and category 4 it is listed, as 3 & 2 = 2
        // and 5 & 4 = 4; asked for usage 1 and category 2 it is not, as 5 & 2 = 0. A usage of 0
        // excludes no factory, a category of 0 excludes them all.
        if ((usage & usageMask) == usageMask && (factory->categoryMask() & categoryMask) != 0)
            names.push_back(factory->name());
    }
}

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

// A null from makeFactory() is ignored by addFactory(), so one unavailable row does not stop the
// others. The lock is taken anew for each row, so another thread can meet a partly filled list. A
// second call appends the whole set again.
void FxFactoryRegistry::addStandardFactories()
{
    for (const Registration& row : kRegistrations)
        addFactory(makeFactory(String(row.name), row.usageMask, row.categoryMask));
}

// Takes out one factory per row, so a list filled twice needs two calls. Factories under other
// names stay.
void FxFactoryRegistry::removeStandardFactories()
{
    for (const Registration& row : kRegistrations)
        removeFactory(String(row.name));
}
