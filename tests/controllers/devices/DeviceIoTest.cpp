// Choosing the output port of a MIDI device, and the time of a report stamped by a controller's own clock.

#include "controllers/devices/DeviceIo.h"

#include <gtest/gtest.h>

using namespace os::hid;

TEST(OutputPortChoice, ScoresCountLeadingRunsWordsAndKnownIds)
{
    struct Case
    {
        const char* output;
        int outVendor, outProduct;
        const char* product;
        int vendor, product_;
        int score;
    };
    const Case cases[] = {
        {"Deck Ctrl MIDI Out", 0, 0, "Deck Ctrl MIDI In", 0, 0, 6},
        {"Deck Ctrl MIDI Out", 0x1234, 0, "Deck Ctrl MIDI In", 0x1234, 0, 7},
        {"Deck Ctrl MIDI Out", 0x1234, 0x42, "Deck Ctrl MIDI In", 0x1234, 0x42, 8},
        {"Deck Ctrl MIDI Out", 0x1234, 0x42, "Deck Ctrl MIDI In", 0x1235, 0x43, 6},
        {"Other Box", 0, 0, "Deck Ctrl MIDI In", 0, 0, 0},
        // "Ctrl" alone is found, but no leading run of the name is.
        {"Pad Ctrl", 0, 0, "Deck Ctrl MIDI In", 0, 0, 1},
        {"Deck  Ctrl", 0, 0, "Deck Ctrl MIDI In", 0, 0, 4}, // doubled spaces make no empty words
        {"", 0, 0, "Deck Ctrl MIDI In", 0, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(outputPortScore(c.output, c.outVendor, c.outProduct, c.product, c.vendor, c.product_), c.score)
            << c.output << " / " << c.product;
}

TEST(OutputPortChoice, TheBestScoreWinsTheLowestIndexOnTiesAndPortZeroWhenNothingMatches)
{
    struct Case
    {
        const char* name;
        std::vector<OutputCandidate> outputs;
        int vendor;
        int chosen;
    };
    const Case cases[] = {
        {"the matching port wins", {{"Synth"}, {"Deck Ctrl"}, {"Deck Ctrl MIDI Out"}, {"Deck"}}, 0, 2},
        {"equal scores: the lower index", {{"Synth"}, {"Deck Ctrl MIDI Out"}, {"Deck Ctrl MIDI Out"}}, 0, 1},
        {"an equal id breaks the tie", {{"Deck Ctrl MIDI Out"}, {"Deck Ctrl MIDI Out", 7}}, 7, 1},
        {"no similar output: port 0", {{"Synth"}, {"Drum Box"}}, 0, 0},
        {"no outputs", {}, 0, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(chooseOutputPort(c.outputs, "Deck Ctrl MIDI In", c.vendor, 0), c.chosen) << c.name;
}

TEST(DeviceClock, HalfMicrosecondsBecomeCounterTicksAfterTheProcessStart)
{
    struct Case
    {
        uint32_t clock;
        int64_t start, frequency, counter;
    };
    const Case cases[] = {
        {0, 500, 1000000000, 500},
        {2, 500, 1000000000, 1500},                 // one microsecond
        {3, 0, 1000000000, 1000},                   // the odd half is cut
        {2000000, 0, 1000000000, 1000000000},       // one second
        {0xFFFFFFFF, 0, 1000000000, 2147483647000}, // the largest clock does not overflow
        {2000, 0, 3579545, 3579},                   // another counter frequency, integer division
    };
    for (const Case& c : cases) {
        const HighResolutionTimestamp t = deviceClockTime(c.clock, c.start, c.frequency);
        EXPECT_EQ(t.counter, c.counter) << c.clock;
        EXPECT_EQ(t.frequency, c.frequency);
    }
}
