// A gear window's assignments popup over the real controller list: a controller on virtual MIDI ports listed by the
// program's device manager, the gear's device list in its options, the learn menu's "Assignments…", and what the
// popup's edit, light test and delete do to the controller and its mapping file.

#include "GearWindowFixture.h"
#include "controllers/devices/VirtualController.h"
#include "controllers/mapping/Actions.h"
#include "controllers/mapping/MapSubmapType.h"
#include "controllers/mapping/Mapper.h"
#include "controllers/mapping/Mapping.h"
#include "controllers/mapping/WheelMode.h"
#include "engine/ConnectionManager.h"
#include "mappingeditor/CurrentAssignmentModel.h"
#include "mappingui/DeviceListModel.h"
#include "workspace/ContextMenu.h"
#include "workspace/GearOptions.h"
#include "workspace/SourceGearRegistry.h"

#include <QFile>
#include <QSettings>

#include <gtest/gtest.h>

#include <algorithm>

namespace
{

using kestro::test::findItem;
using kestro::test::GearWindowTestBase;
using kestro::test::TestGear;
using kestro::test::TestGearWindow;
using kestro::test::VirtualController;
using os::mapping::Control;

// A deck whose options the test hands it.
class OptionedDeck : public TestGear
{
  public:
    using TestGear::TestGear;
    void attach(GearOptions* options) { setOptions(options); }
};

// The deck is built by hand and never published to the factory, so this fixture owns it and must
// unbind and destroy it itself. The item behind the window stays in the base's `items`.
class GearWindowAssignmentsTest : public GearWindowTestBase
{
  protected:
    void SetUp() override
    {
        GearWindowTestBase::SetUp();
        // A skip in the base SetUp only returns from that function. It has to be checked again
        // here, because the base then leaves without making the factory or preparing the window
        // manager.
        if (IsSkipped())
            return;
        // Removes whatever an earlier run stored under the key that the options are given below,
        // so each test starts from the same settings.
        QSettings().remove(QStringLiteral("GearTypePlayer_0"));
        pad = std::make_unique<VirtualController>("Pad");
        // The options keep working with the addresses of `connections` and `registry`, and get the
        // same section and index 0 that bound() asks for later.
        options = std::make_unique<GearOptions>(
            nullptr, nullptr, nullptr, QStringLiteral("GearTypePlayer_0"), nullptr, os::mapping::MAPSUBMAP_PLAYER, 0,
            QStringLiteral("{00000000-0000-0000-0000-0000000000a1}"), &connections, &registry,
            [this](MidilearnStateCallbackIf* learnState, os::mapping::ActionCallbackIf* actions,
                   os::mapping::LearningStatusCallbackIf* learning, int section, int typeIndex) -> DeviceListModelIf* {
                // The list is tied to the pad's own devices and manager, so the pad must exist
                // before this callback runs and must outlive the list it returns.
                return new DeviceListModel(nullptr, learnState, actions, learning, section, typeIndex,
                                           pad->devices.get(), &pad->data.manager);
            });
        deck = std::make_unique<OptionedDeck>(GEARTYPE_PLAYER, 0, nullptr);
        deck->attach(options.get());
        // The cast holds because prepareManager() filled the window cache with makers of test
        // windows.
        window = static_cast<TestGearWindow*>(manager().createWindowForItem(newItem(GEARTYPE_PLAYER, 0.1, 0.1, 0.3, 0.4)));
        // Gear and window each point at the other, so both directions are set here, in the same
        // order as in bindGear().
        deck->setWindow(window);
        window->setGear(deck.get());
        manager().addGearWindow(window, false);
        settle();
    }
    void TearDown() override
    {
        // The window lives on until the base destroys the window manager, so it must let go of the
        // deck before the deck is deleted. It is still null if SetUp was skipped.
        if (window != nullptr)
            window->setGear(nullptr);
        // The deck was handed a plain pointer to the options, so it goes before them.
        deck.reset();
        options.reset(); // the device list, with its mappers, before the controller goes
        pad.reset();
        GearWindowTestBase::TearDown();
    }

    // The cast relies on the callback in SetUp, which makes a DeviceListModel and nothing else.
    DeviceListModel& devices() { return *static_cast<DeviceListModel*>(options->deviceListModel()); }
    std::vector<Control> bound(int action)
    {
        // The result is a copy taken at the time of the call. A test has to call this again after
        // an edit to see the change.
        std::vector<Control> out;
        devices().controlsForAction(action, os::mapping::MAPSUBMAP_PLAYER, 0, out);
        return out;
    }
    // The skin's secondary click in learn mode on the play button, then "Assignments…" in the menu it opens.
    void openAssignmentsFromTheLearnMenu()
    {
        // `container` is the window's content, which the popup opened later must also have as its
        // parent. The action name is what the assignments popup filters by.
        const QVariantMap learn{
            {QStringLiteral("file"), QStringLiteral("mapping/LearnMenu.qml")},
            {QStringLiteral("container"), QVariant::fromValue<QObject*>(window->content())},
            {QStringLiteral("properties"), QVariantMap{{QStringLiteral("learnId"), QStringLiteral("ACTION_PLAY")},
                                                      {QStringLiteral("actionString"), QStringLiteral("ACTION_PLAY")}}}};
        window->handleAction(QStringLiteral("CREATE_AND_SHOW_POPUP_FROM_FILE"), learn);
        settle();
        // A failed assertion here leaves only this helper, not the test that called it, so the
        // callers count the open menus again themselves.
        ASSERT_EQ(manager().openMenus().size(), 1);
        QQuickItem* row = findItem(manager().openMenus().first()->content(), QStringLiteral("assignmentsRow"));
        ASSERT_NE(row, nullptr);
        QMetaObject::invokeMethod(row, "triggered");
        // Events have to run before the caller looks: in this time the learn menu closes and the
        // popup takes its place.
        settle();
    }

    // The options are given pointers to this and to the registry. Both are declared before
    // `options`, so they are destroyed after it.
    ConnectionManager connections;
    SourceGearRegistry registry;
    std::unique_ptr<VirtualController> pad;
    std::unique_ptr<GearOptions> options;
    std::unique_ptr<OptionedDeck> deck;
    TestGearWindow* window = nullptr; // the window manager's
};

const int kPlay = os::mapping::actionFromName(String("ACTION_PLAY"));
const int kCue = os::mapping::actionFromName(String("ACTION_CUE"));

// A push button on MIDI channel 1 that sends its note with 127 when pressed and with 0 when
// released. Press and release carry the same note, so an edit of the note has to change both
// parts.
Control padButton(int action, int note)
{
    os::mapping::MidiButton part;
    part.action = action;
    part.buttonType = os::mapping::MidiButton::PUSH;
    part.downDown = {9, 1, note, 127, 0};
    part.upDown = {9, 1, note, 0, 0};
    Control control(part, false);
    control.setControllerName(String("Pad"));
    return control;
}

// An absolute control change on channel 1 that covers values up to 127, the highest a single MIDI
// data byte can hold.
Control padFader(int action, int controller)
{
    os::mapping::MidiControlChange part;
    part.action = action;
    part.msb = {11, 1, controller, 0, 0};
    part.wheelMode = os::mapping::WHEELMODE_ABSOLUTE;
    part.to = 127;
    part.max = 127;
    Control control(part, false);
    control.setControllerName(String("Pad"));
    return control;
}

TEST_F(GearWindowAssignmentsTest, TheLearnMenuOpensTheBindingsOfTheControllerInUseAndEditsReachIt)
{
    ASSERT_EQ(devices().rowNames(), QStringList{"Pad"});
    // The row may already be selected, so it is switched on only if needed. The mapper checked
    // next is what takes the bindings set below.
    if (!devices().data(devices().index(0, 0), DeviceListModel::SelectedRole).toBool())
        devices().setSelected(0, true);
    ASSERT_NE(devices().mapperAt(0), nullptr);
    devices().setControl(padButton(kPlay, 36));
    devices().setControl(padFader(kPlay, 7));
    // The CUE binding is there to show that the popup filters by action, and that deleting from
    // the popup leaves other actions alone.
    devices().setControl(padButton(kCue, 37));

    openAssignmentsFromTheLearnMenu();
    // The learn menu closed on its own; the popup it asked for stays, beside the play button.
    ASSERT_EQ(manager().openMenus().size(), 1);
    QQuickItem* popup = manager().openMenus().first()->content();
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->objectName(), QStringLiteral("currentAssignmentsPopup"));
    EXPECT_EQ(popup->parent(), window->content());
    auto* model = qobject_cast<CurrentAssignmentModel*>(popup->property("model").value<QObject*>());
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(model->rowCount(), 2) << "PLAY's button and fader, not CUE";
    // The button comes first and the fader second. The edit through row 0 and the removal of row 1
    // below depend on this order.
    EXPECT_EQ(model->controls()[0].controllerName().compare(String("Pad")), 0);
    EXPECT_EQ(model->controls()[1].kind(), Control::KIND_CONTROL_CHANGE);

    // An edit of the button's note reaches the controller's mapping and its file.
    auto* press = qobject_cast<CurrentAssignmentCommandItem*>(
        model->data(model->index(0), CurrentAssignmentModel::CommandsRole).toList().value(0).value<QObject*>());
    ASSERT_NE(press, nullptr);
    press->setNumber(48);
    // Reads the bindings back from the device list and not from the popup's model, so the edit
    // must have passed through to the mapper.
    std::vector<Control> play = bound(kPlay);
    ASSERT_EQ(play.size(), 2u);
    // Looks the button up by kind, so the check does not depend on the order in which the device
    // list returns bindings after the edit.
    const auto button = std::find_if(play.begin(), play.end(),
                                     [](const Control& c) { return c.kind() == Control::KIND_BUTTON; });
    ASSERT_NE(button, play.end());
    EXPECT_EQ(button->buttonPart().downDown.note, 48);
    EXPECT_EQ(button->buttonPart().upDown.note, 48);
    os::mapping::Mapping* mapping = devices().mapperAt(0)->mapping();
    // The file is read only after a successful save, so its content is the mapping as edited.
    ASSERT_TRUE(mapping->save(false));
    QFile file(QString::fromUtf8(mapping->filePath().c_str()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The bindings were set up with notes 36 and 37, so a note of 48 in the file can only come
    // from the edit.
    EXPECT_TRUE(file.readAll().contains("note=\"48\""));

    // The light test lights the button on the controller itself.
    press->setLight(0, true);
    // The message travels through a virtual MIDI port and arrives later, so the test waits for it.
    // back() also needs at least one entry.
    ASSERT_TRUE(kestro::test::eventually([&] { return !pad->lights().empty(); }));
    // 0x90 is note-on for channel 1, and 48 is the edited note: the light follows the new number,
    // not the original 36.
    EXPECT_EQ(pad->lights().back(), (std::vector<uint8_t>{0x90, 48, 127}));

    // Delete takes the fader off the controller; CUE keeps its binding.
    model->removeMapping(1);
    play = bound(kPlay);
    ASSERT_EQ(play.size(), 1u);
    EXPECT_EQ(play[0].kind(), Control::KIND_BUTTON);
    EXPECT_EQ(bound(kCue).size(), 1u);
}

// The popup must still open when no controller is in use, with an empty model and its hint shown
// in place of rows.
TEST_F(GearWindowAssignmentsTest, AControllerNotInUseListsNothing)
{
    devices().setSelected(0, false);
    devices().setControl(padButton(kPlay, 36)); // no mapper takes it
    openAssignmentsFromTheLearnMenu();
    ASSERT_EQ(manager().openMenus().size(), 1);
    QQuickItem* popup = manager().openMenus().first()->content();
    auto* model = qobject_cast<CurrentAssignmentModel*>(popup->property("model").value<QObject*>());
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->rowCount(), 0);
    settle(100);
    // isVisible() is true only if the item's parents are visible too, so this also shows that the
    // popup itself is on screen.
    EXPECT_TRUE(findItem(popup, QStringLiteral("noAssignments"))->isVisible());
}

} // namespace
