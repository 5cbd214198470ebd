/*
 * Checks the table model that routes outputs to sound devices: rows are the registered output
 * devices, columns are named outputs, and each cell holds a selected flag with a left and a right
 * channel. Nodes are registered with a connection manager first and the model is built afterwards,
 * because it takes its rows only at construction. Tests then write through slots or setData and
 * watch two kinds of signal: the model's own, which report a selection or channel, and
 * dataChanged, which makes views read again. Most of the rules tested concern which writes are
 * refused and which signals a write sends.
 */
#include "workspace/OutputExternalListModel.h"
#include "GuiApplication.h"
#include "OutputModelTestSupport.h"
#include "engine/ConnectionManager.h"
#include "skin/Theme.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <memory>

namespace
{

using kestro::test::SilentNode;
using Spy = QList<QList<QVariant>>;

// Four output devices of 2 and 8 channels and one internal output (not a device) in the test's own manager; the
// toolkit's model checker watches the model for the whole test.
class OutputExternalListModelTest : public ::testing::Test
{
  protected:
    // All nodes are registered before the model is built, since a device registered later would
    // get no row. The rows follow the order of registration.
    OutputExternalListModelTest()
    {
        // Each name is paired with its channel count. Rows 0 and 2 have 2 channels, rows 1 and 3
        // have 8, and the channel limits in the tests below rest on that.
        const std::array<std::pair<const char*, int>, 4> devices{
            {{"ALSA: Speakers", 2}, {"JACK: system", 8}, {"ALSA: Headphones", 2}, {"ALSA: USB Out", 8}}};
        for (size_t i = 0; i < devices.size(); ++i)
            manager.registerItem(this, &deviceNodes[i], true, false, devices[i].first, kOutputDevice | kTopLevelNode,
                                 devices[i].second, 0);
        // Registered only to be left out: the model must still have four rows, because this node
        // carries the internal flag and not the device flag.
        manager.registerItem(this, &mixerNode, true, true, "Mixer", kInternalOutput | kTopLevelNode, 2, 2);
        model = std::make_unique<OutputExternalListModel>(nullptr, &manager);
        tester = std::make_unique<QAbstractItemModelTester>(model.get(),
                                                            QAbstractItemModelTester::FailureReportingMode::Fatal);
    }
    // The checker and the model go first, while the nodes they refer to are still registered. The
    // nodes are then taken out of the manager by hand, because as later members they are destroyed
    // before it and would leave it with dangling pointers.
    ~OutputExternalListModelTest() override
    {
        tester.reset();
        model.reset();
        for (SilentNode& node : deviceNodes)
            manager.unregisterItem(&node);
        manager.unregisterItem(&mixerNode);
    }

    // Reads through an index and a role, the way a view does, so the role mapping is tested and
    // not just the getters.
    QVariant cell(int row, int column, int role) const { return model->data(model->index(row, column), role); }

    ConnectionManager manager;
    std::array<SilentNode, 4> deviceNodes;
    SilentNode mixerNode;
    std::unique_ptr<OutputExternalListModel> model;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

TEST_F(OutputExternalListModelTest, NewModelListsTheDevicesWithOneMasterColumnOfDefaultCells)
{
    EXPECT_EQ(model->rowCount(), 4);
    EXPECT_EQ(model->columnCount(), 1);
    EXPECT_EQ(model->outputCount(), 1);
    EXPECT_EQ(model->getOutputNames(), QStringList{QStringLiteral("Master")});
    const QHash<int, QByteArray> roles{{33, "icon"},
                                       {34, "name"},
                                       {35, "selected"},
                                       {36, "selectedleftchannel"},
                                       {37, "selectedrightchannel"},
                                       {38, "channelcount"},
                                       // A kept role name that skins read.
                                       {39, "asioconfig"}};
    EXPECT_EQ(model->roleNames(), roles);

    const QStringList names{QStringLiteral("ALSA: Speakers"), QStringLiteral("JACK: system"),
                            QStringLiteral("ALSA: Headphones"), QStringLiteral("ALSA: USB Out")};
    const int channels[] = {2, 8, 2, 8};
    for (int row = 0; row < 4; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(cell(row, 0, 33), QVariant(Theme::instance()->controllerIconGeneric()));
        EXPECT_EQ(cell(row, 0, 34), QVariant(names[row]));
        EXPECT_EQ(cell(row, 0, 35), QVariant(false));
        EXPECT_EQ(cell(row, 0, 36), QVariant(0));
        // An untouched cell is the stereo pair 0 and 1, not 0 and 0; later tests use the 1 to show
        // that a refused write left the right channel alone.
        EXPECT_EQ(cell(row, 0, 37), QVariant(1));
        EXPECT_EQ(cell(row, 0, 38), QVariant(channels[row]));
        EXPECT_EQ(cell(row, 0, 39), QVariant(false)) << "asioconfig";
        ASSERT_NE(model->device(row), nullptr);
        // The row leads back to the very node that was registered, so callers can get from a cell
        // to its device.
        EXPECT_EQ(model->device(row)->node, &deviceNodes[static_cast<size_t>(row)]);
    }
    EXPECT_EQ(model->device(4), nullptr);
    EXPECT_EQ(model->device(-1), nullptr);
}

TEST_F(OutputExternalListModelTest, CellsOutsideTheTableReadFalseAndRefuseWrites)
{
    // One step outside each edge: above the first row, below the last, right of the only column
    // and left of it.
    for (auto [row, column] : {std::pair{-1, 0}, std::pair{4, 0}, std::pair{0, 1}, std::pair{0, -1}}) {
        SCOPED_TRACE(testing::Message() << row << ", " << column);
        EXPECT_EQ(model->isOutputSelected(row, column), false);
        EXPECT_EQ(model->getChannelCount(row, column), 0);
        // Outside the table the right channel reads 0, whereas an untouched cell inside it reads
        // 1.
        EXPECT_EQ(model->getSelectedRightChannel(row, column), 0);
    }
    // An invalid index yields a real false value, while a valid cell asked for an unknown role
    // yields an invalid QVariant. Code that tests isValid sees a difference between the two.
    EXPECT_EQ(model->data(QModelIndex(), 34), QVariant(false));
    EXPECT_FALSE(model->setData(QModelIndex(), true, 35));
    EXPECT_FALSE(model->data(model->index(0, 0), Qt::DisplayRole).isValid()) << "the toolkit's roles hold nothing";
}

TEST_F(OutputExternalListModelTest, SetOutputNamesAppendsColumnsAndRenamesWithoutDroppingAny)
{
    // Sets one cell before the columns change, so the test can tell whether renaming keeps it.
    model->setSelectedOutput(1, 0, true);
    QSignalSpy inserted(model.get(), &QAbstractItemModel::columnsInserted);
    model->setOutputNames({QStringLiteral("Master"), QStringLiteral("AUX"), QStringLiteral("Headphones")});
    EXPECT_EQ(model->columnCount(), 3);
    // Two columns are added but in one insertion, so views are told once.
    EXPECT_EQ(inserted.count(), 1) << "views hear of the new columns";
    for (int column = 1; column < 3; ++column) {
        EXPECT_FALSE(model->isOutputSelected(1, column));
        EXPECT_EQ(model->getSelectedLeftChannel(1, column), 0);
        EXPECT_EQ(model->getSelectedRightChannel(1, column), 1);
    }

    // A list shorter than the column count renames the columns it covers, here only the first, and
    // leaves the rest in place. Columns cannot be removed this way.
    model->setOutputNames({QStringLiteral("Main")});
    EXPECT_EQ(model->getOutputNames(),
              (QStringList{QStringLiteral("Main"), QStringLiteral("AUX"), QStringLiteral("Headphones")}));
    EXPECT_TRUE(model->isOutputSelected(1, 0)) << "a renamed column keeps its cells";
    EXPECT_EQ(inserted.count(), 1);
}

// Selection emits on every write; a channel only when it changes; views hear of the column or the cell, and the
// model is never reset (a reset would destroy the QML delegate whose handler is writing).
TEST_F(OutputExternalListModelTest, WritesEmitTheirSignalAndTellTheViewsWithoutAReset)
{
    model->setOutputNames({QStringLiteral("Master"), QStringLiteral("AUX")});
    // The spies start after the second column is added, so they record only what the writes below
    // send. Each entry of a Spy is row, column and new value.
    QSignalSpy selected(model.get(), &OutputExternalListModel::selectedOutputChanged);
    QSignalSpy left(model.get(), &OutputExternalListModel::leftChannelChanged);
    QSignalSpy right(model.get(), &OutputExternalListModel::rightChannelChanged);
    QSignalSpy changed(model.get(), &QAbstractItemModel::dataChanged);
    QSignalSpy reset(model.get(), &QAbstractItemModel::modelAboutToBeReset);

    model->setSelectedOutput(2, 1, true);
    model->setSelectedOutput(2, 1, true);
    EXPECT_EQ(selected, (Spy{{2, 1, true}, {2, 1, true}})) << "selecting a selected cell emits again";
    ASSERT_EQ(changed.count(), 2);
    // Writing one selection refreshes its whole column, rows 0 to 3, and not just row 2.
    EXPECT_EQ(changed[0][0].toModelIndex(), model->index(0, 1));
    EXPECT_EQ(changed[0][1].toModelIndex(), model->index(3, 1));

    changed.clear();
    model->setLeftChannel(2, 1, 0);
    EXPECT_EQ(left.count(), 0) << "the same left channel emits nothing";
    model->setLeftChannel(2, 1, 1);
    model->setRightChannel(2, 1, 0);
    EXPECT_EQ(left, (Spy{{2, 1, 1}}));
    EXPECT_EQ(right, (Spy{{2, 1, 0}}));
    // Three channel writes give three refreshes, although the first repeated the old value and
    // sent no leftChannelChanged.
    ASSERT_EQ(changed.count(), 3);
    // Entry 0 belongs to the repeated value, so entry 1 is the write that moved the left channel
    // to 1. It covers the single cell 2, 1.
    EXPECT_EQ(changed[1][0].toModelIndex(), model->index(2, 1));
    EXPECT_EQ(changed[1][1].toModelIndex(), model->index(2, 1));
    EXPECT_EQ(model->getSelectedLeftChannel(2, 1), 1);
    EXPECT_EQ(model->getSelectedRightChannel(2, 1), 0);
    EXPECT_EQ(reset.count(), 0);
}

// A channel is taken only where the row's device has it: inside the count, at the count, past it, negative and huge,
// on a device of 2 and of 8 channels. A refused channel changes nothing and emits nothing.
TEST_F(OutputExternalListModelTest, TakesOnlyChannelsTheDeviceHas)
{
    struct Case
    {
        int row;
        int channel;
        bool taken;
    };
    // Channels count from 0, so a device with 2 channels takes 1 and refuses 2, and one with 8
    // takes 7 and refuses 8. The extreme int values guard against a bounds check that overflows.
    const Case cases[] = {{0, 1, true},       {0, 2, false},       {0, 3, false},      {0, -1, false},
                          {0, 500000, false}, {0, INT_MAX, false}, {1, 7, true},       {1, 8, false},
                          {1, 4, true},       {1, 500000, false},  {1, INT_MIN, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "row " << c.row << " channel " << c.channel);
        for (int role : {36, 37}) {
            // Rows of the table share one model, so the value to keep is whatever the last
            // accepted write left: on row 1, refusing 8 must keep the 7 written just before.
            const int before = cell(c.row, 0, role).toInt();
            QSignalSpy left(model.get(), &OutputExternalListModel::leftChannelChanged);
            QSignalSpy right(model.get(), &OutputExternalListModel::rightChannelChanged);
            // The question and the write must agree, so a caller may ask first and rely on the
            // answer.
            EXPECT_EQ(model->channelFits(c.row, c.channel), c.taken);
            EXPECT_EQ(model->setData(model->index(c.row, 0), c.channel, role), c.taken);
            EXPECT_EQ(cell(c.row, 0, role).toInt(), c.taken ? c.channel : before);
            // Signals are checked for refusals only, because an accepted write may be silent: the
            // right channel of row 0 is already 1 when 1 is written.
            if (!c.taken) {
                EXPECT_EQ(left.count() + right.count(), 0);
            }
        }
    }
    // The entry points above the model end here: the slots of the output window and of QML.
    model->setLeftChannel(2, 0, 2);
    // Row 2 has two channels, so both the 2 above and this value are refused without a return
    // value to say so; the cell keeps its starting pair 0 and 1.
    model->setRightChannel(2, 0, 500000);
    EXPECT_EQ(model->getSelectedLeftChannel(2, 0), 0);
    EXPECT_EQ(model->getSelectedRightChannel(2, 0), 1);
    // Channel 0 would fit on any device with channels, so it is the row that makes this false.
    EXPECT_FALSE(model->channelFits(4, 0)) << "a row outside the devices";
}

// A device whose driver never loaded tells no count (-1): routes are bounded by the model's own limit, so a huge
// value still never reaches the device.
TEST(OutputExternalListModelUnknownCountTest, BoundsChannelsOfADeviceWithoutACount)
{
    ConnectionManager manager;
    SilentNode node;
    manager.registerItem(&manager, &node, true, false, "JACK: gone", kOutputDevice | kTopLevelNode, -1, 0);
    {
        // The inner block destroys the model before its node is unregistered below.
        OutputExternalListModel model(nullptr, &manager);
        // The limit is a count, not the highest channel: limit - 1 is accepted and limit itself is
        // refused.
        const int limit = OutputExternalListModel::kUnknownDeviceChannels;
        EXPECT_TRUE(model.setData(model.index(0, 0), limit - 1, 36));
        EXPECT_FALSE(model.setData(model.index(0, 0), limit, 37));
        EXPECT_FALSE(model.setData(model.index(0, 0), 500000, 37));
        EXPECT_EQ(model.getSelectedLeftChannel(0, 0), limit - 1);
        EXPECT_EQ(model.getSelectedRightChannel(0, 0), 1);
    }
    manager.unregisterItem(&node);
}

// A channel from QML that is not 0 or more (channel 0 minus one, a text) is refused and changes nothing.
TEST_F(OutputExternalListModelTest, RefusesChannelsThatAreNotZeroOrMore)
{
    QSignalSpy left(model.get(), &OutputExternalListModel::leftChannelChanged);
    QSignalSpy right(model.get(), &OutputExternalListModel::rightChannelChanged);
    // QVariant::toInt gives 0 for a text like "left" and for an empty variant. A model that
    // ignored the failed conversion would write channel 0, which shows on the right side, where 1
    // has to stay.
    for (const QVariant& bad : {QVariant(-1), QVariant(QStringLiteral("left")), QVariant()}) {
        SCOPED_TRACE(bad.toString().toStdString());
        EXPECT_FALSE(model->setData(model->index(1, 0), bad, 36));
        EXPECT_FALSE(model->setData(model->index(1, 0), bad, 37));
    }
    EXPECT_EQ(model->getSelectedLeftChannel(1, 0), 0);
    EXPECT_EQ(model->getSelectedRightChannel(1, 0), 1);
    EXPECT_EQ(left.count() + right.count(), 0);
    // Row 1 has 8 channels, so 3 is in range and only the conversion from text is in question.
    EXPECT_TRUE(model->setData(model->index(1, 0), QStringLiteral("3"), 36)) << "a number as text is a number";
    EXPECT_EQ(model->getSelectedLeftChannel(1, 0), 3);
}

TEST_F(OutputExternalListModelTest, DeselectAllButKeepsOneRowOfTheColumn)
{
    model->setOutputNames({QStringLiteral("Master"), QStringLiteral("AUX")});
    for (int row : {0, 2, 3})
        model->setSelectedOutput(row, 0, true);
    // A selection in the second column, which clearing the first must not touch.
    model->setSelectedOutput(1, 1, true);
    QSignalSpy selected(model.get(), &OutputExternalListModel::selectedOutputChanged);
    QSignalSpy changed(model.get(), &QAbstractItemModel::dataChanged);

    model->deselectAllBut(2, 0);
    // Only cells that really change are reported, in row order: 0 and 3 are cleared, row 1 was
    // never selected in this column, and row 2 is the one to keep.
    EXPECT_EQ(selected, (Spy{{0, 0, false}, {3, 0, false}}));
    EXPECT_EQ(changed.count(), 2) << "views hear of each deselected cell";
    for (int row = 0; row < 4; ++row)
        EXPECT_EQ(model->isOutputSelected(row, 0), row == 2) << row;
    EXPECT_TRUE(model->isOutputSelected(1, 1)) << "other columns stay";

    selected.clear();
    model->deselectAllBut(0, 5);
    EXPECT_EQ(selected.count(), 0) << "a column outside the outputs";
}

TEST_F(OutputExternalListModelTest, SelectsAndNamesTheChosenDeviceOfTheFirstColumn)
{
    EXPECT_EQ(model->getSelectedOutputName(), QString());
    QSignalSpy selected(model.get(), &OutputExternalListModel::selectedOutputChanged);

    // The return value is not a sign that nothing was selected: here it is false although row 0
    // becomes selected and sends its signal.
    EXPECT_FALSE(model->setSelectedOutputByName(QStringLiteral("{ANY}")));
    EXPECT_EQ(selected, (Spy{{0, 0, true}})) << "{ANY} selects the first device, which is not named so";
    EXPECT_EQ(model->getSelectedOutputName(), QStringLiteral("ALSA: Speakers"));

    // Cleared again so that the lookups by name start with no device selected.
    model->setSelectedOutput(0, 0, false);
    EXPECT_FALSE(model->setSelectedOutputByName(QStringLiteral("jack: system"))) << "names compare exactly";
    EXPECT_TRUE(model->setSelectedOutputByName(QStringLiteral("JACK: system")));
    EXPECT_TRUE(model->isOutputSelected(1, 0));
    EXPECT_EQ(model->getSelectedOutputName(), QStringLiteral("JACK: system"));
}

TEST_F(OutputExternalListModelTest, OpenConfigPanelOnlyRefreshesTheViews)
{
    model->setSelectedOutput(3, 0, true);
    model->setLeftChannel(3, 0, 6);
    QSignalSpy changed(model.get(), &QAbstractItemModel::dataChanged);
    QSignalSpy selected(model.get(), &OutputExternalListModel::selectedOutputChanged);

    // The call stores nothing and sends no selection signal. It announces the whole table once,
    // from cell 0, 0 to cell 3, 0, so views read every cell again.
    model->openConfigPanel(3, 0);
    for (int row = 0; row < 4; ++row) {
        EXPECT_EQ(model->isOutputSelected(row, 0), row == 3);
        EXPECT_EQ(model->getSelectedLeftChannel(row, 0), row == 3 ? 6 : 0);
        EXPECT_EQ(model->getSelectedRightChannel(row, 0), 1);
    }
    EXPECT_EQ(selected.count(), 0);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex(), model->index(0, 0));
    EXPECT_EQ(changed[0][1].toModelIndex(), model->index(3, 0));
}

TEST(OutputExternalListModelRowsTest, RowsAreFixedAtConstruction)
{
    ConnectionManager manager;
    SilentNode early;
    SilentNode late;
    manager.registerItem(nullptr, &early, true, false, "ALSA: Early", kOutputDevice, 2, 0);
    // Built between the two registrations: the early device gets a row, and the late one does not
    // appear even though the model is still alive when it arrives.
    OutputExternalListModel model(nullptr, &manager);
    manager.registerItem(nullptr, &late, true, false, "ALSA: Late", kOutputDevice, 2, 0);
    EXPECT_EQ(model.rowCount(), 1);
    EXPECT_EQ(OutputExternalListModel(nullptr, &manager).rowCount(), 2) << "the next model shows it";
    manager.unregisterItem(&early);
    manager.unregisterItem(&late);
}

} // namespace
