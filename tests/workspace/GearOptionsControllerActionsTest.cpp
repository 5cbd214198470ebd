// The mapped actions on their way from the controllers to the gear, and the gear's lights, button states, wheel
// settings and MIDI-learn commands on their way to its device list.

#include "ControllerChoiceFixture.h"
#include "GuiApplication.h"
#include "TestGear.h"
#include "controllers/mapping/Actions.h"
#include "controllers/mapping/LearnRecord.h"

#include <cmath>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>

namespace kestro::test
{
namespace
{

using GearOptionsControllerActionsTest = ControllerChoiceFixture;

// A gear's three controller faces, recording the actions it receives and the thread they arrive on.
class RecordingGear : public os::mapping::ActionCallbackIf,
                      public os::mapping::LearningStatusCallbackIf,
                      public MidilearnStateCallbackIf
{
  public:
    // Notes the calling thread, which shows whether an action was passed on directly or moved to
    // another thread. The lock covers calls from several threads at once.
    void handleAction(os::mapping::Control control) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        actionIds.push_back(control.id());
        actionThreads.push_back(std::this_thread::get_id());
    }
    // This and the next three functions are here only because the interfaces demand them; they
    // record nothing.
    void midiActivity(os::mapping::MidiLayeredActionMessage) override {}
    void onLearningStatus(os::mapping::Mapper*, os::mapping::LearnRecord*) override {}
    void setLearnState(os::mapping::Control, int) override {}
    void onMidilearnStateRangeClear(os::mapping::Actions, os::mapping::Actions) override {}

    std::mutex mutex;
    std::vector<int64_t> actionIds;
    std::vector<std::thread::id> actionThreads;
};

// A gear that uses the test's options.
class GearWithOptions : public TestGear
{
  public:
    using TestGear::TestGear;
    // Null takes the options away again, and the gear then has no device list either.
    void attach(GearOptions* options) { setOptions(options); }
};

TEST_F(GearOptionsControllerActionsTest, TheListIsMadeWithTheGearsCallbacksTheOptionsSectionAndIndex)
{
    RecordingGear gear;
    // The callbacks have to be set before make(), which hands them to the new options.
    learnStateCallback = &gear;
    learningStatusCallback = &gear;
    gearCallback = &gear;
    GearOptions& options = make({}, 3, 1);
    EXPECT_EQ(options.deviceListModel(), model);
    EXPECT_EQ(madeWith.learnState, &gear);
    EXPECT_EQ(madeWith.learningStatus, &gear);
    // The mappers deliver to the options, which pass on to the gear.
    EXPECT_EQ(madeWith.actions, static_cast<os::mapping::ActionCallbackIf*>(&options));
    EXPECT_EQ(madeWith.section, 3);
    EXPECT_EQ(madeWith.typeIndex, 1);
}

TEST_F(GearOptionsControllerActionsTest, EachForwardingReachesItsListOperation)
{
    // A call on the options and the one journal line it has to produce.
    struct Case
    {
        std::function<void(GearOptions&)> call;
        const char* recorded;
    };
    // The section and type index written are those passed to the call, not the ones the options
    // were made with: the options have 3 and 1, yet the second light case writes 1 and 0. The on
    // state appears as 1 or 0.
    const Case cases[] = {
        {[](GearOptions& o) { o.sendActionValue(os::mapping::ACTION_PLAY, 100); }, "sendActionLight 3 100"},
        {[](GearOptions& o) { o.setActionLight(os::mapping::ACTION_PLAY, 3, 1, true); }, "setToggleState 3 3 1 1"},
        {[](GearOptions& o) { o.setActionLight(os::mapping::ACTION_PLAY, 1, 0, false); }, "setToggleState 3 1 0 0"},
        {[](GearOptions& o) { o.setActionMode(os::mapping::ACTION_SCRATCHWHEEL, 2, 3, 1); },
         "visitActionMessages 25 2 3 1"},
        {[](GearOptions& o) { o.notifyDevices(); }, "notifyMappers"},
        {[](GearOptions& o) { o.startLearning(os::mapping::ACTION_PLAY); }, "addActionState 3"},
        {[](GearOptions& o) { o.cancelLearning(os::mapping::ACTION_PLAY, 3, 1); }, "removeActionState 3 3 1"},
        {[](GearOptions& o) { o.endLearning(os::mapping::ACTION_PLAY); }, "removeActionStates 3"},
        {[](GearOptions& o) { o.endAllLearning(); }, "removeAllActionStates"},
        {[](GearOptions& o) { o.clearLearned(os::mapping::ACTION_PLAY, 3, 1); }, "removeActionBindings 3 3 1"},
    };
    // The expected texts spell the play action as 3, so they hold only as long as the enumeration
    // gives it that number.
    ASSERT_EQ(static_cast<int>(os::mapping::ACTION_PLAY), 3);
    GearOptions& options = make({}, 3, 1);
    for (const Case& c : cases) {
        journal.clear();
        c.call(options);
        // Comparing the whole journal also shows that the call led to no second operation.
        EXPECT_EQ(journal, QStringList{QString::fromUtf8(c.recorded)}) << c.recorded;
    }
}

TEST_F(GearOptionsControllerActionsTest, LevelsBecomeLightValuesWithinOneDataByte)
{
    struct Case
    {
        double level;
        int value;
    };
    // The level is limited to 0 to 1, multiplied by 127 and cut to a whole number: 0.5 gives 63.5
    // and so 63, and 0.999 gives 126.87 and so 126. Not-a-number needs a rule of its own, since it
    // compares false with both limits and has no defined conversion to an integer; it gives 0.
    const Case cases[] = {
        {0.0, 0},
        {0.5, 63},
        {0.999, 126}, // truncated, not rounded
        {1.0, 127},
        {2.0, 127},
        {-0.5, 0},
        {std::numeric_limits<double>::infinity(), 127},
        {-std::numeric_limits<double>::infinity(), 0},
        {std::nan(""), 0},
    };
    GearOptions& options = make({});
    for (const Case& c : cases) {
        journal.clear();
        options.sendActionLevel(os::mapping::ACTION_PLAY, c.level);
        EXPECT_EQ(journal, QStringList{QStringLiteral("sendActionLight 3 %1").arg(c.value)}) << c.level;
    }
}

TEST_F(GearOptionsControllerActionsTest, MappedActionsReachTheGearOnTheDeviceThread)
{
    RecordingGear gear;
    gearCallback = &gear;
    GearOptions& options = make({});
    const os::mapping::Control first;
    const os::mapping::Control second;
    std::thread::id deviceThread;
    // Plays the part of the thread on which a controller delivers its actions. No event loop runs
    // in this test, so a queued call would not arrive.
    std::thread device([&] {
        deviceThread = std::this_thread::get_id();
        options.handleAction(first);
        options.handleAction(second);
    });
    // After the join the other thread is done and its writes are visible, so the gear's lists can
    // be read without the lock.
    device.join();
    EXPECT_EQ(gear.actionIds, (std::vector<int64_t>{first.id(), second.id()}));
    EXPECT_EQ(gear.actionThreads, (std::vector<std::thread::id>{deviceThread, deviceThread}));

    // Options without a gear drop them.
    gearCallback = nullptr;
    // These options are made while the callback is null, so the action has nowhere to go and the
    // gear's count stays at 2.
    make({}).handleAction(first);
    EXPECT_EQ(gear.actionIds.size(), 2U);
}

TEST_F(GearOptionsControllerActionsTest, GearWheelSettingsGoToTheScratchAndLoopWheelsOfItsSection)
{
    struct Case
    {
        std::function<void(Gear&)> call;
        const char* recorded;
    };
    // Each text reads action, value, section and type index. Action 25 is the scratch wheel and 31
    // the loop wheel. A resolution is passed on as it is, while a mode name is turned into a
    // number. The lookup is case-sensitive: the lower-case spelling gives 0 where the upper-case
    // one gives 2, and an empty name gives 0 as well.
    const Case cases[] = {
        {[](Gear& g) {
             int resolution = 128;
             g.applyWheelSetting(resolution);
         },
         "visitActionMessages 25 128 1 2"},
        {[](Gear& g) { g.applyWheelMode(QStringLiteral("WHEELMODE_3F41")); }, "visitActionMessages 25 2 1 2"},
        {[](Gear& g) { g.applyWheelMode(QStringLiteral("wheelmode_3f41")); }, "visitActionMessages 25 0 1 2"},
        {[](Gear& g) { g.applyLoopWheelMode(QStringLiteral("WHEELMODE_ABSOLUTE")); }, "visitActionMessages 31 7 1 2"},
        {[](Gear& g) { g.applyLoopWheelMode(QString()); }, "visitActionMessages 31 0 1 2"},
    };
    GearWithOptions deck(GEARTYPE_PLAYER, 2, nullptr);
    for (const Case& c : cases) {
        journal.clear();
        // The first call is made without options and must leave no trace; the same call is
        // repeated once they are attached.
        c.call(deck);
        EXPECT_TRUE(journal.isEmpty()) << "without options: " << c.recorded;
        // Section 1 and type index 2 are the last two numbers in every expected text.
        deck.attach(&make({}, 1, 2));
        c.call(deck);
        EXPECT_EQ(journal, QStringList{QString::fromUtf8(c.recorded)});
        EXPECT_EQ(deck.deviceListModel(), model);
        // Detaches the options so that the next case starts without any, as its first check
        // requires.
        deck.attach(nullptr);
        EXPECT_EQ(deck.deviceListModel(), nullptr);
    }
}

} // namespace
} // namespace kestro::test
