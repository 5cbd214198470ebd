/*
 * Checks the effect-factory registry: filtering names by usage and category masks, creating
 * effects by name, removing factories, and what may run while an effect is being made. The fixture
 * fills a registry from the registration table but puts the same BareEffect class behind each
 * name, so its results depend on names and masks and not on real effects. The threading test uses
 * a factory whose create() calls back into the registry from two threads, which completes only if
 * the registry neither blocks other calls nor destroys the factory during a creation.
 */
#include "engine/fx/FxFactoryRegistry.h"
#include "FxTestEffects.h"
#include "engine/fx/FxFactory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace engine::fx::test
{
namespace
{

// Returns std::string copies in listing order, so that the tests can compare whole vectors. Each
// call starts from a new vector because listEffectNames() appends.
std::vector<std::string> names(FxFactoryRegistry& registry, int32_t usage, int32_t category)
{
    std::vector<String> found;
    registry.listEffectNames(found, usage, category);
    std::vector<std::string> out;
    for (const String& name : found)
        out.emplace_back(name.c_str());
    return out;
}

// A registry filled as at start-up, with a bare effect class behind every name.
class Registry : public ::testing::Test
{
  protected:
    Registry()
    {
        for (const FxFactoryRegistry::Registration& row : FxFactoryRegistry::registrationTable())
            registry.addFactory(new FxFactory<BareEffect>(String(row.name), row.usageMask, row.categoryMask));
    }
    FxFactoryRegistry registry;
};

TEST_F(Registry, ListsTheEffectsThatSuitAUsageAndCategory)
{
    // The expected order is that of registration: a listing follows the order in which the
    // factories were added.
    EXPECT_EQ(
        names(registry, 1, 2),
        (std::vector<std::string>{"Flanger", "Delay", "Stutter", "BitCrusher", "SweepingFilter", "Reverb", "Gater",
                                  "Compressor", "Phaser", "ParamEQ", "ComboFilter", "FrequencyMasher", "VstWrapper"}))
        << "the effects unit's insert effects";
    EXPECT_EQ(names(registry, 2, 4), (std::vector<std::string>{"Eq", "Volume"})) << "a clip's automation lanes";
    // Usage 3 needs both bits 1 and 2 in a factory's mask. If one shared bit were enough,
    // "AutoGain" and the other usage 1 names of category 1 would be listed too.
    EXPECT_EQ(names(registry, 3, 1), (std::vector<std::string>{"Eq", "SignalGenerator"}));
    EXPECT_TRUE(names(registry, 4, ~0).empty());
    // The category matches on a shared bit, unlike the usage: ~0 would otherwise demand a mask
    // with all bits set.
    EXPECT_EQ(names(registry, 0, ~0).size(), 20u) << "usage 0 is in every mask";

    std::vector<String> kept{String("first")};
    registry.listEffectNames(kept, 2, 4);
    // One name was there before, and "Eq" and "Volume" are added: 1 + 2 = 3.
    EXPECT_EQ(kept.size(), 3u) << "names are appended";
}

TEST_F(Registry, CreatesEffectsByNameUnderTheRegisteredName)
{
    for (const char* name : {"MixerEffect", "ParamEQ", "CrossEq", "VstWrapper"}) {
        std::unique_ptr<AudioEffectIf> effect(registry.createEffect(String(name)));
        ASSERT_NE(effect, nullptr) << name;
        // The class behind these names is the same, so the right name can only come from the
        // registration, not from the effect.
        EXPECT_STREQ(effect->name().c_str(), name);
    }
    std::unique_ptr<AudioEffectIf> a(registry.createEffect(String("Eq")));
    std::unique_ptr<AudioEffectIf> b(registry.createEffect(String("Eq")));
    // Both effects are still alive here, so different addresses prove different objects.
    EXPECT_NE(a, b) << "a new effect per call";
    EXPECT_EQ(registry.createEffect(String("Limiter")), nullptr) << "has a class but is not registered";
    EXPECT_EQ(registry.createEffect(String("eq")), nullptr) << "names are case-sensitive";
}

TEST_F(Registry, RemovesTheFirstFactoryOfAName)
{
    registry.addFactory(new FxFactory<BareEffect>(String("Eq"), 1, 1));
    registry.removeFactory(String("Eq"));
    // The table's "Eq" stands before "SignalGenerator"; finding "Eq" last shows that the earlier
    // one was removed and the added one kept.
    EXPECT_EQ(names(registry, 1, 1),
              (std::vector<std::string>{"AutoGain", "MixerEffect", "CrossFader", "CrossEq", "SignalGenerator", "Eq"}))
        << "the second \"Eq\" stays";
    registry.removeFactory(String("Eq"));
    // No "Eq" is left by now, so this call and the next must do nothing.
    registry.removeFactory(String("Eq"));
    registry.removeFactory(String("Nope"));
    EXPECT_EQ(registry.createEffect(String("Eq")), nullptr);
    registry.addFactory(nullptr);
    // 20 from the table, plus 1 added, minus 2 removed gives 19; the null factory must not count.
    EXPECT_EQ(names(registry, 0, ~0).size(), 19u);

    registry.removeStandardFactories();
    EXPECT_TRUE(names(registry, 0, ~0).empty());
}

TEST(FxFactoryRegistry, MakesFactoriesOnlyForKnownClasses)
{
    EXPECT_EQ(FxFactoryRegistry::makeFactory(String("Nope"), 1, 2), nullptr);
    EXPECT_EQ(FxFactoryRegistry::makeFactory(String(""), 1, 2), nullptr);
    // A name of the table gives a factory of that name and masks, or null while its class is not in the build.
    for (const FxFactoryRegistry::Registration& row : FxFactoryRegistry::registrationTable()) {
        // This factory is not handed to a registry, so the test owns it.
        std::unique_ptr<FxFactoryIf> factory(
            FxFactoryRegistry::makeFactory(String(row.name), row.usageMask, row.categoryMask));
        if (factory == nullptr)
            continue;
        EXPECT_STREQ(factory->name().c_str(), row.name);
        EXPECT_EQ(factory->usageMask(), row.usageMask);
        EXPECT_EQ(factory->categoryMask(), row.categoryMask);
    }
}

TEST(FxFactoryRegistry, TheProcessWideRegistryStartsEmpty)
{
    FxFactoryRegistry* registry = FxFactoryRegistry::instance();
    ASSERT_NE(registry, nullptr);
    EXPECT_EQ(FxFactoryRegistry::instance(), registry);
    // Holds only as long as no other test in the same process leaves a factory in the shared
    // instance.
    EXPECT_TRUE(names(*registry, 0, ~0).empty());
}

// What a creation on another thread reports to the test.
struct OtherCreation
{
    // Guards done and made while both threads run.
    std::mutex mutex;
    std::condition_variable changed;
    // The condition of the wait; a notification sent before the wait begins is therefore not lost.
    bool done = false;
    bool made = false;
    // Kept outside the factory, which is removed from the registry before the test joins the
    // thread.
    std::thread thread;
};

// "Waiting": its create() has another thread create a "Plain" effect and waits for it, as an effect's constructor
// waits for the connection manager's lock while a listener holding that lock creates an effect. Then it removes
// itself from the registry, as a shut-down does while a deck still makes a clip's effects, and reads its own state.
class WaitingFactory : public FxFactoryIf
{
  public:
    WaitingFactory(FxFactoryRegistry& registry, OtherCreation& other)
        : registry_(registry)
        , other_(other)
    {}
    AudioEffectIf* create() override
    {
        other_.thread = std::thread([this] {
            std::unique_ptr<AudioEffectIf> effect(registry_.createEffect(String("Plain")));
            // Taken only after the creation. Holding it until after the notification keeps the
            // waiting create() from going on, and removing the factory, while this thread still
            // reads members through `this`.
            std::lock_guard lock(other_.mutex);
            other_.made = effect != nullptr;
            other_.done = true;
            other_.changed.notify_all();
        });
        {
            // Bounded only so that a failing run ends: the other creation is quick unless it waits for this one.
            std::unique_lock lock(other_.mutex);
            // Gives the value of done at the end: false after a timeout, which makes create()
            // return null and the test fail instead of hang.
            otherCame_ = other_.changed.wait_for(lock, std::chrono::seconds(30), [this] { return other_.done; });
        }
        registry_.removeFactory(name());
        // Reads a member after the removal, so the registry has to keep the factory alive until
        // create() returns.
        return otherCame_ ? new BareEffect() : nullptr;
    }
    String name() override { return String("Waiting"); }
    int32_t& usageMask() override { return usage_; }
    int32_t categoryMask() override { return 1; }

  private:
    FxFactoryRegistry& registry_;
    OtherCreation& other_;
    bool otherCame_ = false;
    int32_t usage_ = 1;
};

TEST(FxFactoryRegistryThreads, AnEffectBeingMadeHoldsUpNeitherOtherCreationsNorTheRemovalOfItsFactory)
{
    FxFactoryRegistry registry;
    registry.addFactory(new FxFactory<BareEffect>(String("Plain"), 1, 1));
    OtherCreation other;
    registry.addFactory(new WaitingFactory(registry, other));

    std::unique_ptr<AudioEffectIf> effect(registry.createEffect(String("Waiting")));
    // Must come before made is read without the mutex, and before the thread object is destroyed,
    // which would end the process if it were still joinable.
    other.thread.join();
    EXPECT_NE(effect, nullptr) << "the other thread's creation waited for this one";
    EXPECT_TRUE(other.made);
    EXPECT_EQ(names(registry, 0, ~0), std::vector<std::string>{"Plain"}) << "the factory was removed";
    EXPECT_EQ(registry.createEffect(String("Waiting")), nullptr);
}

TEST(FxFactory, UsageMaskIsAReferenceIntoTheFactory)
{
    FxFactory<BareEffect> factory(String("Bare"), 1, 2);
    // Writes through the returned reference; the category mask is returned by value and must stay
    // 2.
    factory.usageMask() = 3;
    EXPECT_EQ(factory.usageMask(), 3);
    EXPECT_EQ(factory.categoryMask(), 2);
    EXPECT_STREQ(factory.name().c_str(), "Bare");
}

} // namespace
} // namespace engine::fx::test
