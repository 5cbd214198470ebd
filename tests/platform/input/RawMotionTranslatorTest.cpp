/*
 * Feeds per-device axis values into a translator and checks the whole-number motion that a take
 * hands out. The table cases each start from a fresh translator with one relative and one absolute
 * device. The two tests after them cover state that outlasts an event: fractions left over between
 * takes, and the last absolute position of a device.
 */
#include "platform/input/RawMotionTranslator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

using platform::input::RawMotionTranslator;
using Mode = RawMotionTranslator::AxisMode;

namespace
{

struct RawEvent
{
    int device;
    // Empty when the event carries no value for that axis, which is not the same as a value of 0.
    std::optional<double> x;
    std::optional<double> y;
};

struct Case
{
    const char* name;
    std::vector<RawEvent> events;
    int32_t dx;
    int32_t dy;
};

// GoogleTest finds this by argument-dependent lookup and prints the name in failures instead of
// the raw bytes of the struct.
void PrintTo(const Case& testCase, std::ostream* out)
{
    *out << testCase.name;
}

constexpr int kMouse = 8;  // relative axes
constexpr int kTablet = 9; // absolute axes

class TranslatorCases : public ::testing::TestWithParam<Case>
{
};

TEST_P(TranslatorCases, GivesTheMotionOfTheEvents)
{
    RawMotionTranslator translator;
    translator.setDevice(kMouse, Mode::Relative, Mode::Relative);
    translator.setDevice(kTablet, Mode::Absolute, Mode::Absolute);
    for (const RawEvent& event : GetParam().events)
        translator.add(event.device, event.x, event.y);
    // Starts at 1 so that a take that leaves its outputs unwritten fails the cases that expect 0.
    int32_t dx = 1;
    int32_t dy = 1;
    translator.take(dx, dy);
    EXPECT_EQ(dx, GetParam().dx);
    EXPECT_EQ(dy, GetParam().dy);
}

const Case kCases[] = {
    {"RelativeSummed", {{kMouse, 5, std::nullopt}, {kMouse, std::nullopt, -7}, {kMouse, 3, 4}}, 8, -3},
    {"AbsoluteFirstValueOnlySetsTheStart", {{kTablet, 1000, 2000}}, 0, 0},
    {"AbsoluteDifferences", {{kTablet, 1000, 2000}, {kTablet, 1010, 1995}, {kTablet, 1004, std::nullopt}}, 4, -5},
    {"AbsoluteAxisMissingKeepsItsLastValue",
     {{kTablet, 10, 10}, {kTablet, std::nullopt, 20}, {kTablet, 13, 22}},
     3,
     12},
    {"DevicesKeptApart", {{kTablet, 100, 100}, {kMouse, 2, 2}, {kTablet, 103, 99}}, 5, 1},
    {"UnknownDeviceIsRelative", {{42, 6, -6}}, 6, -6},
    {"FractionsBelowOneGiveNothingYet", {{kMouse, 0.4, -0.4}}, 0, 0},
    {"NotANumberIgnored", {{kMouse, std::nan(""), 3}}, 0, 3},
};

INSTANTIATE_TEST_SUITE_P(Events, TranslatorCases, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(RawMotionTranslator, FractionsCarryOverToTheNextTake)
{
    RawMotionTranslator translator;
    int32_t dx = 0;
    int32_t dy = 0;
    translator.add(1, 0.6, -0.6);
    translator.take(dx, dy);
    EXPECT_EQ(dx, 0);
    EXPECT_EQ(dy, 0);
    // 0.6 + 0.6 = 1.2 passes one whole step, so the second take gives 1, and -1 on the mirrored
    // axis.
    translator.add(1, 0.6, -0.6);
    translator.take(dx, dy);
    EXPECT_EQ(dx, 1);
    EXPECT_EQ(dy, -1);
}

TEST(RawMotionTranslator, ForgettingPositionsAvoidsAJumpAfterADeviceChange)
{
    RawMotionTranslator translator;
    translator.setDevice(kTablet, Mode::Absolute, Mode::Absolute);
    translator.add(kTablet, 100, 100);
    translator.forgetPositions();
    // Only sets a new start; measured from 100 it would add a jump of 4900.
    translator.add(kTablet, 5000, 5000);
    translator.add(kTablet, 5001, 5002);
    int32_t dx = 0;
    int32_t dy = 0;
    translator.take(dx, dy);
    EXPECT_EQ(dx, 1);
    EXPECT_EQ(dy, 2);
}

} // namespace
