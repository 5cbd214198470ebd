/*
 * Exercises a gear factory: how it picks type indexes, makes gears through one maker per type,
 * publishes them in its model, finds them and destroys them. Creating a gear reserves an index but
 * leaves the model alone; publishing appends the gear to the model and then initializes it;
 * destroying deletes it and frees the index. The tests share a fixture with a factory full of test
 * makers and a journal in which the gears note their deletion. Gears that are only created stay
 * with the test, which holds them in a unique_ptr or deletes them, while published ones are left
 * to the factory.
 */
#include "TestGear.h"
#include "workspace/GearModel.h"

#include <QQmlContext>
#include <QQmlEngine>

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace
{

using kestro::test::addTestGearMakers;
using kestro::test::TestGear;

class GearFactoryTest : public ::testing::Test
{
  protected:
    GearFactoryTest() { addTestGearMakers(factory, &journal); }

    // Creates and publishes a gear; fails the test when none comes back.
    Gear* publish(GearType type, int preferedTypeIndex = 0)
    {
        Gear* gear = factory.createGear(type, preferedTypeIndex);
        // An ASSERT would need a function returning void, so a null gear goes on from here:
        // publishGear ignores it and the caller gets it back.
        EXPECT_NE(gear, nullptr);
        factory.publishGear(gear);
        return gear;
    }

    // Declared before the factory because members are destroyed in reverse order: a gear deleted
    // along with the factory can still write here.
    QStringList journal;
    GearFactory factory{nullptr};
};

// One index search: the decks in `alive` are published first, then one more deck is created with
// `preferred` and has to get `expected`.
struct IndexCase
{
    std::vector<int> alive; // type indexes of the decks that exist
    int preferred;
    int expected;
};

// Names the case in test listings: "alive_0_2_prefer_2".
void PrintTo(const IndexCase& c, std::ostream* out)
{
    *out << "alive";
    for (int index : c.alive)
        *out << '_' << index;
    *out << "_prefer_" << c.preferred;
}

// Takes WithParamInterface instead of TestWithParam, because the fixture already derives from
// ::testing::Test and a second such base would be ambiguous.
class GearFactoryIndexTest : public GearFactoryTest, public ::testing::WithParamInterface<IndexCase>
{
};

TEST_P(GearFactoryIndexTest, GivesTheLowestFreeIndexFromThePreferredOne)
{
    const IndexCase& c = GetParam();
    // Each deck gets its index by preferring it while it is free, so a case must not list an index
    // twice: the second deck would land on the next one and fail the check.
    for (int index : c.alive)
        ASSERT_EQ(publish(GEARTYPE_PLAYER, index)->typeIndex(), index);
    Gear* gear = factory.createGear(GEARTYPE_PLAYER, c.preferred);
    ASSERT_NE(gear, nullptr);
    EXPECT_EQ(gear->typeIndex(), c.expected);
    EXPECT_TRUE(factory.usedTypeIndexes().value(GEARTYPE_PLAYER).contains(c.expected));
    // The deck was never published, so the model does not own it and the test has to delete it.
    delete gear;
}

// The search goes upwards from the preferred index and does not turn back: with 0 and 2 in use,
// preferring 0 gives 1, but preferring 2 gives 3 although 1 is free. A negative preference starts
// at 0, so -5 with 0 and 1 in use gives 2.
INSTANTIATE_TEST_SUITE_P(Decks, GearFactoryIndexTest,
                         ::testing::Values(IndexCase{{0, 2}, 0, 1}, IndexCase{{0, 2}, 2, 3}, IndexCase{{}, -5, 0},
                                           IndexCase{{0, 1}, -5, 2}, IndexCase{{}, 7, 7}, IndexCase{{0}, 1, 1}));

TEST_F(GearFactoryTest, MakerGetsIndexFactoryAndRootContextAndTheGearIsNamedAfterItsType)
{
    QQmlEngine engine;
    GearFactory withContext(engine.rootContext());
    std::vector<std::pair<int, GearFactory*>> calls;
    QQmlContext* contextSeen = nullptr;
    // The maker holds references to this test's locals, so it may run only while they exist.
    withContext.setGearMaker(GEARTYPE_BROWSER, [&](int typeIndex, GearFactory* owner, QQmlContext* context) {
        calls.emplace_back(typeIndex, owner);
        contextSeen = context;
        return new TestGear(GEARTYPE_BROWSER, typeIndex, owner);
    });
    // Declared after the engine and the factory, so the gear is deleted before the factory it was
    // given as its owner.
    std::unique_ptr<Gear> browser(withContext.createGear(GEARTYPE_BROWSER, 2));
    ASSERT_NE(browser, nullptr);
    EXPECT_EQ(calls, (std::vector<std::pair<int, GearFactory*>>{{2, &withContext}}));
    EXPECT_EQ(contextSeen, engine.rootContext());
    EXPECT_EQ(browser->name(), QStringLiteral("Browser"));
    EXPECT_EQ(withContext.model()->rowCount(), 0) << "a created gear is not published";

    // These gears come from the fixture's factory, which was built with a null context, so the
    // naming does not depend on one.
    const std::pair<GearType, const char*> names[] = {{GEARTYPE_PLAYER, "Player"},
                                                      {GEARTYPE_MIXER, "Mixer"},
                                                      {GEARTYPE_BROWSER, "Browser"},
                                                      {GEARTYPE_EFFECTS, "Effects"}};
    for (const auto& [type, name] : names) {
        std::unique_ptr<Gear> gear(factory.createGear(type));
        ASSERT_NE(gear, nullptr);
        EXPECT_EQ(gear->name(), QString::fromLatin1(name));
        EXPECT_EQ(gear->gearType(), type);
    }
}

TEST_F(GearFactoryTest, TypeWithoutMakerGivesNullButReservesTheIndex)
{
    EXPECT_EQ(factory.createGear(GEARTYPE_DUMMY), nullptr);
    EXPECT_EQ(factory.usedTypeIndexes().value(GEARTYPE_DUMMY), QSet<int>{0});
    // Index 0 stays reserved although the first call gave no gear, so this call takes 1.
    EXPECT_EQ(factory.createGear(GEARTYPE_DUMMY), nullptr);
    // Indexes are kept apart by type, even for a type number without a maker: 4 is free here and
    // is reserved as asked.
    EXPECT_EQ(factory.createGear(static_cast<GearType>(7), 4), nullptr);
    EXPECT_EQ(factory.usedTypeIndexes().value(GEARTYPE_DUMMY), (QSet<int>{0, 1}));
    EXPECT_EQ(factory.usedTypeIndexes().value(static_cast<GearType>(7)), QSet<int>{4});

    // Removing a maker turns its type into one without a gear.
    factory.setGearMaker(GEARTYPE_MIXER, GearMaker());
    EXPECT_EQ(factory.createGear(GEARTYPE_MIXER), nullptr);
    EXPECT_EQ(factory.usedTypeIndexes().value(GEARTYPE_MIXER), QSet<int>{0});
}

TEST_F(GearFactoryTest, SearchStopsAtTheLimitAndRefusesWhenNoIndexIsLeft)
{
    QSet<int> belowLimit;
    // Fills 0 to 999 and leaves the limit itself free. The search from 0 therefore ends at 1000,
    // which shows that the limit is still a valid index.
    for (int index = 0; index < GearFactory::kMaxTypeIndex; ++index)
        belowLimit.insert(index);
    // Reserves the indexes directly, without making a thousand gears.
    factory.setTypeIndexes({{GEARTYPE_PLAYER, belowLimit}});
    std::unique_ptr<Gear> last(factory.createGear(GEARTYPE_PLAYER));
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->typeIndex(), 1000);

    // 0 to 1000 in use: nothing is made and nothing more is reserved.
    const QSet<int> full = factory.usedTypeIndexes().value(GEARTYPE_PLAYER);
    // 0 to 1000 inclusive makes 1001 indexes.
    ASSERT_EQ(full.size(), 1001);
    EXPECT_EQ(factory.createGear(GEARTYPE_PLAYER), nullptr);
    EXPECT_EQ(factory.createGear(GEARTYPE_PLAYER, 400), nullptr);
    EXPECT_EQ(factory.usedTypeIndexes().value(GEARTYPE_PLAYER), full);

    // A preferred index past the limit is taken as it is when free, and never given twice.
    std::unique_ptr<Gear> far(factory.createGear(GEARTYPE_MIXER, 1200));
    ASSERT_NE(far, nullptr);
    EXPECT_EQ(far->typeIndex(), 1200);
    // 1200 is now taken, and the search does not step on to 1201, since that lies past the limit.
    EXPECT_EQ(factory.createGear(GEARTYPE_MIXER, 1200), nullptr);
}

TEST_F(GearFactoryTest, PublishAppendsThenInitializesOnce)
{
    Gear* mixer = publish(GEARTYPE_MIXER);
    // The cast relies on the fixture's makers, which build TestGear objects.
    auto* deck = static_cast<TestGear*>(factory.createGear(GEARTYPE_PLAYER));
    factory.publishGear(deck);
    factory.publishGear(deck);
    factory.publishGear(nullptr);

    EXPECT_EQ(factory.model()->gears(), (QList<Gear*>{mixer, deck}));
    EXPECT_EQ(deck->initializeCount, 1);
    // The mixer holds row 0, so the deck must find itself at row 1 while it is being initialized.
    EXPECT_EQ(deck->rowAtInitialize, 1) << "initialize runs after the gear is in the model";
}

TEST_F(GearFactoryTest, NullWindowAndNullGearDoNothing)
{
    publish(GEARTYPE_PLAYER);
    const auto indexes = factory.usedTypeIndexes();
    factory.createBackend(nullptr);
    factory.destroyGear(nullptr);
    EXPECT_EQ(factory.model()->rowCount(), 1);
    EXPECT_EQ(factory.usedTypeIndexes(), indexes);
}

TEST_F(GearFactoryTest, DestroyedGearFreesItsIndexForTheNextGear)
{
    publish(GEARTYPE_PLAYER, 0);
    Gear* deck1 = publish(GEARTYPE_PLAYER, 1);
    Gear* deck2 = publish(GEARTYPE_PLAYER, 2);
    // Drops whatever the steps so far have written, so that the comparison below sees the
    // destruction alone.
    journal.clear();

    factory.destroyGear(deck1);
    EXPECT_EQ(journal, QStringList{QStringLiteral("delete GearTypePlayer_1")});
    // Removing row 1 moves deck2 up from row 2, while its type index stays 2.
    EXPECT_EQ(factory.model()->indexOf(deck2), 1);
    EXPECT_EQ(factory.usedTypeIndexes().value(GEARTYPE_PLAYER), (QSet<int>{0, 2}));
    // The search starts at 0, which is in use, and finds the freed 1 before it gets to 2.
    std::unique_ptr<Gear> next(factory.createGear(GEARTYPE_PLAYER));
    EXPECT_EQ(next->typeIndex(), 1);

    // A gear that was never published is deleted and frees its index too.
    factory.destroyGear(next.release());
    EXPECT_EQ(factory.usedTypeIndexes().value(GEARTYPE_PLAYER), (QSet<int>{0, 2}));
}

TEST_F(GearFactoryTest, DestroyAllGearDeletesInListOrder)
{
    publish(GEARTYPE_MIXER);
    publish(GEARTYPE_PLAYER, 1);
    // Deck 1 is published before deck 0, so deleting by type index instead of list order would
    // give a different journal.
    publish(GEARTYPE_PLAYER, 0);
    journal.clear();

    factory.destroyAllGear();
    EXPECT_EQ(journal, (QStringList{QStringLiteral("delete GearTypeMixer_0"), QStringLiteral("delete GearTypePlayer_1"),
                                    QStringLiteral("delete GearTypePlayer_0")}));
    EXPECT_EQ(factory.model()->rowCount(), 0);
    // value() gives an empty set for a missing type as well, so this holds whether or not the type
    // keeps its entry.
    EXPECT_TRUE(factory.usedTypeIndexes().value(GEARTYPE_PLAYER).isEmpty());
    EXPECT_TRUE(factory.usedTypeIndexes().value(GEARTYPE_MIXER).isEmpty());
}

TEST_F(GearFactoryTest, FindsGearsByPositionByTypeAndByIndex)
{
    Gear* deck0 = publish(GEARTYPE_PLAYER, 0);
    Gear* mixer = publish(GEARTYPE_MIXER);
    Gear* deck1 = publish(GEARTYPE_PLAYER, 1);
    publish(GEARTYPE_EFFECTS);

    EXPECT_EQ(factory.gear(1), mixer);
    EXPECT_EQ(factory.gear(-1), nullptr);
    // Four gears fill rows 0 to 3, so 4 is the first position past the end.
    EXPECT_EQ(factory.gear(4), nullptr);

    struct OfType
    {
        GearType type;
        int n;
        Gear* expected;
    };
    // The number counts gears of the same type only: deck1 stands in row 2 behind the mixer but is
    // player number 1.
    const OfType ofType[] = {{GEARTYPE_PLAYER, 0, deck0},    {GEARTYPE_PLAYER, 1, deck1},
                             {GEARTYPE_PLAYER, -1, nullptr}, {GEARTYPE_PLAYER, 2, nullptr},
                             {GEARTYPE_MIXER, 0, mixer},     {GEARTYPE_BROWSER, 0, nullptr}};
    for (const OfType& c : ofType)
        EXPECT_EQ(factory.gearOfType(c.type, c.n), c.expected) << "type " << c.type << " n " << c.n;

    // The first argument is the type index, not a row, and it counts only together with the type:
    // index 1 exists for a player but not for a mixer.
    EXPECT_EQ(factory.findGear(1, GEARTYPE_PLAYER), deck1);
    EXPECT_EQ(factory.findGear(0, GEARTYPE_MIXER), mixer);
    EXPECT_EQ(factory.findGear(1, GEARTYPE_MIXER), nullptr);
    EXPECT_EQ(factory.findGear(5, GEARTYPE_PLAYER), nullptr);
}

TEST_F(GearFactoryTest, ClearingKeepsTheTypesAndSettingReplacesTheMap)
{
    publish(GEARTYPE_PLAYER, 0);
    publish(GEARTYPE_MIXER, 0);
    // Gives null, as this type has no maker. The call only brings the type into the map, which is
    // why the cleared map below lists it with an empty set.
    std::unique_ptr<Gear> dummy(factory.createGear(GEARTYPE_DUMMY));

    factory.clearTypeIndexes();
    const QMap<GearType, QSet<int>> cleared{{GEARTYPE_DUMMY, {}}, {GEARTYPE_PLAYER, {}}, {GEARTYPE_MIXER, {}}};
    EXPECT_EQ(factory.usedTypeIndexes(), cleared);

    // The indexes of a new layout: a deck gets the next free one after them.
    const QMap<GearType, QSet<int>> layout{{GEARTYPE_PLAYER, {0, 1}}};
    factory.setTypeIndexes(layout);
    EXPECT_EQ(factory.usedTypeIndexes(), layout);
    // The search looks at the reserved indexes, not at the gears: 0 and 1 come from the layout,
    // although no deck 1 was ever made here.
    std::unique_ptr<Gear> deck(factory.createGear(GEARTYPE_PLAYER));
    EXPECT_EQ(deck->typeIndex(), 2);
}

} // namespace
