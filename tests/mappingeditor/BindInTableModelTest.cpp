// The binding table's model over a mapping in a temporary folder: the rows of one submap, the texts it shows, the
// action list, edits that reach the mapping file, and removal.

#include "EditorTestSupport.h"
#include "MapperTestSupport.h"

#include "controllers/mapping/MapSubmapType.h"
#include "mappingeditor/BindInTableModel.h"

#include <QAbstractItemModelTester>
#include <QCoreApplication>

#include <gtest/gtest.h>

#include <thread>

using namespace os::mapping;
using namespace kestro::test;

namespace
{

// The values are the model's own column numbers, since the tests pass them straight to data();
// Command is 2 here and header 2 must read "Command".
enum Column
{
    Action = 0,
    Layer,
    Command,
    Channel,
    Note
};

class BindingRows : public MappingFolder
{
  protected:
    BindingRows()
    {
        kestro::test::editorApplication();
        mapping = open();
        // Two bindings go to the player and one to the mixer. PLAY is bound in both, so a table
        // that mixed up its submaps would show three rows, or two for PLAY.
        mapping->setControl(noteButton(36, ACTION_PLAY), MAPSUBMAP_PLAYER, 0);
        mapping->setControl(noteButton(37, ACTION_HOTCUE_JUMP1), MAPSUBMAP_PLAYER, 0);
        mapping->setControl(noteButton(38, ACTION_PLAY), MAPSUBMAP_MIXER, 0);
    }

    // The models take this as a raw pointer, so it has to outlive them; a test that replaces it
    // must first let its models go.
    std::unique_ptr<Mapping> mapping;
};

} // namespace

TEST_F(BindingRows, ShowsTheBindingsOfItsSubmap)
{
    BindInTableModel model(nullptr, mapping.get(), MAPSUBMAP_PLAYER, 0);
    // In Fatal mode the tester ends the run as soon as the model breaks a rule of Qt's item
    // models, so it needs no assertion of its own.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);

    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.columnCount(), 5);
    EXPECT_EQ(model.data(0, Action, Qt::DisplayRole).toString(), "PLAY");
    EXPECT_EQ(model.data(1, Action, Qt::DisplayRole).toString(), "HOTCUE JUMP 1");
    EXPECT_EQ(model.data(1, Action, BindInTableModel::ValueRole).toString(), "ACTION_HOTCUE_JUMP1");
    EXPECT_EQ(model.data(1, Note, Qt::DisplayRole).toInt(), 37);
    EXPECT_EQ(model.data(1, Command, Qt::DisplayRole).toInt(), 9);
    EXPECT_EQ(model.headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(), "Command");
    EXPECT_EQ(model.headerData(2, Qt::Horizontal, Qt::TextAlignmentRole).toInt(), 1);
    EXPECT_FALSE(model.flags(model.index(0, Action)).testFlag(Qt::ItemIsEditable));
    EXPECT_TRUE(model.flags(model.index(0, Channel)).testFlag(Qt::ItemIsEditable));

    // The prefix goes, underscores turn into spaces and a number at the end is set apart by one
    // more space. That is why DECK_10 shows two spaces, while the 3 inside EFFECT3 stays attached.
    const struct
    {
        const char* text;
        const char* shown;
    } names[] = {{"ACTION_PLAY", "PLAY"},
                 {"ACTION_LOOP10", "LOOP 10"},
                 {"ACTION_LOAD_TO_DECK_10", "LOAD TO DECK  10"},
                 {"ACTION_EFFECT3_SLIDER7", "EFFECT3 SLIDER 7"}};
    for (const auto& name : names)
        EXPECT_EQ(BindInTableModel::displayName(QString::fromLatin1(name.text)), QString::fromLatin1(name.shown));
}

TEST_F(BindingRows, OffersTheActionsOfItsSubmapType)
{
    BindInTableModel mixer(nullptr, mapping.get(), MAPSUBMAP_MIXER, 0);
    const QStringList actions = mixer.data(0, 0, BindInTableModel::ValueListRole).toStringList();
    // The mixer's list starts at action 172 rather than at the first action, so row 0 offers a
    // selection made for its submap type.
    ASSERT_EQ(actions.size(), 194);
    EXPECT_EQ(actions.first(), QString::fromUtf8(actionName(172).c_str()));
    BindInTableModel samples(nullptr, mapping.get(), MAPSUBMAP_SAMPLELAUNCHER, 0);
    EXPECT_TRUE(samples.data(0, 0, BindInTableModel::ValueListRole).toStringList().isEmpty());
}

TEST_F(BindingRows, AnEditedChannelReachesTheMappingFile)
{
    {
        // This inner block ends both models before the mapping they point to is replaced by the
        // reopened one.
        BindInTableModel model(nullptr, mapping.get(), MAPSUBMAP_PLAYER, 0);
        model.setData(0, Channel, 5); // the edit role changes nothing
        EXPECT_EQ(model.data(0, Channel, Qt::DisplayRole).toInt(), 1);
        model.setData(0, Channel, QStringLiteral("x"), BindInTableModel::ValueRole);
        // The action column is read-only even through ValueRole, the role that does write a
        // channel.
        model.setData(0, Action, QStringLiteral("ACTION_CUE"), BindInTableModel::ValueRole);
        EXPECT_EQ(model.data(0, Action, Qt::DisplayRole).toString(), "PLAY");

        model.setData(0, Channel, 5, BindInTableModel::ValueRole);
        EXPECT_EQ(model.data(0, Channel, Qt::DisplayRole).toInt(), 5);
        EXPECT_EQ(model.data(1, Channel, Qt::DisplayRole).toInt(), 1);

        // A new table over the same mapping shows the stored binding, press and release alike.
        BindInTableModel again(nullptr, mapping.get(), MAPSUBMAP_PLAYER, 0);
        EXPECT_EQ(again.data(0, Channel, Qt::DisplayRole).toInt(), 5);
        std::vector<Control> bound;
        // The player's PLAY alone is found, not the mixer's on note 38. Its upDown message is the
        // release, which must have moved to channel 5 along with the press.
        mapping->findControls(ACTION_PLAY, MAPSUBMAP_PLAYER, 0, bound);
        ASSERT_EQ(bound.size(), 1u);
        EXPECT_EQ(bound[0].buttonPart().upDown.channel, 5);
    }
    ASSERT_TRUE(mapping->save(false));
    mapping = open();
    BindInTableModel reopened(nullptr, mapping.get(), MAPSUBMAP_PLAYER, 0);
    ASSERT_EQ(reopened.rowCount(), 2);
    EXPECT_EQ(reopened.data(0, Channel, Qt::DisplayRole).toInt(), 5);
}

TEST_F(BindingRows, RemovingARowDropsItsActionAndReloads)
{
    // A second PLAY in the player makes three rows: notes 36, 37 and 39.
    mapping->setControl(noteButton(39, ACTION_PLAY), MAPSUBMAP_PLAYER, 0);
    BindInTableModel model(nullptr, mapping.get(), MAPSUBMAP_PLAYER, 0);
    ASSERT_EQ(model.rowCount(), 3);
    // Row 3 is one past the last of three rows; rows outside the table are ignored.
    for (int row : {-1, 3, 40})
        model.remove(row);
    EXPECT_EQ(model.rowCount(), 3);
    model.add();
    EXPECT_EQ(model.rowCount(), 3);

    // Removal goes by action, not by row: taking out row 0 clears PLAY on notes 36 and 39, so
    // three rows become one and note 37 remains.
    model.remove(0);
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.data(0, Note, Qt::DisplayRole).toInt(), 37);
    BindInTableModel mixer(nullptr, mapping.get(), MAPSUBMAP_MIXER, 0);
    EXPECT_EQ(mixer.rowCount(), 1); // other submaps keep their bindings
}

TEST_F(BindingRows, AChangeOnADeviceThreadReloadsOnTheModelsThread)
{
    BindInTableModel model(nullptr, mapping.get(), MAPSUBMAP_PLAYER, 0);
    std::thread device([&] { mapping->setControl(noteButton(50, ACTION_CUE), MAPSUBMAP_PLAYER, 0); });
    device.join();
    // The binding is already stored, but the model has only queued its reload, so it still shows
    // two rows until this thread processes its events.
    EXPECT_EQ(model.rowCount(), 2);
    QCoreApplication::processEvents();
    EXPECT_EQ(model.rowCount(), 3);
}
