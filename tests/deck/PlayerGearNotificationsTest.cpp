// What flows back into the deck gear: the timeline's notifications turned into lights and window calls, the gear's
// settings, and MIDI learn from the skin and from the controllers.
#include "DeckFixture.h"
#include "controllers/mapping/Actions.h"
#include "controllers/mapping/LearnRecord.h"
#include "controllers/mapping/Mapper.h"
#include "controllers/mapping/WheelMode.h"
#include "engine/fx/ScratchPlugin.h"
#include "engine/timeline/TimelineContainer.h"

#include <QSettings>

#include <gtest/gtest.h>

#include <thread>

namespace kestro::test
{
namespace
{

using os::mapping::Actions;

using PlayerGearNotificationsTest = DeckFixture;

// A deck gear whose learn display (the window's learn buttons, reached through the gear base) is recorded.
class LearnDisplayGear : public PlayerGear
{
  public:
    using PlayerGear::PlayerGear;
    void setMidiLearnButtonState(const QString& action, const QVariant& state) override
    {
        display.append(action + "=" + state.toString());
    }
    void setMidiLearnClearRange(int firstAction, int lastAction) override
    {
        display.append(QStringLiteral("clear %1..%2").arg(firstAction).arg(lastAction));
    }
    QStringList display;
};

// The learn display follows the controllers' learn states and finished learns, on the GUI thread.
TEST_F(PlayerGearNotificationsTest, LearnStatesReachTheLearnDisplay)
{
    PlayerGear::Services services;
    services.connections = &manager;
    services.cache = cache.get();
    services.registry = &registry;
    LearnDisplayGear learner(3, nullptr, nullptr, nullptr, services);
    os::mapping::Mapper mapper(String("Pad D"), String("Pad D mapping"), 1, 3);
    std::thread device([&] {
        learner.setLearnState(button(Actions::ACTION_CUE, true), 1);
        learner.setLearnState(button(Actions::ACTION_SYNC, true), 0);
        learner.setLearnState(button(Actions::ACTION_LOOP, true), 5);
        learner.onMidilearnStateRangeClear(Actions::ACTION_PLAY, Actions::ACTION_TIMELINE_HOTCUE_CLEAR10);
        os::mapping::LearnRecord record(&learner, Actions::ACTION_KEYLOCK, 1, 3);
        learner.onLearningStatus(&mapper, &record);
    });
    device.join();
    EXPECT_TRUE(learner.display.isEmpty()) << "applied on the GUI thread";
    settle();
    EXPECT_EQ(learner.display, (QStringList{"ACTION_CUE=set", "ACTION_SYNC=clear", "ACTION_LOOP=", "clear 3..117",
                                            "ACTION_KEYLOCK=set"}));
}

// A track loaded onto an empty deck lights loaded, play off and can-set-cue, in this order; emptying the deck
// lights empty.
TEST_F(PlayerGearNotificationsTest, FilledAndEmptiedLights)
{
    gear->loadUrls({plainTrack("fill", 44100)});
    ASSERT_TRUE(pump([&] { return !gear->isEmpty(); }));
    EXPECT_EQ(lightsOf(shown()),
              (QStringList{"sendActionLight 1722 127", "sendActionLight 1718 0", "sendActionLight 1723 127"}));
    gear->clearTimeline();
    ASSERT_TRUE(pump([&] { return gear->isEmpty(); }));
    EXPECT_EQ(lightsOf(shown()), QStringList{"sendActionLight 1721 127"});
}

// While stopped, the can-set-cue light changes only when the position reaches or leaves the cue, once each time.
TEST_F(PlayerGearNotificationsTest, CanSetCueChangesOncePerChange)
{
    loadOne();
    ASSERT_TRUE(seekAndWait(10000));
    // Notifications of the positions before the seek are applied before the cue is set.
    runUntil([] { return false; }, 20);
    shown();
    gear->clipcue(true); // sets the cue here: the light goes off
    gear->clipcue(false);
    EXPECT_EQ(lightsOf(shown()), QStringList{"sendActionLight 1723 0"});

    ASSERT_TRUE(seekAndWait(20000));
    runUntil([] { return false; }, 50);
    EXPECT_EQ(lightsOf(shown()), QStringList{"sendActionLight 1723 127"}) << "once on leaving the cue";

    ASSERT_TRUE(seekAndWait(30000));
    runUntil([] { return false; }, 20);
    EXPECT_EQ(lightsOf(shown()), QStringList{}) << "nothing while it stays away";

    ASSERT_TRUE(seekAndWait(10000));
    runUntil([] { return false; }, 50);
    EXPECT_EQ(lightsOf(shown()), QStringList{"sendActionLight 1723 0"}) << "once on reaching the cue";
}

// The timeline stopping by itself at its end clears playing and its lights; a playing report changes nothing.
TEST_F(PlayerGearNotificationsTest, PlayStateStoppedClearsPlaying)
{
    loadOne(44100 / 2);
    gear->onPlayStateChange(0);
    gear->play();
    settle();
    take();
    gear->onPlayStateChange(0);
    EXPECT_TRUE(shown().isEmpty());
    EXPECT_TRUE(gear->isPlaying());
    ASSERT_TRUE(runUntil([&] { return !gear->isPlaying(); }));
    const QStringList lines = shown();
    EXPECT_TRUE(lines.contains("button ACTION_PLAY false"));
    EXPECT_TRUE(lines.contains("setToggleState 3 1 0 0"));
    EXPECT_TRUE(lines.contains("sendActionLight 1718 0"));
}

// Tempo ratio and grid tempo reach the window's read-outs.
TEST_F(PlayerGearNotificationsTest, RatioAndTempoReachTheWindow)
{
    gear->onContainerPlayPitchChange(1.08);
    gear->onBpmGridChange(128.5);
    const QStringList lines = shown();
    EXPECT_TRUE(lines.contains("pitch 8")) << lines.join(" | ").toStdString();
    EXPECT_TRUE(lines.contains("tempo 128.5"));
}

// The scratch settings, jog mode and loop roll survive a save and a new gear; smoothing always comes back as 0.2.
TEST_F(PlayerGearNotificationsTest, SettingsRoundTrip)
{
    gear->setScratchSmoothing(7.0);
    gear->setScratchSensitivity(0.45);
    gear->setScratchStartTime(0.125);
    gear->setScratchSpin(0.75);
    gear->setPitchBendSensitivity(0.35);
    gear->setJogMode(true);
    gear->setLoopRollOn(false);
    EXPECT_DOUBLE_EQ(gear->getScratchSmoothing(), 7.0);
    gear->saveSettings();
    QSettings settings;
    EXPECT_DOUBLE_EQ(settings.value("GearTypePlayer_0/scratchPlatemass").toDouble(), 0.75);
    EXPECT_EQ(settings.value("GearTypePlayer_0/loopRoll").toBool(), false);
    EXPECT_FALSE(settings.contains("GearTypePlayer_0/scratchSmoothing"));

    device.reset();
    gear = makeGear();
    const PlayerGear::ScratchSettings read = gear->scratchSettings();
    EXPECT_DOUBLE_EQ(read.smoothing, 0.2);
    EXPECT_DOUBLE_EQ(read.sensitivity, 0.45);
    EXPECT_DOUBLE_EQ(read.startTime, 0.125);
    EXPECT_DOUBLE_EQ(read.plateMass, 0.75);
    EXPECT_DOUBLE_EQ(read.bendSensitivity, 0.35);
    EXPECT_TRUE(gear->getJogMode());
    EXPECT_FALSE(gear->isLoopRollOn());
    engine::fx::ScratchPlugin reference;
    reference.setSensitivity(0.45);
    EXPECT_DOUBLE_EQ(deck().positionWrapper().scratch().sensitivity(), reference.sensitivity())
        << "the timeline has them too";

    settings.remove("GearTypePlayer_1");
    auto fresh = makeGear(1);
    const PlayerGear::ScratchSettings defaults = fresh->scratchSettings();
    EXPECT_DOUBLE_EQ(defaults.sensitivity, 0.3);
    EXPECT_DOUBLE_EQ(defaults.startTime, 0.05);
    EXPECT_DOUBLE_EQ(defaults.plateMass, 0.1);
    EXPECT_DOUBLE_EQ(defaults.bendSensitivity, 0.2);
    EXPECT_FALSE(fresh->getJogMode());
}

// The skin's learn buttons reach the controllers by action id, in the player section of this deck.
TEST_F(PlayerGearNotificationsTest, LearnButtonsReachTheControllers)
{
    gear->onMidiLearnButton("ACTION_CUE");
    gear->onMidiLearnButtonCancel("ACTION_TIMELINE_CUP");
    gear->onMidiLearnButtonClear("ACTION_LOOPWHEEL");
    gear->onMidiLearnButton("");
    EXPECT_EQ(take(), (QStringList{"addActionState 4", "removeActionState 7 1 0", "removeActionBindings 31 1 0"}));
}

// Learn states from the controllers: the control id of the actions that show one, and the controllers whose jogs
// have a touch sensor.
TEST_F(PlayerGearNotificationsTest, LearnStatesShowControlIdsAndTouchControllers)
{
    struct Row
    {
        int action;
        int state;
        bool showsId;
    };
    const Row rows[] = {{Actions::ACTION_CUE, 1, true},          {Actions::ACTION_TIMELINE_CUP, 1, true},
                        {Actions::ACTION_CLIP_NEXT, 1, true},    {Actions::ACTION_TIMELINE_HOTCUE_PREV, 1, true},
                        {Actions::ACTION_CUE, 0, false},         {Actions::ACTION_PLAY, 1, false},
                        {Actions::ACTION_HOTCUE_JUMP1, 1, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.action);
        gear->setLearnState(button(row.action, true), row.state);
        const QStringList lines = shown();
        const QString expected = QStringLiteral("method setControlId %1=C09L00C01N36V127")
                                     .arg(QString::fromUtf8(os::mapping::actionName(row.action).c_str()));
        EXPECT_EQ(lines.contains(expected), row.showsId) << lines.join(" | ").toStdString();
    }

    gear->setLearnState(button(Actions::ACTION_TOUCH, true, "Pad A"), 1);
    gear->setLearnState(button(Actions::ACTION_TOUCH, true, "Pad A"), 1);
    gear->setLearnState(button(Actions::ACTION_TOUCH, true, "Pad B"), 1);
    EXPECT_EQ(gear->touchControllers(), (QStringList{"Pad A", "Pad B"}));
    gear->setLearnState(button(Actions::ACTION_TOUCH, true, "Pad A"), 0);
    EXPECT_EQ(gear->touchControllers(), QStringList{"Pad B"});
}

// A finished learn: touch adds the controller, wheels store their mode and resolution, every learn ends.
TEST_F(PlayerGearNotificationsTest, FinishedLearnsStoreWhatWasLearned)
{
    os::mapping::Mapper mapper(String("Pad C"), String("Pad C mapping"), 1, 0);

    os::mapping::LearnRecord touch(gear.get(), Actions::ACTION_TOUCH, 1, 0);
    touch.button.downDown = {9, 1, 40, 127, 0};
    gear->onLearningStatus(&mapper, &touch);
    EXPECT_EQ(gear->touchControllers(), QStringList{"Pad C"});

    os::mapping::LearnRecord scratch(gear.get(), Actions::ACTION_SCRATCHWHEEL, 1, 0);
    scratch.cc.msb = {11, 1, 20, 65, 0};
    scratch.cc.wheelMode = os::mapping::WHEELMODE_3F41;
    gear->onLearningStatus(&mapper, &scratch);

    os::mapping::LearnRecord resolution(gear.get(), Actions::ACTION_SCRATCHWHEEL_RESOLUTION, 1, 0);
    resolution.stepSum = -37;
    gear->onLearningStatus(&mapper, &resolution);

    os::mapping::LearnRecord next(gear.get(), Actions::ACTION_CLIP_NEXT, 1, 0);
    next.button.downDown = {9, 2, 41, 127, 0};
    gear->onLearningStatus(&mapper, &next);

    const QStringList lines = shown();
    EXPECT_EQ(gear->wheelMode(), QStringLiteral("WHEELMODE_3F41"));
    EXPECT_EQ(gear->wheelResolution(), 37);
    EXPECT_TRUE(lines.contains("method setControlId ACTION_CLIP_NEXT=C09L00C02N41V127"))
        << lines.join(" | ").toStdString();
    for (int action : {13, 25, 26, 44})
        EXPECT_TRUE(lines.contains(QStringLiteral("removeActionStates %1").arg(action))) << action;
}

} // namespace
} // namespace kestro::test
