/*
 * Checks how a registry of effect factories filters names by usage and category, creates effects
 * by name and removes factories. The fixture fills a registry of its own from the registration
 * table, so its tests change nothing in the process-wide one. The remaining tests cover the making
 * of factories for known class names, the shared instance and a single factory's masks.
 */
#include "prisk/fx/FxFactoryRegistry.h"
#include "FxTestEffects.h"
#include "prisk/fx/FxFactory.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace prisk::fx::test
{
namespace
{

// Copies the names into std::string, in registry order, so that they compare directly with the
// expected literals and print readably on failure.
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
        // The same simple effect stands behind every row, so these tests depend on the table's
        // names and masks and not on which real effect classes are built.
        for (const FxFactoryRegistry::Registration& row : FxFactoryRegistry::registrationTable())
            registry.addFactory(new FxFactory<BareEffect>(String(row.name), row.usageMask, row.categoryMask));
    }
    FxFactoryRegistry registry;
};

TEST_F(Registry, ListsTheEffectsThatSuitAUsageAndCategory)
{
    EXPECT_EQ(
        names(registry, 1, 2),
        (std::vector<std::string>{"Flanger", "Delay", "Stutter", "BitCrusher", "SweepingFilter", "Reverb", "Gater",
                                  "Compressor", "Phaser", "ParamEQ", "ComboFilter", "FrequencyMasher", "VstWrapper"}))
        << "the effects unit's insert effects";
    EXPECT_EQ(names(registry, 2, 4), (std::vector<std::string>{"Eq", "Volume"})) << "a clip's automation lanes";
    // Usage 3 asks for both bits 1 and 2 at once: "Volume", listed for usage 2 above, does not
    // appear here.
    EXPECT_EQ(names(registry, 3, 1), (std::vector<std::string>{"Eq", "SignalGenerator"}));
    EXPECT_TRUE(names(registry, 4, ~0).empty());
    // A usage must be wholly contained in a factory's mask, which 0 trivially is, while a category
    // of all ones excludes no entry, so this call counts the whole table.
    EXPECT_EQ(names(registry, 0, ~0).size(), 20u) << "usage 0 is in every mask";

    std::vector<String> kept{String("first")};
    registry.listEffectNames(kept, 2, 4);
    // The one name already there plus "Eq" and "Volume" make 3.
    EXPECT_EQ(kept.size(), 3u) << "names are appended";
}

TEST_F(Registry, CreatesEffectsByNameUnderTheRegisteredName)
{
    for (const char* name : {"MixerEffect", "ParamEQ", "CrossEq", "VstWrapper"}) {
        std::unique_ptr<AudioEffectIf> effect(registry.createEffect(String(name)));
        ASSERT_NE(effect, nullptr) << name;
        EXPECT_STREQ(effect->name().c_str(), name);
    }
    std::unique_ptr<AudioEffectIf> a(registry.createEffect(String("Eq")));
    std::unique_ptr<AudioEffectIf> b(registry.createEffect(String("Eq")));
    // Both effects are alive here, so equal addresses could not come from reused memory.
    EXPECT_NE(a, b) << "a new effect per call";
    EXPECT_EQ(registry.createEffect(String("Limiter")), nullptr) << "has a class but is not registered";
    EXPECT_EQ(registry.createEffect(String("eq")), nullptr) << "names are case-sensitive";
}

TEST_F(Registry, RemovesTheFirstFactoryOfAName)
{
    // Goes to the end of the list, so the position of "Eq" in the expected names tells which of
    // the two was removed.
    registry.addFactory(new FxFactory<BareEffect>(String("Eq"), 1, 1));
    registry.removeFactory(String("Eq"));
    EXPECT_EQ(names(registry, 1, 1),
              (std::vector<std::string>{"AutoGain", "MixerEffect", "CrossFader", "CrossEq", "SignalGenerator", "Eq"}))
        << "the second \"Eq\" stays";
    registry.removeFactory(String("Eq"));
    // No "Eq" is left by now; removing an absent name, here and with "Nope", must change nothing.
    registry.removeFactory(String("Eq"));
    registry.removeFactory(String("Nope"));
    EXPECT_EQ(registry.createEffect(String("Eq")), nullptr);
    registry.addFactory(nullptr);
    // 20 from the table plus the added "Eq", less the two removed, is 19; the null factory adds no
    // entry.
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
        // The caller owns the new factory, so each one is freed at the end of its round.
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
    // Holds only while no earlier test in the same process has added a factory to the shared
    // instance.
    EXPECT_TRUE(names(*registry, 0, ~0).empty());
}

TEST(FxFactory, UsageMaskIsAReferenceIntoTheFactory)
{
    FxFactory<BareEffect> factory(String("Bare"), 1, 2);
    // Writes through the returned reference, so the next call sees 3 while the category mask and
    // name stay as constructed.
    factory.usageMask() = 3;
    EXPECT_EQ(factory.usageMask(), 3);
    EXPECT_EQ(factory.categoryMask(), 2);
    EXPECT_STREQ(factory.name().c_str(), "Bare");
}

} // namespace
} // namespace prisk::fx::test
