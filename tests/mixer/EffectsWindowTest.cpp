// The effects unit's window in an offscreen workspace: its content contract, the chain kept in the layout, the
// override colour, the add-effects and options windows, and the effect cards.

#include "ChannelModelFixture.h"
#include "EffectsGearFixture.h"
#include "MixerEngineFixture.h"

#include "controllers/mapping/LearnRecord.h"
#include "engine/fx/AudioEffectIf.h"
#include "mixer/EffectsWindow.h"
#include "mixer/MixerQmlTypes.h"
#include "support/Waiting.h"
#include "workspace/LayoutItem.h"
#include "workspace/QmlValue.h"
#include "workspace/UtilityWindow.h"

#include <QDir>
#include <QQuickItem>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace kestro::test
{
namespace
{

// The colour the unit reports with no source, and the one its window falls back to when two decks
// of different colours feed it and no override is set.
const QColor kNone("#272727");

// The fixture puts one effects window, its layout item and its gear on top of the channel fixture.
// Tests act on the window mostly through handleAction, then compare four views of the result: the
// chain in unit(), the list saved in item, the properties of the QML content, and the calls to the
// controllers noted in journal. QML and queued work catch up only when events run, so a test calls
// settle() between a change and a look at the cards.
class EffectsWindowTest : public ChannelModelTest
{
  protected:
    void SetUp() override
    {
        // A skip raised in the base SetUp only returns from that function, so it has to be tested
        // for here. Without the early return the rest would run on a workspace the base may not
        // have set up. Google Test still calls TearDown after a skip.
        ChannelModelTest::SetUp();
        if (IsSkipped())
            return;
        // A function-local static runs its initialiser once per process, so the QML types are
        // registered a single time however many tests use the fixture.
        static const bool registered = [] {
            registerMixerQmlTypes();
            return true;
        }();
        // Uses the variable once so that it does not draw an unused-variable warning; the
        // registration has already happened in its initialiser.
        static_cast<void>(registered);
        // A process-wide pointer to this test's manager. TearDown sets it back to null, or the
        // next test would start with a pointer to a manager that belonged to this one.
        MixerSignalModel::setDefaultWindowManager(&manager());
        // Settings outlast the process, so a value left under this key by an earlier run is
        // dropped before the window is made.
        QSettings().remove(QStringLiteral("GearTypeEffects_0"));
        item.setVisible(true);
        item.setColor(QColor("#3a4048"));
        item.setZ(100);
        item.setX(0.02);
        item.setY(0.05);
        item.setWidth(0.45);
        item.setHeight(0.4);
        // The list is in the layout item before the window receives it, which is why tests start
        // with the chain Flanger, Reverb without asking for it.
        item.setSubcomponents({QStringLiteral("Flanger"), QStringLiteral("Reverb")});
        window = new EffectsWindow(&manager(), QColor("#3a4048"));
        window->setLayoutItem(&item);
        // The gear gets the addresses of the connection manager, the registry and the journal, all
        // members of this fixture, so it has to be gone before they are. TearDown resets it
        // explicitly, and the member order would do the same.
        gear = makeEffectsGear(&connections, &registry, &journal, window);
        manager().addGearWindow(window, false);
        settle();
    }

    // The order matters. The window lets go of the unit's models and of its gear while the gear
    // still exists, then the gear goes, then the tones leave the graph, and only then are the
    // channels and the window deleted. The base TearDown comes last because the window was built
    // on the base's manager.
    void TearDown() override
    {
        // The window is null when SetUp stopped at a skip, and the QPointer also turns null if
        // something else deletes the window during a test. The remaining steps cope with that:
        // resetting an empty gear and deleting a null pointer do nothing.
        if (window != nullptr) {
            window->releaseBackend();
            window->setGear(nullptr);
        }
        gear.reset();
        // The connection manager was given raw pointers to the tones. As members the tones are
        // destroyed before it, so they have to be unregistered while both still exist.
        for (auto& tone : tones)
            connections.unregisterItem(tone.get());
        dropChannels();
        delete window.data();
        MixerSignalModel::setDefaultWindowManager(nullptr);
        ChannelModelTest::TearDown();
    }

    // A deck window of that colour whose source, a sine, is routed into the unit.
    void routeDeck(const QColor& colour)
    {
        Channel& channel = addChannel(QStringLiteral("Player"), colour);
        // The reference is to the vector's slot and is good only until the next emplace_back. The
        // graph and the registry are given tone.get(), the address of the heap object, which stays
        // the same when the vector grows.
        auto& tone = tones.emplace_back(std::make_unique<ToneNode>(440.0, 0.25f));
        connections.registerItem(tone.get(), tone.get(), false, true, String("Player"), 33, 0, 2);
        // Ties the audio node to the deck's gear, and so to the deck's colour. It is entered
        // before the connection is made, so the entry is already there when the unit gains its
        // source.
        registry[tone.get()] = channel.gear.data();
        connections.connect(tone.get(), gear->effectsModel());
        settle();
    }

    [[nodiscard]] EffectsModel& unit() const { return *gear->effectsModel(); }
    [[nodiscard]] QQuickItem* content() const { return window->content(); }
    // Reads the colour from the QML item and not from the C++ model, so a test that compares it
    // also covers the way from the unit or the override to the screen.
    [[nodiscard]] QColor shownColour() const { return QColor(content()->property("color").toString()); }

    ConnectionManager connections;
    SourceGearRegistry registry;
    QStringList journal;
    LayoutItem item;
    // The fixture deletes the window itself in TearDown; the QPointer only guards against a window
    // that has already been destroyed.
    QPointer<EffectsWindow> window;
    std::unique_ptr<EffectsGear> gear;
    std::vector<std::unique_ptr<ToneNode>> tones;
};

TEST_F(EffectsWindowTest, ContentMeetsItsContractAndShowsTheLayoutsChain)
{
    ASSERT_NE(content(), nullptr);
    // The three lists are the properties, the callable functions and the signals the C++ side
    // relies on. Untyped QML function parameters appear in the meta-object as QVariant, hence the
    // signatures.
    QmlHarness::expectContract(
        content(),
        {{"model", "midiLearnModel", "color", "windowId", "state", "titlebarVisible", "typeIndex"},
         {"setMidiLearnEnabled(QVariant)", "setMidiLearnClearRange(QVariant,QVariant)",
          "setMidiLearnButtonState(QVariant,QVariant)", "changeComponentValue(QVariant,QVariant)"},
         {"actionPerformed(QString,QVariant)"}},
        QStringLiteral("EffectsWindow.qml"));
    EXPECT_EQ(content()->property("model").value<QObject*>(), gear->effectsModel());
    EXPECT_EQ(content()->property("midiLearnModel").value<QObject*>(), gear->learnModel());
    EXPECT_EQ(window->gearType(), GEARTYPE_EFFECTS);
    EXPECT_EQ(gear->gearType(), GEARTYPE_EFFECTS);

    // The layout's list is the chain in its order, and saving gives the same list back.
    EXPECT_EQ(chainOf(unit()), (QStringList{"Flanger", "Reverb"}));
    EXPECT_EQ(window->subcomponents(), (QStringList{"Flanger", "Reverb"}));
    // The new list differs from the old in each way that matters: Delay is new and goes first,
    // Flanger stays but moves to second place, and Reverb is dropped.
    window->setSubcomponents({QStringLiteral("Delay"), QStringLiteral("Flanger")});
    EXPECT_EQ(chainOf(unit()), (QStringList{"Delay", "Flanger"}));
    EXPECT_EQ(item.subcomponents(), (QStringList{"Delay", "Flanger"}));

    // One card per effect, in chain order.
    settle();
    QQuickItem* delay = findItem(content(), QStringLiteral("effect_Delay"));
    QQuickItem* flanger = findItem(content(), QStringLiteral("effect_Flanger"));
    ASSERT_NE(delay, nullptr);
    ASSERT_NE(flanger, nullptr);
    // The cards sit in a row, so a smaller x means an earlier place in the chain.
    EXPECT_LT(delay->x(), flanger->x());
    EXPECT_EQ(findItem(content(), QStringLiteral("effect_Reverb")), nullptr);

    // The window goes back to the cache without the unit's models or its override colour.
    window->setOverrideColor(QColor("#ff0000"));
    window->releaseBackend();
    settle();
    EXPECT_EQ(content()->property("model").value<QObject*>(), nullptr);
    EXPECT_EQ(content()->property("midiLearnModel").value<QObject*>(), nullptr);
    EXPECT_FALSE(window->getOverrideColor().isValid());
}

TEST_F(EffectsWindowTest, ToggleAndMoveKeepTheLayoutListEqualToTheChain)
{
    // Toggling an effect that is not in the chain puts it at the front; toggling one that is there
    // takes it out. So Flanger, Reverb becomes Delay, Flanger, Reverb, and the Flanger toggle
    // below leaves Delay, Reverb.
    window->handleAction(QStringLiteral("ACTION_TOGGLE_Delay"), true);
    EXPECT_EQ(chainOf(unit()), (QStringList{"Delay", "Flanger", "Reverb"}));
    EXPECT_EQ(item.subcomponents(), (QStringList{"Delay", "Flanger", "Reverb"}));
    window->handleAction(QStringLiteral("ACTION_TOGGLE_Flanger"), true);
    EXPECT_EQ(chainOf(unit()), (QStringList{"Delay", "Reverb"}));
    EXPECT_EQ(item.subcomponents(), (QStringList{"Delay", "Reverb"})) << "a removed effect does not come back";

    // The value is a pair, from index and to index: {0, 1} takes Delay from place 0 to place 1,
    // which leaves Reverb first.
    window->handleAction(QStringLiteral("ACTION_MOVE_EFFECT"), QVariantList{0, 1});
    EXPECT_EQ(chainOf(unit()), (QStringList{"Reverb", "Delay"}));
    EXPECT_EQ(item.subcomponents(), (QStringList{"Reverb", "Delay"}));
    // With two effects the valid indexes are 0 and 1. So 2 is one past the end, -1 is before the
    // start, and the plain 3 is not a pair at all. Each has to leave the chain as it was.
    for (const QVariant& bad : {QVariant(QVariantList{0, 2}), QVariant(QVariantList{-1, 0}), QVariant(3)})
        window->handleAction(QStringLiteral("ACTION_MOVE_EFFECT"), bad);
    EXPECT_EQ(chainOf(unit()), (QStringList{"Reverb", "Delay"}));

    // A learn click on a card goes to the controllers, not to the chain.
    journal.clear();
    // The number at the end of the id is the effect's place in the chain. Place 0 has action 1633,
    // as the learn mode test shows, so place 1 is expected as 1634.
    window->handleAction(QStringLiteral("MIDI_LEARN_EFFECT_ENABLED_1"), QStringLiteral("midilearn_selected"));
    EXPECT_EQ(chainOf(unit()), (QStringList{"Reverb", "Delay"}));
    EXPECT_TRUE(journal.contains(QStringLiteral("addActionState 1634"))) << journal.join('|').toStdString();
}

TEST_F(EffectsWindowTest, OverrideColourWinsOverTheSourcesUntilCleared)
{
    // Asked of the model directly, before any deck is routed, so the deck's colour seen next must
    // come from the routing.
    EXPECT_EQ(unit().getColor(), kNone);
    routeDeck(QColor("#b59200"));
    settle();
    EXPECT_EQ(shownColour(), QColor("#b59200")) << "the unit takes its only source's colour";

    window->handleAction(QStringLiteral("ACTION_SET_OVERRIDE_COLOR"), QStringLiteral("#ff0000"));
    EXPECT_EQ(shownColour(), QColor("#ff0000"));
    // A second deck of another colour changes what the unit would show by itself. The override has
    // to survive that, and the change becomes visible only once the override is cleared below.
    routeDeck(QColor("#70a900"));
    settle();
    EXPECT_EQ(shownColour(), QColor("#ff0000")) << "a change of sources leaves the override";
    EXPECT_EQ(window->getOverrideColor(), QColor("#ff0000"));

    window->handleAction(QStringLiteral("ACTION_CLEAR_COLOR"), true);
    EXPECT_EQ(shownColour(), kNone) << "two sources";
    EXPECT_FALSE(window->getOverrideColor().isValid());

    // An invalid override clears it and shows the sources' colour.
    window->setOverrideColor(QColor("#123456"));
    // QColor cannot parse this text and gives an invalid colour. A valid override is set just
    // before, so the test shows that it is removed and not merely that none was there.
    window->handleAction(QStringLiteral("ACTION_SET_OVERRIDE_COLOR"), QStringLiteral("no colour"));
    EXPECT_FALSE(window->getOverrideColor().isValid());
    EXPECT_EQ(shownColour(), kNone);
}

TEST_F(EffectsWindowTest, AddEffectsWindowListsTheChoiceAndTogglesThroughTheUnit)
{
    window->handleAction(QStringLiteral("ACTION_ADDEFFECTS"), true);
    settle();
    // A utility window is looked up by the window that opened it together with the action that
    // opened it.
    UtilityWindow* picker = manager().utilityWindow(window, QStringLiteral("ACTION_ADDEFFECTS"));
    ASSERT_NE(picker, nullptr);
    ASSERT_NE(picker->content(), nullptr);
    // Empty second and third lists mean that no function and no signal is demanded of this
    // content.
    QmlHarness::expectContract(picker->content(), {{"model", "midiLearnModel", "color", "windowId", "state"}, {}, {}},
                               QStringLiteral("AddEffectsWindow.qml"));
    EXPECT_EQ(picker->content()->property("model").value<QObject*>(), gear->effectsModel());
    EXPECT_EQ(picker->content()->property("midiLearnModel").value<QObject*>(), gear->learnModel());
    // The choice is given in its own order, apart from the chain, which is still Flanger, Reverb.
    // That is why the Delay row starts unchosen and the Reverb row chosen.
    unit().setAvailableEffectNames({QStringLiteral("Flanger"), QStringLiteral("Delay"), QStringLiteral("Reverb")});
    settle();
    QQuickItem* delayRow = findItem(picker->content(), QStringLiteral("effect_Delay"));
    ASSERT_NE(delayRow, nullptr);
    EXPECT_FALSE(delayRow->property("chosen").toBool());
    EXPECT_TRUE(findItem(picker->content(), QStringLiteral("effect_Reverb"))->property("chosen").toBool());

    // A click toggles the effect through the unit's window: first in the chain, marked.
    picker->handleAction(QStringLiteral("ACTION_TOGGLE_Delay"), true);
    settle();
    EXPECT_EQ(chainOf(unit()), (QStringList{"Delay", "Flanger", "Reverb"}));
    EXPECT_TRUE(delayRow->property("chosen").toBool());

    // The same window serves a clip's plain chain model, without a learn model.
    UiEffectModel clip;
    // Declared before the QML item that is bound to it, so it is destroyed after that item and the
    // binding never outlives its model.
    clip.setAvailableEffectNames({QStringLiteral("Gater")});
    auto plain = harness().create(QUrl(QStringLiteral("qrc:/data/components/effects/AddEffectsWindow.qml")),
                                  {{QStringLiteral("model"), QVariant::fromValue<QObject*>(&clip)}});
    ASSERT_NE(plain, nullptr);
    harness().settle();
    EXPECT_NE(findItem(qobject_cast<QQuickItem*>(plain.get()), QStringLiteral("effect_Gater")), nullptr);
}

TEST_F(EffectsWindowTest, OptionsWindowSendsTheOverrideAndItsClearing)
{
    // The panel's options button opens it in the unit's colour.
    window->handleAction(QStringLiteral("ACTION_EFFECTS_OPTIONS"), true);
    settle();
    UtilityWindow* opened = manager().utilityWindow(window, QStringLiteral("ACTION_EFFECTS_OPTIONS"));
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(QColor(opened->content()->property("gearColor").toString()), shownColour());

    // A second copy made outside the workspace, so that its signal can be wired to the recorder
    // and looked at by itself.
    auto options = harness().create(QUrl(QStringLiteral("qrc:/data/components/effects/EffectsOptionsWindow.qml")),
                                    {{QStringLiteral("gearColor"), QStringLiteral("#3a4048")}});
    ASSERT_NE(options, nullptr);
    QmlHarness::expectContract(options.get(), {{"color", "gearColor", "windowId", "state"}, {}, {}},
                               QStringLiteral("EffectsOptionsWindow.qml"));
    // The signal is declared in QML and has no C++ member to point at, so it has to be connected
    // by its signature as a string.
    QObject::connect(options.get(), SIGNAL(actionPerformed(QString, QVariant)), &recorder,
                     SLOT(handleAction(QString, QVariant)));
    QMetaObject::invokeMethod(options.get(), "pick", Q_ARG(QVariant, QStringLiteral("#c10051")));
    QQuickItem* clear = findItem(qobject_cast<QQuickItem*>(options.get()), QStringLiteral("clearColorButton"));
    ASSERT_NE(clear, nullptr);
    QMetaObject::invokeMethod(clear, "clicked");
    // An assertion and not an expectation, because the lines below index into the list. One pick
    // and one clear must give exactly two actions.
    ASSERT_EQ(recorder.actions.size(), 2);
    EXPECT_EQ(recorder.actions.at(0).id, QStringLiteral("ACTION_SET_OVERRIDE_COLOR"));
    // Compared as colours, so a different spelling of the same value, such as upper-case digits,
    // does not fail the test.
    EXPECT_EQ(QColor(recorder.actions.at(0).value.toString()), QColor("#c10051"));
    EXPECT_EQ(recorder.actions.at(1).id, QStringLiteral("ACTION_CLEAR_COLOR"));
    // Both reach the unit's window through its utility window.
    EXPECT_TRUE(UtilityWindow::isForwardedAction(QStringLiteral("ACTION_SET_OVERRIDE_COLOR")));
    EXPECT_TRUE(UtilityWindow::isForwardedAction(QStringLiteral("ACTION_CLEAR_COLOR")));
}

TEST_F(EffectsWindowTest, CardsShowValuesWithoutEchoAndTextParametersAsText)
{
    // The order fixes the indexes used below: Delay is effect 0, and its Amount is parameter 0.
    window->setSubcomponents({QStringLiteral("Delay"), QStringLiteral("SweepingFilter"), QStringLiteral("VstWrapper")});
    settle();
    MixerEffect* delay = unit().getEffect(QStringLiteral("Delay"));
    MixerEffectParameter* amount = delay->getParameterByName(QStringLiteral("Amount"));

    // A controller's value shows on the knob without coming back as a screen write (which would set the label).
    unit().setEffectParameterValue(0, 0, MixerEffectParameter::TypeCenterAlignedKnob, 0.7, false);
    settle();
    QQuickItem* delayCard = findItem(content(), QStringLiteral("effect_Delay"));
    ASSERT_NE(delayCard, nullptr);
    QQuickItem* amountControl = findItem(delayCard, QStringLiteral("control_Amount"));
    ASSERT_NE(amountControl, nullptr);
    QQuickItem* dial = findItem(amountControl, QStringLiteral("dial"));
    ASSERT_NE(dial, nullptr);
    EXPECT_NEAR(dial->property("knobValue").toDouble(), 0.7, 1e-6);
    // Index 0 of a parameter holds its value and index 1 the text the engine gives for it. That
    // text appears after a screen write, so a still invalid entry proves that none took place.
    EXPECT_FALSE(amount->getGlobalPropertyValue(1).isValid()) << "no echo";
    // With no engine text the label is worked out from the knob's value, so 0.7 reads 70%.
    EXPECT_EQ(findItem(amountControl, QStringLiteral("valueLabel"))->property("text").toString(),
              QStringLiteral("70%"));

    // A screen value written elsewhere shows too.
    amount->setGlobalPropertyValue(0, 0.4, true);
    settle();
    EXPECT_NEAR(dial->property("knobValue").toDouble(), 0.4, 1e-6);

    // The panel's own write reaches the engine, which labels the value.
    ASSERT_TRUE(QMetaObject::invokeMethod(content(), "setValue", Q_ARG(QVariant, QVariant::fromValue<QObject*>(amount)),
                                          Q_ARG(QVariant, 0.25)));
    settle();
    EXPECT_NEAR(unit().engineEffect(QStringLiteral("Delay"))->getParameter(String("Amount")).storedValue(), 0.25, 1e-6);
    const QString label = amount->getGlobalPropertyValue(1).toString();
    EXPECT_FALSE(label.isEmpty());
    EXPECT_EQ(findItem(amountControl, QStringLiteral("valueLabel"))->property("text").toString(), label);
    // A controller's move leaves no stale engine text under the knob.
    unit().setEffectParameterValue(0, 0, MixerEffectParameter::TypeCenterAlignedKnob, 0.9, false);
    settle();
    EXPECT_EQ(findItem(amountControl, QStringLiteral("valueLabel"))->property("text").toString(),
              QStringLiteral("90%"));

    // The filter's mode is a row of option buttons; a bypassed effect reads "off".
    QQuickItem* filterCard = findItem(content(), QStringLiteral("effect_SweepingFilter"));
    ASSERT_NE(filterCard, nullptr);
    EXPECT_TRUE(findItem(filterCard, QStringLiteral("option_LPF"))->property("on").toBool());
    EXPECT_FALSE(findItem(filterCard, QStringLiteral("option_HPF"))->property("on").toBool());
    // An effect just put in the chain starts bypassed; nothing in this test switches the filter
    // on.
    EXPECT_TRUE(filterCard->property("bypassed").toBool());

    // A text parameter is shown as text and offers no control.
    QQuickItem* vstCard = findItem(content(), QStringLiteral("effect_VstWrapper"));
    ASSERT_NE(vstCard, nullptr);
    QQuickItem* url = findItem(vstCard, QStringLiteral("control_Plugin URL"));
    ASSERT_NE(url, nullptr);
    EXPECT_NE(findItem(url, QStringLiteral("textValue")), nullptr);
    EXPECT_EQ(findItem(url, QStringLiteral("dial")), nullptr);
}

// Each kind of control on an effect card, moved through the skin's own item (a knob dragged or reset with a right
// click, an option clicked, the on switch clicked) or by a controller, shows afterwards what the engine effect has.
TEST_F(EffectsWindowTest, EveryControlShowsTheEnginesValueAfterEveryChange)
{
    window->setSubcomponents({QStringLiteral("Delay"), QStringLiteral("SweepingFilter")});
    // The mouse events below go to the view at scene positions. The window therefore has to be on
    // top, inside the view and large enough for its controls to lie under those points.
    manager().bringToFront(window);
    window->moveTo(QPointF(20, 60));
    window->setContentWidth(560);
    window->setContentHeight(300);
    settle();
    // Looks the card up again on each call, so no pointer to a QML item is kept across changes
    // that might rebuild it.
    auto card = [this](const char* effect) {
        return findItem(content(), QStringLiteral("effect_") + QString::fromLatin1(effect));
    };
    ASSERT_NE(card("Delay"), nullptr);
    ASSERT_NE(card("SweepingFilter"), nullptr);
    // The engine's value of an effect's parameter, and its bypass.
    auto engine = [this](const char* effect, const char* parameter) {
        // Returns a function and not a number, because the table below needs the value before the
        // act, during the wait and after it. The captured pointers are string literals, which live
        // as long as the program.
        return std::function<double()>([this, effect, parameter] {
            return unit().engineEffect(QString::fromLatin1(effect))->getParameter(String(parameter)).storedValue();
        });
    };
    auto engineOn = [this](const char* effect) {
        // Turned round from the engine's bypass to 1 for on and 0 for off, the same scale that
        // shown uses for the switch.
        return std::function<double()>(
            [this, effect] { return unit().engineEffect(QString::fromLatin1(effect))->isBypassed() == 0 ? 1.0 : 0.0; });
    };
    // What the card shows: a knob's value, an option's or the switch's state.
    auto control = [card](const char* effect, const char* name) {
        QQuickItem* found = card(effect) != nullptr ? findItem(card(effect), QString::fromLatin1(name)) : nullptr;
        // A knob's control is a wrapper and the value sits on the dial inside it, so the dial is
        // returned when there is one. Options and the switch have none and are returned
        // themselves.
        if (QQuickItem* dial = found != nullptr ? findItem(found, QStringLiteral("dial")) : nullptr)
            return dial;
        return found;
    };
    auto shown = [&](const char* effect, const char* name) -> double {
        QQuickItem* item = control(effect, name);
        // NAN makes the comparison in the loop false whatever the engine has, so a missing control
        // fails the case and cannot pass as 0.
        if (item == nullptr)
            return NAN;
        // The switch's state is read from its card, which keeps it as bypassed, hence the
        // inversion.
        if (QString::fromLatin1(name) == QLatin1String("onSwitch"))
            return card(effect)->property("bypassed").toBool() ? 0.0 : 1.0;
        // A property the item does not have comes back as an invalid QVariant; that is how a knob
        // is told from an option.
        const QVariant knob = item->property("knobValue");
        return knob.isValid() ? knob.toDouble() : (item->property("on").toBool() ? 1.0 : 0.0);
    };
    auto centre = [&](const char* effect, const char* name) {
        QQuickItem* item = control(effect, name);
        return item != nullptr ? item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint()
                               : QPoint(-1, -1);
    };
    // Scene y grows downwards, so moving up subtracts. For up = 40 the pointer goes to 20 and then
    // 40 pixels above the centre, which gives the knob a move on the way and not just a jump to
    // the end.
    auto drag = [&](const char* effect, const char* name, int up) {
        const QPoint from = centre(effect, name);
        QTest::mousePress(view.get(), Qt::LeftButton, Qt::NoModifier, from);
        QTest::mouseMove(view.get(), from - QPoint(0, up / 2));
        QTest::mouseMove(view.get(), from - QPoint(0, up));
        QTest::mouseRelease(view.get(), Qt::LeftButton, Qt::NoModifier, from - QPoint(0, up));
    };
    auto click = [&](const char* effect, const char* name, Qt::MouseButton button = Qt::LeftButton) {
        QTest::mouseClick(view.get(), button, Qt::NoModifier, centre(effect, name));
    };

    // The rows run in order on the same window and build on one another. The reset has something
    // to undo only because the drag came before it, and the second click on the switch turns off
    // what the first turned on.
    const struct Case
    {
        const char* what;
        const char* effect;
        const char* control;
        std::function<void()> act;
        std::function<double()> engine;
        // False only for the LPF row. Its act is empty because the HPF click one row earlier has
        // already changed the mode, so there only the agreement of card and engine is tested.
        bool changes = true; // the act changes the engine's value
    } cases[] = {
        {"the on switch clicked", "Delay", "onSwitch", [&] { click("Delay", "onSwitch"); }, engineOn("Delay")},
        {"the Amount knob dragged up", "Delay", "control_Amount", [&] { drag("Delay", "control_Amount", 40); },
         engine("Delay", "Amount")},
        {"the Amount knob reset", "Delay", "control_Amount", [&] { click("Delay", "control_Amount", Qt::RightButton); },
         engine("Delay", "Amount")},
        {"a controller's knob", "Delay", "control_Amount",
         [&] { unit().setEffectParameterValue(0, 0, MixerEffectParameter::TypeCenterAlignedKnob, 0.8, false); },
         engine("Delay", "Amount")},
        {"the HPF option clicked", "SweepingFilter", "option_HPF", [&] { click("SweepingFilter", "option_HPF"); },
         engine("SweepingFilter", "HPF")},
        {"and the LPF option with it", "SweepingFilter", "option_LPF", [] {}, engine("SweepingFilter", "LPF"), false},
        {"the on switch clicked again", "Delay", "onSwitch", [&] { click("Delay", "onSwitch"); }, engineOn("Delay")},
    };
    for (const Case& c : cases) {
        // Read before the act, because afterwards the old value is gone and a control that did
        // nothing would still agree with the engine.
        const double before = c.engine();
        c.act();
        // Polls while running the event loop, since the card follows the engine through events and
        // not within the call. The tolerance of 1e-4 allows for rounding between the knob and the
        // stored value.
        const bool agree = kestro::test::eventually([&] {
            QCoreApplication::processEvents();
            return std::fabs(shown(c.effect, c.control) - c.engine()) < 1e-4;
        });
        if (c.changes)
            EXPECT_NE(c.engine(), before) << c.what << " changed nothing";
        EXPECT_TRUE(agree) << c.what << ": the card shows " << shown(c.effect, c.control) << ", the engine has "
                           << c.engine();
    }
    // The loop proves only that card and engine agree, which they would also do if both were off.
    // This pins the actual state.
    EXPECT_EQ(shown("SweepingFilter", "option_HPF"), 1.0);
}

TEST_F(EffectsWindowTest, LearnModeSendsLearnIdsAndShowsWhatIsLearnt)
{
    window->setSubcomponents({QStringLiteral("Delay")});
    window->setMidiLearnEnabled(true);
    settle();
    ASSERT_TRUE(findItem(content(), QStringLiteral("selectedLearnStrip"))->isVisible());
    // Drops what opening the window and entering learn mode may have noted, since the journal is
    // compared as a whole below.
    journal.clear();
    for (const char* learnId : {"MIDI_LEARN_EFFECTCONTROL0_KNOB_0", "MIDI_LEARN_EFFECT_ENABLED_0",
                                "MIDI_LEARN_KNOB_SELECTED_2", "ACTION_EFFECT_SELECTION_WHEEL"})
        ASSERT_TRUE(QMetaObject::invokeMethod(content(), "learnClick", Q_ARG(QVariant, QString::fromLatin1(learnId)),
                                              Q_ARG(QVariant, false)));
    settle();
    // Whole-list equality: each click gives one line, in the order clicked, with nothing in
    // between.
    EXPECT_EQ(journal, (QStringList{QStringLiteral("addActionState 368"), QStringLiteral("addActionState 1633"),
                                    QStringLiteral("addActionState 1656"), QStringLiteral("addActionState 1631")}));

    // A learnt card control shows "set" from the window's display; a learnt generic knob from the learn model.
    QQuickItem* knob = findItem(findItem(content(), QStringLiteral("control_Amount")), QStringLiteral("knob"));
    ASSERT_NE(knob, nullptr);
    // Action for knob 0 of effect 0, which with this chain is Delay's Amount, so the state should
    // show on that card's knob.
    gear->setLearnState(button(os::mapping::Actions::ACTION_EFFECT0_KNOB, true), 1);
    // The 2 added to the action is the knob number in the learn id MIDI_LEARN_KNOB_SELECTED_2. The
    // record is passed by address and lives until the end of the test, past the settling that
    // follows.
    os::mapping::LearnRecord record(gear.get(), os::mapping::Actions::ACTION_EFFECT_SELECTED_KNOB + 2,
                                    EffectsGear::kSection, 0);
    gear->onLearningStatus(nullptr, &record);
    settle(100);
    EXPECT_EQ(knob->property("learnState").toString(), QStringLiteral("set"));
    QQuickItem* pad = findItem(content(), QStringLiteral("learn_MIDI_LEARN_KNOB_SELECTED_2"));
    ASSERT_NE(pad, nullptr);
    EXPECT_EQ(findItem(pad, QStringLiteral("padOverlay"))->property("learnState").toString(), QStringLiteral("set"));
    manager().bringToFront(window);
    settle(100);
    // A picture for a person to look at. The result of save is not tested, so failing to write it
    // does not fail the test.
    view->grabFramebuffer().save(QDir::current().filePath(QStringLiteral("effects_learn.png")));

    gear->onMidilearnStateRangeClear(os::mapping::Actions::ACTION_EFFECT0_KNOB,
                                     os::mapping::Actions::ACTION_EFFECT_ENABLED_19);
    settle(100);
    // The card expresses a cleared control as an empty string, while the learn model uses the word
    // clear, so the two are tested differently.
    EXPECT_EQ(knob->property("learnState").toString(), QString());
    EXPECT_EQ(gear->learnModel()->getMidiLearnState(2, 0)->getState(), QStringLiteral("clear"));
}

// The learn menu asks for a control's assignments by its learn id; the controllers are asked for its action.
TEST_F(EffectsWindowTest, AssignmentsOfALearnIdAreAskedForByItsAction)
{
    const char* const cases[][2] = {
        {"MIDI_LEARN_EFFECTCONTROL0_KNOB_0", "ACTION_EFFECT0_KNOB0"},
        {"MIDI_LEARN_EFFECT_ENABLED_0", "ACTION_EFFECT_ENABLED_0"},
        {"MIDI_LEARN_KNOB_SELECTED_2", "ACTION_EFFECT_SELECTED_KNOB2"},
        {"ACTION_EFFECT_SELECTION_WHEEL", "ACTION_EFFECT_SELECTION_WHEEL"},
    };
    for (const auto& c : cases) {
        // Emptied for each pair, so that a line left by an earlier id cannot satisfy the search
        // for this one.
        journal.clear();
        window->handleAction(
            QStringLiteral("SHOW_CURRENT_ASSIGNMENTS_POPUP"),
            QVariantMap{{QStringLiteral("file"), QStringLiteral("mapping/CurrentAssignmentsPopup.qml")},
                        {QStringLiteral("container"), QVariant::fromValue<QObject*>(content())},
                        {QStringLiteral("properties"),
                         QVariantMap{{QStringLiteral("actionString"), QString::fromLatin1(c[0])}}}});
        settle();
        EXPECT_TRUE(journal.contains(QStringLiteral("assignmentsForAction ") + QString::fromLatin1(c[1])))
            << c[0] << ": " << journal.join(QLatin1Char('|')).toStdString();
    }
    // Closes the popups opened in the loop while the content they were given as container still
    // exists.
    manager().hideContextMenus();
}

TEST_F(EffectsWindowTest, AControllerMaximisesTheWindowOnTheGuiThread)
{
    // The release of the button must do nothing; only the press asks for the window to be
    // maximised.
    gear->handleAction(button(os::mapping::Actions::ACTION_MAXIMIZE, false));
    settle();
    EXPECT_FALSE(window->isMaximized());
    // The call itself must only queue the change. Here it is made from the test's own thread, so a
    // direct call to the window would show at once and fail the next expectation.
    gear->handleAction(button(os::mapping::Actions::ACTION_MAXIMIZE, true));
    EXPECT_FALSE(window->isMaximized()) << "not before the GUI thread runs";
    settle();
    EXPECT_TRUE(window->isMaximized());
}

// Deck 1 routed into a unit holding Delay (on) and SweepingFilter (off, low-pass), the window in the deck's colour,
// the add-effects window open beside it: written to effects_window.png in the test's working folder.
TEST_F(EffectsWindowTest, ADeckRoutedIntoTheUnitShowsItsChain)
{
    routeDeck(QColor("#0d9aac"));
    // The names the program's effect registry offers.
    unit().setAvailableEffectNames({"Flanger", "Delay", "Stutter", "BitCrusher", "SweepingFilter", "Reverb", "Gater",
                                    "Compressor", "Phaser", "ParamEQ", "ComboFilter", "FrequencyMasher", "VstWrapper"});
    window->setSubcomponents({QStringLiteral("Delay"), QStringLiteral("SweepingFilter")});
    // Only Delay is switched on, so the picture has one effect that is on and one that is
    // bypassed.
    unit().getEffect(QStringLiteral("Delay"))->setBypass(false);
    window->handleAction(QStringLiteral("ACTION_ADDEFFECTS"), true);
    manager().bringToFront(window);
    window->moveTo(QPointF(20, 60));
    settle();
    UtilityWindow* picker = manager().utilityWindow(window, QStringLiteral("ACTION_ADDEFFECTS"));
    ASSERT_NE(picker, nullptr);
    // Raised after the effects window, so it is on top, and placed 12 to the right of that
    // window's edge so that neither covers the other.
    manager().bringToFront(picker);
    picker->moveTo(QPointF(window->x() + window->width() + 12, 60));
    settle(300);
    EXPECT_EQ(shownColour(), QColor("#0d9aac"));
    // The value comes from a QML property and is turned into a plain one first, so that
    // toStringList gives the names.
    EXPECT_EQ(workspace::plainQmlValue(picker->content()->property("held")).toStringList(),
              (QStringList{"Delay", "SweepingFilter"}));
    // The plug-in host comes through the plug-in list, not as an empty insert from the grid.
    EXPECT_NE(findItem(picker->content(), QStringLiteral("effect_Delay")), nullptr);
    // VstWrapper is among the names offered above, so its absence means the picker leaves it out,
    // not that it was never offered.
    EXPECT_EQ(findItem(picker->content(), QStringLiteral("effect_VstWrapper")), nullptr);
    view->grabFramebuffer().save(QDir::current().filePath(QStringLiteral("effects_window.png")));
}

} // namespace
} // namespace kestro::test
