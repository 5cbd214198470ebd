/*
 * Checks nodes that are read at a position given by the caller instead of from a position of their
 * own. SeekableSum passes its process() straight to read(), which pulls the connected inputs at
 * that same position and adds them. The tests cover the sum, the stream info that comes with it,
 * and a direct read from one input. Reading a position twice must give the same samples, unlike
 * the plain nodes, whose sources move on.
 */
#include "GraphFixture.h"

namespace engine::test
{
namespace
{

// A seekable node that only sums its inputs.
class SeekableSum : public DataReadSeekableAbs
{
  public:
    int process(float* buffer, int bytes, int64_t position) noexcept override { return read(buffer, bytes, position); }
};

using SeekableFace = GraphFixture;

// Reads stereo floats: a frame is 2 samples or 8 bytes, so 4 frames need 8 floats and 32 bytes.
// The -99 filling exposes samples the node did not write. EXPECT is used because ASSERT cannot
// stand in a function that returns a value.
std::vector<float> readAt(DataReadSeekableAbs& node, int64_t position, int frames)
{
    std::vector<float> out(static_cast<size_t>(frames * 2), -99.0f);
    EXPECT_EQ(node.read(out.data(), frames * 8, position), frames * 8);
    return out;
}

TEST_F(SeekableFace, SumsItsInputsAtThePositionAskedFor)
{
    SeekableSum& sum = seekable<SeekableSum>();
    EXPECT_EQ(readAt(sum, 0, 4), std::vector<float>(8, 0.0f)) << "no input: silence";

    const float bases[] = {0.0f, 100.0f, 10000.0f};
    for (float base : bases)
        ASSERT_TRUE(manager.connectSeekable(&seekable<SeekableRamp>(base), &sum));
    // Twice at the same position: a seekable read depends only on the position.
    for (int repeat = 0; repeat < 2; ++repeat) {
        const std::vector<float> out = readAt(sum, 5000, 9);
        for (int k = 0; k < 9; ++k) {
            for (int c = 0; c < 2; ++c) {
                // Added up in float and in the order the inputs were connected. At k = 8 each
                // input contributes its frame 5008, and channel 1 of the sum is out[17].
                float expected = 0.0f;
                for (float base : bases)
                    expected += RampSource::sample(base, 5000 + k, c);
                ASSERT_FLOAT_EQ(out[2 * k + c], expected) << "frame " << k << " channel " << c;
            }
        }
    }
}

TEST_F(SeekableFace, SingleInputPassesThroughWithItsPositionedStreamInfo)
{
    SeekableSum& node = seekable<SeekableSum>();
    SeekableRamp& ramp = seekable<SeekableRamp>(3.0f);
    ramp.info.setSpeed(1.25);
    ASSERT_TRUE(manager.connectSeekable(&ramp, &node));
    const std::vector<float> out = readAt(node, 777, 4);
    for (int k = 0; k < 4; ++k)
        EXPECT_FLOAT_EQ(out[2 * k + 1], RampSource::sample(3.0f, 777 + k, 1));
    // The requested position travels with the samples: the node's record must name 777, the frame
    // the read began at.
    EXPECT_EQ(node.streamInfo().position(), 777);
    EXPECT_EQ(node.streamInfo().getSpeed(), 1.25);

    // This call has no position to pass on, so the 777 left by the read is replaced while the
    // speed stays.
    node.updateStreamInfoFromInputs();
    EXPECT_EQ(node.streamInfo().position(), 0) << "taken from the inputs without a position";
    EXPECT_EQ(node.streamInfo().getSpeed(), 1.25);
}

// The flagged input is connected first on purpose. Taking the last input's record, as is done for
// plain nodes without a master, would give 2.0 here.
TEST_F(SeekableFace, SeveralInputsHandOnTheFirstMasterStreamInfo)
{
    SeekableSum& node = seekable<SeekableSum>();
    SeekableRamp& a = seekable<SeekableRamp>();
    SeekableRamp& b = seekable<SeekableRamp>();
    a.info.setSpeed(0.5);
    a.info.setFirstFlag(true);
    b.info.setSpeed(2.0);
    ASSERT_TRUE(manager.connectSeekable(&a, &node));
    ASSERT_TRUE(manager.connectSeekable(&b, &node));
    readAt(node, 42, 4);
    EXPECT_EQ(node.streamInfo().getSpeed(), 0.5);
    EXPECT_EQ(node.streamInfo().position(), 42);
}

TEST_F(SeekableFace, ReadFromInputLeavesTheBufferAloneForANodeThatIsNoInput)
{
    SeekableSum& node = seekable<SeekableSum>();
    SeekableRamp& input = seekable<SeekableRamp>(1.0f);
    SeekableRamp& stranger = seekable<SeekableRamp>();
    ASSERT_TRUE(manager.connectSeekable(&input, &node));

    std::vector<float> buffer(8, 7.0f);
    // The return value does not tell a stranger from an input, as both give 32. Here the buffer
    // keeps its old 7.0 values, whereas the plain node's readFromInput() writes silence.
    EXPECT_EQ(node.readFromInput(&stranger, buffer.data(), 32, 10), 32);
    EXPECT_EQ(buffer, std::vector<float>(8, 7.0f));
    EXPECT_EQ(node.readFromInput(&input, buffer.data(), 32, 10), 32);
    EXPECT_FLOAT_EQ(buffer[0], RampSource::sample(1.0f, 10, 0));
    int64_t lastRead = 0;
    EXPECT_TRUE(manager.findSeekableConnection(&input, &node, lastRead));
    EXPECT_GT(lastRead, 0);
}

} // namespace
} // namespace engine::test
