// The mixer window in an offscreen workspace: the panel's actions, the layout's sections, the options window, the
// content contract of Mixer.qml and its options, and a picture of four strips fed by tones of different levels.

#include "ChannelModelFixture.h"
#include "MixerGearFixture.h"

#include "controllers/mapping/Actions.h"
#include "engine/fx/AudioEffectIf.h"
#include "mixer/MixerCrossfaderEffect.h"
#include "mixer/MixerHeadphonesEffect.h"
#include "mixer/MixerQmlTypes.h"
#include "mixer/MixerWindow.h"
#include "mixer/Signal.h"
#include "support/Waiting.h"
#include "workspace/ContextMenu.h"
#include "workspace/LayoutItem.h"
#include "workspace/UtilityWindow.h"

#include <QDir>
#include <QImage>
#include <QQuickItem>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace kestro::test
{
namespace
{

// Each test gets one mixer window bound to a layout item and to a mixer gear, with the decks'
// sources as tones in a connection manager of its own. The tests act through the window, the gear
// or the QML content and then compare the other ends, with the journal showing what was asked of
// the fakes.
class MixerWindowTest : public ChannelModelTest
{
  protected:
    void SetUp() override
    {
        ChannelModelTest::SetUp();
        // A skip in the base set-up only returns from that function, so it has to be asked for
        // here before the rest builds on a workspace that was not made.
        if (IsSkipped())
            return;
        // A function's static is initialised once per process, so the types are registered by the
        // first test that gets here and not again by the later ones.
        static const bool registered = [] {
            registerMixerQmlTypes();
            return true;
        }();
        static_cast<void>(registered);
        MixerSignalModel::setDefaultWindowManager(&manager());
        // Settings outlive a test, so a value stored under this key by an earlier test or run is
        // removed before the gear is made.
        QSettings().remove(QStringLiteral("GearTypeMixer_0"));
        item.setVisible(true);
        item.setColor(QColor("#3a4048"));
        item.setZ(100);
        item.setX(0.3);
        item.setWidth(0.3);
        item.setHeight(0.6);
        // These four are the sections the tests start with. Filter and Frequency Mix are left out,
        // so a test can show that they are absent or bring them in.
        item.setSubcomponents({QStringLiteral("EQ"), QStringLiteral("Volume & Gain"), QStringLiteral("Headphones"),
                               QStringLiteral("Crossfader")});
        window = new MixerWindow(&manager(), QColor("#3a4048"));
        window->setLayoutItem(&item);
        // The gear takes the window as well as pointers to the fixture's connections, registry and
        // journal, so the window has to exist first and the three others must outlive the gear.
        gear = makeMixerGear(&connections, &registry, &journal, window);
        manager().addGearWindow(window, false);
        settle();
    }

    void TearDown() override
    {
        // TearDown also runs after a skipped SetUp, in which case the window is still null;
        // resetting the empty gear and deleting a null pointer further down do nothing.
        if (window != nullptr) {
            // The window lets go of the backend and of the gear while both still exist, since the
            // gear is destroyed next.
            window->releaseBackend();
            window->setGear(nullptr);
        }
        gear.reset();
        // The manager was given bare pointers to the tones, so they are taken out before the
        // vector frees them.
        for (auto& tone : tones)
            connections.unregisterItem(tone.get());
        dropChannels();
        delete window.data();
        // The default is set through a static function and would otherwise carry this test's
        // manager over into the next test.
        MixerSignalModel::setDefaultWindowManager(nullptr);
        ChannelModelTest::TearDown();
    }

    // A deck window of that colour whose source is a sine at `dbfs`, routed into the mixer.
    void addDeck(const QColor& colour, double dbfs)
    {
        Channel& channel = addChannel(QStringLiteral("Player"), colour);
        // Decibels become an amplitude by 10^(dbfs / 20): -6 gives about 0.5 and -21 about 0.09.
        auto& tone =
            tones.emplace_back(std::make_unique<ToneNode>(440.0, static_cast<float>(std::pow(10.0, dbfs / 20.0))));
        connections.registerItem(tone.get(), tone.get(), false, true, String("Player"), 33, 0, 2);
        // The entry from node to deck gear is made before connect(), because connecting runs the
        // mixer's routing hook, and the deck has to be known by then.
        registry[tone.get()] = channel.gear.data();
        connections.connect(tone.get(), gear->model());
    }

    [[nodiscard]] QObject* content() const { return window->content(); }
    [[nodiscard]] QStringList shownSections() const { return window->subcomponents(); }

    // Members are destroyed in reverse order, so the manager, declared first, outlives the tones
    // and the gear that work with it.
    ConnectionManager connections;
    SourceGearRegistry registry;
    // The calls made to the fakes, one line of text each. Tests clear it just before the step they
    // look at, so that the lines found belong to that step.
    QStringList journal;
    LayoutItem item;
    // Turns null by itself when the window is deleted, which makes the null test in TearDown
    // meaningful.
    QPointer<MixerWindow> window;
    std::unique_ptr<MixerGear> gear;
    std::vector<std::unique_ptr<ToneNode>> tones;
};

TEST_F(MixerWindowTest, ContentMeetsTheWindowContractAndGetsTheModel)
{
    ASSERT_NE(content(), nullptr);
    // The three lists are the content's properties, its callable functions and its signals.
    // Functions take QVariant because that is how untyped QML parameters appear to C++.
    QmlHarness::expectContract(content(),
                               {{"model", "color", "windowId", "state", "titlebarVisible", "typeIndex"},
                                {"setMidiLearnEnabled(QVariant)", "setButtonState(QVariant,QVariant)"},
                                {"actionPerformed(QString,QVariant)"}},
                               QStringLiteral("Mixer.qml"));
    EXPECT_EQ(content()->property("model").value<QObject*>(), gear->model());
    EXPECT_EQ(gear->gearType(), GEARTYPE_MIXER);
    EXPECT_EQ(window->gearType(), GEARTYPE_MIXER);
    // The layout item's sections, shown one panel each.
    EXPECT_EQ(shownSections(), (QStringList{QStringLiteral("EQ"), QStringLiteral("Volume & Gain"),
                                            QStringLiteral("Headphones"), QStringLiteral("Crossfader")}));
    auto* root = qobject_cast<QQuickItem*>(content());
    ASSERT_NE(root, nullptr);
    EXPECT_NE(findItem(root, QStringLiteral("section_EQ")), nullptr);
    EXPECT_NE(findItem(root, QStringLiteral("section_Crossfader")), nullptr);
    // A section missing from the layout item has no panel at all, rather than a hidden one that
    // could still be found.
    EXPECT_EQ(findItem(root, QStringLiteral("section_Filter")), nullptr);

    // Releasing the backend leaves the QML content alive, so its model has to become null rather
    // than keep pointing at the gear's.
    window->releaseBackend();
    settle();
    EXPECT_EQ(content()->property("model").value<QObject*>(), nullptr);
}

TEST_F(MixerWindowTest, PanelActionsReachTheGear)
{
    window->handleAction(QStringLiteral("ACTION_TOGGLE_EQ"), true);
    EXPECT_FALSE(shownSections().contains(QStringLiteral("EQ")));
    // The action flips the section and does not read a state from its value: true has just hidden
    // EQ, and an invalid value brings it back.
    window->handleAction(QStringLiteral("ACTION_TOGGLE_EQ"), QVariant());
    EXPECT_TRUE(shownSections().contains(QStringLiteral("EQ")));
    // Further text in front passes the window's test but not the gear's.
    window->handleAction(QStringLiteral("xACTION_TOGGLE_EQ"), true);
    EXPECT_TRUE(shownSections().contains(QStringLiteral("EQ")));

    // A learn click goes to the base window, which starts learning the control's action.
    journal.clear();
    // The same action with the value "midilearn" must not toggle, so EQ stays shown.
    window->handleAction(QStringLiteral("ACTION_TOGGLE_EQ"), QStringLiteral("midilearn"));
    EXPECT_TRUE(shownSections().contains(QStringLiteral("EQ")));
    window->handleAction(QStringLiteral("MIDI_LEARN_KNOB_FILTER_2"), QStringLiteral("midilearn_selected"));
    EXPECT_TRUE(journal.contains(QStringLiteral("addActionState 288"))) << journal.join('|').toStdString();

    window->handleAction(QStringLiteral("ACTION_CROSS_MIDI_REVERSE"), true);
    EXPECT_TRUE(gear->isCrossMidiReverse());
    window->handleAction(QStringLiteral("ACTION_CROSSOVER_CURVE"), 0.8);
    EXPECT_NEAR(gear->crossoverCurve(), 0.8f, 1e-6f);
    window->handleAction(QStringLiteral("ACTION_MIXER_OPTIONS"), true);
    settle();
    // The options window is looked up by its owner and by the name of the action that opened it.
    UtilityWindow* options = manager().utilityWindow(window, QStringLiteral("ACTION_MIXER_OPTIONS"));
    ASSERT_NE(options, nullptr);
    ASSERT_NE(options->content(), nullptr);
    QmlHarness::expectContract(options->content(),
                               {{"curveValue", "crossMidiReverse", "color", "gearColor", "windowId", "state"},
                                {},
                                {"actionPerformed(QString,QVariant)"}},
                               QStringLiteral("MixerOptionsWindow.qml"));
    // The window was opened after the curve and the reverse switch had been changed, so it has to
    // start with 0.8 and true instead of defaults.
    EXPECT_NEAR(options->content()->property("curveValue").toDouble(), 0.8, 1e-6);
    manager().bringToFront(window);
    // Raised after the mixer window so that it lies on top; the two are then set side by side for
    // the picture.
    manager().bringToFront(options);
    window->moveTo(QPointF(20, 60));
    options->moveTo(QPointF(420, 80));
    settle(300);
    view->grabFramebuffer().save(QDir::current().filePath(QStringLiteral("mixer_options.png")));
    EXPECT_TRUE(options->content()->property("crossMidiReverse").toBool());
    // The options window's own actions reach the mixer window as its owner.
    options->handleAction(QStringLiteral("ACTION_CROSSOVER_CURVE"), 0.3);
    EXPECT_NEAR(gear->crossoverCurve(), 0.3f, 1e-6f);
}

TEST_F(MixerWindowTest, LearnClicksAndTheSectionMenuSendTheirActions)
{
    // The learn ids below end in _0, the first strip, so there has to be a deck to give that
    // strip.
    addDeck(QColor("#0d9aac"), -6.0);
    settle();
    QMetaObject::invokeMethod(content(), "setMidiLearnEnabled", Q_ARG(QVariant, true));
    journal.clear();
    // Calls the QML function directly, without the mouse. The second argument tells a plain learn
    // click (false) from one that clears the control's bindings (true).
    auto click = [this](const char* learnId, bool clear) {
        EXPECT_TRUE(QMetaObject::invokeMethod(content(), "learnClick", Q_ARG(QVariant, QString::fromLatin1(learnId)),
                                              Q_ARG(QVariant, clear)));
    };
    click("MIDI_LEARN_KNOB_HIGH_0", false);
    click("MIDI_LEARN_KNOB_HIGH_0", false);
    click("MIDI_LEARN_SLIDER_CROSSFADER", true);
    settle();
    // Without the meters' lights.
    journal.removeIf([](const QString& line) { return line.startsWith(QLatin1String("sendActionLight")); });
    // The order matters here. The first click on HIGH starts learning, the second on the same
    // control ends it, and the clearing click on the crossfader removes its bindings without
    // starting to learn.
    EXPECT_EQ(journal, (QStringList{QStringLiteral("addActionState 270"), QStringLiteral("removeActionState 270 3 0"),
                                    QStringLiteral("removeActionBindings 174 3 0")}));
    // A learnt control shows it in learn mode.
    gear->setMidiLearnButtonState(QStringLiteral("ACTION_EQ_HIGH1"), QStringLiteral("set"));
    settle(100);
    auto* root = qobject_cast<QQuickItem*>(content());
    // Action names count strips from 1 and the skin's items from 0, so the state set for
    // ACTION_EQ_HIGH1 appears on eqHIGH0.
    EXPECT_EQ(findItem(root, QStringLiteral("eqHIGH0"))->property("learnState").toString(), QStringLiteral("set"));
    // Starts another learn, so that the picture has a control being learnt beside the one already
    // learnt.
    click("MIDI_LEARN_KNOB_GAIN_0", false);
    manager().bringToFront(window);
    window->moveTo(QPointF(20, 60));
    settle(200);
    view->grabFramebuffer().save(QDir::current().filePath(QStringLiteral("mixer_learn.png")));

    // The section menu: each row toggles its section.
    auto menu = harness().create(QUrl(QStringLiteral("qrc:/data/components/mixer/MixerSectionMenu.qml")),
                                 {{QStringLiteral("shown"), QVariantList{true, false, true, true, true, false}}});
    ASSERT_NE(menu, nullptr);
    // Connected by signature text, because a signal declared in QML has no C++ member to point to.
    QObject::connect(menu.get(), SIGNAL(actionPerformed(QString, QVariant)), &recorder,
                     SLOT(handleAction(QString, QVariant)));
    auto* menuRoot = qobject_cast<QQuickItem*>(menu.get());
    // Rows are named by their index in the "shown" list: section4 is the fifth entry, true, and
    // section5 the sixth, false.
    QQuickItem* crossfaderRow = findItem(menuRoot, QStringLiteral("section4"));
    ASSERT_NE(crossfaderRow, nullptr);
    EXPECT_TRUE(crossfaderRow->property("checked").toBool());
    EXPECT_FALSE(findItem(menuRoot, QStringLiteral("section5"))->property("checked").toBool());
    // Invoked by name, so the row needs no place on screen. The recorder then has to hold the
    // toggle of the crossfader's section.
    QMetaObject::invokeMethod(crossfaderRow, "triggered");
    ASSERT_FALSE(recorder.actions.isEmpty());
    EXPECT_EQ(recorder.actions.back().id, QStringLiteral("ACTION_TOGGLE_Crossfader"));
}

// The panels ask for a control's assignments by its learn id; the controllers know the binding by its action.
TEST_F(MixerWindowTest, AssignmentsOfAPanelControlAreThoseOfItsAction)
{
    // The cast relies on makeMixerGear giving the gear the fake list; the check after it only
    // rules out null.
    auto* devices = static_cast<FakeDeviceListModel*>(gear->deviceListModel());
    ASSERT_NE(devices, nullptr);
    const int high1 = os::mapping::actionFromName(String("ACTION_EQ_HIGH1"));
    const int crossfader = os::mapping::actionFromName(String("ACTION_CROSSFADER"));
    // Two assignments for HIGH of the first strip, one for the crossfader and none for the second
    // strip's HIGH give the 2, 1 and 0 rows expected below.
    devices->assignments.insert(QStringLiteral("ACTION_EQ_HIGH1"), {fader(high1, 0.5), button(high1, true)});
    devices->assignments.insert(QStringLiteral("ACTION_CROSSFADER"), {fader(crossfader, 0.5)});
    struct Case
    {
        const char* learnId;
        const char* action; // asked for, and the popup's title
        int rows;
    };
    const Case cases[] = {
        {"MIDI_LEARN_KNOB_HIGH_0", "ACTION_EQ_HIGH1", 2},
        {"MIDI_LEARN_SLIDER_CROSSFADER", "ACTION_CROSSFADER", 1},
        {"MIDI_LEARN_KNOB_HIGH_1", "ACTION_EQ_HIGH2", 0},
        {"ACTION_CROSSFADER", "ACTION_CROSSFADER", 1}, // an action name is passed on as it is
    };
    for (const Case& c : cases) {
        journal.clear();
        // An open popup from the previous case would spoil the count of one menu, just as old
        // journal lines could satisfy the search for the action.
        manager().hideContextMenus();
        const QVariantMap request{{QStringLiteral("file"), QStringLiteral("mapping/CurrentAssignmentsPopup.qml")},
                                  {QStringLiteral("container"), QVariant::fromValue<QObject*>(content())},
                                  {QStringLiteral("properties"),
                                   QVariantMap{{QStringLiteral("actionString"), QString::fromLatin1(c.learnId)}}}};
        // The request carries the learn id, and the window has to put the action's name in its
        // place before the assignments are looked up. MIDI_LEARN_KNOB_HIGH_0, for example, must
        // reach both the device list and the popup as ACTION_EQ_HIGH1.
        window->handleAction(QStringLiteral("SHOW_CURRENT_ASSIGNMENTS_POPUP"), request);
        settle();
        EXPECT_TRUE(journal.contains(QStringLiteral("assignmentsForAction ") + QString::fromLatin1(c.action)))
            << c.learnId << ": " << journal.join(QLatin1Char('|')).toStdString();
        ASSERT_EQ(manager().openMenus().size(), 1) << c.learnId;
        QQuickItem* popup = manager().openMenus().first()->content();
        ASSERT_NE(popup, nullptr);
        EXPECT_EQ(popup->property("actionString").toString(), QString::fromLatin1(c.action)) << c.learnId;
        auto* model = popup->property("model").value<QObject*>();
        ASSERT_NE(model, nullptr);
        EXPECT_EQ(model->property("rowCount").toInt(), c.rows) << c.learnId;
    }
}

TEST_F(MixerWindowTest, AControllerMaximisesTheWindowOnTheGuiThread)
{
    EXPECT_FALSE(window->isMaximized());
    // The button's release must not maximise. Events are run before the check, so a change that
    // was merely queued would show.
    gear->handleAction(button(static_cast<int>(os::mapping::Actions::ACTION_MAXIMIZE), false));
    settle();
    EXPECT_FALSE(window->isMaximized());
    gear->handleAction(button(static_cast<int>(os::mapping::Actions::ACTION_MAXIMIZE), true));
    // Checked before any events run: the request may only be queued here, as a controller's action
    // need not arrive on the GUI thread.
    EXPECT_FALSE(window->isMaximized()) << "not before the GUI thread runs";
    settle();
    EXPECT_TRUE(window->isMaximized());
}

TEST_F(MixerWindowTest, AnEmptySectionListHidesEverySectionAndIsKeptInTheLayout)
{
    // An empty list means no sections and does not fall back to a default set; the layout item has
    // to take it over as well.
    window->setSubcomponents({});
    EXPECT_TRUE(shownSections().isEmpty());
    EXPECT_TRUE(item.subcomponents().isEmpty());
    window->setSubcomponents({QStringLiteral("Filter"), QStringLiteral("Frequency Mix")});
    settle();
    EXPECT_EQ(item.subcomponents(), (QStringList{QStringLiteral("Filter"), QStringLiteral("Frequency Mix")}));
    // The choice of sections also reaches the mixer model, not only the QML panels.
    EXPECT_TRUE(gear->model()->isFrequencyMixShown());
    auto* root = qobject_cast<QQuickItem*>(content());
    EXPECT_NE(findItem(root, QStringLiteral("section_Frequency Mix")), nullptr);
}

// Each control of the mixer, moved through the skin's own item (a knob dragged or reset with a right click, a fader
// pressed, a toggle clicked) or by a controller, shows afterwards what the engine has: the strip's equaliser, kill,
// gain, auto gain and volume, its crossfader side, the master volume and the crossfader.
TEST_F(MixerWindowTest, EveryControlShowsTheEnginesValueAfterEveryChange)
{
    addDeck(QColor("#0d9aac"), -6.0);
    addDeck(QColor("#c10051"), -6.0);
    window->setSubcomponents({QStringLiteral("EQ"), QStringLiteral("Volume & Gain"), QStringLiteral("Crossfader")});
    manager().bringToFront(window);
    // The gestures below are real mouse events at scene positions, so the window is raised, placed
    // and sized to have its controls within reach.
    window->moveTo(QPointF(20, 60));
    window->setContentWidth(420);
    window->setContentHeight(560);
    settle();
    // The lambdas below use strip 0 without a check, so the strips have to exist before any of
    // them is called.
    ASSERT_EQ(gear->model()->getSignalCount(), 2);
    MixerModel* mixer = gear->model();
    auto* root = qobject_cast<QQuickItem*>(content());
    ASSERT_NE(root, nullptr);

    // The engine's values: a strip stage's parameter, the master chain's records, the strip's bus.
    // The strip's stages: 0 gain, 1 equaliser, 2 filter, 3 volume.
    // A stage answers a record it is asked for by id with the value its control shows (the gain stage keeps its
    // knob beside the gain in dB that its list gives).
    auto stripParameter = [mixer](int stage, const char* name) {
        // Gives back a function, not a value: the strip and its record are fetched anew on every
        // call, so each comparison sees the engine as it is then.
        return [mixer, stage, name] {
            Signal* strip = mixer->signalAt(0);
            EffectParameter record = strip->findParameter(String(name), strip->stage(stage));
            strip->stage(stage)->getParameter(record);
            return record.storedValue();
        };
    };
    const std::function<double()> eqHigh = stripParameter(1, "GainHigh");
    const std::function<double()> gain = stripParameter(0, "Gain");
    const std::function<double()> volume = stripParameter(3, "Volume");
    // A Mode of 0 means that auto gain is on, so the value is turned round to match the toggle's 1
    // for on.
    const std::function<double()> autoGainOn = [mode = stripParameter(0, "Mode")] { return mode() == 0.0 ? 1.0 : 0.0; };
    const std::function<double()> highKilled = [mixer] { return mixer->signalAt(0)->isHighKilled() ? 1.0 : 0.0; };
    const std::function<double()> sideB = [mixer] {
        return mixer->signalAt(0)->bus() == mixer->busBNode() ? 1.0 : 0.0;
    };
    // The engine's master value is twice the knob's: a knob at 0.25 has to agree with an engine
    // value of 0.5.
    const std::function<double()> master = [mixer] { return mixer->engineValue(0) / 2.0; };
    const std::function<double()> crossfader = [mixer] { return mixer->engineValue(1); };

    // What the skin shows of a control: a knob's or fader's value, a toggle's state.
    auto shown = [root](const char* name) -> double {
        QQuickItem* control = findItem(root, QString::fromLatin1(name));
        // NAN compares false with everything, so a control that is not found can never count as
        // agreeing.
        if (control == nullptr)
            return NAN;
        // A knob is recognised by its inner dial and a fader by its inner slider; a control with
        // neither is read as a toggle.
        if (QQuickItem* dial = findItem(control, QStringLiteral("dial")))
            return dial->property("knobValue").toDouble();
        if (QQuickItem* slider = findItem(control, QStringLiteral("slider")))
            return slider->property("sliderValue").toDouble();
        return control->property("on").toBool() ? 1.0 : 0.0;
    };
    auto centre = [root](const char* name) {
        QQuickItem* control = findItem(root, QString::fromLatin1(name));
        // Aims at the dial when there is one, since the middle of the whole control need not lie
        // on it.
        if (QQuickItem* dial = control != nullptr ? findItem(control, QStringLiteral("dial")) : nullptr)
            control = dial;
        // For a missing control the point lies outside the view, so the gesture reaches nothing
        // and the case fails on its comparison.
        return control != nullptr ? control->mapToScene(QPointF(control->width() / 2, control->height() / 2)).toPoint()
                                  : QPoint(-1, -1);
    };
    // The gestures.
    auto drag = [&](const char* name, int up) {
        const QPoint from = centre(name);
        QTest::mousePress(view.get(), Qt::LeftButton, Qt::NoModifier, from);
        // An intermediate move comes before the full distance. A negative distance drags down: -30
        // moves the pointer 15 and then 30 pixels below the start.
        QTest::mouseMove(view.get(), from - QPoint(0, up / 2));
        QTest::mouseMove(view.get(), from - QPoint(0, up));
        QTest::mouseRelease(view.get(), Qt::LeftButton, Qt::NoModifier, from - QPoint(0, up));
    };
    auto reset = [&](const char* name) {
        QTest::mouseClick(view.get(), Qt::RightButton, Qt::NoModifier, centre(name));
    };
    auto click = [&](const char* name) { QTest::mouseClick(view.get(), Qt::LeftButton, Qt::NoModifier, centre(name)); };
    auto pressAt = [&](const char* name, double fx, double fy) {
        QQuickItem* control = findItem(root, QString::fromLatin1(name));
        // The place is given in fractions of the control's size from its top left: 0.5 and 0.75
        // press a fader three quarters of the way down, 0.8 and 0.5 the crossfader well to the
        // right.
        const QPoint point = control->mapToScene(QPointF(control->width() * fx, control->height() * fy)).toPoint();
        QTest::mouseClick(view.get(), Qt::LeftButton, Qt::NoModifier, point);
    };
    auto controller = [&](const char* action, double value) {
        const int id = static_cast<int>(os::mapping::actionFromName(String(action)));
        // An id of 0 stands for a name that was not recognised. The assertion leaves only this
        // lambda; the case then goes on and also fails for having changed nothing.
        ASSERT_NE(id, 0) << action;
        gear->handleAction(kestro::test::fader(id, value));
    };
    auto controllerButton = [&](const char* action, bool on) {
        gear->handleAction(kestro::test::button(static_cast<int>(os::mapping::actionFromName(String(action))), on));
    };

    // The cases run in this order on one mixer, and each starts from what the one before left. The
    // second click on the HIGH kill undoes the first, and the last three compare with the values
    // set earlier, so moving a row can alter what the others test.
    const struct Case
    {
        const char* what;
        const char* control;
        std::function<void()> act;
        std::function<double()> engine;
        // False for the closing cases: there only the panels are rebuilt, and new controls have to
        // pick up the engine's values without any change to prompt them.
        bool changes = true; // the act changes the engine's value
    } cases[] = {
        {"the HIGH knob dragged up", "eqHIGH0", [&] { drag("eqHIGH0", 40); }, eqHigh},
        {"the HIGH knob reset", "eqHIGH0", [&] { reset("eqHIGH0"); }, eqHigh},
        {"the HIGH kill clicked", "killHIGH0", [&] { click("killHIGH0"); }, highKilled},
        {"the HIGH kill clicked again", "killHIGH0", [&] { click("killHIGH0"); }, highKilled},
        {"a controller's HIGH knob", "eqHIGH0", [&] { controller("ACTION_EQ_HIGH1", 0.25); }, eqHigh},
        {"the GAIN knob dragged up", "gain0", [&] { drag("gain0", 30); }, gain},
        {"a controller's GAIN knob", "gain0", [&] { controller("ACTION_GAIN1", 0.75); }, gain},
        {"the AUTO toggle clicked", "auto0", [&] { click("auto0"); }, autoGainOn},
        {"a controller's AUTO button", "auto0", [&] { controllerButton("ACTION_AUTOGAIN1", false); }, autoGainOn},
        {"the channel fader pressed low", "volume0", [&] { pressAt("volume0", 0.5, 0.75); }, volume},
        {"a controller's channel fader", "volume0", [&] { controller("ACTION_VOLUME1", 0.5); }, volume},
        {"the MASTER knob dragged down", "master", [&] { drag("master", -30); }, master},
        {"a controller's master knob", "master", [&] { controller("ACTION_MASTERVOLUME", 0.25); }, master},
        {"the crossfader pressed right", "crossfader", [&] { pressAt("crossfader", 0.8, 0.5); }, crossfader},
        {"a controller's crossfader", "crossfader", [&] { controller("ACTION_CROSSFADER", 0.125); }, crossfader},
        {"the B side clicked", "sideB0", [&] { click("sideB0"); }, sideB},
        {"the sections shown again (their panels made anew)", "eqHIGH0",
         [&] {
             window->setSubcomponents({QStringLiteral("Crossfader")});
             // Lets the shorter list take effect before the full one is set, so that the EQ and
             // volume panels really go and are made again.
             settle();
             window->setSubcomponents(
                 {QStringLiteral("EQ"), QStringLiteral("Volume & Gain"), QStringLiteral("Crossfader")});
         },
         eqHigh, false},
        {"and the fader in its new panel", "volume0", [] {}, volume, false},
        {"and the gain knob", "gain0", [] {}, gain, false},
    };
    for (const Case& c : cases) {
        const double before = c.engine();
        c.act();
        // The skin may follow the engine only after some events, so both sides are read again on
        // each try until they agree or the wait runs out.
        const bool agree = kestro::test::eventually([&] {
            QCoreApplication::processEvents();
            return std::fabs(shown(c.control) - c.engine()) < 1e-4;
        });
        EXPECT_TRUE(agree) << c.what << ": the skin shows " << shown(c.control) << ", the engine has " << c.engine();
        // Without this, a gesture that missed its control would pass, because skin and engine
        // would still agree on the old value.
        if (c.changes)
            EXPECT_NE(c.engine(), before) << c.what << " changed nothing";
    }
}

// Four strips at -3, -9, -15 and -21 dBFS, CUE on strip 2, the crossfader at 0.3: the picture is written to
// mixer_window.png in the test's working folder.
TEST_F(MixerWindowTest, FourStripsShowTheirLevels)
{
    // Each step of 6 dB halves the amplitude, from about 0.71 through 0.35 and 0.18 to 0.09, which
    // sets the meters clearly apart.
    const double levels[] = {-3.0, -9.0, -15.0, -21.0};
    const QColor colours[] = {QColor("#0d9aac"), QColor("#b59200"), QColor("#70a900"), QColor("#c10051")};
    for (int i = 0; i < 4; ++i)
        addDeck(colours[i], levels[i]);
    window->setSubcomponents({QStringLiteral("EQ"), QStringLiteral("Filter"), QStringLiteral("Volume & Gain"),
                              QStringLiteral("Headphones"), QStringLiteral("Crossfader")});
    manager().bringToFront(window);
    window->moveTo(QPointF(20, 60));
    window->setContentWidth(560);
    window->setContentHeight(620);
    settle();
    ASSERT_EQ(gear->model()->getSignalCount(), 4);

    // As the panel writes them.
    auto panelWrites = [this](MixerEffect::MixerEffectType type, int parameter, int channel, const QVariant& value) {
        // Goes through the content's own setValue with the section's object, the same path as a
        // panel's control, instead of setting the model directly.
        QObject* section = gear->model()->getEffect(type);
        ASSERT_TRUE(QMetaObject::invokeMethod(content(), "setValue", Q_ARG(QVariant, QVariant::fromValue(section)),
                                              Q_ARG(QVariant, parameter), Q_ARG(QVariant, channel),
                                              Q_ARG(QVariant, value)));
    };
    // Channels count from 0 here, so 1 is the second strip, whose item is cue1.
    panelWrites(MixerEffect::EffectHeadphones, MixerHeadphonesEffect::ParameterCue, 1, true);
    panelWrites(MixerEffect::EffectCrossfader, MixerCrossfaderEffect::ParameterPosition, 0, 0.3);
    panelWrites(MixerEffect::EffectEq, 0, 0, 0.8);
    int64_t lastRead = 0;
    // CUE has to appear in the graph as a connection from the strip's cue node to the cue bus, not
    // just as a flag. The position handed back in lastRead is not used.
    EXPECT_TRUE(
        connections.findConnection(gear->model()->signalAt(1)->cueNode(), gear->model()->cueBusNode(), lastRead));
    EXPECT_NEAR(gear->model()->engineValue(1), 0.3, 1e-6);

    // A device pulls "Master" for a while; then the meter pass brings the levels into the panel.
    SinkNode master;
    connections.registerItem(&master, &master, true, false, String("Device"), 16, 2, 2);
    connections.connect(gear->model(), &master);
    // Room for 512 frames of two channels, 1024 floats; read() takes the size in bytes, here 4096.
    std::vector<float> buffer(2 * 512);
    for (int period = 0; period < 40; ++period) {
        // Moved on before each read to the end of the period about to be pulled: 512, 1024 and so
        // on up to 20480.
        master.setPosition(512 * (period + 1));
        master.read(buffer.data(), static_cast<int>(buffer.size() * sizeof(float)));
    }
    // The meter pass is run by hand, so the test need not wait for the timer; the pause after it
    // lets the panel draw the new levels.
    gear->model()->vuTimerFired();
    settle(200);

    auto* root = qobject_cast<QQuickItem*>(content());
    ASSERT_NE(root, nullptr);
    // One picture serves all the meters, so their heights come from the same moment.
    const QImage picture = view->grabFramebuffer();
    picture.save(QDir::current().filePath(QStringLiteral("mixer_window.png")));
    // The sink is a local that the manager knows by pointer, so it is taken out before the
    // function ends.
    connections.unregisterItem(&master);

    // The lit height of each strip's left meter, read from the picture (the meter's lit rows differ from its
    // groove).
    auto litRows = [&](const QString& name) {
        QQuickItem* meter = findItem(root, name);
        // The -1 fails the lower limit below, so a missing meter is reported rather than read as
        // silent.
        if (meter == nullptr)
            return -1;
        const QPointF top = meter->mapToScene(QPointF(3, 0));
        int lit = 0;
        for (int y = 0; y < static_cast<int>(meter->height()); ++y) {
            // Scene positions are used directly as picture pixels, which holds as long as the view
            // draws one pixel per scene unit.
            const QColor pixel = picture.pixelColor(static_cast<int>(top.x()), static_cast<int>(top.y()) + y);
            // Both values run from 0 to 255. A lit row has to be coloured as well as bright, so
            // neither a dark groove nor a light grey line is counted.
            if (pixel.saturation() > 80 && pixel.value() > 80)
                ++lit;
        }
        return lit;
    };
    // Larger than any meter's height (1048576), so the first strip has nothing to stay below.
    int previous = 1 << 20;
    for (int strip = 0; strip < 4; ++strip) {
        const int rows = litRows(QStringLiteral("meter%1").arg(strip));
        EXPECT_GT(rows, 10) << strip;
        // Demands at least five rows between neighbours: after a strip with 100 lit rows, the next
        // may have 95 at most. One row of difference could come from drawing alone.
        EXPECT_LT(rows + 4, previous) << "strip " << strip << " is not clearly lower than the one before";
        previous = rows;
    }
    EXPECT_GT(litRows(QStringLiteral("masterMeter")), 10);
    // CUE 2 lit, the others not; the crossfader and the first HIGH knob at their values.
    EXPECT_TRUE(findItem(root, QStringLiteral("cue1"))->property("on").toBool());
    EXPECT_FALSE(findItem(root, QStringLiteral("cue0"))->property("on").toBool());
    EXPECT_NEAR(findItem(root, QStringLiteral("crossfader"))->property("value").toDouble(), 0.3, 1e-6);
    EXPECT_NEAR(findItem(root, QStringLiteral("eqHIGH0"))->property("value").toDouble(), 0.8, 1e-6);

    // At the four-deck layout's width the strips go compact and the window keeps room for all four.
    window->setContentWidth(240);
    settle(200);
    // The limit is 322, more than the 240 asked for, so the window has to stay wider than
    // requested instead of squeezing or cutting off strips.
    EXPECT_GE(window->width(), 4 * 64 + 66);
    // The kill button's short label shows that the strip has changed to its compact form.
    EXPECT_EQ(findItem(root, QStringLiteral("killHIGH0"))->property("text").toString(), QStringLiteral("K"));
    view->grabFramebuffer().save(QDir::current().filePath(QStringLiteral("mixer_window_compact.png")));
}

} // namespace
} // namespace kestro::test
