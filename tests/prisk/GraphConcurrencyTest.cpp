#include "GraphFixture.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace prisk::test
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

using GraphConcurrency = GraphFixture;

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
} // namespace prisk::test
