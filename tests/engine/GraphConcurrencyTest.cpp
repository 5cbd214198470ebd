#include "GraphFixture.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace engine::test
{
namespace
{

// A stereo source of one constant value.
class ConstantSource : public DataReadAbs
{
  public:
    explicit ConstantSource(float value)
        : value_(value)
    {
        setSourceChannels(2);
    }
    int process(float* buffer, int bytes) noexcept override
    {
        for (int i = 0; i < bytes / 4; ++i)
            buffer[i] = value_;
        return bytes;
    }

  private:
    float value_;
};

// A stereo source of ones that holds its pull until it is let go: stops a pull half-way up a chain.
class GateSource : public DataReadAbs
{
  public:
    GateSource() { setSourceChannels(2); }
    int process(float* buffer, int bytes) noexcept override
    {
        inside.store(true);
        while (!open.load())
            std::this_thread::yield();
        for (int i = 0; i < bytes / 4; ++i)
            buffer[i] = 1.0f;
        return bytes;
    }
    std::atomic<bool> inside{false};
    std::atomic<bool> open{false};
};

using GraphConcurrency = GraphFixture;

// Two shared nodes in a chain: serving the outer one takes its history lock, and its pull takes the inner one's.
// Reversing the chain reverses that order, which is safe only because the edit waits until the pull that holds the
// old order has left. Under ThreadSanitizer the pull in the new order must not be reported as an inversion either.
TEST(SharedNodes, ReversingTwoSharedNodesWaitsForThePullThatHoldsTheOldOrder)
{
    GateSource gate;
    PassNode inner;
    PassNode outer;
    PassNode reader;
    gate.setConsumerCount(1);
    inner.addInput(&gate, {0, 1}, {0, 1});
    inner.setConsumerCount(2);
    outer.addInput(&inner, {0, 1}, {0, 1});
    outer.setConsumerCount(2);
    reader.addInput(&outer, {0, 1}, {0, 1});

    std::vector<float> buffer(2 * 64, 0.0f);
    std::thread pull([&] { reader.read(buffer.data(), static_cast<int>(buffer.size() * 4)); });
    while (!gate.inside.load())
        std::this_thread::yield();

    std::atomic<bool> reversed{false};
    std::thread edit([&] {
        outer.removeInput(&inner);
        inner.removeInput(&gate);
        inner.addInput(&outer, {0, 1}, {0, 1});
        reversed = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(reversed.load()) << "the chain was reversed under a pull that holds both nodes";
    gate.open = true;
    pull.join();
    edit.join();
    EXPECT_TRUE(reversed.load());
    EXPECT_EQ(buffer[0], 1.0f) << "the pull finished on the old chain";

    // The new order: the inner node is now served outside, the outer one inside it.
    PassNode second;
    second.addInput(&inner, {0, 1}, {0, 1});
    second.setPosition(64); // past the span the inner node's ring already holds
    std::fill(buffer.begin(), buffer.end(), 5.0f);
    std::thread again([&] { second.read(buffer.data(), static_cast<int>(buffer.size() * 4)); });
    again.join();
    EXPECT_EQ(buffer[0], 0.0f) << "the reversed chain has no source left: silence";
}

// One thread pulls periods from two devices (one of them through a shared node) while this thread rewires the
// graph. Passes when nothing crashes or hangs, every sample is a plausible sum of the sources, and (under
// ThreadSanitizer) no data race is reported.
TEST_F(GraphConcurrency, GraphEditsWhileAnotherThreadPullsPeriods)
{
    ConstantSource& one = plain<ConstantSource>(1.0f);
    ConstantSource& two = plain<ConstantSource>(2.0f);
    ConstantSource& four = plain<ConstantSource>(4.0f);
    PassNode& mix = plain<PassNode>();
    PassNode& fx = plain<PassNode>();
    PassNode& fx2 = plain<PassNode>();
    FakeDevice& main = device();
    FakeDevice& phones = device();
    main.prepare(512, 8);
    phones.prepare(512, 8);
    ASSERT_TRUE(manager.connect(&one, &mix));
    ASSERT_TRUE(manager.connectChannels(&two, &mix, {0, 1}, {1, 0}));
    ASSERT_TRUE(manager.connect(&mix, &main));
    ASSERT_TRUE(manager.connectChannels(&mix, &phones, {0, 1}, {2, 3})); // mix is shared: history ring

    std::atomic<bool> stop{false};
    std::atomic<int> periods{0};
    std::atomic<int> implausible{0};
    std::thread audio([&] {
        while (!stop.load()) {
            for (FakeDevice* device : {&main, &phones}) {
                const int width = device->period(512);
                for (int i = 0; i < 512 * width; ++i) {
                    const float sample = device->buffer()[static_cast<size_t>(i)];
                    if (!std::isfinite(sample) || sample < 0.0f || sample > 64.0f)
                        implausible.fetch_add(1);
                }
            }
            periods.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::microseconds(50)); // a device waits for its next period
        }
    });

    // At least 200 rounds of edits, and on until the audio thread ran 1,000 periods meanwhile.
    for (int round = 0; round < 200 || periods.load() < 1000; ++round) {
        EXPECT_TRUE(manager.connect(&four, &mix));
        EXPECT_TRUE(manager.setConnectionEnabled(&one, &mix, ItemConnection::kDisabled));
        EXPECT_TRUE(manager.insertAfter(&mix, &fx));
        EXPECT_TRUE(manager.insertAfter(&fx, &fx2));
        EXPECT_TRUE(manager.moveBefore(&fx2, &fx));
        EXPECT_TRUE(manager.setConnectionEnabled(&one, &mix, 0));

        // A node made, wired, unregistered and destroyed while the audio thread runs.
        auto temporary = std::make_unique<ConstantSource>(8.0f);
        EXPECT_TRUE(manager.registerItem(this, temporary.get(), true, true, "temporary", kUserEffect, 2, 2));
        EXPECT_TRUE(manager.connect(temporary.get(), &fx));
        manager.unregisterItem(temporary.get());
        temporary.reset();

        EXPECT_TRUE(manager.unlinkFromChain(&fx));
        EXPECT_TRUE(manager.unlinkFromChain(&fx2));
        EXPECT_TRUE(manager.disconnect(&four, &mix));
    }
    // Let the audio thread run a few periods on the final graph.
    const int reached = periods.load();
    while (periods.load() < reached + 5)
        std::this_thread::yield();
    stop = true;
    audio.join();

    EXPECT_EQ(implausible.load(), 0);
    EXPECT_EQ(main.buffer()[0], 3.0f) << "one and two mixed into the main output at the end";
    EXPECT_EQ(phones.buffer()[2], 3.0f);
    EXPECT_EQ(mix.consumerCount(), 2u);
}

} // namespace
} // namespace engine::test
