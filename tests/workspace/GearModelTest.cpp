/*
 * Checks the gear model as Qt views see it: what its roles and columns answer, which signals
 * adding, removing, moving and refreshing send, and what its destructor does with the gears. The
 * fixture fills a fresh model for each test, with Qt's model tester already attached, so those
 * first insertions are checked as well. Signal spies count the announcements, and the gears write
 * their saving and deletion into a shared journal.
 */
#include "workspace/GearModel.h"
#include "GuiApplication.h"
#include "TestGear.h"

#include <QAbstractItemModelTester>
#include <QSettings>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace
{

using kestro::test::TestGear;

// A model with three gears and the toolkit's model checker attached for the whole test.
class GearModelTest : public ::testing::Test
{
  protected:
    GearModelTest()
    {
        // The type indexes 2, 0 and 1 each differ from the gear's row 0, 1 or 2, so an answer that
        // mixes up the two shows.
        deck = add(GEARTYPE_PLAYER, 2, "Player");
        mixer = add(GEARTYPE_MIXER, 0, "Mixer");
        effects = add(GEARTYPE_EFFECTS, 1, "Effects");
    }

    TestGear* add(GearType type, int typeIndex, const char* name)
    {
        auto* gear = new TestGear(type, typeIndex, nullptr, &journal);
        gear->setName(QString::fromLatin1(name));
        model->addGear(gear);
        return gear;
    }

    // Declared first so that it is destroyed last: the model's destructor saves and deletes the
    // gears, and they write here.
    QStringList journal;
    std::unique_ptr<GearModel> model = std::make_unique<GearModel>();
    // Initialized after the model, whose pointer it needs. In Fatal mode a broken model rule ends
    // the whole test program instead of failing one check.
    QAbstractItemModelTester tester{model.get(), QAbstractItemModelTester::FailureReportingMode::Fatal};
    TestGear* deck = nullptr;
    TestGear* mixer = nullptr;
    TestGear* effects = nullptr;
};

TEST_F(GearModelTest, PublishesTheSevenRoleNames)
{
    // Compares the roles by number, so reordering the enumeration fails here even if every name is
    // kept.
    const QHash<int, QByteArray> expected{
        {33, "icon"},      {34, "name"},           {35, "id"}, {36, "gearWindowVisible"}, {37, "gearType"},
        {38, "typeIndex"}, {39, "titlebarVisible"}};
    EXPECT_EQ(model->roleNames(), expected);
    EXPECT_EQ(model->rowCount(), 3);
    // One column more than there are roles: column 3 has no value to display.
    EXPECT_EQ(model->columnCount(), 8);
}

TEST_F(GearModelTest, DisplayRoleFollowsTheColumnAndNamedRolesEveryColumn)
{
    const int row = 1; // the mixer
    // What the mixer displays in columns 0 to 7. Its id in column 2 is simply its row, while
    // column 6 holds its type index, 0.
    const QVariant byColumn[] = {QUrl(QStringLiteral("image://geariconprovider/mixer_#555555")),
                                 QStringLiteral("Mixer"),
                                 row,
                                 QVariant(),
                                 false,
                                 static_cast<int>(GEARTYPE_MIXER),
                                 0,
                                 true};
    for (int column = 0; column < 8; ++column) {
        const QModelIndex cell = model->index(row, column);
        ASSERT_TRUE(cell.isValid());
        EXPECT_EQ(cell.data(Qt::DisplayRole), byColumn[column]) << "column " << column;
        // Named roles answer the same in every column; a gear without a window is hidden with its title bar on.
        EXPECT_EQ(cell.data(GearModel::NameRole), QVariant(QStringLiteral("Mixer")));
        EXPECT_EQ(cell.data(GearModel::IdRole), QVariant(row));
        EXPECT_EQ(cell.data(GearModel::GearTypeRole), QVariant(2));
        EXPECT_EQ(cell.data(GearModel::GearWindowVisibleRole), QVariant(false));
        EXPECT_EQ(cell.data(GearModel::TitlebarVisibleRole), QVariant(true));
        EXPECT_FALSE(cell.data(Qt::DecorationRole).isValid());
        // 39 is the last role of the model, so 40 is the first unknown one.
        EXPECT_FALSE(cell.data(40).isValid());
        // 34 is Qt::ItemIsEnabled (32) plus Qt::ItemIsEditable (2); the cells are not selectable.
        EXPECT_EQ(static_cast<int>(model->flags(cell)), 34);
    }
    // The deck stands in row 0, so this 2 can only be its type index.
    EXPECT_EQ(model->index(0, 0).data(GearModel::TypeIndexRole), QVariant(2));
    EXPECT_EQ(model->index(2, 0).data(GearModel::IconRole),
              QVariant(QUrl(QStringLiteral("image://geariconprovider/fx_#555555"))));

    // Three rows and eight columns make row 2 and column 7 the last valid ones.
    EXPECT_FALSE(model->index(3, 0).isValid());
    EXPECT_FALSE(model->index(0, 8).isValid());
    EXPECT_FALSE(model->data(QModelIndex(), GearModel::NameRole).isValid());
    EXPECT_EQ(static_cast<int>(model->flags(QModelIndex())), 0);
}

TEST_F(GearModelTest, SetDataChangesNothing)
{
    QSignalSpy changed(model.get(), &QAbstractItemModel::dataChanged);
    EXPECT_FALSE(model->setData(model->index(0, 1), QStringLiteral("Renamed"), Qt::EditRole));
    EXPECT_FALSE(model->setData(model->index(0, 1), QStringLiteral("Renamed"), GearModel::NameRole));
    EXPECT_EQ(deck->name(), QStringLiteral("Player"));
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(GearModelTest, AddAndRemoveAnnounceTheirRowAndIgnoreWhatIsNotThere)
{
    QSignalSpy inserted(model.get(), &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(model.get(), &QAbstractItemModel::rowsRemoved);

    // -1 and 3 lie just outside rows 0 to 2, null is no gear, and the mixer is already in the
    // list, so none of these four calls may send a signal.
    model->removeGear(-1);
    model->removeGear(3);
    model->addGear(nullptr);
    model->addGear(mixer);
    EXPECT_EQ(model->gears(), (QList<Gear*>{deck, mixer, effects}));
    EXPECT_EQ(inserted.count(), 0);
    EXPECT_EQ(removed.count(), 0);

    // Takes the gear out without deleting it, which is why the mixer can still be used below.
    model->removeGear(1);
    ASSERT_EQ(removed.count(), 1);
    // The signal's arguments are the parent, the first row and the last row, so at(1) is the first
    // row.
    EXPECT_EQ(removed.at(0).at(1).toInt(), 1);
    EXPECT_EQ(model->gears(), (QList<Gear*>{deck, effects}));
    EXPECT_EQ(model->indexOf(mixer), -1);
    EXPECT_EQ(model->index(1, 2).data(), QVariant(1)) << "the id follows the row";

    // The mixer comes back at the end, in row 2 and not in its old row 1. This also returns it to
    // the model, which will delete it.
    model->addGear(mixer);
    ASSERT_EQ(inserted.count(), 1);
    EXPECT_EQ(inserted.at(0).at(1).toInt(), 2);
    EXPECT_EQ(model->gearAt(2), mixer);
    EXPECT_EQ(model->gearAt(3), nullptr);
    EXPECT_EQ(model->gearAt(-1), nullptr);
}

TEST_F(GearModelTest, MoveGearIsAnnouncedAsARowMove)
{
    QSignalSpy moved(model.get(), &QAbstractItemModel::rowsMoved);
    // A persistent index follows its item only if the model announces the move; after a model
    // reset it would be invalid.
    QPersistentModelIndex deckCell(model->index(0, 1));

    // The target is the row the gear ends up in. Qt's own row moves name the row to insert before,
    // which would be 3 for this move.
    model->moveGear(deck, 2);
    EXPECT_EQ(model->gears(), (QList<Gear*>{mixer, effects, deck}));
    ASSERT_EQ(moved.count(), 1);
    EXPECT_EQ(deckCell.row(), 2);
    EXPECT_EQ(deckCell.data(), QVariant(QStringLiteral("Player")));

    model->moveGear(deck, 0);
    EXPECT_EQ(model->gears(), (QList<Gear*>{deck, mixer, effects}));
    EXPECT_EQ(deckCell.row(), 0);

    // Outside the list, a gear not in it, or its own row: nothing moves.
    TestGear stranger(GEARTYPE_PLAYER, 9, nullptr);
    model->moveGear(deck, 3);
    model->moveGear(deck, -1);
    model->moveGear(&stranger, 0);
    model->moveGear(mixer, 1);
    // The two moves above are still the only ones announced.
    EXPECT_EQ(moved.count(), 2);
    EXPECT_EQ(model->gears(), (QList<Gear*>{deck, mixer, effects}));
}

TEST_F(GearModelTest, RefreshAnnouncesEveryCellAndWindowTogglesNeedAWindow)
{
    QSignalSpy changed(model.get(), &QAbstractItemModel::dataChanged);
    model->refreshAll();
    ASSERT_EQ(changed.count(), 1);
    // A single signal covers the whole table, from the first cell to row 2, column 7.
    EXPECT_EQ(changed.at(0).at(0).toModelIndex(), model->index(0, 0));
    EXPECT_EQ(changed.at(0).at(1).toModelIndex(), model->index(2, 7));

    // Row 0 is valid, but its gear has no window, so there is nothing to toggle or announce; rows
    // -1 and 3 do not exist. The count stays at the one signal from the refresh.
    model->gearVisibilityChanged(0);
    model->titlebarVisibilityChanged(0);
    model->gearVisibilityChanged(-1);
    model->titlebarVisibilityChanged(3);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(model->index(0, 0).data(GearModel::GearWindowVisibleRole), QVariant(false));
    EXPECT_EQ(model->index(0, 0).data(GearModel::TitlebarVisibleRole), QVariant(true));

    GearModel empty;
    QSignalSpy emptyChanged(&empty, &QAbstractItemModel::dataChanged);
    // Without rows there is no last cell to name, so nothing is announced.
    empty.refreshAll();
    EXPECT_EQ(emptyChanged.count(), 0);
}

// The destructor saves every gear (while all of them still exist), then deletes them, in list order. (That it also
// unlinks gears and their windows is shown with real windows by WindowManagerGearsTest.)
TEST_F(GearModelTest, DestructorSavesAllInListOrderBeforeDeletingAny)
{
    // Values left by an earlier run would satisfy the checks at the end even if nothing were saved
    // now.
    QSettings().clear();
    // Makes the list order effects, player, mixer, which differs from the order in which the gears
    // were added.
    model->moveGear(effects, 0);

    // Destroys the model in the middle of the test. The fixture's three gear pointers dangle from
    // here on, while the journal lives on.
    model.reset();
    EXPECT_EQ(journal,
              (QStringList{QStringLiteral("save GearTypeEffects_1"), QStringLiteral("save GearTypePlayer_2"),
                           QStringLiteral("save GearTypeMixer_0"), QStringLiteral("delete GearTypeEffects_1"),
                           QStringLiteral("delete GearTypePlayer_2"), QStringLiteral("delete GearTypeMixer_0")}));

    QSettings settings;
    // Every path starts with an empty text, so the next check proves something only if the folder
    // is known.
    ASSERT_FALSE(kestro::test::settingsFolder().isEmpty());
    EXPECT_TRUE(settings.fileName().startsWith(kestro::test::settingsFolder())) << settings.fileName().toStdString();
    for (const char* group : {"GearTypeEffects_1", "GearTypePlayer_2", "GearTypeMixer_0"})
        EXPECT_TRUE(settings.value(QString::fromLatin1(group) + QStringLiteral("/saved")).toBool()) << group;
}

} // namespace
