/*
 * Checks which source answers when an effect reads a parameter record: its stored number, its
 * curve or its smoother. The tests set the record's fields directly and then read through valueAt,
 * fillAutomation or valueText, so the automation mode and the type flags steer each read. Curve,
 * path cache and smoother start out null and do not travel with a copy, which is why the tests
 * look at those pointers as well as at the values. FirFilter is also run alone against sums worked
 * out in the test.
 */
#include "engine/fx/EffectParameter.h"
#include "FxTestEffects.h"
#include "engine/fx/FirFilter.h"
#include "engine/fx/ParameterSmoother.h"

#include <gtest/gtest.h>

#include <vector>

namespace engine::fx::test
{
namespace
{

// A record in mode 2 whose curve runs straight from (0, 0) to (1000, 1).
void giveRamp(EffectParameter& record)
{
    // The stored 0.25 differs from the curve at the frames read later (0.5 at 500, 0.8 at 800), so
    // a result shows which of the two answered.
    makeNumber(record, "Ramp", 7, 0.25);
    AutomationCurve* curve = record.automation();
    // CurvePoint takes the value first and the position second. The line climbs 0.001 per frame.
    curve->beginEdit() = {CurvePoint{0.0f, 0}, CurvePoint{1.0f, 1000}};
    curve->commit();
    record.automationModeM = AutomationFromCurve;
}

TEST(EffectParameter, DefaultsAreAnIntegerZeroReadStatically)
{
    const EffectParameter record;
    EXPECT_TRUE(record.nameM == String(""));
    EXPECT_TRUE(record.hasIntM);
    EXPECT_FALSE(record.hasDoubleM);
    EXPECT_FALSE(record.hasTextM);
    EXPECT_EQ(record.valueTypeM, 5);
    EXPECT_EQ(record.automationModeM, AutomationStatic);
    EXPECT_EQ(record.timeScaleM, 1.0);
    EXPECT_EQ(record.automationM, nullptr);
    EXPECT_EQ(record.smootherM, nullptr);
    EXPECT_EQ(record.ownerM, nullptr);
    EXPECT_EQ(record.storedValue(), 0.0);
}

// Mode 0 reads the variant; unknown modes read 0; mode 2 without a curve reads the stored floating-point value.
TEST(EffectParameter, ValueAtFollowsTheFlagsAndTheMode)
{
    struct Case
    {
        const char* what;
        int32_t mode;
        bool hasInt;
        bool hasDouble;
        double expected;
    };
    const Case cases[] = {
        {"static double", 0, false, true, 0.75},
        {"static double wins over int", 0, true, true, 0.75},
        {"static int only", 0, true, false, 3.0},
        {"static without a flag", 0, false, false, 0.0},
        {"curve mode without a curve", 2, true, false, 0.75},
        {"unknown mode", 3, false, true, 0.0},
        {"negative mode", -1, false, true, 0.0},
    };
    for (const Case& c : cases) {
        EffectParameter record;
        // Both numbers are set in every case, so only the flags and the mode can change the
        // result: 0.75 means the double was read, 3.0 the integer. The curve case expects 0.75
        // with only the integer flag set, because that fallback does not look at the flags.
        record.intValueM = 3;
        record.doubleValueM = 0.75;
        record.hasIntM = c.hasInt;
        record.hasDoubleM = c.hasDouble;
        record.automationModeM = c.mode;
        EXPECT_EQ(record.valueAt(0), c.expected) << c.what;
    }
}

// A constant 1.0 after zeros: each read returns the running sum of the taps, 1.0 after 23 reads; the taps are
// symmetric.
TEST(EffectParameter, SmoothedReadsReturnTheRunningSumsOfTheTaps)
{
    const double* taps = ParameterSmoother::coefficients();
    EXPECT_NEAR(taps[0], 0.04230623, 1e-12);
    // Index 11 is the middle of the 23 taps, the one that the symmetry check below compares with
    // itself.
    EXPECT_NEAR(taps[11], 0.04421103, 1e-12);
    for (int k = 0; k < ParameterSmoother::kTapCount; ++k)
        EXPECT_EQ(taps[k], taps[ParameterSmoother::kTapCount - 1 - k]) << "tap " << k;

    EffectParameter record;
    makeNumber(record, "Smooth", 1, 0.0);
    record.hasDoubleM = false; // the smoother reads doubleValueM whatever the flags say
    record.automationModeM = AutomationSmoothed;
    // These reads put zeros into the smoother before the step. Read k + 1 after the step then has
    // k + 1 ones in its history and returns taps 0 to k added up; the first gives about 0.0423.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(record.valueAt(0), 0.0);
    record.doubleValueM = 1.0;
    double sum = 0.0;
    for (int k = 0; k < ParameterSmoother::kTapCount; ++k) {
        sum += taps[k];
        EXPECT_NEAR(record.valueAt(0), sum, 1e-12) << "read " << k + 1;
    }
    // The taps add up to 1 within 1e-7, so a constant value comes through smoothing unchanged to
    // that accuracy.
    EXPECT_NEAR(sum, 1.0, 1e-7);
    EXPECT_NEAR(record.valueAt(0), sum, 1e-12) << "stays once the step went through";
    EXPECT_NE(record.smootherM, nullptr) << "kept after the first smoothed read";
}

// The filter under the smoother, with taps that differ (an index off by one shows) over many turns of its state, and an
// input held for longer than the filter (the sum is then kept) before it moves again: each step is the weighted sum of
// the inputs of the last steps, newest first, summed in that order (the same bits).
TEST(FirFilter, EachStepIsTheWeightedSumOfTheLastInputs)
{
    const double taps[] = {0.5, -0.25, 0.125, 2.0, -1.5};
    constexpr int kTaps = 5;
    FirFilter filter(taps, kTaps);
    std::vector<double> inputs;
    uint32_t seed = 99;
    for (int step = 0; step < 60; ++step) {
        // Unsigned arithmetic wraps, so the fixed seed gives the same inputs on every run. The top
        // 24 bits divided by 2^24 lie in 0..1 without 1, and the subtraction moves them to
        // -0.5..0.5.
        seed = seed * 1664525u + 1013904223u;
        // From step 24 to step 39 all five inputs in the window are 0.3; step 40 brings the first
        // new value.
        const bool held = step >= 20 && step < 40;
        inputs.push_back(held ? 0.3 : static_cast<double>(seed >> 8) / 16777216.0 - 0.5);
        double expected = 0.0;
        for (int k = 0; k < kTaps; ++k) {
            // A negative index stands for an input from before the first step and counts as zero:
            // at step 2, k = 3 gives -1.
            const int at = static_cast<int>(inputs.size()) - 1 - k;
            expected += taps[k] * (at >= 0 ? inputs[static_cast<size_t>(at)] : 0.0);
        }
        ASSERT_EQ(filter.process(inputs.back()), expected) << "step " << step;
    }
    // With a count of 0 the sum has no terms, so the result is 0 whatever the input.
    FirFilter none(taps, 0);
    EXPECT_EQ(none.process(1.0), 0.0);
}

TEST(EffectParameter, ACopyHasNoCurveAndReadsItsStoredValue)
{
    EffectParameter original;
    giveRamp(original);
    original.frameCounterM = 42;
    original.timeScaleM = 2.0;
    original.textValueM = String("text");
    // Called so that the null smootherM expected of the copy says something about copying.
    original.prepareSmoother();

    const EffectParameter copy(original);
    EXPECT_TRUE(copy.nameM == String("Ramp"));
    EXPECT_TRUE(copy.textValueM == String("text"));
    EXPECT_EQ(copy.idM, 7);
    EXPECT_EQ(copy.automationModeM, AutomationFromCurve);
    EXPECT_EQ(copy.frameCounterM, 42);
    EXPECT_EQ(copy.timeScaleM, 2.0);
    EXPECT_EQ(copy.automationM, nullptr);
    EXPECT_EQ(copy.smootherM, nullptr);
    EXPECT_EQ(copy.pathCacheM, nullptr);
    EXPECT_FALSE(copy.pathDirtyM);

    // The copy is still in mode 2 but has no curve, so it falls back to the stored 0.25.
    EffectParameter readable(original);
    EXPECT_EQ(readable.valueAt(500), 0.25) << "the copy reads its stored value";
    // The scale goes back to 1.0 so that frame 500 lies half way up the 1000-frame ramp.
    original.timeScaleM = 1.0;
    EXPECT_NEAR(original.valueAt(500), 0.5, 1e-3) << "the original reads its curve";
}

TEST(EffectParameter, AssignmentKeepsTheTargetsCurveAndDropsItsOwner)
{
    GainEffect effect;
    // The target is a member of a live effect, so it has an owner and a curve to keep or lose when
    // it is assigned to.
    EffectParameter& target = effect.gainM;
    AutomationCurve* curve = effect.automation(target);
    ASSERT_NE(curve, nullptr);

    EffectParameter source;
    makeNumber(source, "Other", 1, 0.125);
    source.pathDirtyM = true;
    target = source;
    EXPECT_TRUE(target.nameM == String("Other"));
    EXPECT_EQ(target.doubleValueM, 0.125);
    EXPECT_TRUE(target.pathDirtyM) << "assignment copies the path flag";
    EXPECT_EQ(target.automationM, curve) << "the curve stays";
    EXPECT_EQ(target.ownerM, nullptr);

    // Self-assignment must leave the name intact, which an assignment that released the old text
    // before copying would not.
    target = target;
    EXPECT_TRUE(target.nameM == String("Other"));
}

TEST(EffectParameter, ValueTextWithoutOwnerIsTheNumber)
{
    EffectParameter record;
    makeNumber(record, "Level", 1, 0.5);
    EXPECT_STREQ(record.valueText().c_str(), "0.500000000");
    EffectParameter integer;
    // A default record has only its integer flag set, so the text comes from intValueM, with the
    // same nine decimals as a double.
    integer.intValueM = 3;
    EXPECT_STREQ(integer.valueText().c_str(), "3.000000000");
}

TEST(EffectParameter, FillAutomationWritesOneValuePerFrameByMode)
{
    EffectParameter record;
    makeNumber(record, "Level", 1, 0.5);
    // -9 is a value no mode produces here, so an entry that was not written stands out.
    std::vector<float> values(4, -9.0f);

    record.fillAutomation(0, values);
    EXPECT_EQ(values, std::vector<float>(4, 0.5f)) << "mode 0";

    // This differs from valueAt, which returns 0 for an unknown mode: here the caller's buffer
    // keeps what it held.
    record.automationModeM = 7;
    values.assign(4, -9.0f);
    record.fillAutomation(0, values);
    EXPECT_EQ(values, std::vector<float>(4, -9.0f)) << "an unknown mode leaves the values";

    record.automationModeM = AutomationFromCurve;
    record.fillAutomation(0, values);
    EXPECT_EQ(values, std::vector<float>(4, 0.5f)) << "mode 2 without a curve";
    (void)record.automation();
    // The curve exists now but has no points, so this takes another path than the null curve above
    // and must give the same result.
    values.assign(4, -9.0f);
    record.fillAutomation(0, values);
    EXPECT_EQ(values, std::vector<float>(4, 0.5f)) << "mode 2 with a curve of no points: the stored value";

    record.automationModeM = AutomationSmoothed;
    record.doubleValueM = 1.0;
    // Starting at 10 shows that the counter is advanced by the four entries and not reset.
    record.frameCounterM = 10;
    record.fillAutomation(0, values);
    // This is the first smoothed read of the record, so its history is zero and the first entry is
    // 1.0 times the first tap.
    EXPECT_NEAR(values[0], ParameterSmoother::coefficients()[0], 1e-7);
    EXPECT_GT(values[3], values[2]);
    EXPECT_EQ(record.frameCounterM, 14) << "one count per smoothed entry";
}

TEST(EffectParameter, ClearingTheAutomationDropsTheCurveAndTheMode)
{
    EffectParameter record;
    giveRamp(record);
    EXPECT_NEAR(record.valueAt(800), 0.8, 1e-3);
    EXPECT_NE(record.pathCacheM, nullptr) << "the path was built for the read";
    record.clearAutomation();
    EXPECT_EQ(record.automationM, nullptr);
    EXPECT_EQ(record.pathCacheM, nullptr);
    // The mode needs its own check: mode 2 without a curve would also read 0.25 below.
    EXPECT_EQ(record.automationModeM, AutomationStatic);
    EXPECT_EQ(record.valueAt(800), 0.25);
}

} // namespace
} // namespace engine::fx::test
