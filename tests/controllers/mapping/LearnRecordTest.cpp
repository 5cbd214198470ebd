/*
 * Tests the record that holds what is being learned for one action. The constructor derives the
 * mode and the toggle flag from the action, and learnedControl() later uses the mode to choose
 * which part, button or cc, becomes the Control. The last test hands a record and its Mapper to a
 * receiver, which has to find all it needs in those two objects.
 */
#include "controllers/mapping/LearnRecord.h"
#include "controllers/mapping/Actions.h"
#include "controllers/mapping/MapSubmapType.h"
#include "controllers/mapping/Mapper.h"
#include "controllers/mapping/MapperCallbacks.h"
#include "controllers/mapping/WheelMode.h"

#include <gtest/gtest.h>

#include <string>

using namespace os::mapping;

TEST(LearnRecord, ModeAndToggleFollowTheAction)
{
    struct Case
    {
        int action;
        int mode;
        bool toggle;
    };
    // All rows share one submap type and index, so the differences come from the action alone.
    // Buttons differ among themselves: ACTION_PLAY toggles and ACTION_SYNC does not.
    const Case cases[] = {
        {ACTION_PLAY, LearnRecord::MODE_BUTTON, true},
        {ACTION_SYNC, LearnRecord::MODE_BUTTON, false},
        {ACTION_VOLUME1, LearnRecord::MODE_SLIDER, false},
        {ACTION_SCRATCHWHEEL, LearnRecord::MODE_WHEEL, false},
        {ACTION_EQ_LOW1, LearnRecord::MODE_KNOB, false},
        {ACTION_EFFECT0_KNOB + 1, LearnRecord::MODE_KNOB, false},
        {ACTION_EFFECT_ENABLED_SELECTED, LearnRecord::MODE_BUTTON, true},
        {ACTION_DECK_PLAYING, LearnRecord::MODE_BUTTON, false}, // no control type: learned as a button
        {ACTION_NOACTION, LearnRecord::MODE_BUTTON, false},
    };
    for (const Case& c : cases) {
        const LearnRecord record(nullptr, c.action, MAPSUBMAP_PLAYER, 0);
        EXPECT_EQ(record.mode, c.mode) << c.action;
        EXPECT_EQ(record.toggle, c.toggle) << c.action;
        EXPECT_FALSE(record.learned || record.touch || record.finished || record.reported || record.captureDone);
        EXPECT_EQ(record.stepSum, 0);
        // The detector is not built with the record; it stays null until detector() is first
        // called.
        EXPECT_EQ(record.wheelDetector, nullptr);
    }
}

TEST(LearnRecord, LearnedControlComesFromThePartOfItsMode)
{
    LearnRecord button(nullptr, ACTION_CUE, MAPSUBMAP_PLAYER, 1);
    button.button.action = ACTION_CUE;
    button.button.buttonType = MidiButton::PUSH;
    button.button.downDown = {9, 1, 36, 127, 0};
    // The cc part is filled as well, to show that the mode decides and not which part holds data.
    // The mode was set by the constructor from ACTION_CUE.
    button.cc.msb = {11, 1, 7, 0, 0};
    const Control fromButton = button.learnedControl();
    EXPECT_EQ(fromButton.kind(), Control::KIND_BUTTON);
    EXPECT_EQ(fromButton.action(), ACTION_CUE);
    EXPECT_EQ(fromButton.message().note, 36);

    LearnRecord knob(nullptr, ACTION_GAIN2, MAPSUBMAP_MIXER, 0);
    knob.cc.action = ACTION_GAIN2;
    knob.cc.msb = {11, 3, 21, 64, 0};
    knob.cc.wheelMode = 7;
    const Control fromCc = knob.learnedControl();
    EXPECT_EQ(fromCc.kind(), Control::KIND_CONTROL_CHANGE);
    EXPECT_EQ(fromCc.action(), ACTION_GAIN2);
    EXPECT_EQ(fromCc.wheelMode(), 7);
    EXPECT_EQ(fromCc.message().channel, 3);

    // Mode 0 selects neither part, so the result is an empty control although cc is still filled.
    knob.mode = 0;
    EXPECT_EQ(knob.learnedControl().kind(), Control::KIND_NONE);

    WheelModeDetector& detector = knob.detector();
    EXPECT_EQ(&knob.detector(), &detector) << "created once";
    EXPECT_TRUE(detector.learning());
}

namespace
{

// A gear's learn receiver as the gears implement it: reads the mapper and the record it is handed.
class RecordingReceiver : public LearningStatusCallbackIf
{
  public:
    // Copies what it reads into its own members, so the test can check them after the call. They
    // start at values the test does not expect, so one left unset is noticed.
    void onLearningStatus(Mapper* mapper, LearnRecord* record) override
    {
        device = mapper->deviceName().c_str();
        mapping = mapper->mappingName().c_str();
        type = mapper->submapType();
        index = mapper->submapTypeIndex();
        action = record->action;
        resolution = record->stepSum;
        wheelMode = record->learnedControl().wheelMode();
    }

    std::string device;
    std::string mapping;
    int type = -1;
    int index = -1;
    int action = -1;
    int resolution = 0;
    int wheelMode = -1;
};

} // namespace

TEST(LearnRecord, ReceiverReadsTheMapperIdentityAndTheRecord)
{
    Mapper mapper(String("Pelmar HID"), String("default"), MAPSUBMAP_PLAYER, 2);
    RecordingReceiver receiver;
    // The record holds a plain pointer to the receiver, which is declared earlier and so outlives
    // it.
    LearnRecord record(&receiver, ACTION_SCRATCHWHEEL_RESOLUTION, mapper.submapType(), mapper.submapTypeIndex());
    record.stepSum = -412;
    // The receiver gets the wheel mode through learnedControl(), so the cc part has to be filled
    // in before the call.
    record.cc.msb = {11, 1, 7, 0, 0};
    record.cc.wheelMode = WHEELMODE_3F41;
    // Called directly through the record, so no learning has to run in the mapper; it only
    // supplies its names, type and index.
    record.receiver->onLearningStatus(&mapper, &record);

    EXPECT_EQ(receiver.device, "Pelmar HID");
    EXPECT_EQ(receiver.mapping, "default");
    EXPECT_EQ(receiver.type, MAPSUBMAP_PLAYER);
    EXPECT_EQ(receiver.index, 2);
    EXPECT_EQ(receiver.action, ACTION_SCRATCHWHEEL_RESOLUTION);
    EXPECT_EQ(receiver.resolution, -412);
    EXPECT_EQ(receiver.wheelMode, WHEELMODE_3F41);
}
