// Utility windows: which component each action id opens, opening and raising, forwarding of the settings actions
// to the owner, and closing.
#include "workspace/UtilityWindow.h"
#include "support/WorkspaceFixture.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <gtest/gtest.h>

namespace
{

using kestro::test::RecordingWindow;
using kestro::test::WorkspaceTest;

const QUrl kWindowUrl(QStringLiteral("qrc:/test/SceneWindow.qml"));
const QUrl kUtilityUrl(QStringLiteral("qrc:/test/SceneUtility.qml"));

// Gives each test an owner window at (200, 100) that records the actions it handles. The owner is
// put on the scene directly and not added to the window manager, so the manager's window lists
// hold only what a test opens.
class UtilityWindowTest : public WorkspaceTest
{
  protected:
    void SetUp() override
    {
        WorkspaceTest::SetUp();
        // A skip in the base SetUp() only returns from that function, so it has to be checked
        // again before the window manager is used.
        if (IsSkipped())
            return;
        // Utility windows load the small test component from here on, while contentUrl() is still
        // expected to name the component that belongs to the action id.
        redirectUtilityWindows(kUtilityUrl);
        owner = std::make_unique<RecordingWindow>(kWindowUrl, windowManager.get(), QColor("#c10051"));
        owner->setParentItem(manager().sceneItem());
        owner->moveTo(QPointF(200, 100)); // 300 x 200
    }
    void TearDown() override
    {
        // The owner goes before the base fixture is torn down. In the quit test it is already gone
        // by now, and resetting an empty pointer does nothing.
        owner.reset();
        WorkspaceTest::TearDown();
    }

    std::unique_ptr<RecordingWindow> owner;
};

TEST_F(UtilityWindowTest, EachActionIdOpensItsComponentCentredOnTheOwner)
{
    struct Case
    {
        const char* id;
        const char* component;
        bool optionWindow; // gets the owner's colour as "gearColor"
    };
    const Case cases[] = {
        {"ACTION_OUTPUT", "gear/AudioOutputWindow.qml", false},
        {"ACTION_CONTROL", "gear/ControlWindow.qml", false},
        {"ACTION_OPTIONS", "workspace/OptionsWindow.qml", true},
        {"ACTION_DECK_OPTIONS", "player/DeckOptionsWindow.qml", true},
        {"ACTION_MIXER_OPTIONS", "mixer/MixerOptionsWindow.qml", true},
        {"ACTION_EFFECTS_OPTIONS", "effects/EffectsOptionsWindow.qml", true},
        {"ACTION_ADDEFFECTS", "effects/AddEffectsWindow.qml", false},
    };
    // The windows stay open from one case to the next, so each case also shows that a different id
    // is not blocked by those already open.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        UtilityWindow* window = owner->createUtilityWindow(c.id);
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->contentUrl(), QUrl(QStringLiteral("qrc:/data/components/") + c.component));
        EXPECT_EQ(window->windowId(), c.id);
        EXPECT_EQ(window->ownerWindow(), owner.get());
        EXPECT_TRUE(owner->childWindows().contains(window));
        EXPECT_EQ(window->color(), QColor("#c10051"));
        // The owner's colour is passed to the content of option windows only; for the others the
        // property is expected to read as transparent, although the window's own color() is the
        // owner's in both cases.
        EXPECT_EQ(window->contentProperty("gearColor").value<QColor>(),
                  c.optionWindow ? QColor("#c10051") : QColor(Qt::transparent));
        // Centre of the owner (200 + 150, 100 + 100) less half the window (240 x 160).
        EXPECT_EQ(window->position(), QPointF(230, 120));
        EXPECT_EQ(window->parentItem(), manager().sceneItem());
        EXPECT_EQ(manager().utilityWindow(owner.get(), c.id), window);
    }
    // One window for each of the seven cases, all still open.
    EXPECT_EQ(manager().utilityWindows().size(), 7);
    EXPECT_EQ(KavelWindow::utilityWindowUrl("ACTION_UNKNOWN"), QUrl());
}

// Null is also the answer when a window of that id is already open, so the test checks the window
// lists as well to show that nothing was created.
TEST_F(UtilityWindowTest, AnUnknownIdOpensNothing)
{
    EXPECT_EQ(owner->createUtilityWindow("ACTION_UNKNOWN"), nullptr);
    EXPECT_EQ(owner->createUtilityWindow(""), nullptr);
    EXPECT_TRUE(manager().windows().isEmpty());
    EXPECT_TRUE(owner->childWindows().isEmpty());
}

TEST_F(UtilityWindowTest, ASecondOpenReturnsNullAndRaisesTheOpenWindow)
{
    UtilityWindow* output = owner->createUtilityWindow("ACTION_OUTPUT");
    UtilityWindow* control = owner->createUtilityWindow("ACTION_CONTROL");
    ASSERT_NE(output, nullptr);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(output->zValue(), 1); // the number of windows once it was added
    EXPECT_EQ(control->zValue(), 2);

    EXPECT_EQ(owner->createUtilityWindow("ACTION_OUTPUT"), nullptr);
    EXPECT_EQ(manager().utilityWindows().size(), 2);
    EXPECT_EQ(owner->childWindows().size(), 2);
    // Raising renumbers the stack from 0: the raised window gets 1 as the last of two, and the
    // other drops from 2 to 0.
    EXPECT_EQ(output->zValue(), 1);
    EXPECT_EQ(control->zValue(), 0);
    EXPECT_TRUE(output->hasActiveFocus());

    // Another owner's window of the same id is its own.
    RecordingWindow other(kWindowUrl, windowManager.get());
    // An open window blocks a second one only for the same pair of owner and action id.
    EXPECT_NE(other.createUtilityWindow("ACTION_OUTPUT"), nullptr);
}

// Sends each id to an open options window and looks at what the owner recorded. The owner must
// have the action as soon as handleAction() returns, with id and value unchanged; no event loop
// turn is given in between.
TEST_F(UtilityWindowTest, SettingsActionsGoToTheOwnerAtOnceOthersToTheBase)
{
    UtilityWindow* window = owner->createUtilityWindow("ACTION_DECK_OPTIONS");
    ASSERT_NE(window, nullptr);
    struct Case
    {
        const char* id;
        bool forwarded;
    };
    // The bare "ACTION_TOGGLE_" has to be forwarded and the lower-case spelling of a toggle action
    // must not be, so the ids are compared with regard to case.
    const Case cases[] = {
        {"ACTION_REMOVE_UTILITY_WINDOW", true},
        {"ACTION_JOG_MODE_CHANGE", true},
        {"ACTION_OUTPUT_CHANGE", true},
        {"ACTION_HOT_CUE_MODE_CHANGE", true},
        {"ACTION_CHANGE_GEAR_COLOR", true},
        {"ACTION_CROSSOVER_CURVE", true},
        {"OUTPUT_CHANGE_NOTIFICATION", true},
        {"ACTION_SET_OVERRIDE_COLOR", true},
        {"ACTION_CLEAR_COLOR", true},
        {"ACTION_SCRATCH_SENSITIVITY_CHANGED", true},
        {"ACTION_SCRATCH_SPIN_CHANGED", true},
        {"ACTION_SCRATCH_START_TIME_CHANGED", true},
        {"ACTION_PITCH_BEND_SENSITIVITY_CHANGED", true},
        {"ACTION_SET_LOOP_ROLL", true},
        {"ACTION_SET_OVERVIEW_WAVEFORM_MODE", true},
        {"ACTION_SET_TIMELINE_WAVEFORM_MODE", true},
        {"ACTION_SET_WAVEFORM_SATURATION", true},
        {"ACTION_CLOSE_CONTEXT_MENUS", true},
        {"ACTION_CROSS_MIDI_REVERSE", true},
        {"ACTION_TOGGLE_KEYLOCK", true},
        {"ACTION_TOGGLE_", true},
        {"ACTION_RESIZE_WINDOW", false},
        {"ACTION_TEST", false},
        {"action_toggle_keylock", false},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so that the expected count is 1 and a leftover from the case
        // before cannot pass for a forwarded action.
        owner->handled.clear();
        window->handleAction(c.id, 5);
        if (c.forwarded) {
            // This ends the test on a wrong count, before at(0) reads from a list that may be
            // empty.
            ASSERT_EQ(owner->handled.size(), 1) << c.id;
            EXPECT_EQ(owner->handled.at(0).id, c.id);
            EXPECT_EQ(owner->handled.at(0).value.toInt(), 5);
        } else {
            EXPECT_TRUE(owner->handled.isEmpty()) << c.id;
        }
    }
    // The base handles the rest: the resize reaches the utility window itself.
    window->handleAction("ACTION_RESIZE_WINDOW", QSizeF(300, 220));
    EXPECT_EQ(window->size(), QSizeF(300, 220));
    EXPECT_FALSE(window->isMaximized());
    // A utility window does not take the maximised state, even when it is set directly and not
    // through an action.
    window->setMaximized(true);
    EXPECT_FALSE(window->isMaximized());
}

TEST_F(UtilityWindowTest, AnOwnerlessWindowClosesItselfAndIgnoresSettingsActions)
{
    // The window is deleted during the test, so it is held by a QPointer, which turns null when
    // the object goes.
    QPointer<UtilityWindow> window = manager().createUtilityWindow(kUtilityUrl, 40, 60, "ACTION_MAIN_SETTINGS");
    ASSERT_FALSE(window.isNull());
    EXPECT_EQ(window->color(), QColor("#555555"));
    EXPECT_EQ(window->position(), QPointF(40, 60));
    EXPECT_TRUE(manager().windows().isEmpty()); // not yet on the scene
    manager().addUtilityWindow(window);
    // Now that the first window is in the manager, a second one with the same id is refused; the
    // missing owner counts as an owner like any other here.
    EXPECT_EQ(manager().createUtilityWindow(kUtilityUrl, 0, 0, "ACTION_MAIN_SETTINGS"), nullptr);

    // Settings actions have no gear to go to; the menus close.
    window->handleAction("ACTION_OUTPUT_CHANGE", 1);
    window->handleAction("ACTION_TOGGLE_SYNC", true);
    window->handleAction("ACTION_CLOSE_CONTEXT_MENUS", QVariant());
    // Even the request to close the menus leaves the window itself open.
    EXPECT_EQ(manager().windows().size(), 1);

    // The close button sends the window's objectId; the window leaves the scene and goes.
    QQuickItem* closeButton = window->content()->findChild<QQuickItem*>("titleButton");
    ASSERT_NE(closeButton, nullptr);
    // The signal is emitted on the content directly instead of clicking the button, so the test
    // does not depend on where the button lies. The lookup above only makes sure that the button
    // exists.
    ASSERT_TRUE(QMetaObject::invokeMethod(window->content(), "titleButtonPressed"));
    EXPECT_EQ(manager().windows().size(), 1); // handled on a later turn
    // Lets the queued close run and then the deletion it leaves behind, both of which the next two
    // checks need.
    settle();
    EXPECT_TRUE(manager().windows().isEmpty());
    EXPECT_TRUE(window.isNull());
}

// Closing needs the right owner together with the window's objectId. The first attempt has the
// owner but passes the action id, the second has the objectId but no owner, and both must leave
// the window open.
TEST_F(UtilityWindowTest, ClosingByObjectIdTakesTheWindowOutOfItsOwner)
{
    QPointer<UtilityWindow> output = owner->createUtilityWindow("ACTION_OUTPUT");
    ASSERT_FALSE(output.isNull());
    manager().closeUtilityWindow(owner.get(), "ACTION_OUTPUT"); // the action id is not the objectId
    EXPECT_EQ(manager().utilityWindows().size(), 1);
    manager().closeUtilityWindow(nullptr, output->objectId());
    EXPECT_EQ(manager().utilityWindows().size(), 1);

    manager().closeUtilityWindow(owner.get(), output->objectId());
    // The window leaves the manager's list at once, while the object itself and its place among
    // the owner's children are checked only after the events have run.
    EXPECT_TRUE(manager().utilityWindows().isEmpty());
    settle();
    EXPECT_TRUE(output.isNull());
    EXPECT_TRUE(owner->childWindows().isEmpty());
    // A new one opens afterwards.
    EXPECT_NE(owner->createUtilityWindow("ACTION_OUTPUT"), nullptr);
}

// The quit comes in the same batch of events as a window's close: the application tears the main window down (the
// window manager, then the view with its engine) when the event loop ends, before the loop's deferred deletions run.
// The closed windows go with their window manager, never after it.
TEST_F(UtilityWindowTest, AWindowClosedWithTheQuitGoesBeforeItsWindowManager)
{
    QPointer<UtilityWindow> ownerless = manager().createUtilityWindow(kUtilityUrl, 40, 60, "ACTION_MAIN_SETTINGS");
    ASSERT_FALSE(ownerless.isNull());
    manager().addUtilityWindow(ownerless);
    QPointer<UtilityWindow> owned = owner->createUtilityWindow("ACTION_OUTPUT");
    ASSERT_FALSE(owned.isNull());

    // Collects the names in the order in which the objects are destroyed, which is what this test
    // is about.
    QStringList gone;
    QObject::connect(ownerless, &QObject::destroyed, [&gone] { gone << "ownerless"; });
    QObject::connect(owned, &QObject::destroyed, [&gone] { gone << "owned"; });
    QObject::connect(windowManager.get(), &QObject::destroyed, [&gone] { gone << "window manager"; });

    // A zero timer fires once exec() is running, so both closes and the quit happen within one
    // callback and no event loop turn separates them.
    QTimer::singleShot(0, [&] {
        manager().removeUtilityWindow(ownerless->objectId());
        manager().closeUtilityWindow(owner.get(), owned->objectId());
        QCoreApplication::quit();
    });
    // Plays the part of the application's shutdown: window manager first, then the owner, then the
    // view with its engine, all while the deletions of the two closed windows may still be
    // pending.
    const QMetaObject::Connection shutdown = QObject::connect(qApp, &QCoreApplication::aboutToQuit, [this] {
        destroyWindowManager();
        owner.reset();
        view.reset();
    });
    QCoreApplication::exec();
    // The application object outlives this test, and the slot captures the fixture, so the
    // connection must not stay.
    QObject::disconnect(shutdown);

    EXPECT_TRUE(ownerless.isNull());
    EXPECT_TRUE(owned.isNull());
    // All three must be gone exactly once. The order of the two windows between themselves is left
    // open; only the window manager has to come last.
    ASSERT_EQ(gone.size(), 3) << gone.join(", ").toStdString();
    EXPECT_EQ(gone.last(), "window manager") << gone.join(", ").toStdString();
}

} // namespace
