// The assignment model: what its roles read for buttons and control changes, what writes do to the binding (type,
// note type, resolution, range), the command items' edits and light tests, and removal of a row.

#include "EditorTestSupport.h"
#include "MapperTestSupport.h"

#include "mappingeditor/CurrentAssignmentModel.h"

#include "controllers/mapping/Actions.h"

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

using os::mapping::Control;
using os::mapping::MidiButton;
using os::mapping::MidiControlChange;
using os::mapping::MidiLayeredMessage;
using Roles = CurrentAssignmentModel::CurrentAssignmentRoles;

namespace
{

// Builds a PLAY button. The press is downDown with value 127 and the release is upDown. A custom
// button has four messages on consecutive notes, so starting at 40 gives 40 to 43 in the order
// downDown, downUp, upDown, upUp, and a test can tell by the note which one it got.
Control button(int type, int note = 36)
{
    MidiButton part;
    part.action = os::mapping::ACTION_PLAY;
    part.buttonType = type;
    part.downDown = {9, 1, note, 127, 0};
    // A push button's release has value 0, while a toggle sends 127 here too.
    part.upDown = {9, 1, note, type == MidiButton::TOGGLE ? 127 : 0, 0};
    if (type == MidiButton::CUSTOM) {
        part.downUp = {9, 1, note + 1, 0, 0};
        // Replaces the release set above, since a custom button's messages do not follow from one
        // another.
        part.upDown = {9, 1, note + 2, 127, 0};
        part.upUp = {9, 1, note + 3, 0, 0};
    }
    Control control(part, false);
    // The light tests expect this name back as the second argument of sendLight.
    control.setControllerName(String("Pad"));
    return control;
}

// Builds a crossfader control. Seven bits reach 127; with fourteenBit the low part sits 32
// controllers above the high part, as MIDI pairs them, and the range reaches 128 x 128 - 1 =
// 16383.
Control controlChange(int controller = 7, bool fourteenBit = false)
{
    MidiControlChange part;
    part.action = os::mapping::ACTION_CROSSFADER;
    part.msb = {11, 1, controller, 0, 0};
    if (fourteenBit)
        part.lsb = {11, 1, controller + 32, 0, 0};
    // Mode 7 is the one the model's wheel options list as "ABS".
    part.wheelMode = 7;
    part.from = 0;
    part.to = fourteenBit ? 16383 : 127;
    part.min = 0;
    part.max = fourteenBit ? 16383 : 127;
    Control control(part, false);
    control.setControllerName(String("Pad"));
    return control;
}

class AssignmentModel : public ::testing::Test
{
  protected:
    AssignmentModel() { kestro::test::editorApplication(); }

    QVariant read(int row, int role) { return model.data(model.index(row), role); }
    // Gives null when the row or the item does not exist, as value(i) is then an empty variant.
    CurrentAssignmentCommandItem* command(int row, int i)
    {
        return qobject_cast<CurrentAssignmentCommandItem*>(
            read(row, Roles::CommandsRole).toList().value(i).value<QObject*>());
    }
    // Takes the role as an int so that a test can loop over roles, and casts it because setData()
    // wants the enum.
    void write(int row, int role, const QVariant& value) { model.setData(row, value, static_cast<Roles>(role)); }

    CurrentAssignmentModel model;
};

} // namespace

TEST_F(AssignmentModel, ButtonsAndControlChangesReadAsTheEditorShowsThem)
{
    model.setControls({button(MidiButton::PUSH), button(MidiButton::CUSTOM, 40), controlChange()});
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);

    EXPECT_EQ(read(0, Roles::CommandTypeRole).toInt(), 0);
    EXPECT_EQ(read(0, Roles::NoteTypeRole).toInt(), 0);
    EXPECT_TRUE(read(0, Roles::ShowNoteOptionsRole).toBool());
    // Roles that have no meaning for a button return an invalid variant instead of 0, because 0 is
    // a real resolution, the 14-bit one.
    EXPECT_FALSE(read(0, Roles::ResolutionRole).isValid());
    EXPECT_FALSE(read(0, Roles::MsbRole).isValid());
    EXPECT_EQ(read(0, Roles::ControllerNameRole).toString(), "Pad");
    // One item is enough for a push button, because its release follows the press.
    ASSERT_EQ(read(0, Roles::CommandsRole).toList().size(), 1);
    EXPECT_EQ(command(0, 0)->getCommand(), 9);
    EXPECT_EQ(command(0, 0)->getNumber(), 36);

    // A custom button's four items address its four messages in order.
    EXPECT_EQ(read(1, Roles::NoteTypeRole).toInt(), 2);
    ASSERT_EQ(read(1, Roles::CommandsRole).toList().size(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(command(1, i)->getNumber(), 40 + i) << "item " << i;

    EXPECT_EQ(read(2, Roles::CommandTypeRole).toInt(), 1);
    EXPECT_EQ(read(2, Roles::ResolutionRole).toInt(), 1);
    EXPECT_FALSE(read(2, Roles::ShowLsbRole).toBool());
    EXPECT_TRUE(read(2, Roles::ShowSliderOptionsRole).toBool());
    // The button types read as 0 to 2, so 3 marks a binding that is no button.
    EXPECT_EQ(read(2, Roles::NoteTypeRole).toInt(), 3);
    ASSERT_EQ(read(2, Roles::CommandsRole).toList().size(), 2);
    EXPECT_EQ(command(2, 0)->getNumber(), 7);   // MSB first
    // The second item is there even at 7 bits; command -1 stands for an empty message.
    EXPECT_EQ(command(2, 1)->getCommand(), -1); // no LSB yet
    EXPECT_NE(read(2, Roles::MsbRole).value<CurrentAssignmentCommandItem*>(), nullptr);

    // Row 3 is one past the last, so nothing is read.
    EXPECT_FALSE(read(3, Roles::CommandTypeRole).isValid());
    EXPECT_EQ(model.getCommandTypeOptions().size(), 6);
    EXPECT_EQ(model.getWheelModeOptions().value(7), "ABS");
    EXPECT_EQ(model.getCommandTypeString(CurrentAssignmentModel::CommandTypePitchWheel), "Pitch Wheel");
}

TEST_F(AssignmentModel, ResolutionSwitchesScaleTheRange)
{
    model.setControls({controlChange(7)});
    // Resolution 0 is 14 bits: the low part is created at controller 7 + 32 = 39 and the maximum
    // grows from 127 to 16383.
    write(0, Roles::ResolutionRole, 0);
    const Control high = model.controls()[0];
    EXPECT_EQ(high.controlChangePart().lsb.note, 39);
    EXPECT_EQ(read(0, Roles::ResolutionRole).toInt(), 0);
    EXPECT_TRUE(read(0, Roles::ShowLsbRole).toBool());
    EXPECT_EQ(high.max(), 16383);

    write(0, Roles::FromRole, 8192);
    write(0, Roles::ResolutionRole, 1);
    const Control low = model.controls()[0];
    EXPECT_TRUE(low.controlChangePart().lsb.isEmpty());
    EXPECT_EQ(low.to(), 127);
    // The start is scaled by the two maxima: 8192 x 127 / 16383 is about 63.5, cut to 63. Dividing
    // by 128 would give 64 instead.
    EXPECT_EQ(low.from(), 63); // truncated
}

TEST_F(AssignmentModel, TypeWritesTurnButtonsIntoControlChangesAndBack)
{
    model.setControls({button(MidiButton::PUSH)});
    // Type 5 is the pitch wheel: the button becomes a control change whose message has command 14
    // and the 14-bit range, and its action is kept.
    write(0, Roles::CommandTypeRole, 5);
    Control wheel = model.controls()[0];
    EXPECT_EQ(wheel.kind(), Control::KIND_CONTROL_CHANGE);
    EXPECT_EQ(wheel.controlChangePart().msb.command, 14);
    EXPECT_EQ(wheel.to(), 16383);
    EXPECT_EQ(wheel.max(), 16383);
    EXPECT_EQ(wheel.action(), os::mapping::ACTION_PLAY);

    write(0, Roles::CommandTypeRole, 0);
    const Control back = model.controls()[0];
    EXPECT_EQ(back.kind(), Control::KIND_BUTTON);
    EXPECT_EQ(back.buttonPart().buttonType, MidiButton::PUSH);
    // Both parts of the wheel must be emptied on the way back, so that nothing of it stays behind
    // in the button.
    EXPECT_TRUE(back.controlChangePart().msb.isEmpty());
    EXPECT_TRUE(back.controlChangePart().lsb.isEmpty());
    EXPECT_EQ(read(0, Roles::CommandsRole).toList().size(), 1);

    write(0, Roles::NoteTypeRole, 1);
    EXPECT_EQ(model.controls()[0].buttonPart().buttonType, MidiButton::TOGGLE);
    // There is no note type 7, so the toggle set just before stays.
    write(0, Roles::NoteTypeRole, 7);
    EXPECT_EQ(model.controls()[0].buttonPart().buttonType, MidiButton::TOGGLE);
}

TEST_F(AssignmentModel, WritesThatDoNotFitStillAnnounceTheBindingUnchanged)
{
    // Range values mean nothing to a button; the commands are edited only through their items (a write here once
    // overwrote the button with a fixed note).
    for (int role : {int(Roles::StepRole), int(Roles::CommandsRole), int(Roles::ControllerNameRole)}) {
        // Every role starts from a fresh button. The spies are made after this call, so they count
        // the signals of the write alone.
        model.setControls({button(MidiButton::PUSH)});
        const Control before = model.controls()[0];
        QSignalSpy removed(&model, &CurrentAssignmentModel::controlRemoved);
        QSignalSpy changed(&model, &CurrentAssignmentModel::controlChanged);
        write(0, role, 4);
        const Control after = model.controls()[0];
        EXPECT_EQ(after.toString().compare(before.toString()), 0) << "role " << role;
        // An owner that clears the binding on controlRemoved gets it back through controlChanged,
        // so the two signals have to come as a pair even when nothing changed.
        EXPECT_EQ(removed.size(), 1) << "role " << role;
        EXPECT_EQ(changed.size(), 1) << "role " << role;
    }
    QSignalSpy removed(&model, &CurrentAssignmentModel::controlRemoved);
    // Row 5 does not exist, so there is no binding to announce.
    write(5, Roles::StepRole, 4);
    EXPECT_EQ(removed.size(), 0);
}

TEST_F(AssignmentModel, ItemEditsAnnounceOldAndNewBindingAndReachTheRow)
{
    model.setControls({button(MidiButton::PUSH)});
    CurrentAssignmentCommandItem* item = command(0, 0);
    QSignalSpy itemChanged(item, &CurrentAssignmentCommandItem::controlChanged);
    QSignalSpy channelChanged(item, &CurrentAssignmentCommandItem::channelChanged);
    QSignalSpy modelRemoved(&model, &CurrentAssignmentModel::controlRemoved);
    QSignalSpy modelChanged(&model, &CurrentAssignmentModel::controlChanged);

    item->setValue(127, false); // already there
    EXPECT_EQ(itemChanged.size(), 0);
    // With false the edit does not come from the input field, so channelChanged must tell the
    // field to update.
    item->setChannel(2, false);
    EXPECT_EQ(itemChanged.size(), 1);
    EXPECT_EQ(channelChanged.size(), 1);
    item->setChannel(3); // from the UI: the field shows it already
    EXPECT_EQ(itemChanged.size(), 2);
    EXPECT_EQ(channelChanged.size(), 1);

    ASSERT_EQ(modelRemoved.size(), 2);
    ASSERT_EQ(modelChanged.size(), 2);
    // The second edit went from channel 2 to 3. The removed signal must carry the binding as it
    // was before that edit, or an owner would look for one it does not have.
    EXPECT_EQ(modelRemoved[1][0].value<Control>().buttonPart().downDown.channel, 2);
    EXPECT_EQ(modelChanged[1][0].value<Control>().buttonPart().downDown.channel, 3);
    EXPECT_EQ(model.controls()[0].buttonPart().downDown.channel, 3);
    // The announced binding keeps the identity of the one in the row.
    EXPECT_TRUE(modelChanged[1][0].value<Control>().sameId(model.controls()[0]));

    EXPECT_EQ(model.controls()[0].buttonPart().upDown.channel, 3); // the release follows the press
    // The release takes over the channel but keeps its own value 0.
    EXPECT_EQ(model.controls()[0].buttonPart().upDown.value, 0);
    // Command -1 empties the press, and the release goes with it.
    item->setCommand(-1, true);
    EXPECT_TRUE(model.controls()[0].buttonPart().downDown.isEmpty());
    EXPECT_TRUE(model.controls()[0].buttonPart().upDown.isEmpty());
}

TEST_F(AssignmentModel, LightTestsSendTheMessageThatLightsTheControl)
{
    // item picks the command item of the row, index the message within the binding and down the
    // pressed or released state. When sent is false, expected is not looked at.
    struct Case
    {
        const char* name;
        Control control;
        int item;
        int index;
        bool down;
        bool sent;
        MidiLayeredMessage expected;
    };
    // A light test does not simply replay the binding: the toggle's own release has value 127, yet
    // its light goes out with 0. Index 2 of the custom button is its third message, note 42, and
    // index 4 is past the last of four.
    const Case cases[] = {
        {"push down", button(MidiButton::PUSH), 0, 0, true, true, {9, 1, 36, 127, 0}},
        {"push up", button(MidiButton::PUSH), 0, 0, false, true, {9, 1, 36, 0, 0}},
        {"toggle up is dark", button(MidiButton::TOGGLE), 0, 0, false, true, {9, 1, 36, 0, 0}},
        {"custom third", button(MidiButton::CUSTOM, 40), 0, 2, true, true, {9, 1, 42, 127, 0}},
        {"custom past the four", button(MidiButton::CUSTOM, 40), 0, 4, true, false, {}},
        {"control change msb", controlChange(), 0, 0, true, true, {11, 1, 7, 0, 0}},
    };
    for (const Case& c : cases) {
        model.setControls({c.control});
        QSignalSpy lights(&model, &CurrentAssignmentModel::sendLight);
        command(0, c.item)->setLight(c.index, c.down);
        // This has to stop the test on a mismatch, because lights[0] is read below.
        ASSERT_EQ(lights.size(), c.sent ? 1 : 0) << c.name;
        if (!c.sent)
            continue;
        const auto message = lights[0][0].value<MidiLayeredMessage>();
        EXPECT_EQ(message.toString().compare(c.expected.toString()), 0) << c.name << ": " << message.toString().c_str();
        EXPECT_EQ(lights[0][1].toString(), "Pad") << c.name;
    }
}

TEST_F(AssignmentModel, RemovingARowTellsTheViewsAndTheOwner)
{
    model.setControls({button(MidiButton::PUSH), controlChange()});
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy count(&model, &CurrentAssignmentModel::rowCountChanged);
    QSignalSpy removed(&model, &CurrentAssignmentModel::controlRemoved);
    QSignalSpy rowsRemoved(&model, &QAbstractItemModel::rowsRemoved);
    // Copied before the removal, as the row is gone when the signal is compared with it.
    const Control last = model.controls()[1];

    model.removeMapping(1);
    EXPECT_EQ(model.rowCount(), 1);
    EXPECT_EQ(count.size(), 1);
    EXPECT_EQ(rowsRemoved.size(), 1);
    ASSERT_EQ(removed.size(), 1);
    EXPECT_TRUE(removed[0][0].value<Control>().sameId(last));

    // Row 1 was valid until the removal above; now all three rows are outside the model, and
    // neither the rows nor the signal count may change.
    for (int row : {-1, 1, 7})
        model.removeMapping(row);
    EXPECT_EQ(model.rowCount(), 1);
    EXPECT_EQ(removed.size(), 1);
}

// The model's announcements as the gear window hands them on: a removed binding leaves the controller's mapper, a
// changed one is set on it, a light test is sent to the controller.
class AssignmentsOnAMapper : public kestro::test::MapperFixture
{
  protected:
    AssignmentsOnAMapper()
    {
        kestro::test::editorApplication();
        mapper->setControl(kestro::test::noteButton(36, os::mapping::ACTION_PLAY), 0, -1);
        // The old binding is cleared and the new one set under the same 0 and -1 as the first
        // setControl(), so an edit replaces the mapper's binding instead of adding a second.
        QObject::connect(&model, &CurrentAssignmentModel::controlRemoved,
                         [this](Control c) { mapper->clearControl(c, 0, -1); });
        QObject::connect(&model, &CurrentAssignmentModel::controlChanged,
                         [this](Control c) { mapper->setControl(c, 0, -1); });
        QObject::connect(&model, &CurrentAssignmentModel::sendLight,
                         [this](MidiLayeredMessage m, const QString&) { mapper->sendMessage(m); });
        // The model is filled with the bindings the mapper really holds, so what it later
        // announces as removed can be found there.
        const std::vector<Control> play = bound(os::mapping::ACTION_PLAY);
        model.setControls(QList<Control>(play.begin(), play.end()));
    }

    // Being a member of the derived fixture, it is destroyed before the base's mapper, and its
    // connections end with it.
    CurrentAssignmentModel model;
};

TEST_F(AssignmentsOnAMapper, EditsLightTestsAndRemovalReachTheController)
{
    ASSERT_EQ(model.rowCount(), 1);
    auto* item = qobject_cast<CurrentAssignmentCommandItem*>(
        model.data(model.index(0), Roles::CommandsRole).toList().value(0).value<QObject*>());
    ASSERT_NE(item, nullptr);
    item->setNumber(48);
    std::vector<Control> play = bound(os::mapping::ACTION_PLAY);
    ASSERT_EQ(play.size(), 1u);
    // The edit reached the mapper through the two signals: one PLAY binding is left, with press
    // and release both moved from 36 to 48.
    EXPECT_EQ(play[0].buttonPart().downDown.note, 48);
    EXPECT_EQ(play[0].buttonPart().upDown.note, 48);
    ASSERT_TRUE(mapper->mapping()->save(false));
    QFile file(QString::fromUtf8(mapper->mapping()->filePath().c_str()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The file is read as plain text, so the check does not depend on the mapping's own reader.
    EXPECT_TRUE(file.readAll().contains("note=\"48\""));

    item->setLight(0, true);
    const auto sent = output.sent();
    ASSERT_FALSE(sent.empty());
    // Only the last message counts, as the output may hold earlier ones. It must use the edited
    // note, not the 36 the item began with.
    EXPECT_EQ(sent.back().note, 48);
    EXPECT_EQ(sent.back().value, 127);

    // The model only announces the removal; it is the connected clearControl() that empties the
    // mapper.
    model.removeMapping(0);
    EXPECT_TRUE(bound(os::mapping::ACTION_PLAY).empty());
}
