/*
 * Checks what a PassNode hands on when it is read: which input sample lands in which channel, when
 * it gives silence, whose stream info it takes over and what is left after a disconnect. The tests
 * create nodes through the fixture, wire them with the manager and then read the target, which
 * pulls its sources in turn. Expected samples are computed with RampSource::sample() from base,
 * frame and channel. A source moves on when it is pulled, so the number and order of reads within
 * a test matter.
 */
#include "GraphFixture.h"

#include <functional>
#include <string>

namespace engine::test
{
namespace
{

using Mixing = GraphFixture;

// One connection to the target. The two channel lists are read in pairs: entry i of sourceChannels
// feeds entry i of destinationChannels, so {0, 1} with {1, 0} swaps and {0, 0} with {0, 1} copies
// channel 0 to both.
struct InputSpec
{
    float base;
    std::vector<int> sourceChannels;
    std::vector<int> destinationChannels;
};

struct MixCase
{
    std::string name;
    std::vector<InputSpec> inputs;
    int width; // the target's channel count
    // The frame counts from the first period, not from the start of the current one: frame 3 of
    // the second 512-frame period is asked for as 515.
    std::function<float(int64_t frame, int channel)> expected;
};

float ramp(float base, int64_t frame, int channel)
{
    return RampSource::sample(base, frame, channel);
}

TEST_F(Mixing, InputsReachTheTargetThroughTheirChannelMaps)
{
    const std::vector<MixCase> cases = {
        {"identity passes the input through", {{0, {0, 1}, {0, 1}}}, 2, [](int64_t k, int c) { return ramp(0, k, c); }},
        {"0->1, 1->0 swaps the channels", {{0, {0, 1}, {1, 0}}}, 2, [](int64_t k, int c) { return ramp(0, k, 1 - c); }},
        {"0->0 from a stereo input gives its left channel, frame by frame",
         {{0, {0}, {0}}},
         1,
         [](int64_t k, int) { return ramp(0, k, 0); }},
        {"1->1 alone leaves channel 0 silent",
         {{0, {1}, {1}}},
         2,
         [](int64_t k, int c) { return c == 0 ? 0.0f : ramp(0, k, 1); }},
        {"two inputs to 0/1 and 2/3 make four channels",
         {{0, {0, 1}, {0, 1}}, {1000, {0, 1}, {2, 3}}},
         4,
         [](int64_t k, int c) { return c < 2 ? ramp(0, k, c) : ramp(1000, k, c - 2); }},
        {"two inputs on the same channels add",
         {{0, {0, 1}, {0, 1}}, {1000, {0, 1}, {0, 1}}},
         2,
         [](int64_t k, int c) { return ramp(0, k, c) + ramp(1000, k, c); }},
        {"a channel fanned out to two, and a second input added to one of them",
         {{0, {0, 0}, {0, 1}}, {0, {0}, {1}}},
         2,
         [](int64_t k, int c) { return c == 0 ? ramp(0, k, 0) : 2 * ramp(0, k, 0); }},
    };
    // Sizes that are no multiple of the unrolled four frames are included.
    for (const MixCase& mix : cases) {
        for (const int frames : {512, 7, 1}) {
            SCOPED_TRACE(mix.name + ", " + std::to_string(frames) + " frames");
            // New nodes for each size, because the sources keep their position. A reused source
            // would start the next size where the last one ended, and period * frames + k would no
            // longer name its frame.
            PassNode& target = plain<PassNode>();
            for (const InputSpec& input : mix.inputs) {
                RampSource& source = plain<RampSource>(input.base);
                ASSERT_TRUE(manager.connectChannels(&source, &target, input.sourceChannels, input.destinationChannels));
            }
            // The width follows from the destination channels before anything is read. Mapping
            // only 1 to 1 must give 2, with channel 0 present but silent. The check also guards
            // the indexing below, which uses mix.width as its stride.
            ASSERT_EQ(target.channelCount(), mix.width);
            // Two periods: the second shows that each input advanced by exactly one period.
            for (int period = 0; period < 2; ++period) {
                // Samples are interleaved, so frame k, channel c is at k * width + c: with four
                // channels, frame 2 of channel 3 is out[11].
                const std::vector<float> out = readFrames(target, frames, mix.width);
                for (int k = 0; k < frames; ++k) {
                    for (int c = 0; c < mix.width; ++c)
                        ASSERT_FLOAT_EQ(out[k * mix.width + c], mix.expected(period * frames + k, c))
                            << "frame " << k << " channel " << c << " period " << period;
                }
            }
        }
    }
}

// The three ways an input can add nothing are tried on one target in sequence. Its connections
// pile up from step to step, so the order of the steps is part of the test.
TEST_F(Mixing, DisabledMissingAndWidthlessInputsGiveSilence)
{
    PassNode& target = plain<PassNode>();
    RampSource& source = plain<RampSource>();
    PassNode& widthless = plain<PassNode>(); // no inputs and no declared width
    EXPECT_EQ(readFrames(target, 4, 2), std::vector<float>(8, 0.0f)) << "no input";

    ASSERT_TRUE(manager.connect(&source, &target));
    ASSERT_TRUE(manager.setConnectionEnabled(&source, &target, ItemConnection::kDisabled));
    EXPECT_EQ(readFrames(target, 4, 2), std::vector<float>(8, 0.0f)) << "single disabled input";
    // A disabled input must not be pulled at all. Pulling it and dropping the samples would also
    // give silence, but would move the source on.
    EXPECT_EQ(source.calls(), 0);

    // The disabled source stays connected, so the target now has two inputs and neither of them
    // may contribute a sample.
    ASSERT_TRUE(manager.connectChannels(&widthless, &target, {0, 1}, {1, 0}));
    EXPECT_EQ(readFrames(target, 4, 2), std::vector<float>(8, 0.0f)) << "an input of width 0 is skipped";

    PassNode& empty = plain<PassNode>(); // a target whose inputs map no channel has width 0
    RampSource& other = plain<RampSource>();
    ASSERT_TRUE(manager.connectChannels(&other, &empty, {}, {}));
    EXPECT_EQ(empty.channelCount(), 0);
    // Filled with a value other than zero, so the check passes only if the read really writes the
    // silence. The 32 bytes are the 8 floats, and the full count is returned although the node has
    // no channels.
    std::vector<float> buffer(8, 5.0f);
    EXPECT_EQ(empty.read(buffer.data(), 32), 32);
    EXPECT_EQ(buffer, std::vector<float>(8, 0.0f));
}

struct StreamInfoCase
{
    std::string name;
    bool firstMaster;
    bool secondMaster;
    // Tells which record was taken: 1.5 belongs to the first input, 2.0 to the second.
    double expectedSpeed;
};

// The rule has two parts: the first input in connection order whose flag is set wins, and without
// a flagged input the last one does. The case with both flags set is the one that tells "first
// master" from "last master".
TEST_F(Mixing, TargetTakesTheFirstMasterStreamInfoElseTheLastInputs)
{
    const std::vector<StreamInfoCase> cases = {
        {"no master: the last input's", false, false, 2.0},
        {"first is master: the first's", true, false, 1.5},
        {"second is master: the second's", false, true, 2.0},
        {"both master: the first's", true, true, 1.5},
    };
    for (const StreamInfoCase& test : cases) {
        SCOPED_TRACE(test.name);
        PassNode& target = plain<PassNode>();
        RampSource& first = plain<RampSource>(0.0f);
        RampSource& second = plain<RampSource>(100.0f);
        first.info.setSpeed(1.5);
        first.info.setFirstFlag(test.firstMaster);
        second.info.setSpeed(2.0);
        second.info.setFirstFlag(test.secondMaster);
        // The connection order defines which input is first and which is last, so these two lines
        // must not change places.
        ASSERT_TRUE(manager.connect(&first, &target));
        ASSERT_TRUE(manager.connect(&second, &target));
        readFrames(target, 16, 2);
        EXPECT_EQ(target.streamInfo().getSpeed(), test.expectedSpeed);

        // The same choice without reading, after the target's own record was changed.
        target.setStreamInfo(StreamInfo());
        // Applies the choice directly from the inputs' records. Since the target's record was just
        // replaced, the expected speed can only come from this call and not from the read above.
        target.updateStreamInfoFromInputs();
        EXPECT_EQ(target.streamInfo().getSpeed(), test.expectedSpeed);
    }
}

// The flag has to be replaced along with the rest of the record, not merged into it. A target that
// kept its own old flag would go on claiming to be master after its source had given that up.
TEST_F(Mixing, StreamInfoFollowsTheInputsAfterTheMasterFlagWasOnceTaken)
{
    PassNode& target = plain<PassNode>();
    RampSource& source = plain<RampSource>();
    ASSERT_TRUE(manager.connect(&source, &target));
    source.info.setFirstFlag(true);
    readFrames(target, 8, 2); // the direct path takes the single input's record
    EXPECT_TRUE(target.streamInfo().firstFlag());

    source.info.setFirstFlag(false);
    source.info.setSpeed(0.5);
    readFrames(target, 8, 2);
    target.updateStreamInfoFromInputs();
    EXPECT_FALSE(target.streamInfo().firstFlag()) << "a node once marked master must not stay so";
    EXPECT_EQ(target.streamInfo().getSpeed(), 0.5);
}

// A channel belongs to the target as long as some connection still maps to it, so a disconnect may
// only drop channels that no remaining connection uses.
TEST_F(Mixing, RemovingAnInputKeepsChannelsOtherInputsStillUse)
{
    PassNode& target = plain<PassNode>();
    RampSource& a = plain<RampSource>(0.0f);
    RampSource& b = plain<RampSource>(1000.0f);
    ASSERT_TRUE(manager.connectChannels(&a, &target, {0, 1}, {0, 1}));
    ASSERT_TRUE(manager.connectChannels(&b, &target, {0}, {1}));
    ASSERT_TRUE(manager.disconnect(&b, &target));
    EXPECT_EQ(target.channelCount(), 2) << "channel 1 is still used by a";

    // The same input connected twice: removing one connection keeps the other's channels and mixes it once.
    ASSERT_TRUE(manager.connectChannels(&b, &target, {0, 1}, {2, 3}));
    ASSERT_TRUE(manager.connectChannels(&b, &target, {0, 1}, {2, 3}));
    // Removes one of the two equal connections. The other still maps to 2 and 3, so the width
    // stays 4 instead of falling back to the 2 channels that a uses.
    ASSERT_TRUE(manager.disconnect(&b, &target));
    EXPECT_EQ(target.channelCount(), 4);
    std::vector<int> channels;
    target.copyChannelSet(channels);
    EXPECT_EQ(channels, (std::vector<int>{0, 1, 2, 3}));
}

// readFromInput() goes to one named input and bypasses the mixing rules, so the connection here is
// deliberately both disabled and swapped: if either setting were applied, the samples would not
// match.
TEST_F(Mixing, ReadFromInputPullsOneInputDirectlyOrGivesSilence)
{
    PassNode& target = plain<PassNode>();
    RampSource& source = plain<RampSource>(10.0f);
    RampSource& stranger = plain<RampSource>(20.0f);
    ASSERT_TRUE(manager.connectChannels(&source, &target, {0, 1}, {1, 0}));
    ASSERT_TRUE(manager.setConnectionEnabled(&source, &target, ItemConnection::kDisabled));

    std::vector<float> buffer(8, 7.0f);
    // For a node that is not an input, the buffer's old 7.0 values are overwritten with zeros and
    // the full byte count is still returned.
    EXPECT_EQ(target.readFromInput(&stranger, buffer.data(), 32), 32);
    EXPECT_EQ(buffer, std::vector<float>(8, 0.0f)) << "no input: silence";

    EXPECT_EQ(target.readFromInput(&source, buffer.data(), 32), 32);
    for (int k = 0; k < 4; ++k) {
        // The first sample is frame 0, so the request for the stranger did not move this source
        // on.
        EXPECT_FLOAT_EQ(buffer[2 * k], ramp(10, k, 0)) << "no channel map, disabled flag not consulted";
        EXPECT_FLOAT_EQ(buffer[2 * k + 1], ramp(10, k, 1));
    }
    // Filled in by findConnection(). It starts at 0 so that a value above 0 proves the read left
    // its stamp on the connection.
    int64_t lastRead = 0;
    ASSERT_TRUE(manager.findConnection(&source, &target, lastRead));
    EXPECT_GT(lastRead, 0) << "the read stamped the input";
    EXPECT_FALSE(manager.findConnection(&stranger, &target, lastRead));
}

} // namespace
} // namespace engine::test
