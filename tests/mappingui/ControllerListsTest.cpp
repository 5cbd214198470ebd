// The controller lists over real devices on a virtual MIDI backend, a device manager the test drives and a temporary
// data folder: the device list with its mappers, the mapping list of each controller, and the activity list.

#include "ControllerTestSupport.h"

#include "controllers/devices/ControllerDevice.h"
#include "controllers/devices/DeviceTestSupport.h"
#include "controllers/mapping/Actions.h"
#include "controllers/mapping/LearnRecord.h"
#include "controllers/mapping/MapSubmapType.h"
#include "controllers/mapping/Mapper.h"
#include "controllers/mapping/Mapping.h"
#include "mappingui/DeviceListModel.h"
#include "mappingui/MappingListModel.h"
#include "mappingui/MidiActivityListModel.h"
#include "platform/controllers/VirtualMidiBackend.h"

#include <QAbstractItemModelTester>
#include <QColor>
#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>

using namespace kestro::test;
using os::mapping::Control;
using os::mapping::MidiLayeredActionMessage;
namespace pc = platform::controllers;

namespace
{
// Looked up by name and not written as a number, so the tests hold when the actions are
// renumbered.
const int kPlay = os::mapping::actionFromName(String("ACTION_PLAY"));
} // namespace

// Adds nothing to the base; it gives the suite its name. The manager, the virtual MIDI backend,
// the devices and their inputs used below are inherited members, new for each test.
class ControllerListsTest : public ControllerFixture
{
};

TEST_F(ControllerListsTest, RowsComeFromTheStoredDevicesAndTheConnectedControllers)
{
    // The definitions, the saved mapping and the controllers all exist before model() is called,
    // so this covers how the list is first filled, not how it follows later changes.
    writeDefinition("Deck Ctrl", "club", "");
    writeDefinition("Old Pad", "default", "");
    manager.getMapping(String("Deck Ctrl"), String("club"))->save(true);
    controller("Deck Ctrl");
    controller("Deck Ctrl");
    auto m = model();
    // Three rows result from two stored devices and two controllers: stored rows first, then the
    // controller that found its name already taken.
    EXPECT_EQ(names(*m), (QStringList{"Deck Ctrl", "Old Pad", "Deck Ctrl"}))
        << "one row per stored device; the first controller of that name joins it, the second gets its own";
    EXPECT_EQ(m->data(m->index(0, 0), DeviceListModel::ConnectedRole).toBool(), true);
    EXPECT_EQ(m->data(m->index(1, 0), DeviceListModel::ConnectedRole).toBool(), false);
    EXPECT_TRUE(m->data(m->index(0, 0), DeviceListModel::IconRole).toString().endsWith(
        QLatin1String("output/icon_controller_generic.png")));
    EXPECT_FALSE(m->setData(m->index(0, 0), false, DeviceListModel::ConnectedRole)) << "not writable";
    EXPECT_TRUE(m->isDeviceEnabled(QStringLiteral("Deck Ctrl")));
    EXPECT_FALSE(m->isDeviceEnabled(QStringLiteral("Old Pad")));

    auto* lists = qobject_cast<MappingListModel*>(m->mappings(0));
    ASSERT_NE(lists, nullptr);
    EXPECT_EQ(lists->mappingNames(), QStringList{"club"}) << "the stored mappings, no default beside them";

    // The filter hides the stored row without a controller, so the second Deck Ctrl moves from row
    // 2 to row 1. Row numbers are valid only for the current setting.
    m->setAllDeviceMappingsVisible(false);
    EXPECT_EQ(names(*m), (QStringList{"Deck Ctrl", "Deck Ctrl"})) << "only connected rows";
    // Both controllers are pulled while the filter is on, which leaves the visible list empty
    // although Old Pad is still an entry behind it.
    fake.pull(devices[0].get());
    fake.pull(devices[1].get());
    EXPECT_EQ(m->rowCount(), 0);
    EXPECT_EQ(m->mappings(0), m->mappings(5)) << "rows past the connected ones read the first entry";
    m->setAllDeviceMappingsVisible(true);
    EXPECT_EQ(names(*m), (QStringList{"Old Pad"})) << "pulling removes the row, also one named by a stored device";
}

TEST_F(ControllerListsTest, AModelWithoutEntriesMapsNoRow)
{
    auto m = model();
    EXPECT_EQ(m->rowCount(), 0);
    EXPECT_EQ(m->mappings(0), nullptr);
    m->setSelected(0, true);
    // On an empty model index(0, 0) is invalid, so setData() has to refuse it. The setSelected()
    // call above takes the bare row number and must bear one past the end.
    EXPECT_FALSE(m->setData(m->index(0, 0), true, DeviceListModel::SelectedRole));
    EXPECT_FALSE(m->setSelectedDeviceByName(QStringLiteral("{ANY}")));
    EXPECT_TRUE(m->getSelectedDeviceName().isEmpty());
}

TEST_F(ControllerListsTest, ASelectedConnectedRowDrivesTheGearThroughItsMapper)
{
    os::hid::ControllerDevice* deck = controller("Deck Ctrl");
    // Declared before the model, so it is destroyed after it. The mapper reports to this object
    // from the device's thread and must not outlive it.
    GearSide gear;
    auto m = model(&gear);
    // Selecting a connected row creates its mapper, and the mapper starts the device and opens the
    // MIDI input. No other call is needed.
    m->setSelected(0, true);
    ASSERT_NE(m->mapperAt(0), nullptr);
    EXPECT_TRUE(deck->started());
    EXPECT_TRUE(midi.isOpen(inputs[0]));
    EXPECT_EQ(m->getSelectedDeviceName(), QStringLiteral("Deck Ctrl"));

    // A binding, and a message that fires it: the action and its activity come on the device's thread.
    os::mapping::MidiButton part;
    part.action = kPlay;
    part.buttonType = os::mapping::MidiButton::PUSH;
    // This is the parsed form of the bytes delivered below: status 0x90 splits into command 9 and
    // channel nibble 0, which counts as channel 1, followed by note 36 and value 127.
    part.downDown = {9, 1, 36, 127, 0};
    Control play(part, true);
    play.setControllerName(String("Deck Ctrl"));
    m->setControl(play);
    ASSERT_TRUE(midi.deliver(inputs[0], {0x90, 36, 127}));
    // The message is handled on another thread, so the test polls for the result; reading it once
    // right after deliver() could come too early.
    ASSERT_TRUE(eventually([&] { return gear.read(gear.actions).size() == 1; }));
    EXPECT_EQ(gear.read(gear.actions)[0], kPlay);
    EXPECT_NE(gear.read(gear.actionThreads)[0], std::this_thread::get_id());
    // Waited for separately, because the activity report may arrive after the action.
    ASSERT_TRUE(eventually([&] { return !gear.read(gear.activity).empty(); }));
    EXPECT_EQ(gear.read(gear.activity)[0], kPlay);

    m->setSelected(0, false);
    EXPECT_EQ(m->mapperAt(0), nullptr);
    EXPECT_FALSE(deck->started()) << "the last mapper gone, the device closes";
}

TEST_F(ControllerListsTest, TwoGearsShareADeviceThatClosesWithTheLastMapper)
{
    os::hid::ControllerDevice* deck = controller("Deck Ctrl");
    auto first = model();
    // The second model stands for another gear on the same controller. Each model has its own
    // mapper, and the device runs as long as one of them is left.
    auto second = model(nullptr, 3);
    first->setSelected(0, true);
    second->setSelected(0, true);
    first->setSelected(0, false);
    EXPECT_TRUE(deck->started()) << "the mixer still uses it";
    second->setSelected(0, false);
    EXPECT_FALSE(deck->started());
}

TEST_F(ControllerListsTest, AControllerPluggedInLaterAppearsOnTheGuiThreadOnly)
{
    auto m = model();
    // The controller is added from a second thread, and join() comes before any look at the model,
    // so the two threads do not overlap. The local name hides the fixture's manager inside this
    // test.
    std::thread manager([&] { controller("Late Pad", true); });
    manager.join();
    EXPECT_EQ(m->rowCount(), 0) << "not before the GUI thread runs";
    // The addition was queued for this thread, and running the event loop is what inserts the row.
    QCoreApplication::processEvents();
    EXPECT_EQ(names(*m), QStringList{"Late Pad"});

    // Pulled before its queued addition ran: no row, no dangling device.
    std::thread again([&] { controller("Brief Pad", true); });
    again.join();
    // The newest entry of devices is Brief Pad. It is pulled while its addition is still waiting
    // in the queue, so the queued call has to notice that the device is gone.
    fake.pull(devices.back().get());
    QCoreApplication::processEvents();
    EXPECT_EQ(names(*m), QStringList{"Late Pad"});
}

TEST_F(ControllerListsTest, SelectionByNameAnyAndRestoring)
{
    controller("Deck Ctrl");
    controller("Mixer Ctrl");
    writeDefinition("Old Pad", "default", "");
    auto m = model();
    // "{ANY}" returns false although it does select, as the collected flags show. The result
    // therefore cannot be read as "nothing happened".
    EXPECT_FALSE(m->setSelectedDeviceByName(QStringLiteral("{ANY}")));
    QList<int> indices;
    QStringList rowNames;
    QList<bool> selected;
    // The three lists run in parallel, one entry per row, and rows that are not selected are
    // included with false.
    m->collectSelection(indices, rowNames, selected);
    EXPECT_EQ(rowNames, (QStringList{"Old Pad", "Deck Ctrl", "Mixer Ctrl"}));
    EXPECT_EQ(selected, (QList<bool>{false, true, true})) << "every connected row";

    // Restoring replaces the selection: row 2 stays selected, while row 1, which "{ANY}" had
    // taken, is cleared and loses its mapper.
    m->restoreSelection({2}, {QStringLiteral("Mixer Ctrl")});
    EXPECT_FALSE(m->data(m->index(1, 0), DeviceListModel::SelectedRole).toBool());
    EXPECT_TRUE(m->data(m->index(2, 0), DeviceListModel::SelectedRole).toBool());
    EXPECT_EQ(m->mapperAt(1), nullptr);
    // Index 7 lies outside the three rows, so the name decides and leads to row 1.
    m->restoreSelection({7}, {QStringLiteral("Deck Ctrl")});
    EXPECT_TRUE(m->data(m->index(1, 0), DeviceListModel::SelectedRole).toBool()) << "found by name";
    // Two indices against one name cannot be paired, so the call is ignored and row 1 stays
    // selected.
    m->restoreSelection({0, 1}, {QStringLiteral("Deck Ctrl")});
    EXPECT_TRUE(m->data(m->index(1, 0), DeviceListModel::SelectedRole).toBool()) << "uneven lists change nothing";

    m->setSelected(0, true);
    EXPECT_EQ(m->mapperAt(0), nullptr) << "a row without a controller has no mapper";
    EXPECT_EQ(m->getSelectedDeviceName(), QStringLiteral("Old Pad")) << "whether connected or not";
    // A device that exists under the given name returns true, unlike "{ANY}" above.
    EXPECT_TRUE(m->setSelectedDeviceByName(QStringLiteral("Mixer Ctrl")));
}

TEST_F(ControllerListsTest, ALearnedControlIsStoredAndShownAsALearnState)
{
    controller("Deck Ctrl");
    GearSide gear;
    auto m = model(&gear);
    // The row has to be selected before learning starts, since the mapper that receives the
    // message comes from the selection.
    m->setSelected(0, true);
    // From here the action waits for a control, and the next message, note 40, is stored as its
    // binding. removeActionStates() ends the waiting once the report has arrived.
    m->addActionState(kPlay);
    ASSERT_TRUE(midi.deliver(inputs[0], {0x90, 40, 127}));
    ASSERT_TRUE(eventually([&] { return gear.read(gear.learned).size() == 1; }));
    EXPECT_EQ(gear.read(gear.learned)[0], kPlay);
    m->removeActionStates(kPlay);

    m->refreshMidiLearnStates();
    // A copy is taken first, so that the check for emptiness and the read of the last entry see
    // the same content.
    const auto states = gear.read(gear.learnStates);
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states.back(), (std::pair<int, int>{kPlay, 1}));
    // The refresh also sends a clear for the whole action range of submap 1, which resets the
    // actions there that have no binding.
    EXPECT_EQ(gear.read(gear.clears).back(),
              (std::pair<int, int>{os::mapping::submapActionFirst(1), os::mapping::submapActionEnd(1)}));

    // Removing is checked in two ways: the search finds no control, and the single message comes
    // back with command -1, the mark for none.
    m->removeActionBindings(kPlay, 1, 0);
    std::vector<Control> bound;
    m->controlsForAction(kPlay, 1, 0, bound);
    EXPECT_TRUE(bound.empty());
    EXPECT_EQ(m->messageForAction(kPlay, 1, 0).command, -1);
}

TEST_F(ControllerListsTest, AMappingListStartsWithItsFilesOrAWrittenDefault)
{
    // No mapping is stored for this controller, so the list creates "default", selects it and
    // writes its file at once.
    MappingListModel fresh(nullptr, nullptr, QStringLiteral("New Ctrl"), 1, 0, &manager);
    // The tester follows the model's signals and checks that they agree with its rows. In Warning
    // mode an inconsistency is logged and does not fail the test by itself.
    QAbstractItemModelTester freshTester(&fresh, QAbstractItemModelTester::FailureReportingMode::Warning);
    EXPECT_EQ(fresh.mappingNames(), QStringList{"default"});
    EXPECT_TRUE(fresh.data(fresh.index(0, 0), 34).toBool());
    EXPECT_TRUE(std::filesystem::exists(mappingFile(manager, "New Ctrl", "default").toStdString()));
    EXPECT_EQ(fresh.data(fresh.index(0, 0), 40), QVariant(false));

    // Saved as b, then a, but listed as a, b: the order is by name, not by time of saving. The
    // first entry starts out selected.
    manager.getMapping(String("Deck Ctrl"), String("b"))->save(true);
    manager.getMapping(String("Deck Ctrl"), String("a"))->save(true);
    // The "2- " in front of the name is dropped when looking for mappings, so this controller
    // shares the files of "Deck Ctrl".
    MappingListModel list(nullptr, nullptr, QStringLiteral("2- Deck Ctrl"), 1, 0, &manager);
    QAbstractItemModelTester listTester(&list, QAbstractItemModelTester::FailureReportingMode::Warning);
    EXPECT_EQ(list.mappingNames(), (QStringList{"a", "b"}));
    EXPECT_EQ(list.selectedMappingName(), QStringLiteral("a"));

    // Flags: one selected, one expanded, any locked.
    list.setSelected(1, true);
    EXPECT_EQ(list.selectedMappingName(), QStringLiteral("b"));
    // Deselecting the current row leaves no selection; the list does not fall back to the first
    // one.
    list.setSelected(1, false);
    EXPECT_TRUE(list.selectedMappingName().isEmpty());
    // Roles 34, 35 and 36 are selected, expanded and locked. Expanding row 1 collapses row 0,
    // whereas the locks below are independent of each other.
    list.setExpanded(0, true);
    list.setExpanded(1, true);
    EXPECT_FALSE(list.data(list.index(0, 0), 35).toBool());
    list.setLocked(0, true);
    list.setLocked(1, true);
    // Two toggles cancel out, so row 1 ends locked as it was before.
    list.toggleLocked(1);
    list.toggleLocked(1);
    EXPECT_TRUE(list.data(list.index(0, 0), 36).toBool() && list.data(list.index(1, 0), 36).toBool());
    EXPECT_FALSE(list.setData(list.index(5, 0), true, 34)) << "a row outside the list changes nothing";
    // The name cannot be changed through role 33: the list keeps both names after the call.
    list.setData(list.index(0, 0), QStringLiteral("renamed"), 33);
    EXPECT_EQ(list.mappingNames(), (QStringList{"a", "b"}));
}

TEST_F(ControllerListsTest, AMappingListFollowsTheMappingsOfItsBaseName)
{
    manager.getMapping(String("Deck Ctrl"), String("a"))->save(true);
    MappingListModel list(nullptr, nullptr, QStringLiteral("2- Deck Ctrl"), 1, 0, &manager);
    MappingListModel other(nullptr, nullptr, QStringLiteral("Other"), 1, 0, &manager);
    QAbstractItemModelTester listTester(&list, QAbstractItemModelTester::FailureReportingMode::Warning);

    // The new file belongs to "Deck Ctrl", the base name, although the list was made for "2- Deck
    // Ctrl".
    list.add(QStringLiteral("club"));
    EXPECT_EQ(list.mappingNames(), (QStringList{"a", "club"}));
    EXPECT_TRUE(std::filesystem::exists(mappingFile(manager, "Deck Ctrl", "club").toStdString()));
    list.add(QStringLiteral("club"));
    // The refused names are an empty one, one of blanks only and one of 101 characters.
    for (const QString& refused : {QString(), QStringLiteral("   "), QString(101, QLatin1Char('x'))})
        list.add(refused);
    EXPECT_EQ(list.mappingNames(), (QStringList{"a", "club"})) << "no second row, no empty or over-long name";
    EXPECT_EQ(other.mappingNames(), QStringList{"default"}) << "another device's list is not told";

    // A duplicate carries the bindings of its source.
    os::mapping::MidiButton part;
    part.action = kPlay;
    part.buttonType = os::mapping::MidiButton::PUSH;
    part.downDown = {9, 1, 36, 127, 0};
    // The binding is put into the source mapping through the manager, under submap 1, so that the
    // copy has something to carry over.
    manager.getMapping(String("Deck Ctrl"), String("a"))->setControl(Control(part, true), 1, 0);
    list.duplicate(0, QStringLiteral("copy"));
    // A row outside the list and an empty target name are both ignored, which is why the next
    // check finds a single new entry.
    list.duplicate(9, QStringLiteral("nothing"));
    list.duplicate(0, QString());
    EXPECT_EQ(list.mappingNames(), (QStringList{"a", "club", "copy"}));
    std::vector<Control> copied;
    manager.getMapping(String("Deck Ctrl"), String("copy"))->findControls(kPlay, 1, 0, copied);
    EXPECT_EQ(copied.size(), 1u);

    // Row 0 is "a", the selected mapping, and its file goes with it. Row 7 does not exist, and
    // that call changes nothing.
    list.remove(0);
    list.remove(7);
    EXPECT_EQ(list.mappingNames(), (QStringList{"club", "copy"}));
    EXPECT_TRUE(list.selectedMappingName().isEmpty()) << "removing the selected row selects none";
    EXPECT_FALSE(std::filesystem::exists(mappingFile(manager, "Deck Ctrl", "a").toStdString()));
}

TEST(MidiActivityListModel, KeepsTheNewestMessagesAndReportsChangesAtMostEvery50Ms)
{
    // The change reports are timed and arrive through the event loop, which needs an application
    // object. This test has no fixture to provide one.
    application();
    MidiActivityListModel list;
    QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::Warning);
    QSignalSpy inserted(&list, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(&list, &QAbstractItemModel::dataChanged);
    // The number doubles as a serial number. With room for ten, messages 1 and 2 drop out, so row
    // 0 holds 3 and row 9 holds 12; the newest is at the end.
    for (int i = 1; i <= 12; ++i)
        list.insert(MidiLayeredActionMessage(9, 1, i, 127, 0, kPlay));
    EXPECT_EQ(list.rowCount(), 10);
    EXPECT_EQ(inserted.count(), 10) << "the eleventh and twelfth shift the rows";
    EXPECT_EQ(list.data(list.index(0, 0), 35).toInt(), 3);
    EXPECT_EQ(list.data(list.index(9, 0), 35).toInt(), 12);
    // Role 38 gives the action's name without its "ACTION_" prefix, and role 35 is the message
    // number.
    EXPECT_EQ(list.data(list.index(0, 0), 38).toString(), QStringLiteral("PLAY"));
    EXPECT_FALSE(list.data(list.index(10, 0), 35).isValid());

    // The first wait ends as soon as a report arrives, within 2000 ms. Three more intervals of 50
    // ms then show that the timer does not go on reporting while the list is unchanged.
    EXPECT_TRUE(QTest::qWaitFor([&] { return changed.count() >= 1; }, 2000));
    QTest::qWait(3 * MidiActivityListModel::kUpdateIntervalMs);
    EXPECT_EQ(changed.count(), 1) << "one report for the twelve inserts, none while nothing comes";

    // The new message takes row 9 and pushes number 12 to row 8. Red marks the layer switch alone;
    // the row before it stays white.
    list.insert(MidiLayeredActionMessage(31, 1, 1, 127, 1, 0));
    EXPECT_EQ(list.data(list.index(9, 0), 39).value<QColor>(), QColor(255, 0, 0, 255)) << "a layer switch";
    EXPECT_EQ(list.data(list.index(8, 0), 39).value<QColor>(), QColor(255, 255, 255, 255));

    QSignalSpy removed(&list, &QAbstractItemModel::rowsRemoved);
    // Shrinking from ten to three keeps the newest: numbers 11 and 12 and the layer switch, whose
    // command 31 is read through role 33. The seven rows go in one removal.
    list.setMessageCount(3);
    EXPECT_EQ(list.rowCount(), 3);
    EXPECT_EQ(removed.count(), 1) << "the rows that go are announced";
    EXPECT_EQ(list.data(list.index(0, 0), 35).toInt(), 11);
    EXPECT_EQ(list.data(list.index(2, 0), 33).toInt(), 31);
    list.setMessageCount(-2);
    EXPECT_EQ(list.rowCount(), 0) << "a negative count keeps nothing";
    // With a count of 0 the insert has to drop the message at once; an implementation that adds
    // first and trims later must not leave a row behind.
    list.insert(MidiLayeredActionMessage(9, 1, 1, 127, 0, kPlay));
    EXPECT_EQ(list.rowCount(), 0);
}

