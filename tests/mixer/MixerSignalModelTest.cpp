// The mixer's list of channels: rows by source and gear, their order, what a row shows and when it shows nothing,
// and the views' resets, all under the item-model tester.

#include "mixer/MixerSignalModel.h"
#include "ChannelModelFixture.h"

#include <QAbstractItemModelTester>
#include <QColor>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>

namespace kestro::test
{
namespace
{

// Changes a MixerSignalModel by appending, inserting, moving and removing rows, by recolouring or
// removing windows and by switching layouts, then reads the rows back through data(). Two spies
// count modelReset and signalCountChanged, so the tests check how often views are refreshed as
// well as what they show. The base fixture supplies the window manager and the channels, each with
// a node, a gear and a window. Tests with several cases call startOver() for each, since rows and
// spy counts would otherwise carry over. The model always goes before the channels and the manager
// it refers to.
class MixerSignalModelTest : public ChannelModelTest
{
  protected:
    void SetUp() override
    {
        // The base comes first, because startOver() needs its manager and channels.
        ChannelModelTest::SetUp();
        // A skip in the base's SetUp returns only from that function, so without this check
        // startOver() would still run on a fixture that was not fully set up.
        if (IsSkipped())
            return;
        startOver();
    }
    void TearDown() override
    {
        // The model was given a pointer to the manager, so it goes before the base tears down.
        dropModel();
        ChannelModelTest::TearDown();
    }
    // Lets go of the spies and the tester before the model they watch. Safe on the first call too,
    // when all four pointers are still null.
    void dropModel()
    {
        resets.reset();
        counts.reset();
        tester.reset();
        model.reset();
    }
    // A new empty model under the tester, with new spies; the channels of before are gone.
    void startOver()
    {
        // The model goes before the channels, so that their destruction does not reach a model
        // that still lists them.
        dropModel();
        dropChannels();
        // No parent, so the unique_ptr is the only owner.
        model = std::make_unique<MixerSignalModel>(&manager(), nullptr);
        // In Warning mode a broken model rule is reported as a Qt warning; Fatal would abort the
        // whole test program.
        tester = std::make_unique<QAbstractItemModelTester>(model.get(),
                                                            QAbstractItemModelTester::FailureReportingMode::Warning);
        resets = std::make_unique<QSignalSpy>(model.get(), &QAbstractItemModel::modelReset);
        counts = std::make_unique<QSignalSpy>(model.get(), &MixerSignalModel::signalCountChanged);
    }
    // Three channels "A", "B", "C" appended in that order.
    void appendThree()
    {
        for (const char* name : {"A", "B", "C"}) {
            Channel& channel = addChannel(name, QColor("#204060"));
            model->appendGear(channel.node.get(), channel.gear);
        }
        // The appends emit signals of their own; clearing them lets a test count only what it
        // causes itself.
        resets->clear();
        counts->clear();
    }
    // The names in row order. A row that shows nothing adds an empty string, so the list is always
    // as long as the model.
    QStringList names() const
    {
        QStringList shown;
        for (int row = 0; row < model->rowCount(); ++row)
            shown.append(model->data(row, MixerSignalModel::RoleName).toString());
        return shown;
    }
    // Counts channels in the order they were created, not by row, so it still means the same
    // channel after a move.
    QString uuidOf(int channel) const { return channels.at(static_cast<size_t>(channel)).gear->uuid(); }

    // Declared before the tester and the spies: members are destroyed in reverse order, so the
    // model outlives what watches it.
    std::unique_ptr<MixerSignalModel> model;
    std::unique_ptr<QAbstractItemModelTester> tester;
    std::unique_ptr<QSignalSpy> resets;
    std::unique_ptr<QSignalSpy> counts;
};

TEST_F(MixerSignalModelTest, RowsShowTheGearsNameWindowColourAndIcon)
{
    Channel& deck = addChannel("Player", QColor("#c03030"));
    model->appendGear(deck.node.get(), deck.gear);
    ASSERT_EQ(model->rowCount(), 1);

    EXPECT_EQ(model->data(0, MixerSignalModel::RoleName), QVariant("Player"));
    EXPECT_EQ(model->data(0, MixerSignalModel::RoleColor).value<QColor>(), QColor("#c03030"));
    EXPECT_EQ(model->data(0, MixerSignalModel::RoleIcon).toUrl(), deck.gear->iconUrl());
    // The type index counts from 0, the number shown from 1.
    EXPECT_EQ(model->data(0, MixerSignalModel::RoleNumber), QVariant(deck.gear->typeIndex() + 1));
    EXPECT_FALSE(model->data(0, MixerSignalModel::RoleSelected).isValid());
    EXPECT_FALSE(model->data(0, Qt::DisplayRole).isValid());
    // The whole map is compared, so a role added or renumbered shows up here. RoleSelected has no
    // name in it, in line with the invalid value above.
    EXPECT_EQ(model->roleNames(), (QHash<int, QByteArray>{{33, "name"}, {34, "color"}, {36, "icon"}, {37, "number"}}));
    EXPECT_EQ(model->getSignalCount(), 1);
    EXPECT_EQ(model->property("signalCount").toInt(), 1);
    // One append gives one signal of each kind.
    EXPECT_EQ(counts->count(), 1);
    EXPECT_EQ(resets->count(), 1);

    // A new colour of the window reaches the views.
    resets->clear();
    deck.window->setColor(QColor("#30c030"));
    EXPECT_EQ(resets->count(), 1);
    EXPECT_EQ(model->data(0, MixerSignalModel::RoleColor).value<QColor>(), QColor("#30c030"));
}

// Positions outside the rows are clamped: with three rows, 7 acts like 3 and goes to the end, -1
// acts like 0 and goes to the front.
TEST_F(MixerSignalModelTest, InsertedRowsGoWhereThePositionSays)
{
    const struct
    {
        int position;
        QStringList order;
    } cases[] = {{7, {"A", "B", "C", "new"}},
                 {-1, {"new", "A", "B", "C"}},
                 {1, {"A", "new", "B", "C"}},
                 {3, {"A", "B", "C", "new"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.position);
        startOver();
        appendThree();
        Channel& added = addChannel("new", QColor("#101010"));
        model->insertGear(added.node.get(), added.gear, c.position);
        EXPECT_EQ(names(), c.order);
        // The lookup by client must agree with the order the views see.
        EXPECT_EQ(model->getDataReadAbsPosition(added.node.get()), c.order.indexOf("new"));
        EXPECT_EQ(resets->count(), 1);
        EXPECT_EQ(counts->count(), 1);
    }
}

// Either argument being null is enough to refuse the row, and a refused row must not refresh the
// views.
TEST_F(MixerSignalModelTest, NullClientsAndGearsAreIgnored)
{
    Channel& deck = addChannel("A", QColor("#101010"));
    model->appendGear(nullptr, deck.gear);
    model->appendGear(deck.node.get(), nullptr);
    model->insertGear(nullptr, deck.gear, 0);
    EXPECT_EQ(model->rowCount(), 0);
    EXPECT_EQ(resets->count(), 0);
    EXPECT_EQ(counts->count(), 0);
}

// The position is the row's final index: moving "A" to 2 takes it out, leaving "B", "C", and puts
// it back behind them.
TEST_F(MixerSignalModelTest, MovesResetTheViewsOnceAndKeepTheRestInOrder)
{
    using Move = std::function<void(MixerSignalModel&, const QStringList& uuids)>;
    const struct
    {
        const char* what;
        Move move;
        QStringList order;
        // Also the expected number of signalCountChanged, which accompanies each reset even though
        // a move leaves the count at three.
        int resets;
        // The complete debug output of the move; an empty list means that nothing may be logged.
        QStringList messages;
    } cases[] = {
        {"row 2 to 0 by uuid",
         [](MixerSignalModel& m, const QStringList& u) { m.setGearPosition(u[2], 0); },
         {"C", "A", "B"},
         1,
         {}},
        {"row 0 to 2 by uuid",
         [](MixerSignalModel& m, const QStringList& u) { m.setGearPosition(u[0], 2); },
         {"B", "C", "A"},
         1,
         {}},
        {"an unknown uuid moves nothing but still resets",
         [](MixerSignalModel& m, const QStringList&) { m.setGearPosition(QString("{nobody}"), 1); },
         {"A", "B", "C"},
         1,
         {}},
        {"a position at the row count",
         [](MixerSignalModel& m, const QStringList& u) { m.setGearPosition(u[0], 3); },
         {"A", "B", "C"},
         0,
         {"Index out of bounds in setGearPosition!"}},
        {"a negative position",
         [](MixerSignalModel& m, const QStringList& u) { m.setGearPosition(u[0], -1); },
         {"A", "B", "C"},
         0,
         {"Index out of bounds in setGearPosition!"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        startOver();
        appendThree();
        // Taken before the move, so that u[0] and u[2] stand for "A" and "C" in each case.
        const QStringList uuids = model->getSignalOrder();
        // Starts only now, so that messages from the set-up do not count.
        MessageCapture messages(QtDebugMsg);
        c.move(*model, uuids);
        EXPECT_EQ(messages.messages(), c.messages);
        EXPECT_EQ(names(), c.order);
        EXPECT_EQ(resets->count(), c.resets);
        EXPECT_EQ(counts->count(), c.resets);
    }
}

// The overload taking a gear keeps the same rules as the one taking a uuid.
TEST_F(MixerSignalModelTest, MovingByGearResetsTheViewsToo)
{
    appendThree();
    model->setGearPosition(channels[2].gear.data(), 0);
    EXPECT_EQ(names(), (QStringList{"C", "A", "B"}));
    EXPECT_EQ(resets->count(), 1);
    EXPECT_EQ(counts->count(), 1);
    // Position 3 equals the row count and is refused: "A" stays at row 1 and the reset count stays
    // at the 1 from the move before.
    model->setGearPosition(channels[0].gear.data(), 3);
    EXPECT_EQ(names(), (QStringList{"C", "A", "B"}));
    EXPECT_EQ(resets->count(), 1);
}

TEST_F(MixerSignalModelTest, LookupsByUuidAndClient)
{
    appendThree();
    EXPECT_EQ(model->getSignalOrder(), (QStringList{uuidOf(0), uuidOf(1), uuidOf(2)}));
    EXPECT_EQ(model->getDataReadAbsForUuid(uuidOf(1)), channels[1].node.get());
    // The added "x" makes the text differ from each uuid in the list, whatever the case rules of
    // the comparison.
    EXPECT_EQ(model->getDataReadAbsForUuid(uuidOf(1).toLower() + "x"), nullptr);
    EXPECT_EQ(model->indexOfUuid(uuidOf(2)), 2);
    EXPECT_FALSE(model->containsUuid("{nobody}"));
    // A node that was never appended, so the lookup by client has nothing to find.
    SilentNode stranger;
    EXPECT_EQ(model->getDataReadAbsPosition(&stranger), -1);
    EXPECT_EQ(model->getUuid(1), uuidOf(1));

    MessageCapture messages(QtDebugMsg);
    EXPECT_EQ(model->getUuid(5), QString());
    EXPECT_FALSE(model->data(5, MixerSignalModel::RoleName).isValid());
    // Both texts are compared literally, in the order of the calls, including the class names in
    // them; rewording either message means changing this list.
    EXPECT_EQ(messages.messages(), (QStringList{"Index out of bounds in VevarSignalModel::getUuid",
                                                "Index out of range in MixerCrossfaderSignalSelectionModel::data"}));
}

TEST_F(MixerSignalModelTest, RemovalTakesTheRowAndItsColourFollowing)
{
    appendThree();
    model->remove(channels[1].node.get());
    EXPECT_EQ(names(), (QStringList{"A", "C"}));
    EXPECT_EQ(resets->count(), 1);
    EXPECT_EQ(counts->count(), 1);

    SilentNode stranger;
    // An unknown client and rows outside the list change nothing and cause no reset. Two rows are
    // left, so 2 is the first position past the end.
    model->remove(&stranger);
    model->remove(2);
    model->remove(-1);
    EXPECT_EQ(resets->count(), 1);

    // The removed row's window no longer refreshes the views; a listed one still does.
    channels[1].window->setColor(QColor("#ffffff"));
    // Still the one reset from the removal, so the model no longer reacts to that window.
    EXPECT_EQ(resets->count(), 1);
    channels[2].window->setColor(QColor("#ffffff"));
    EXPECT_EQ(resets->count(), 2);
}

TEST_F(MixerSignalModelTest, RowsShowNothingWithoutAWindowTheManagerHolds)
{
    appendThree();
    // Row 1: its window left the workspace. Row 2: its gear lost its window.
    manager().removeWindowItem(channels[1].window);
    channels[2].gear->setWindow(nullptr);
    for (int role : {MixerSignalModel::RoleName, MixerSignalModel::RoleColor, MixerSignalModel::RoleIcon}) {
        SCOPED_TRACE(role);
        // Row 0 is untouched and serves as the control: the other rows are blank because of their
        // windows, not because the role is missing.
        EXPECT_TRUE(model->data(0, role).isValid());
        EXPECT_FALSE(model->data(1, role).isValid());
        EXPECT_FALSE(model->data(2, role).isValid());
    }
    // Such rows are blank but stay in the list, so the row numbers of the others do not shift.
    EXPECT_EQ(model->rowCount(), 3);
}

TEST_F(MixerSignalModelTest, LayoutSwitchHidesEveryRowAndEndsWithOneReset)
{
    appendThree();
    // The manager's signals are emitted by hand, so only the model's reaction is tested and no
    // layout really changes.
    emit manager().layoutAboutToChange(nullptr);
    EXPECT_TRUE(model->isLayoutSwitching());
    for (int row = 0; row < 3; ++row) {
        for (int role : {MixerSignalModel::RoleName, MixerSignalModel::RoleColor, MixerSignalModel::RoleIcon})
            EXPECT_FALSE(model->data(row, role).isValid()) << row << ' ' << role;
    }
    // Both an explicit refresh and a colour change are held back during the switch; the single
    // reset at its end covers them.
    model->refresh();
    channels[0].window->setColor(QColor("#abcdef"));
    EXPECT_EQ(resets->count(), 0);

    emit manager().layoutSwitched();
    EXPECT_FALSE(model->isLayoutSwitching());
    EXPECT_EQ(resets->count(), 1);
    EXPECT_EQ(counts->count(), 1);
    // The rows were only hidden, so they return in their old order.
    EXPECT_EQ(names(), (QStringList{"A", "B", "C"}));
}

// The default manager is taken at construction: "following" is built while one is set, "alone"
// after it has been cleared.
TEST_F(MixerSignalModelTest, ModelsWithoutAManagerFollowTheDefaultOne)
{
    MixerSignalModel::setDefaultWindowManager(&manager());
    MixerSignalModel following;
    // Clearing the default does not detach "following", as the layout switch below shows. It also
    // leaves no static pointer to this test's manager behind.
    MixerSignalModel::setDefaultWindowManager(nullptr);
    MixerSignalModel alone;
    EXPECT_EQ(MixerSignalModel::defaultWindowManager(), nullptr);
    Channel& deck = addChannel("A", QColor("#101010"));
    // Both models list the same deck, so they differ only in their manager.
    following.appendGear(deck.node.get(), deck.gear);
    alone.appendGear(deck.node.get(), deck.gear);

    emit manager().layoutAboutToChange(nullptr);
    EXPECT_TRUE(following.isLayoutSwitching());
    EXPECT_FALSE(alone.isLayoutSwitching());
    emit manager().layoutSwitched();
    // Without a manager a row still asks its own window's manager.
    EXPECT_EQ(alone.data(0, MixerSignalModel::RoleName), QVariant("A"));
    manager().removeWindowItem(deck.window);
    EXPECT_FALSE(alone.data(0, MixerSignalModel::RoleName).isValid());
}

TEST_F(MixerSignalModelTest, DestroyedGearLeavesNoRowHoweverItCameIn)
{
    // Rows are added by two different methods, and each has to see to it that the row goes when
    // its gear does.
    for (bool inserted : {false, true}) {
        SCOPED_TRACE(inserted);
        startOver();
        appendThree();
        Channel& doomed = addChannel("doomed", QColor("#101010"));
        if (inserted)
            model->insertGear(doomed.node.get(), doomed.gear, 1);
        else
            model->appendGear(doomed.node.get(), doomed.gear);
        // Drops the signals from adding the row, so that only those of the destruction are
        // counted.
        resets->clear();

        // The window lets go of the gear first, so it is not left pointing at a deleted object.
        doomed.window->setGear(nullptr);
        delete doomed.gear.data();
        EXPECT_EQ(names(), (QStringList{"A", "B", "C"}));
        // Detaching and deleting the gear refresh the views once in total.
        EXPECT_EQ(resets->count(), 1);
        // Every row still answers; none reads the gone gear.
        for (int row = 0; row < model->rowCount(); ++row)
            EXPECT_TRUE(model->data(row, MixerSignalModel::RoleIcon).isValid());
        // The node itself is still alive, but the model must no longer find a row for it.
        EXPECT_EQ(model->getDataReadAbsPosition(doomed.node.get()), -1);
    }
}

} // namespace
} // namespace kestro::test
