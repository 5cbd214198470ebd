// The crossfader's channel selection: rows of gears with a selected flag, what they show, how they change and what
// is reported for rows outside the list, under the item-model tester.

#include "mixer/MixerCrossfaderSignalSelectionModel.h"
#include "ChannelModelFixture.h"

#include <QAbstractItemModelTester>
#include <QColor>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace kestro::test
{
namespace
{

using Model = MixerCrossfaderSignalSelectionModel;

// Builds a selection model of two gears, "A" and "B", both coloured #405060, and drives its rows
// through reads, writes, bad indexes and removals. The fixture puts an item-model tester and two
// signal spies on the model. Each test acts on the model and then checks what the rows show
// together with how many resets and data changes were sent. The spies are shared by the steps of a
// test, so they are cleared before a step whose signals are to be counted.
class SelectionModelTest : public ChannelModelTest
{
  protected:
    void SetUp() override
    {
        ChannelModelTest::SetUp();
        // A skip in the base SetUp returns from that function alone, so without this check the
        // rows would be built on a setup that was given up.
        if (IsSkipped())
            return;
        model = std::make_unique<Model>();
        tester = std::make_unique<QAbstractItemModelTester>(model.get(),
                                                            QAbstractItemModelTester::FailureReportingMode::Warning);
        for (const char* name : {"A", "B"})
            model->addRow(addChannel(name, QColor("#405060")).gear);
        // The spies start after the rows are in, so the resets and changes of filling the model
        // are not counted.
        resets = std::make_unique<QSignalSpy>(model.get(), &QAbstractItemModel::modelReset);
        changes = std::make_unique<QSignalSpy>(model.get(), &QAbstractItemModel::dataChanged);
    }
    void TearDown() override
    {
        // The observers go before the model they watch, and the model before the base class takes
        // down its channels.
        changes.reset();
        resets.reset();
        tester.reset();
        model.reset();
        ChannelModelTest::TearDown();
    }
    QStringList names() const
    {
        QStringList shown;
        for (int row = 0; row < model->rowCount(); ++row)
            shown.append(model->data(row, Model::RoleName).toString());
        return shown;
    }

    std::unique_ptr<Model> model;
    std::unique_ptr<QAbstractItemModelTester> tester;
    std::unique_ptr<QSignalSpy> resets;
    std::unique_ptr<QSignalSpy> changes;
};

TEST_F(SelectionModelTest, RowsShowTheGearAndItsSelectedFlag)
{
    // The role numbers are written out rather than taken from the enum, so renumbering a role
    // fails here.
    EXPECT_EQ(model->roleNames(),
              (QHash<int, QByteArray>{{33, "name"}, {34, "color"}, {35, "selected"}, {36, "icon"}}));
    EXPECT_EQ(names(), (QStringList{"A", "B"}));
    EXPECT_EQ(model->data(1, Model::RoleColor).value<QColor>(), QColor("#405060"));
    EXPECT_EQ(model->data(1, Model::RoleIcon).toUrl(), channels[1].gear->iconUrl());
    EXPECT_EQ(model->data(0, Model::RoleSelected), QVariant(false));
    EXPECT_FALSE(model->data(0, Qt::DisplayRole).isValid());
    // The list is flat: a row used as a parent has no children.
    EXPECT_EQ(model->rowCount(model->index(0)), 0);

    // A gear without a window shows transparent black.
    channels[0].gear->setWindow(nullptr);
    EXPECT_EQ(model->data(0, Model::RoleColor).value<QColor>(), QColor(0, 0, 0, 0));
}

TEST_F(SelectionModelTest, WritesSetOnlyTheSelectedFlagButAlwaysReportTheRow)
{
    const struct
    {
        const char* what;
        std::function<bool(Model&)> write;
        QVariantList selected;
    } cases[] = {
        {"setSelected", [](Model& m) { return m.setSelected(1, true); }, {false, true}},
        {"setData with the selected role",
         [](Model& m) { return m.setData(0, true, Model::RoleSelected); },
         {true, false}},
        {"setData with the colour role",
         [](Model& m) { return m.setData(0, QColor("#ffffff"), Model::RoleColor); },
         {false, false}},
        {"setData with the edit role", [](Model& m) { return m.setData(1, true); }, {false, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // These calls report changes themselves, so the flags are put back first and the spies
        // cleared after them.
        model->setSelected(0, false);
        model->setSelected(1, false);
        resets->clear();
        changes->clear();
        EXPECT_TRUE(c.write(*model));
        EXPECT_EQ(model->data(0, Model::RoleSelected), c.selected[0]);
        EXPECT_EQ(model->data(1, Model::RoleSelected), c.selected[1]);
        EXPECT_EQ(model->data(0, Model::RoleColor).value<QColor>(), QColor("#405060"));
        // One reset and one change come from each write, also from the colour write, which leaves
        // flags and colour as they were.
        EXPECT_EQ(resets->count(), 1);
        EXPECT_EQ(changes->count(), 1);
    }
}

TEST_F(SelectionModelTest, OutOfRangeRowsAreReportedAndChangeNothing)
{
    MessageCapture messages(QtDebugMsg);
    EXPECT_FALSE(model->setData(5, true, Model::RoleSelected));
    EXPECT_FALSE(model->setSelected(-1, true));
    EXPECT_FALSE(model->data(2, Model::RoleName).isValid());
    // With two rows, 2 is the first index past the end.
    model->remove(2);
    EXPECT_TRUE(model->setData(0, true, Model::RoleSelected));
    // setData(5) logs its trace line and then the range error. setSelected(-1) logs just the
    // error, under the name of setData, and data and remove log one each. The closing line belongs
    // to the valid write to row 0.
    EXPECT_EQ(messages.messages(), (QStringList{"Setting data: 5,true (35)",
                                                "Index out of range in MixerCrossfaderSignalSelectionModel::setData",
                                                "Index out of range in MixerCrossfaderSignalSelectionModel::setData",
                                                "Index out of range in MixerCrossfaderSignalSelectionModel::data",
                                                "Index out of range in MixerCrossfaderSignalSelectionModel::remove",
                                                "Setting data: 0,true (35)"}));
    // The one reset is from the valid write; the four calls outside the list sent none.
    EXPECT_EQ(resets->count(), 1);
    EXPECT_EQ(names(), (QStringList{"A", "B"}));
}

TEST_F(SelectionModelTest, RemovedAndDestroyedGearsLeaveTheViews)
{
    model->setSelected(0, true);
    resets->clear();
    model->remove(0);
    EXPECT_EQ(names(), QStringList{"B"});
    EXPECT_EQ(resets->count(), 1);

    // Added again, the gear starts unselected.
    model->addRow(channels[0].gear);
    // The gear went in behind "B", so it is row 1 now, and the flag set before its removal is not
    // remembered.
    EXPECT_EQ(model->data(1, Model::RoleSelected), QVariant(false));
    resets->clear();

    // The window lets go of its gear first. Deleting the gear then takes its row out with a single
    // reset, with no call to remove.
    channels[1].window->setGear(nullptr);
    delete channels[1].gear.data();
    EXPECT_EQ(names(), QStringList{"A"});
    EXPECT_EQ(resets->count(), 1);
    EXPECT_EQ(model->gears().size(), 1);

    // A null gear adds no row.
    model->addRow(nullptr);
    EXPECT_EQ(model->rowCount(), 1);
}

} // namespace
} // namespace kestro::test
