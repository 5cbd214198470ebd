// The building blocks' contracts with the C++ side and their behaviour under mouse and keyboard.
#include "support/QmlHarness.h"

#include <QFontInfo>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <string>

namespace
{
using kestro::test::QmlContract;
using kestro::test::QmlHarness;

// The address given to QML written inside a test. It lies in the gallery folder, so that the
// import of "../common" resolves to the folder of the common blocks.
const QUrl kProbe(QStringLiteral("qrc:/data/components/gallery/BlockProbe.qml"));

QUrl common(const char* file)
{
    return QUrl(QStringLiteral("qrc:/data/components/common/") + QLatin1String(file));
}

// Views the created object as an item without taking it over: the pointer is valid as long as the
// unique_ptr holds the object, and null if the object is no item.
QQuickItem* item(const std::unique_ptr<QObject>& object)
{
    return qobject_cast<QQuickItem*>(object.get());
}

// Searches the whole tree below root, not just its direct children, and returns null if no item
// has that name.
QQuickItem* child(QObject* root, const char* objectName)
{
    return root->findChild<QQuickItem*>(QLatin1String(objectName));
}

// Clicks the middle of an item in the harness window.
void click(QmlHarness& harness, QQuickItem* target)
{
    // A failed assertion here leaves just this helper, so the calling test goes on without a click
    // having been sent.
    ASSERT_NE(target, nullptr);
    const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
    QTest::mouseClick(&harness.window(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
}

TEST(CommonBlocks, FramesKeepTheirContracts)
{
    QmlHarness harness;
    // Each contract lists properties, then methods, then signals. The signatures are in the form
    // the meta-object system uses, without spaces, and untyped QML parameters appear there as
    // QVariant.
    const struct
    {
        const char* file;
        QmlContract contract;
    } frames[] = {
        {"WindowFrame.qml",
         {{"color", "gearColor", "windowId", "state", "minWidth", "minHeight", "titlebarVisible", "footerVisible",
           "typeIndex", "shapeText", "width", "height"},
          {"setMidiLearnEnabled(QVariant)", "setButtonState(QVariant,QVariant)"},
          {"actionPerformed(QString,QVariant)"}}},
        {"PopupFrame.qml",
         {{"arrowType", "arrowPosition", "menuId", "preferredOpeningDirection", "anchor", "width", "height", "visible"},
          {},
          {"closeMenu(QVariant)", "actionPerformed(QString,QVariant)", "widthChanged()", "heightChanged()"}}},
        {"DialogFrame.qml",
         {{"infoText", "confirmButtonText", "cancelButtonText", "confirmButtonWidth", "cancelButtonWidth"},
          {},
          {"actionPerformed(QString,QVariant)"}}},
    };
    for (const auto& frame : frames) {
        auto object = harness.create(common(frame.file));
        QmlHarness::expectContract(object.get(), frame.contract, QLatin1String(frame.file));
    }
}

// The place text is set from the start, yet its label stays hidden until reshaping is true and
// goes away again with it.
TEST(CommonBlocks, WindowFrameShowsItsPlaceOnlyWhileReshaped)
{
    QmlHarness harness;
    auto frame = harness.create(common("WindowFrame.qml"),
                                {{"width", 519}, {"height", 250}, {"shapeText", QStringLiteral("0,30 519x250")}});
    QQuickItem* shape = child(frame.get(), "shapeLabel");
    ASSERT_NE(shape, nullptr);
    EXPECT_FALSE(shape->isVisible()) << "no geometry at play";
    frame->setProperty("reshaping", true);
    EXPECT_TRUE(shape->isVisible());
    EXPECT_EQ(shape->property("text").toString(), QStringLiteral("0,30 519x250"));
    frame->setProperty("reshaping", false);
    EXPECT_FALSE(shape->isVisible());
}

TEST(CommonBlocks, WindowFrameTitleButtonSitsInTheStripsRightmost25Pixels)
{
    QmlHarness harness;
    auto frame = harness.create(common("WindowFrame.qml"), {{"width", 300}, {"height", 200}});
    QQuickItem* button = child(frame.get(), "titleButton");
    ASSERT_NE(button, nullptr);
    // Mapped into the frame's own coordinates, so the offsets of the items between button and
    // frame are counted. With a width of 300 the button must start at 300 - 25 = 275 and fill the
    // strip's height of 30.
    const QRectF box = button->mapRectToItem(item(frame), QRectF(0, 0, button->width(), button->height()));
    EXPECT_EQ(box, QRectF(275, 0, 25, 30));
}

TEST(CommonBlocks, WindowFrameButtonClosesAUtilityWindowAndOpensTheMenuOfAGearWindow)
{
    QmlHarness harness;
    auto utility = harness.create(common("WindowFrame.qml"), {{"windowId", QStringLiteral("{1234}")}});
    // The spies here name their signals as text because a signal declared in QML has no C++ member
    // to point to.
    QSignalSpy utilityActions(utility.get(), SIGNAL(actionPerformed(QString, QVariant)));
    click(harness, child(utility.get(), "titleButton"));
    ASSERT_EQ(utilityActions.size(), 1);
    EXPECT_EQ(utilityActions[0][0].toString(), QStringLiteral("ACTION_REMOVE_UTILITY_WINDOW"));
    EXPECT_EQ(utilityActions[0][1].toString(), QStringLiteral("{1234}"));
    // Removed before the next frame is made: clicks are sent to a place in the shared window, and
    // the old frame could still be lying there.
    utility.reset();

    auto gear = harness.create(common("WindowFrame.qml"),
                               {{"gearWindow", true}, {"windowMenuFile", QStringLiteral("gear/GearWindowMenu.qml")}});
    QSignalSpy gearActions(gear.get(), SIGNAL(actionPerformed(QString, QVariant)));
    QSignalSpy menuClicks(gear.get(), SIGNAL(menuButtonClicked()));
    click(harness, child(gear.get(), "titleButton"));
    // The gear window's button reports twice for one click, by its own signal and by the general
    // action that asks for the menu.
    EXPECT_EQ(menuClicks.size(), 1);
    ASSERT_EQ(gearActions.size(), 1);
    EXPECT_EQ(gearActions[0][0].toString(), QStringLiteral("CREATE_AND_SHOW_POPUP_FROM_FILE"));
    const QVariantMap value = gearActions[0][1].toMap();
    EXPECT_EQ(value.value(QStringLiteral("file")).toString(), QStringLiteral("gear/GearWindowMenu.qml"));
    // The button itself travels in the map as the container, so the check compares object
    // pointers.
    EXPECT_EQ(value.value(QStringLiteral("container")).value<QObject*>(), child(gear.get(), "titleButton"));
}

TEST(CommonBlocks, WindowFrameTakesMidiLearnAndButtonStatesFromTheWindow)
{
    QmlHarness harness;
    auto frame = harness.create(common("WindowFrame.qml"));
    QSignalSpy states(frame.get(), SIGNAL(buttonStateChanged(QString, QVariant)));
    // Called by name with a QVariant, the way the contract test lists the method. A mismatch in
    // name or argument type would leave the state unchanged and fail the check below.
    QMetaObject::invokeMethod(frame.get(), "setMidiLearnEnabled", Q_ARG(QVariant, true));
    EXPECT_EQ(frame->property("state").toString(), QStringLiteral("midilearn"));
    QMetaObject::invokeMethod(frame.get(), "setMidiLearnEnabled", Q_ARG(QVariant, false));
    EXPECT_EQ(frame->property("state").toString(), QStringLiteral("normal"));
    // The window writes the state directly too.
    frame->setProperty("state", QStringLiteral("midilearn"));
    // The link holds in both directions: the method changes the state, and a state set from
    // outside changes midiLearn.
    EXPECT_TRUE(frame->property("midiLearn").toBool());

    QMetaObject::invokeMethod(frame.get(), "setButtonState", Q_ARG(QVariant, QStringLiteral("ACTION_MAXIMIZE")),
                              Q_ARG(QVariant, true));
    // A button state is both announced by the signal and kept in the buttonStates map, where it
    // can be looked up later by the action's name.
    ASSERT_EQ(states.size(), 1);
    EXPECT_EQ(states[0][0].toString(), QStringLiteral("ACTION_MAXIMIZE"));
    EXPECT_TRUE(frame->property("buttonStates").toMap().value(QStringLiteral("ACTION_MAXIMIZE")).toBool());
    // The colour arrives as a colour name and reads back as one.
    frame->setProperty("color", QStringLiteral("#b59200"));
    // Writing a string to the colour property converts it, so what is read back is a QColor and
    // its name is compared.
    EXPECT_EQ(frame->property("color").value<QColor>().name(), QStringLiteral("#b59200"));
}

TEST(CommonBlocks, PopupFrameClosesWithNullOnEscapeAndMakesRoomForItsArrow)
{
    QmlHarness harness;
    auto popup = harness.createFromText("import QtQuick\nimport \"../common\"\n"
                                        "PopupFrame { Rectangle { width: 100; height: 50 } }\n",
                                        kProbe);
    ASSERT_NE(popup, nullptr);
    // The content is 100 by 50 and the frame adds 8 each way, which gives 108 by 58 without an
    // arrow. Types 1 and 2 add another 8 to the height, types 3 and 4 to the width.
    const struct
    {
        int arrowType;
        QSizeF size;
    } cases[] = {{0, {108, 58}}, {1, {108, 66}}, {2, {108, 66}}, {3, {116, 58}}, {4, {116, 58}}};
    for (const auto& c : cases) {
        // The types are set one after another on the same popup, so the size must also follow a
        // change and give back the room of the previous arrow.
        popup->setProperty("arrowType", c.arrowType);
        EXPECT_EQ(QSizeF(item(popup)->width(), item(popup)->height()), c.size) << "arrow type " << c.arrowType;
    }
    QSignalSpy closes(popup.get(), SIGNAL(closeMenu(QVariant)));
    // The window is shown and the popup given the focus before the key is sent, since key events
    // go to the item that has the focus.
    harness.window().show();
    item(popup)->forceActiveFocus();
    QTest::keyClick(&harness.window(), Qt::Key_Escape);
    ASSERT_EQ(closes.size(), 1);
    // The signal carries a value, and a null one is what tells a popup closed by Escape from one
    // that returns a choice.
    EXPECT_TRUE(closes[0][0].isNull());
}

TEST(CommonBlocks, DialogFrameShowsTheNamedButtonsAndAnswersKeys)
{
    QmlHarness harness;
    // The actions are properties as well as the texts, so the signal must carry the names given
    // here.
    auto dialog = harness.create(common("DialogFrame.qml"), {{"confirmButtonText", QStringLiteral("Write settings")},
                                                             {"confirmButtonWidth", 120},
                                                             {"cancelButtonText", QStringLiteral("Cancel")},
                                                             {"cancelButtonWidth", 67},
                                                             {"confirmAction", QStringLiteral("ACTION_CONFIRM")},
                                                             {"cancelAction", QStringLiteral("ACTION_CANCEL")}});
    QQuickItem* confirm = child(dialog.get(), "confirmButton");
    QQuickItem* cancel = child(dialog.get(), "cancelButton");
    ASSERT_NE(confirm, nullptr);
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(confirm->width(), 120);
    EXPECT_EQ(cancel->width(), 67);
    EXPECT_TRUE(confirm->isVisible());

    // Return must give the confirm action, while Escape and a click on the button must both give
    // the cancel action, in the order they are sent.
    QSignalSpy actions(dialog.get(), SIGNAL(actionPerformed(QString, QVariant)));
    harness.window().show();
    item(dialog)->forceActiveFocus();
    QTest::keyClick(&harness.window(), Qt::Key_Return);
    QTest::keyClick(&harness.window(), Qt::Key_Escape);
    click(harness, cancel);
    ASSERT_EQ(actions.size(), 3);
    EXPECT_EQ(actions[0][0].toString(), QStringLiteral("ACTION_CONFIRM"));
    EXPECT_EQ(actions[1][0].toString(), QStringLiteral("ACTION_CANCEL"));
    EXPECT_EQ(actions[2][0].toString(), QStringLiteral("ACTION_CANCEL"));

    // Without a text a button is not shown, and its key does nothing.
    dialog->setProperty("cancelButtonText", QString());
    EXPECT_FALSE(cancel->isVisible());
    QTest::keyClick(&harness.window(), Qt::Key_Escape);
    // Still the three actions from before: the Escape just sent added none.
    EXPECT_EQ(actions.size(), 3);
}

TEST(CommonBlocks, TogglesAndButtonsAnswerMouseAndKeysOnlyWhenEnabled)
{
    QmlHarness harness;
    harness.window().show();
    auto toggle =
        harness.create(common("SkinToggle.qml"), {{"role", QStringLiteral("play")}, {"glyph", QStringLiteral("play")}});
    QSignalSpy toggled(toggle.get(), SIGNAL(toggled(bool)));
    // The click turns the toggle on and the Space after it turns it off, hence two toggled
    // signals, the last one with false.
    click(harness, item(toggle));
    EXPECT_TRUE(toggle->property("checked").toBool());
    item(toggle)->forceActiveFocus();
    QTest::keyClick(&harness.window(), Qt::Key_Space);
    EXPECT_FALSE(toggle->property("checked").toBool());
    ASSERT_EQ(toggled.size(), 2);
    EXPECT_EQ(toggled[1][0].toBool(), false);
    // A toggle whose state comes from the model only reports the click.
    toggle->setProperty("checkable", false);
    // Made after the earlier click, so it counts the next one alone.
    QSignalSpy clicks(toggle.get(), SIGNAL(clicked()));
    click(harness, item(toggle));
    EXPECT_EQ(clicks.size(), 1);
    // It was off before the click and must stay so, as the new state is left to whoever receives
    // the signal.
    EXPECT_FALSE(toggle->property("checked").toBool());
    // Taken out of the window so that the clicks meant for the button below cannot land on it.
    toggle.reset();

    auto button = harness.create(common("SkinButton.qml"), {{"text", QStringLiteral("Load")}});
    QSignalSpy pressed(button.get(), SIGNAL(clicked()));
    item(button)->forceActiveFocus();
    QTest::keyClick(&harness.window(), Qt::Key_Return);
    click(harness, item(button));
    // One signal from the Return key and one from the mouse.
    EXPECT_EQ(pressed.size(), 2);
    button->setProperty("enabled", false);
    // Both ways of pressing are tried again, so disabling must stop the key as well as the mouse.
    click(harness, item(button));
    QTest::keyClick(&harness.window(), Qt::Key_Return);
    EXPECT_EQ(pressed.size(), 2) << "a disabled button does nothing";
}

TEST(CommonBlocks, CheckBoxRadioAndTextFieldTakeInput)
{
    QmlHarness harness;
    harness.window().show();
    auto box = harness.create(common("SkinCheckBox.qml"), {{"text", QStringLiteral("Reverse")}});
    click(harness, item(box));
    EXPECT_TRUE(box->property("checked").toBool());
    box.reset();

    auto radio = harness.create(common("SkinRadio.qml"), {{"text", QStringLiteral("Smooth")}});
    QSignalSpy selected(radio.get(), SIGNAL(selected()));
    click(harness, item(radio));
    click(harness, item(radio));
    EXPECT_TRUE(radio->property("checked").toBool()) << "selecting again keeps it selected";
    // The second click changes nothing but is still reported, so a receiver must accept a
    // selection that is already in force.
    EXPECT_EQ(selected.size(), 2);
    radio.reset();

    auto field = harness.create(common("SkinTextField.qml"));
    QSignalSpy accepted(field.get(), SIGNAL(accepted()));
    item(field)->forceActiveFocus();
    // Typed one key at a time through the window, so the text passes through the field's own key
    // handling instead of being set as a property.
    for (const char c : std::string("Deck 2"))
        QTest::keyClick(&harness.window(), c);
    QTest::keyClick(&harness.window(), Qt::Key_Return);
    EXPECT_EQ(field->property("text").toString(), QStringLiteral("Deck 2"));
    // Typing alone must not accept the text; the one signal belongs to the Return key.
    EXPECT_EQ(accepted.size(), 1);
}

TEST(CommonBlocks, ScrollBarFollowsAndMovesItsView)
{
    QmlHarness harness;
    // The alias makes the inner view reachable as a property from C++, where a QML id cannot be
    // used. The content of 400 in a view of 100 leaves 300 to scroll, which is the end position
    // expected below.
    auto object = harness.createFromText(
        "import QtQuick\nimport \"../common\"\n"
        "Item { width: 200; height: 100\n"
        "  property alias view: view\n"
        "  Flickable { id: view; anchors.fill: parent; contentHeight: 400 }\n"
        "  SkinScrollBar { objectName: \"bar\"; flickable: view; height: 100; anchors.right: parent.right } }\n",
        kProbe);
    ASSERT_NE(object, nullptr);
    QQuickItem* bar = child(object.get(), "bar");
    ASSERT_NE(bar, nullptr);
    // Draws the scene at the size of the probe first, so that the layout is settled before
    // positions in it are used for a click.
    harness.grab(200, 100);
    EXPECT_TRUE(bar->isVisible());
    // A press near the end of the track pages the view to its end.
    QTest::mouseClick(&harness.window(), Qt::LeftButton, Qt::NoModifier, bar->mapToScene(QPointF(5, 99)).toPoint());
    auto* view = object->property("view").value<QQuickItem*>();
    EXPECT_DOUBLE_EQ(view->property("contentY").toDouble(), 300.0);
    // Content that fits needs no bar.
    view->setProperty("contentHeight", 50);
    // 50 is less than the view's height of 100, so there is nothing to scroll and the bar must
    // hide by itself.
    EXPECT_FALSE(bar->isVisible());
}

TEST(CommonBlocks, BothSkinFontsResolve)
{
    QmlHarness harness;
    // The fonts are handed out through properties of the root, so the test reads what the label
    // and the text really use.
    auto object = harness.createFromText("import QtQuick\nimport \"../common\"\n"
                                         "Item { property font body: label.font; property font digits: readout.font\n"
                                         "  SkinLabel { id: label; text: \"Deck\" }\n"
                                         "  Text { id: readout; font.family: Skin.monoFamily; text: \"128.00\" } }\n",
                                         kProbe);
    ASSERT_NE(object, nullptr);
    // QFontInfo tells which font was found, while QFont would just repeat the family asked for. If
    // a font is missing and another takes its place, these checks fail.
    EXPECT_EQ(QFontInfo(object->property("body").value<QFont>()).family(), QStringLiteral("Liberation Sans"));
    EXPECT_EQ(QFontInfo(object->property("digits").value<QFont>()).family(), QStringLiteral("DejaVu Sans Mono"));
    // Checked apart from the name, since digits of equal width keep a changing number from
    // shifting.
    EXPECT_TRUE(QFontInfo(object->property("digits").value<QFont>()).fixedPitch());
}
} // namespace
