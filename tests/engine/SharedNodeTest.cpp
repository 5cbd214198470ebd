#include "GraphFixture.h"

namespace engine::test
{
namespace
{

constexpr int kFrames = 512;

// A shared ramp source read by two consumers (plain nodes given positions by hand, as a device clock would).
class SharedNode : public GraphFixture
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(manager.connect(&source, &first));
        ASSERT_TRUE(manager.connect(&source, &second));
        ASSERT_EQ(source.consumerCount(), 2u);
    }
    // The consumer's output for `frames` frames at stream position `position`.
    static std::vector<float> readAt(PassNode& consumer, int64_t position, int frames = kFrames)
    {
        consumer.setPosition(position);
        return readFrames(consumer, frames, 2);
    }
    // True when `out` holds the ramp's frames [firstFrame, firstFrame + count) from frame `offset` on.
    static ::testing::AssertionResult holdsRamp(const std::vector<float>& out, int64_t firstFrame, int offset = 0)
    {
        const int frames = static_cast<int>(out.size() / 2);
        for (int k = offset; k < frames; ++k) {
            for (int c = 0; c < 2; ++c) {
                const float expected = RampSource::sample(0, firstFrame + k - offset, c);
                if (out[2 * k + c] != expected)
                    return ::testing::AssertionFailure()
                           << "frame " << k << " channel " << c << ": " << out[2 * k + c] << " instead of " << expected;
            }
        }
        return ::testing::AssertionSuccess();
    }

    RampSource& source = plain<RampSource>();
    PassNode& first = plain<PassNode>();
    PassNode& second = plain<PassNode>();
};

TEST_F(SharedNode, RunsOncePerPeriodForConsumersAtTheSamePosition)
{
    for (int period = 0; period < 300; ++period) { // past the ring's 200 periods: the ring wraps
        const int64_t position = 1000 + static_cast<int64_t>(period) * kFrames;
        const std::vector<float> a = readAt(first, position);
        const std::vector<float> b = readAt(second, position);
        ASSERT_EQ(source.calls(), period + 1) << "the shared node ran more than once in a period";
        ASSERT_TRUE(holdsRamp(a, static_cast<int64_t>(period) * kFrames));
        ASSERT_EQ(a, b);
    }
}

TEST_F(SharedNode, ServesConsumersBehindFromTheRingAndRestartsForOnesTooFarBehind)
{
    for (int period = 0; period < 250; ++period)
        readAt(first, static_cast<int64_t>(period) * kFrames);
    ASSERT_EQ(source.calls(), 250);

    // The ring holds periods 50..249 and wrapped at period 200. A request across the wrap, 50.5 periods behind, is
    // served from the past output: the node does not run.
    const int64_t behind = 199 * kFrames + kFrames / 2;
    EXPECT_TRUE(holdsRamp(readAt(second, behind), behind));
    EXPECT_TRUE(holdsRamp(readAt(second, 50 * kFrames), 50 * kFrames)) << "the oldest period held";
    EXPECT_EQ(source.calls(), 250);

    // 250 periods behind is further back than the ring holds: the ring restarts at that position.
    EXPECT_TRUE(holdsRamp(readAt(second, 0), 250 * kFrames)) << "fresh output from the node";
    EXPECT_EQ(source.calls(), 251);
}

TEST_F(SharedNode, RequestStartingBeforeTheRingGetsSilenceForTheMissingFrames)
{
    readAt(first, 1000);
    const std::vector<float> out = readAt(second, 900);
    for (int k = 0; k < 100; ++k)
        ASSERT_EQ(out[2 * k], 0.0f) << "frame " << k << " lies before anything the node produced";
    EXPECT_TRUE(holdsRamp(out, 0, 100));
    EXPECT_EQ(source.calls(), 1);
}

TEST_F(SharedNode, DroppingToOneConsumerPullsDirectlyAndReleasesTheRing)
{
    readAt(first, 0);
    readAt(second, 0);
    EXPECT_GT(source.historyBytes(), 0);

    ASSERT_TRUE(manager.setConnectionEnabled(&source, &second, ItemConnection::kDisabled));
    EXPECT_EQ(source.consumerCount(), 1u);
    EXPECT_TRUE(holdsRamp(readAt(first, kFrames), kFrames));
    EXPECT_EQ(source.historyBytes(), 0) << "released at the end of the first direct read";

    ASSERT_TRUE(manager.setConnectionEnabled(&source, &second, 0));
    EXPECT_EQ(source.consumerCount(), 2u);
    readAt(first, 2 * kFrames);
    EXPECT_GT(source.historyBytes(), 0);
}

} // namespace
} // namespace engine::test
