/*
 * Tests the parameter records, automation, smoothing and bypass of an effect, and the audio it
 * delivers through its plain and seekable faces. Most tests set a record's value or give it a
 * curve, pull a buffer through one face and compare it frame by frame: the left sample shows the
 * gain, the right one the trim. Seekable reads evaluate the curves for their position, while plain
 * reads take stored or smoothed values. Parameter calls find the effect's own record by id, so
 * state set through one call shows up in the records and in later reads. The last test connects a
 * bare effect to constant sources by hand.
 */
#include "EffectFixture.h"
#include "engine/fx/AutomationPath.h"
#include "engine/fx/ParameterSmoother.h"

#include <QPainterPath>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace engine::fx::test
{
namespace
{

using AudioEffect = EffectFixture;

// A record with nothing but an id set. The effect looks up its own record by that id, so this is
// enough to name a parameter in any of its calls.
EffectParameter withId(int32_t id)
{
    EffectParameter record;
    record.idM = id;
    return record;
}

TEST_F(AudioEffect, ParameterOperationsFindTheRecordById)
{
    std::vector<EffectParameter> list;
    effect.getParameters(list);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_TRUE(list[0].nameM == String("Gain"));
    EXPECT_TRUE(list[1].nameM == String("Trim"));
    EXPECT_TRUE(list[2].nameM == String("Mode"));
    EXPECT_EQ(list[0].ownerM, nullptr) << "copies carry no owner";

    // The argument is both question and answer: its id selects the record, whose contents are then
    // filled in.
    EffectParameter asked = withId(3);
    effect.getParameter(asked);
    EXPECT_TRUE(asked.nameM == String("Mode"));
    EXPECT_EQ(asked.intValueM, 2);

    const EffectParameter byName = effect.getParameter(String("Trim"));
    EXPECT_EQ(byName.idM, 2);
    // A name that is not found yields an empty name and id 0 rather than an error.
    const EffectParameter missing = effect.getParameter(String("Nope"));
    EXPECT_TRUE(missing.nameM == String(""));
    EXPECT_EQ(missing.idM, 0);

    // setParameter copies the three values and their flags, nothing else.
    EffectParameter change = withId(1);
    // The name and the automation mode are changed only to prove that they are not taken over.
    change.nameM = String("Renamed");
    change.doubleValueM = 0.25;
    change.intValueM = 9;
    change.textValueM = String("t");
    change.hasIntM = true;
    // The flag is off although doubleValueM was set: the value is still copied, since the flags do
    // not decide which values are taken.
    change.hasDoubleM = false;
    change.hasTextM = true;
    change.automationModeM = AutomationSmoothed;
    effect.setParameter(change);
    EXPECT_TRUE(effect.gainM.nameM == String("Gain"));
    EXPECT_EQ(effect.gainM.doubleValueM, 0.25);
    EXPECT_EQ(effect.gainM.intValueM, 9);
    EXPECT_TRUE(effect.gainM.textValueM == String("t"));
    EXPECT_TRUE(effect.gainM.hasIntM);
    EXPECT_FALSE(effect.gainM.hasDoubleM);
    EXPECT_TRUE(effect.gainM.hasTextM);
    EXPECT_EQ(effect.gainM.automationModeM, AutomationStatic);

    // An id that no record has changes nothing.
    EffectParameter stray = withId(99);
    stray.doubleValueM = 0.75;
    stray.hasDoubleM = true;
    effect.setParameter(stray);
    std::vector<EffectParameter> after;
    effect.getParameters(after);
    // `list` was taken before any change, so it serves as the reference: record 0 shows the values
    // of the first setParameter, the other two are as they were.
    for (size_t k = 0; k < after.size(); ++k) {
        EXPECT_EQ(after[k].doubleValueM, k == 0 ? 0.25 : list[k].doubleValueM.load()) << k;
        EXPECT_EQ(after[k].intValueM, k == 0 ? 9 : list[k].intValueM.load()) << k;
    }
}

TEST_F(AudioEffect, ValueTextUsesTheEffectsRecordOrTheArgument)
{
    // Record 2 gets a value that the argument withId(2) does not have, so the text shows which of
    // the two was used.
    effect.trimM.doubleValueM = 0.5;
    EXPECT_STREQ(effect.valueText(withId(2)).c_str(), "0.500000000") << "the record's value, not the argument's";
    EXPECT_STREQ(effect.valueText(withId(3)).c_str(), "2.000000000") << "an integer record";
    // No record has id 99, so here the argument's own value is formatted.
    EffectParameter stray = withId(99);
    stray.doubleValueM = 0.125;
    stray.hasDoubleM = true;
    EXPECT_STREQ(effect.valueText(stray).c_str(), "0.125000000");
}

TEST_F(AudioEffect, AutomationExistsFromTheFirstRequestUntilCleared)
{
    const EffectParameter gain = withId(1);
    // Asking whether a curve exists does not create one; the call to automation() below does.
    EXPECT_FALSE(effect.hasAutomation(gain));
    AutomationCurve* curve = effect.automation(gain);
    ASSERT_NE(curve, nullptr);
    EXPECT_TRUE(effect.hasAutomation(gain));
    EXPECT_EQ(effect.automation(gain), curve) << "one curve per record";
    EXPECT_FALSE(effect.hasAutomation(withId(2)));

    effect.setAutomationMode(gain, AutomationFromCurve);
    effect.setAutomationTimeScale(gain, 2.0);
    EXPECT_EQ(effect.gainM.automationModeM, AutomationFromCurve);
    EXPECT_EQ(effect.gainM.timeScaleM, 2.0);
    // Clearing removes the curve and also puts the mode back to static, so no mode is left that
    // relies on a missing curve.
    effect.clearAutomation(gain);
    EXPECT_FALSE(effect.hasAutomation(gain));
    EXPECT_EQ(effect.gainM.automationModeM, AutomationStatic);

    // Ids that no record has: nothing happens.
    const EffectParameter stray = withId(99);
    // With an unknown id automation() returns null instead of creating a curve, so callers have to
    // check the result.
    EXPECT_FALSE(effect.hasAutomation(stray));
    EXPECT_EQ(effect.automation(stray), nullptr);
    effect.setAutomationMode(stray, AutomationSmoothed);
    effect.setAutomationTimeScale(stray, 3.0);
    effect.markAutomationChanged(stray);
    effect.clearAutomation(stray);
    // The gain's time scale was set to 2.0 above, so the check is only that the stray 3.0 reached
    // no record.
    for (const EffectParameter* record : {&effect.gainM, &effect.trimM, &effect.modeM}) {
        EXPECT_EQ(record->automationModeM, AutomationStatic);
        EXPECT_NE(record->timeScaleM, 3.0);
    }
}

TEST_F(AudioEffect, MarkingTheCurveChangedBuildsItsPathThere)
{
    // Two points make a path of two elements, a move to the first and a line to the second.
    automate(effect.gainM, {at(0, 0.0f), at(1000, 1.0f)});
    ASSERT_NE(effect.gainM.pathCacheM, nullptr);
    EXPECT_FALSE(effect.gainM.pathDirtyM);
    EXPECT_EQ(effect.gainM.pathCacheM->path().elementCount(), 2);
    // Points are added between beginEdit and commit, and the change is marked last. The path then
    // has its third element at once, without any read in between.
    AutomationCurve* curve = effect.automation(effect.gainM);
    curve->beginEdit().push_back(at(2000, 0.0f));
    curve->commit();
    effect.markAutomationChanged(effect.gainM);
    EXPECT_EQ(effect.gainM.pathCacheM->path().elementCount(), 3);
}

TEST_F(AudioEffect, DestroyingARegisteredRecordRemovesItFromTheList)
{
    // Held by pointer so that the record can be destroyed while the effect lives on; adopt
    // registers it but does not take ownership.
    auto extra = std::make_unique<EffectParameter>();
    makeNumber(*extra, "Extra", 4, 0.0);
    effect.adopt(*extra);
    std::vector<EffectParameter> list;
    effect.getParameters(list);
    EXPECT_EQ(list.size(), 4u);
    extra.reset();
    // Destroying these copies unregisters nothing, because copies carry no owner; only the end of
    // the original removed an entry.
    list.clear();
    effect.getParameters(list);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_TRUE(effect.getParameter(String("Extra")).nameM == String(""));
}

TEST_F(AudioEffect, NameSampleRateAndBeatFractions)
{
    EXPECT_TRUE(effect.name() == String(""));
    effect.setName(String("Gainer"));
    EXPECT_TRUE(effect.name() == String("Gainer"));
    EXPECT_EQ(effect.sampleRate(), 44100.0);
    effect.setSampleRate(48000.0);
    EXPECT_EQ(effect.sampleRate(), 48000.0);

    const float fractions[] = {1.0f / 32, 1.0f / 16, 1.0f / 8, 3.0f / 16, 1.0f / 4, 3.0f / 8, 1.0f, 2.0f, 4.0f};
    const char* labels[] = {"1.0f/32.0f", "1.0f/16.0f", "1.0f/8.0f", "3.0f/16.0f", "1.0f/4.0f",
                            "3.0f/8.0f",  "1.0f/1.0f",  "2.0f/1.0f", "4.0f/1.0f"};
    // The two arrays hold nine entries each and must grow with kBeatFractionCount, or the loop
    // reads past them.
    for (int k = 0; k < AudioEffectAbs::kBeatFractionCount; ++k) {
        EXPECT_EQ(effect.beatFraction(k), fractions[k]) << k;
        EXPECT_STREQ(effect.beatFractionLabel(k).c_str(), labels[k]) << k;
    }
    // Indices outside the table are clamped to its ends: -1 gives 1/32 and 9 gives 4.
    EXPECT_EQ(effect.beatFraction(-1), fractions[0]);
    EXPECT_EQ(effect.beatFraction(9), fractions[8]);
}

// The seekable face evaluates each automated record once per buffer and hands one value per frame; the frame step
// gets position = start + i.
TEST_F(AudioEffect, SeekableReadsHandOutTheCurvePerFrame)
{
    // A ramp from 0 to 1 over 1000 frames, so the expected gain at frame f is simply f / 1000.
    automate(effect.gainM, {at(0, 0.0f), at(1000, 1.0f)});
    effect.trimM.doubleValueM = 0.5;
    // The read at 990 runs to frame 1053, past the last point at 1000, where the curve holds 1.0;
    // hence the min below.
    for (int64_t start : {int64_t{0}, int64_t{500}, int64_t{990}}) {
        // The recorded positions have to be emptied before each read, or index i would still point
        // at those of the first one.
        effect.positionsM.clear();
        const std::vector<float> out = readSeekable(start, 64);
        for (int i = 0; i < 64; ++i) {
            const double f = static_cast<double>(start + i);
            ASSERT_NEAR(out[2 * i], std::min(1.0, f / 1000.0), 1e-5) << "frame " << f;
            ASSERT_FLOAT_EQ(out[2 * i + 1], 0.5f) << "trim has no curve: its stored value";
            ASSERT_EQ(effect.positionsM[static_cast<size_t>(i)], start + i);
        }
    }
    // A longer buffer resizes the per-frame values.
    const std::vector<float> longer = readSeekable(100, 256);
    // The last of 256 frames from 100 is frame 355, so the gain there is 0.355.
    EXPECT_NEAR(longer[2 * 255], 0.355, 1e-5);
}

// Reads beyond the values of the last evaluation hold the last value; the plain face, which evaluates nothing, reads
// the stored value of a record in mode 2.
TEST_F(AudioEffect, ReadsPastTheEvaluatedFramesHoldTheLastValue)
{
    automate(effect.gainM, {at(0, 0.0f), at(1000, 1.0f)});
    // Far from any curve value in the range read, so the stored value and the held one cannot be
    // confused.
    effect.gainM.doubleValueM = 0.75;
    (void)readSeekable(200, 16);
    // 16 frames from 200 end at frame 215, so the value to hold is 0.215.
    const float last = 215.0f / 1000.0f;
    for (int extra = 0; extra < 5; ++extra)
        EXPECT_NEAR(effect.nextValue(effect.gainM), last, 1e-6) << extra;

    // Once the curve is gone: its stored value again, through the frame counter.
    effect.clearAutomation(effect.gainM);
    EXPECT_FLOAT_EQ(effect.nextValue(effect.gainM), 0.75f);

    // The trim now has a curve as well, but only a seekable read would evaluate it; the plain read
    // has to deliver the stored 0.25.
    automate(effect.trimM, {at(0, 0.0f), at(1000, 1.0f)});
    effect.trimM.doubleValueM = 0.25;
    const std::vector<float> plain = readPlain(8);
    for (int i = 0; i < 8; ++i)
        EXPECT_FLOAT_EQ(plain[2 * i + 1], 0.25f) << "frame " << i;
}

// The plain face reads smoothed parameters one step per frame.
TEST_F(AudioEffect, PlainReadsStepTheSmootherOncePerFrame)
{
    // Thirty frames at 0 come first, so that the smoother holds only zeros when the value jumps to
    // 1.
    effect.gainM.doubleValueM = 0.0;
    effect.setAutomationMode(effect.gainM, AutomationSmoothed);
    EXPECT_NE(effect.gainM.smootherM, nullptr) << "built when the mode is set, not on the audio thread";
    (void)readPlain(30);
    effect.gainM.doubleValueM = 1.0;
    // After a jump from 0 to 1 the output is the running sum of the coefficients: frame 0 gives
    // the first, frame 1 the first plus the second, and so on.
    const std::vector<float> out = readPlain(23);
    double sum = 0.0;
    for (int i = 0; i < 23; ++i) {
        sum += ParameterSmoother::coefficients()[i];
        ASSERT_NEAR(out[2 * i], sum, 1e-6) << "frame " << i;
    }
    // The counter runs on across reads: 30 + 23 frames.
    EXPECT_EQ(effect.gainM.frameCounterM, 53);
}

TEST_F(AudioEffect, ABypassedEffectPassesItsInputsThroughOnBothFaces)
{
    automate(effect.gainM, {at(0, 0.0f), at(1000, 1.0f)});
    // A trim of 0 would silence the right channel, so ones on both channels show that the effect
    // was not applied.
    effect.trimM.doubleValueM = 0.0;
    effect.setBypassed(1);
    EXPECT_EQ(effect.isBypassed(), 1);
    EXPECT_EQ(readPlain(32), std::vector<float>(64, 1.0f));
    EXPECT_EQ(readSeekable(100, 32), std::vector<float>(64, 1.0f));
    EXPECT_TRUE(effect.gainM.frameValuesM.empty()) << "no automation evaluated";
    EXPECT_TRUE(effect.positionsM.empty());
    effect.setBypassed(0);
    // With the bypass off the trim acts again: index 1 is the right sample of the first frame.
    EXPECT_EQ(readPlain(4)[1], 0.0f);
}

// The base's faces are the plain pulls: the mix of the inputs, untouched.
TEST(AudioEffectBase, FacesPassTheInputMix)
{
    // Declared first and so destroyed last, after the effect and the sources that are registered
    // with it.
    ConnectionManager manager;
    BareEffect effect;
    ConstantSource a(0.25f);
    ConstantSource b(0.5f);
    SeekableConstant s(0.75f);
    ASSERT_TRUE(manager.registerItem(&effect, &effect.plainFace(), true, true, "bare", 4, 2, 2));
    ASSERT_TRUE(manager.registerSeekableItem(&effect, &effect.seekableFace(), true, true, "bare", 4, 2, 2));
    // The plain face gets 0.25 + 0.5 and the seekable face a single 0.75, so both have the same
    // expected value although their inputs differ. Each node is registered before it is connected.
    for (DataReadAbs* node : {static_cast<DataReadAbs*>(&a), static_cast<DataReadAbs*>(&b)}) {
        ASSERT_TRUE(manager.registerItem(&effect, node, false, true, "source", 4, 2, 2));
        ASSERT_TRUE(manager.connect(node, &effect.plainFace()));
    }
    ASSERT_TRUE(manager.registerSeekableItem(&effect, &s, false, true, "source", 4, 2, 2));
    ASSERT_TRUE(manager.connectSeekable(&s, &effect.seekableFace()));

    // Filled with -1 so that samples left unwritten would show. The 64 passed to process are
    // bytes: 16 floats, or 8 stereo frames.
    std::vector<float> out(16, -1.0f);
    EXPECT_EQ(effect.process(out.data(), 64), 64);
    EXPECT_EQ(out, std::vector<float>(16, 0.75f));
    // The extra position argument selects the seekable face.
    EXPECT_EQ(effect.process(out.data(), 64, 1000), 64);
    EXPECT_EQ(out, std::vector<float>(16, 0.75f));

    // The nodes are locals, so they are taken out of the manager before they go out of scope,
    // sources first and then the faces they feed.
    manager.unregisterItem(&a);
    manager.unregisterItem(&b);
    manager.unregisterSeekableItem(&s);
    manager.unregisterItem(&effect.plainFace());
    manager.unregisterSeekableItem(&effect.seekableFace());
}

} // namespace
} // namespace engine::fx::test
