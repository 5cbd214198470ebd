/*
 * Feeds a detector streams of controller values and checks which wheel mode it settles on. Samples
 * are collected while it is learning, and the first possible decision falls on the 41st. A
 * decision clears the samples and ends the learning, whereas data that fits no mode leaves both as
 * they are.
 */
#include "controllers/mapping/WheelModeDetector.h"
#include "controllers/mapping/WheelMode.h"

#include <gtest/gtest.h>

#include <vector>

using namespace os::mapping;

namespace
{

// A 14-bit value is split as in a pitch bend: the low seven bits go into the note field, the high
// seven into the value field. 65 << 7 thus becomes note 0 and value 65.
MidiControlChange sample(int value, bool fourteenBit = false)
{
    MidiControlChange p;
    if (fourteenBit) {
        p.msb = {14, 1, value & 0x7F, value >> 7, 0};
    } else {
        p.msb = {11, 1, 7, value, 0};
    }
    return p;
}

// Feeds `count` values cycling through `pattern`; returns the result of each addSample.
std::vector<bool> feed(WheelModeDetector& detector, const std::vector<int>& pattern, int count, bool fourteenBit)
{
    // The index wraps around the pattern's size, so the pattern must not be empty.
    std::vector<bool> results;
    for (int i = 0; i < count; ++i)
        results.push_back(detector.addSample(sample(pattern[i % pattern.size()], fourteenBit)));
    return results;
}

// With 41 samples only 0 to 40 are used, each once: a fader moving without repeats.
std::vector<int> sweep()
{
    std::vector<int> values;
    for (int v = 0; v <= 127; ++v)
        values.push_back(v);
    return values;
}

} // namespace

TEST(WheelModeDetector, DecidesAfterFortyOneSamples)
{
    struct Case
    {
        const char* what;
        std::vector<int> pattern;
        bool fourteenBit;
        int mode;
    };
    // The mode names give the two values in hex: 65/63 is 41/3F. In the mixed case 0 occurs as
    // well, yet 1 and 127 together decide for 7F01.
    const Case cases[] = {
        {"65/63", {65, 63}, false, WHEELMODE_3F41},
        {"1/127", {1, 127}, false, WHEELMODE_7F01},
        {"64/65", {64, 65}, false, WHEELMODE_4041},
        {"63/64", {63, 64}, false, WHEELMODE_3F40},
        {"0/1", {0, 1}, false, WHEELMODE_0001},
        {"0/127", {0, 127}, false, WHEELMODE_7F00},
        {"0/1/127", {0, 0, 1, 1, 127, 127}, false, WHEELMODE_7F01},
        {"sweep", sweep(), false, WHEELMODE_ABSOLUTE},
        {"two values far from the relative ones", {20, 100}, false, WHEELMODE_ABSOLUTE},
        {"14-bit 65/63", {65 << 7, 63 << 7}, true, WHEELMODE_3F41},
        {"14-bit 1/127", {1 << 7, 127 << 7}, true, WHEELMODE_7F01},
    };
    for (const Case& c : cases) {
        WheelModeDetector detector;
        const std::vector<bool> results = feed(detector, c.pattern, 41, c.fourteenBit);
        // Index 40 is the 41st sample. The first 40 must all report no decision.
        for (int i = 0; i < 40; ++i)
            EXPECT_FALSE(results[i]) << c.what << ": decided after " << i + 1 << " samples";
        EXPECT_TRUE(results[40]) << c.what;
        EXPECT_EQ(detector.detectedMode(), c.mode) << c.what;
        EXPECT_FALSE(detector.learning()) << c.what;
        EXPECT_EQ(detector.sampleCount(), 0u) << c.what;
    }
}

TEST(WheelModeDetector, StaysUndecided)
{
    // Forty samples are not enough.
    WheelModeDetector early;
    feed(early, {65, 63}, 40, false);
    // Asking directly does not force a decision either; 0 means no mode.
    EXPECT_EQ(early.detect(), 0);
    EXPECT_EQ(early.detectedMode(), 0);
    EXPECT_TRUE(early.learning());

    // Repeating centred data with only one of 63, 64 and 65 fits no mode; the samples are kept.
    WheelModeDetector mixed;
    const std::vector<bool> results = feed(mixed, {64, 50}, 60, false);
    for (bool r : results)
        EXPECT_FALSE(r);
    EXPECT_TRUE(mixed.learning());
    EXPECT_EQ(mixed.sampleCount(), 60u);

    // Few repeats read as absolute even among relative values.
    WheelModeDetector fewRepeats;
    // Five relative values are followed by 10 to 45, each once, which makes 41 samples with only
    // three repeats.
    std::vector<int> values = {65, 63, 65, 63, 65};
    for (int v = 10; values.size() < 41; ++v)
        values.push_back(v);
    const std::vector<bool> r = feed(fewRepeats, values, 41, false);
    EXPECT_TRUE(r.back());
    EXPECT_EQ(fewRepeats.detectedMode(), WHEELMODE_ABSOLUTE);
}
