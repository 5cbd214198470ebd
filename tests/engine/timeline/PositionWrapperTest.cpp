#include "engine/timeline/PositionWrapper.h"
#include "PositionTestNodes.h"
#include "engine/ConnectionManager.h"
#include "engine/timeline/LagrangeInterpolator.h"
#include "support/Waiting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace engine::timeline::test
{
namespace
{

TEST(LagrangeInterpolator, WholePositionsAreExactAndPolynomialsUpToDegree7AreReproduced)
{
    // s(k) = k^3 - 2k + 1 around node 0 at index 3.
    auto poly = [](double k) { return k * k * k - 2.0 * k + 1.0; };
    float samples[8];
    for (int k = -3; k <= 4; ++k)
        samples[k + 3] = static_cast<float>(poly(k));
    const float* s0 = samples + 3;
    EXPECT_EQ(LagrangeInterpolator::interpolate(s0, 1, 0.0), samples[3]);
    for (double x : {0.25, 0.5, 0.9, 0.999})
        EXPECT_NEAR(LagrangeInterpolator::interpolate(s0, 1, x), poly(x), 1e-5) << x;

    // Interleaved: the stride steps over the other channel.
    float stereo[16];
    for (int k = 0; k < 8; ++k) {
        stereo[2 * k] = static_cast<float>(k);
        stereo[2 * k + 1] = 100.0f;
    }
    EXPECT_NEAR(LagrangeInterpolator::interpolate(stereo + 6, 2, 0.5), 3.5, 1e-5);
    EXPECT_NEAR(LagrangeInterpolator::interpolate(stereo + 7, 2, 0.5), 100.0, 1e-4);
}

// A wrapper on a private connection manager; the seekable face reads `reader`, the plain face its seekable input
// `mix` (the timeline's clip mix).
class PositionWrapperFixture : public ::testing::Test
{
  protected:
    PositionWrapperFixture()
    {
        EXPECT_TRUE(manager.registerSeekableItem(this, &mix, false, true, "mix", 1, 2, 2));
        EXPECT_TRUE(manager.connectSeekable(&mix, &wrapper.seekableFace()));
    }
    ~PositionWrapperFixture() override { manager.unregisterSeekableItem(&mix); }

    std::vector<float> readAt(int64_t position, int frames)
    {
        std::vector<float> out(static_cast<size_t>(frames) * 2, -99.0f);
        EXPECT_EQ(wrapper.process(out.data(), frames * 8, position), frames * 8);
        return out;
    }
    std::vector<float> readPlain(int frames)
    {
        std::vector<float> out(static_cast<size_t>(frames) * 2, -99.0f);
        EXPECT_EQ(wrapper.process(out.data(), frames * 8), frames * 8);
        return out;
    }

    ConnectionManager manager;
    WaveSource reader{Wave::Staircase};
    WaveSource mix{Wave::Staircase};
    PositionWrapper wrapper{PCM_FLOAT, 2, &manager};
};

TEST_F(PositionWrapperFixture, TheSeekableFaceReadsTheSourceAtThePositionTimesTheRate)
{
    struct Case
    {
        double rate;
        int64_t position;
        double firstSource;
    };
    for (const Case& c :
         {Case{1.0, 1000, 1000.0}, Case{0.5, 3000, 1500.0}, Case{2.0, 1000, 2000.0}, Case{0.75, 10001, 7500.75}}) {
        PositionWrapper clip(PCM_FLOAT, 2, &manager);
        clip.setReader(&reader);
        clip.engine().setRate(c.rate);
        clip.engine().start();
        reader.reads.clear();
        std::vector<float> out(2 * 256);
        ASSERT_EQ(clip.process(out.data(), 256 * 8, c.position), 256 * 8);
        const std::vector<double> left = undoDcFilter(out, 2, 0);
        const std::vector<double> right = undoDcFilter(out, 2, 1);
        for (int k = 0; k < 256; ++k) {
            // The DC filter's inverse collects float rounding; a read one frame off would be `rate` away.
            ASSERT_NEAR(left[k], c.firstSource + k * c.rate, 0.1) << "rate " << c.rate << " frame " << k;
            ASSERT_NEAR(right[k], c.firstSource + k * c.rate + 0.25, 0.1);
        }
        // One read covering floor(min) - 3 .. ceil(max) + 4.
        ASSERT_EQ(reader.reads.size(), 1u);
        const double last = c.firstSource + 255 * c.rate;
        EXPECT_EQ(reader.reads[0].position, static_cast<int64_t>(std::floor(c.firstSource)) - 3);
        EXPECT_EQ(reader.reads[0].frames, static_cast<int>(std::ceil(last) - std::floor(c.firstSource)) + 8);
    }
}

TEST_F(PositionWrapperFixture, WithoutAReaderTheSeekableFaceIsSilent)
{
    wrapper.engine().start();
    for (float sample : readAt(1000, 128))
        ASSERT_EQ(sample, 0.0f);
    EXPECT_EQ(reader.served.load(), 0);
}

TEST_F(PositionWrapperFixture, ThePlainFaceFollowsTheEngineAndBlendsTheFirstFramesAfterAJump)
{
    wrapper.engine().start();
    std::vector<float> out = readPlain(512);
    std::vector<double> left = undoDcFilter(out, 2, 0);
    for (int k = 0; k < 512; ++k)
        ASSERT_NEAR(left[k], k, 0.02) << k;
    std::vector<float> whole = out;

    wrapper.engine().publishValue(20000);
    out = readPlain(512);
    whole.insert(whole.end(), out.begin(), out.end());
    left = undoDcFilter(whole, 2, 0);
    // Frames 0 .. 4 after the jump: previous x (1 - h) + h x value, h = (i + 1) / 5, from the frame before (511).
    double previous = 511.0;
    for (int i = 0; i < 5; ++i) {
        const double h = (i + 1) / 5.0;
        const double blended = previous * (1.0 - h) + h * (20000.0 + i);
        EXPECT_NEAR(left[512 + i], blended, 0.05) << i;
        previous = blended;
    }
    for (int i = 5; i < 512; ++i)
        ASSERT_NEAR(left[512 + i], 20000.0 + i, 0.05) << i;
}

TEST_F(PositionWrapperFixture, TheDcFilterRemovesAnOffset)
{
    WaveSource constant(Wave::Constant);
    wrapper.setReader(&constant);
    wrapper.engine().start();
    const std::vector<float> out = readAt(0, 4096);
    EXPECT_FLOAT_EQ(out[0], 0.5f);
    EXPECT_NEAR(out[2 * 4095], 0.5 * std::pow(0.9999, 4095), 1e-4);
    std::vector<float> later;
    for (int i = 0; i < 30; ++i)
        later = readAt(4096 * (i + 1), 4096);
    EXPECT_LT(std::fabs(later.back()), 0.5f * std::pow(0.9999f, 120000) + 1e-3f);
}

// Seekable reads that start inside the one before (up to 31 frames back: the state after each of its last 32 frames is
// kept) continue its DC filter as one pass over the frames would: each frame comes out as the one pass gives it, to
// the last bit. A read that starts further back, or after a gap, starts the filter afresh, as the first read of a new
// wrapper there does.
TEST_F(PositionWrapperFixture, ReadsThatOverlapTheLastOneContinueItsFilterAsOnePass)
{
    WaveSource sine(Wave::Sine);
    wrapper.setReader(&sine);
    wrapper.engine().start();
    const std::vector<float> pass = readAt(0, 6000);
    PositionWrapper other(PCM_FLOAT, 2, &manager);
    other.setReader(&sine);
    other.engine().start();
    (void)readAt(0, 5); // the next read starts after the frames the last one ended with
    int64_t start = 0;
    for (const int back : {0, 1, 7, 31, 5, 12}) {
        SCOPED_TRACE(back);
        const int64_t from = std::max<int64_t>(0, start - back);
        const std::vector<float> part = readAt(from, 700);
        for (size_t k = 0; k < part.size(); ++k)
            ASSERT_EQ(part[k], pass[static_cast<size_t>(from) * 2 + k]) << "sample " << k;
        start = from + 700;
    }
    for (const int back : {32, 33, 100, -10}) {
        SCOPED_TRACE(back);
        const int64_t from = start - back;
        const std::vector<float> part = readAt(from, 300);
        std::vector<float> fresh(part.size());
        PositionWrapper first(PCM_FLOAT, 2, &manager);
        first.setReader(&sine);
        first.engine().start();
        ASSERT_EQ(first.process(fresh.data(), 300 * 8, from), 300 * 8);
        for (size_t k = 0; k < part.size(); ++k)
            ASSERT_EQ(part[k], fresh[k]) << "sample " << k;
        start = from + 300;
    }
}

TEST_F(PositionWrapperFixture, AFadeMutesForItsTimeThenRisesOverAsLong)
{
    WaveSource constant(Wave::Constant);
    PositionWrapper faded(PCM_FLOAT, 2, &manager);
    for (PositionWrapper* w : {&wrapper, &faded}) {
        w->setReader(&constant);
        w->engine().start();
    }
    faded.setFadeTime(1.0f); // 44.1 frames: length 44, step 1 / 44.1
    const std::vector<float> plain = readAt(0, 256);
    std::vector<float> out(2 * 256);
    ASSERT_EQ(faded.process(out.data(), 256 * 8, 0), 256 * 8);
    double gain = 0.0;
    for (int k = 0; k < 256; ++k) {
        ASSERT_NEAR(out[2 * k], plain[2 * k] * gain, 1e-5) << k;
        if (k >= 44)
            gain = std::min(1.0, gain + 1.0 / 44.1);
    }
    EXPECT_FLOAT_EQ(out[2 * 255], plain[2 * 255]);

    faded.setFadeTime(0.0f); // none: not even one muted frame
    const std::vector<float> again = readAt(256, 4);
    ASSERT_EQ(faded.process(out.data(), 4 * 8, 256), 4 * 8);
    EXPECT_FLOAT_EQ(out[0], again[0]);
}

TEST_F(PositionWrapperFixture, ARunawaySpeedGivesSilenceNotAHugeRead)
{
    wrapper.setReader(&reader);
    wrapper.engine().start();
    wrapper.engine().setRate(999.0); // 2,048 frames span 2 million source frames
    std::vector<float> out(2 * 2048);
    ASSERT_EQ(wrapper.process(out.data(), 2048 * 8, 0), 2048 * 8);
    for (float sample : out)
        ASSERT_EQ(sample, 0.0f);
    EXPECT_EQ(reader.served.load(), 0);
    wrapper.engine().setRate(NAN);
    EXPECT_DOUBLE_EQ(wrapper.engine().rate(), 999.0) << "not a rate";
}

TEST_F(PositionWrapperFixture, AMonoWrapperReadsOneChannel)
{
    WaveSource mono(Wave::Staircase, 1);
    PositionWrapper clip(PCM_FLOAT, 1, &manager);
    clip.setReader(&mono);
    clip.engine().start();
    std::vector<float> out(64);
    ASSERT_EQ(clip.process(out.data(), 64 * 4, 500), 64 * 4);
    const std::vector<double> x = undoDcFilter(out, 1, 0);
    for (int k = 0; k < 64; ++k)
        ASSERT_NEAR(x[k], 500.0 + k, 0.01);
    EXPECT_EQ(mono.reads[0].frames, 63 + 8);
}

// A reader that notes whether a read is under way; each read takes a little while.
class SlowReader : public DataReadSeekableIf
{
  public:
    int process(float* buffer, int bytes, int64_t) noexcept override
    {
        inside.store(true);
        std::this_thread::sleep_for(std::chrono::microseconds(100));
        std::fill(buffer, buffer + bytes / 4, 0.1f);
        inside.store(false);
        reads.fetch_add(1);
        return bytes;
    }
    std::atomic<bool> inside{false};
    std::atomic<int> reads{0};
};

// The reads follow one another without a pause, so setReader never finds a moment without one: it waits only for
// the read under way.
TEST_F(PositionWrapperFixture, SetReaderReturnsOnlyOnceNoReadUsesTheOldReader)
{
    SlowReader old;
    SlowReader replacement;
    wrapper.setReader(&old);
    wrapper.engine().start();
    std::atomic<bool> running{true};
    std::thread audio([&] {
        std::vector<float> out(2 * 64);
        for (int64_t position = 0; running.load(); position += 64)
            (void)wrapper.process(out.data(), 64 * 8, position);
    });
    EXPECT_TRUE(kestro::test::eventually([&] { return old.reads.load() >= 3; }));
    wrapper.setReader(&replacement);
    EXPECT_FALSE(old.inside.load());
    const int readsAtSwitch = old.reads.load();
    EXPECT_TRUE(kestro::test::eventually([&] { return replacement.reads.load() >= 3; }));
    running.store(false);
    audio.join();
    EXPECT_EQ(old.reads.load(), readsAtSwitch) << "the old reader was never read after setReader returned";
}

// A reader whose reads wait at a gate until the test opens it.
class GatedReader : public DataReadSeekableIf
{
  public:
    int process(float* buffer, int bytes, int64_t) noexcept override
    {
        gate.pass();
        std::fill(buffer, buffer + bytes / 4, 0.1f);
        reads.fetch_add(1);
        return bytes;
    }
    kestro::test::Gate gate;
    std::atomic<int> reads{0};
};

// setReader waits for the read under way when it is called, and for no read begun after it: the next read, which
// uses the new reader, may already be under way when it returns.
TEST_F(PositionWrapperFixture, SetReaderWaitsForTheReadUnderWayAndNoOther)
{
    GatedReader old;
    GatedReader replacement;
    old.gate.close();
    replacement.gate.close();
    wrapper.setReader(&old);
    wrapper.engine().start();
    std::atomic<bool> running{true};
    std::thread audio([&] {
        std::vector<float> out(2 * 64);
        for (int64_t position = 0; running.load(); position += 64)
            (void)wrapper.process(out.data(), 64 * 8, position);
    });
    EXPECT_TRUE(old.gate.waitForArrivals(1)); // a read of the old reader under way
    std::atomic<bool> returned{false};
    std::thread setter([&] {
        wrapper.setReader(&replacement);
        returned.store(true);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(returned.load()) << "returned while a read of the old reader was under way";
    old.gate.open();
    // The next read takes the new reader and waits at its gate: setReader returns meanwhile.
    EXPECT_TRUE(replacement.gate.waitForArrivals(1));
    EXPECT_TRUE(kestro::test::eventually([&] { return returned.load(); }))
        << "setReader waited for a read that uses the new reader";
    EXPECT_EQ(old.reads.load(), 1);
    running.store(false);
    replacement.gate.open();
    setter.join();
    audio.join();
}

} // namespace
} // namespace engine::timeline::test
