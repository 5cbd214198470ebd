// The layer model over a device definition in a temporary folder: its rows and role writes, adding and removing
// layers, and MIDI learn of map messages and switch controls through a mapper fed on its own thread, as a device
// delivers them.

#include "EditorTestSupport.h"
#include "MapperTestSupport.h"

#include "controllers/mapping/DeviceDefinition.h"
#include "mappingeditor/ControlLayerModel.h"
#include "mappingeditor/CurrentAssignmentModel.h"

#include <QAbstractItemModelTester>
#include <QCoreApplication>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>

using namespace os::mapping;
using namespace kestro::test;
using Roles = ControlLayerModel::ControlLayerRoles;

namespace
{

// The owner of the controller "Pad": connecting starts its mapper, disconnecting deletes it.
class FakeDevices : public ControlLayerModelCallbackIf
{
  public:
    bool connectDevice(const QString& deviceName, bool& wasConnected) override
    {
        if (deviceName != QLatin1String("Pad"))
            return false;
        // This must be read before the mapper is made, because it tells the model whether the
        // device was open already and so whether stopping a learn may close it.
        wasConnected = mapper != nullptr;
        if (!mapper)
            mapper = make();
        ++connects;
        return true;
    }
    void disconnectDevice(const QString& /*deviceName*/) override
    {
        mapper.reset();
        ++disconnects;
    }
    // Gives null while the device is disconnected, and the pointer is valid only until the next
    // disconnectDevice().
    Mapper* mapperForDevice(const QString& /*deviceName*/) override { return mapper.get(); }

    // Set by the fixture, because building a mapper needs the fixture's own helpers and callback.
    std::function<std::unique_ptr<Mapper>()> make;
    std::unique_ptr<Mapper> mapper;
    int connects = 0;
    int disconnects = 0;
};

class LayerModel : public MapperFixture
{
  protected:
    LayerModel()
    {
        kestro::test::editorApplication();
        // Nothing is built here; the lambda runs when a model first connects the device, or when a
        // test calls it to have the device open beforehand.
        devices.make = [this] { return makeMapper(MAPSUBMAP_PLAYER, 0, callback); };
        definition = openDefinition();
    }

    // Each call builds a new definition over the same file, so calling it after a save shows what
    // was really written.
    std::unique_ptr<DeviceDefinition> openDefinition()
    {
        const std::string file = path("Pad_device.xml");
        return std::make_unique<DeviceDefinition>(String::fromUtf8(file.c_str(), file.size()), String("Pad"),
                                                  String("Test"));
    }
    void addInputs(const std::vector<const char*>& names)
    {
        for (const char* name : names)
            definition->addModifierInput(String(name));
    }
    // One message from the controller, on a thread of its own; then the GUI thread's queue runs.
    void play(const MidiLayeredMessage& message)
    {
        std::thread device([&] { deliver(message, devices.mapper.get()); });
        device.join();
        // Joining comes first, so whatever the device thread queued for the models is waiting by
        // now and runs here. Checks placed after play() therefore see its effect.
        QCoreApplication::processEvents();
    }
    std::vector<MidiMessage> mapMessages(int input)
    {
        // The definition is its own lock. The list is copied while the lock is held, so the caller
        // can read the result after it is released.
        std::lock_guard guard(*definition);
        return definition->modifierInputs()[static_cast<size_t>(input)].map.messages;
    }
    ModifierSwitch switchOf(int input)
    {
        std::lock_guard guard(*definition);
        return definition->modifierInputs()[static_cast<size_t>(input)].modSwitch;
    }

    FakeDevices devices;
    std::unique_ptr<DeviceDefinition> definition;
};

} // namespace

TEST_F(LayerModel, RowsAndTheirModelsFollowTheDefinition)
{
    addInputs({"Shift", "Pads", "Deck"});
    ControlLayerModel model(nullptr, definition.get(), &devices);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);

    ASSERT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.data(model.index(1), Roles::NameRole).toString(), "Pads");
    // Each layer has a range model and an assignment model of its own; a row past the end or below
    // zero gives null.
    EXPECT_NE(model.controlRangeListModel(2), nullptr);
    EXPECT_NE(model.controlRangeListModel(0), model.controlRangeListModel(1));
    EXPECT_NE(model.getModifierAssignments(0), model.getModifierAssignments(1));
    EXPECT_EQ(model.controlRangeListModel(3), nullptr);
    EXPECT_EQ(model.getModifierAssignments(-1), nullptr);

    // A case writes one value and states what must be read back, which differs when the write is
    // refused.
    struct Case
    {
        int role;
        QVariant value;
        QVariant reads;
    };
    // The order matters, since all cases write to layer 0. Type 3 does not exist, so the 1 from
    // the case before must still be there; type 2 then leaves the layer as COMBINE for the check
    // after the loop.
    const Case cases[] = {
        {Roles::ModifierTypeRole, 1, 1},
        {Roles::ModifierTypeRole, 3, 1},
        {Roles::ModifierTypeRole, 2, 2},
        {Roles::ControlRangeAllRole, true, true},
        {Roles::NameRole, QString("Shift B"), QString("Shift B")},
        {Roles::ExpandedRole, true, true},
    };
    for (const Case& c : cases) {
        model.setData(0, c.value, c.role);
        EXPECT_EQ(model.data(model.index(0), c.role), c.reads)
            << "role " << c.role << " " << c.value.toString().toStdString();
    }
    EXPECT_EQ(switchOf(0).type, ModifierSwitch::COMBINE);

    model.remove(0);
    ASSERT_EQ(model.rowCount(), 2);
    // The models of the layers behind the removed one must be renumbered: Pads goes from 1 to 0
    // and Deck from 2 to 1. With their old numbers they would edit the wrong layer.
    EXPECT_EQ(model.controlRangeListModel(0)->inputIndex(), 0);
    EXPECT_EQ(model.controlRangeListModel(1)->inputIndex(), 1);
    EXPECT_EQ(model.data(model.index(0), Roles::NameRole).toString(), "Pads");
    EXPECT_TRUE(definition->isChanged());

    model.add(QStringLiteral("Fx"));
    ASSERT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.controlRangeListModel(2)->inputIndex(), 2);
    EXPECT_EQ(model.getModifierAssignments(2)->rowCount(), 0);
}

TEST_F(LayerModel, MapLearningConnectsAddsEachControlOnceAndDisconnects)
{
    addInputs({"Shift"});
    ControlLayerModel model(nullptr, definition.get(), &devices);
    ControlRangeListModel* range = model.controlRangeListModel(0);
    QAbstractItemModelTester tester(range, QAbstractItemModelTester::FailureReportingMode::Fatal);

    // Turning the role on is enough to connect the device; before this line there is no mapper.
    model.setData(0, true, Roles::ControlRangeLearnRole);
    ASSERT_NE(devices.mapper, nullptr);
    EXPECT_TRUE(model.isConnected());
    EXPECT_TRUE(model.data(model.index(0), Roles::ControlRangeLearnRole).toBool());
    EXPECT_EQ(model.learnRecordCount(), 1u);

    // The first four numbers of a message are command, channel, note and value, so this is a note
    // on for key 36 on channel 1.
    play({9, 1, 36, 127, 0});
    play({9, 1, 36, 90, 0}); // same key: the value takes no part for notes
    play({14, 1, 0, 64, 0});
    play({14, 1, 5, 12, 0}); // every pitch bend of the channel is one control
    // Four messages leave two rows: the key once and the pitch bend once.
    ASSERT_EQ(range->rowCount(), 2);
    EXPECT_EQ(range->data(range->index(0), ControlRangeListModel::NoteRole).toInt(), 36);
    EXPECT_EQ(range->data(range->index(1), ControlRangeListModel::CommandRole).toInt(), 14);
    EXPECT_TRUE(definition->isChanged());
    EXPECT_EQ(model.learnRecordCount(), 1u); // each finished learn is followed by the next

    // This learn opened the device itself, so ending it disconnects the device again and withdraws
    // the record that was still waiting.
    model.setData(0, false, Roles::ControlRangeLearnRole);
    EXPECT_EQ(devices.mapper, nullptr);
    EXPECT_EQ(devices.disconnects, 1);
    EXPECT_EQ(model.learnRecordCount(), 0u);
    EXPECT_FALSE(model.data(model.index(0), Roles::ControlRangeLearnRole).toBool());

    // Removing a row of the range also takes its map message out of the definition, leaving one of
    // two.
    range->remove(0);
    EXPECT_EQ(mapMessages(0).size(), 1u);
}

TEST_F(LayerModel, ADeviceConnectedBeforeStaysConnected)
{
    addInputs({"Shift"});
    // The mapper exists before the model asks, so connectDevice() reports the device as connected
    // already and the model must leave it open.
    devices.mapper = devices.make();
    ControlLayerModel model(nullptr, definition.get(), &devices);
    model.setData(0, true, Roles::ControlRangeLearnRole);
    model.setData(0, false, Roles::ControlRangeLearnRole);
    EXPECT_NE(devices.mapper, nullptr);
    EXPECT_EQ(devices.disconnects, 0);
}

TEST_F(LayerModel, StoppingOneKindKeepsTheDeviceButWithdrawsEveryLearn)
{
    addInputs({"Shift", "Pads"});
    ControlLayerModel model(nullptr, definition.get(), &devices);
    model.setData(0, true, Roles::ControlRangeLearnRole);
    // A map learn on one layer and a switch learn on another run side by side, each with its own
    // record.
    model.setData(1, true, Roles::ModifierLearnRole);
    EXPECT_EQ(model.learnRecordCount(), 2u);
    EXPECT_TRUE(model.data(model.index(1), Roles::ModifierLearnRole).toBool());

    model.setData(0, false, Roles::ControlRangeLearnRole);
    // The switch learn was not stopped, so the device stays connected. Both records go all the
    // same, in the model and in the mapper, so the count is 0 and not 1.
    EXPECT_NE(devices.mapper, nullptr);
    EXPECT_EQ(model.learnRecordCount(), 0u);
    EXPECT_EQ(devices.mapper->learnRecordCount(), 0u);
}

TEST_F(LayerModel, AnUnknownDeviceLearnsNothing)
{
    // FakeDevices accepts only "Pad", so connecting fails for this definition. It is put in place
    // before addInputs(), which adds to whatever definition the fixture holds.
    definition =
        std::make_unique<DeviceDefinition>(String(path("Other_device.xml").c_str()), String("Other"), String("Test"));
    addInputs({"Shift"});
    ControlLayerModel model(nullptr, definition.get(), &devices);
    model.setData(0, true, Roles::ControlRangeLearnRole);
    EXPECT_FALSE(model.isConnected());
    EXPECT_EQ(model.learnRecordCount(), 0u);
    // After a failed connection the role must read false again, so the editor does not show a
    // learn that is not running.
    EXPECT_FALSE(model.data(model.index(0), Roles::ControlRangeLearnRole).toBool());
}

TEST_F(LayerModel, LearnedSwitchControlsCountStatesAndReachTheFile)
{
    addInputs({"Shift"});
    {
        // The model lives in this block because it points to the definition, which is replaced
        // after the save.
        ControlLayerModel model(nullptr, definition.get(), &devices);
        model.setData(0, 2, Roles::ModifierTypeRole); // combine
        model.setData(0, true, Roles::ModifierLearnRole);
        play({9, 1, 40, 127, 0});
        play({9, 1, 41, 127, 0});
        play({9, 1, 41, 127, 0});
        model.setData(0, false, Roles::ModifierLearnRole);

        EXPECT_EQ(switchOf(0).controls.size(), 2u);
        // In a combine layer each switch doubles the states: two controls give 2 x 2 = 4, and the
        // one left after the removal below gives 2.
        EXPECT_EQ(switchOf(0).stateCount, 4);
        CurrentAssignmentModel* switches = model.getModifierAssignments(0);
        ASSERT_EQ(switches->rowCount(), 2);
        EXPECT_EQ(switches->controls()[1].buttonPart().downDown.note, 41);

        // A switch control that matches none changes nothing; a matching one goes, and the count follows.
        CurrentAssignmentModel stranger;
        model.removeSwitchControl(&stranger, 0);
        model.removeSwitchControl(switches, 5);
        EXPECT_EQ(switchOf(0).controls.size(), 2u);
        model.removeSwitchControl(switches, 0);
        EXPECT_EQ(switchOf(0).stateCount, 2);
        EXPECT_EQ(switches->rowCount(), 1);
        model.add(QStringLiteral("Deck"));
        // Type 1 is SWITCH; the second layer is there to show that both types come back from the
        // file.
        model.setData(1, 1, Roles::ModifierTypeRole);
    }
    ASSERT_TRUE(definition->save(false));
    definition = openDefinition();
    EXPECT_EQ(switchOf(0).type, ModifierSwitch::COMBINE);
    ASSERT_EQ(switchOf(0).controls.size(), 1u);
    // Row 0, note 40, was removed, so the control the file keeps is note 41.
    EXPECT_EQ(switchOf(0).controls[0].message().note, 41);
    EXPECT_EQ(switchOf(1).type, ModifierSwitch::SWITCH);
}

TEST_F(LayerModel, EditsOfASwitchControlReplaceItInTheDefinition)
{
    addInputs({"Shift"});
    ControlLayerModel model(nullptr, definition.get(), &devices);
    model.setData(0, true, Roles::ModifierLearnRole);
    play({9, 1, 40, 127, 0});
    model.setData(0, false, Roles::ModifierLearnRole);
    CurrentAssignmentModel* switches = model.getModifierAssignments(0);
    ASSERT_EQ(switches->rowCount(), 1);

    // The role returns the items as a list of QObject pointers. With no item, value(0) is an empty
    // variant and the cast gives null, which the assertion below catches.
    auto* item = qobject_cast<CurrentAssignmentCommandItem*>(
        switches->data(switches->index(0), CurrentAssignmentModel::CommandsRole).toList().value(0).value<QObject*>());
    ASSERT_NE(item, nullptr);
    item->setNumber(44);
    // The edited control takes the place of the old one; were it merely added, there would be two.
    ASSERT_EQ(switchOf(0).controls.size(), 1u);
    EXPECT_EQ(switchOf(0).controls[0].buttonPart().downDown.note, 44);
    EXPECT_EQ(switchOf(0).controls[0].buttonPart().upDown.note, 44); // the release moves with the press
    EXPECT_EQ(switchOf(0).controls[0].buttonPart().upDown.value, 0);
    EXPECT_EQ(switchOf(0).stateCount, 2);

    // A second model over the same layer reads the edit from the definition, and its remove()
    // writes back there.
    ControlModifierListModel list(nullptr, definition.get(), 0);
    QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_EQ(list.rowCount(), 1);
    EXPECT_EQ(list.data(list.index(0), ControlModifierListModel::NoteRole).toInt(), 44);
    list.remove(0);
    EXPECT_TRUE(switchOf(0).controls.empty());
    EXPECT_EQ(ControlModifierListModel().rowCount(), 0);
    // Input 4 is past the only layer. Like a model without a definition, this one has no rows.
    EXPECT_EQ(ControlModifierListModel(nullptr, definition.get(), 4).rowCount(), 0);
}
