// The staging window: what is kept, what is pulled, and where. Frames hold a staircase (frame p holds p in every
// channel), so a kept or pulled frame shows where it came from.
#include "engine/output/ResampleStaging.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

namespace
{

constexpr int32_t kChannels = 2;
constexpr int32_t kFrameBytes = kChannels * 4;

// Fills the pulled part of a window with the staircase, as a caller reads its source from `pull.position`.
void pullStaircase(const ResampleStaging::Pull& pull, int64_t position)
{
    auto* frames = reinterpret_cast<float*>(pull.buffer + pull.keptBytes);
    for (int32_t i = 0; i < pull.frames; ++i)
        for (int32_t c = 0; c < kChannels; ++c)
            frames[i * kChannels + c] = static_cast<float>(position + i);
}

// The source frame each window frame holds.
float frameAt(const ResampleStaging::Pull& pull, int32_t frame)
{
    float value;
    std::memcpy(&value, pull.buffer + static_cast<ptrdiff_t>(frame) * kFrameBytes, sizeof value);
    return value;
}

} // namespace

TEST(ResampleStagingTest, PrepareNextKeepsTheLast33FramesWithoutGrowing)
{
    ResampleStaging staging(kChannels, 4);
    ResampleStaging::Pull first = staging.prepareNext(512);
    ASSERT_NE(first.buffer, nullptr);
    EXPECT_EQ(first.frames, 545);
    EXPECT_EQ(first.keptBytes, 0);
    EXPECT_EQ(first.capacity, 545 * kFrameBytes);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(first.buffer) % 16, 0U);
    pullStaircase(first, 0);

    int64_t next = 545; // the source frame the next pull starts with
    for (int period = 0; period < 5; ++period) {
        SCOPED_TRACE(period);
        const ResampleStaging::Pull pull = staging.prepareNext(512);
        EXPECT_EQ(pull.frames, 512);
        EXPECT_EQ(pull.keptBytes, 33 * kFrameBytes);
        EXPECT_EQ(pull.buffer, first.buffer) << "a steady period size reallocated";
        EXPECT_EQ(pull.capacity, first.capacity);
        EXPECT_EQ(frameAt(pull, 0), static_cast<float>(next - 33));
        EXPECT_EQ(frameAt(pull, 32), static_cast<float>(next - 1));
        pullStaircase(pull, next);
        next += 512;
    }

    // Periods of changing size (a device at another rate pulls 470 or 471 frames) keep the same 33 frames.
    const ResampleStaging::Pull smaller = staging.prepareNext(470);
    EXPECT_EQ(smaller.frames, 470);
    EXPECT_EQ(frameAt(smaller, 0), static_cast<float>(next - 33));
    EXPECT_EQ(smaller.buffer, first.buffer);
}

TEST(ResampleStagingTest, PrepareKeepsWhatThePreviousWindowHolds)
{
    struct Case
    {
        const char* what;
        int64_t firstPosition;
        int32_t firstFrames;
        int64_t position;
        int32_t frames;
        int32_t keptFrames;
        int64_t pullPosition;
        int32_t pullFrames;
    };
    const Case cases[] = {
        {"overlap", 950, 100, 1000, 100, 83, 1083, 50},
        {"same window", 950, 100, 950, 100, 133, 1083, 0},
        {"adjacent", 950, 100, 1083, 100, 0, 1083, 133},
        {"backwards", 950, 100, 900, 100, 0, 900, 133},
        {"far ahead", 950, 100, 5000, 100, 0, 5000, 133},
        {"smaller window inside the last", 950, 1000, 960, 10, 43, 1003, 0},
        {"grows past the capacity", 0, 100, 50, 1000, 83, 133, 950},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResampleStaging staging(kChannels, 4);
        const ResampleStaging::Pull before = staging.prepare(c.firstPosition, c.firstFrames);
        ASSERT_EQ(before.frames, c.firstFrames + 33);
        ASSERT_EQ(before.position, c.firstPosition);
        pullStaircase(before, before.position);

        const ResampleStaging::Pull pull = staging.prepare(c.position, c.frames);
        ASSERT_NE(pull.buffer, nullptr);
        EXPECT_EQ(pull.keptBytes, c.keptFrames * kFrameBytes);
        EXPECT_EQ(pull.position, c.pullPosition);
        EXPECT_EQ(pull.frames, c.pullFrames);
        EXPECT_GE(pull.capacity, (c.frames + 33) * kFrameBytes);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(pull.buffer) % 16, 0U);
        pullStaircase(pull, pull.position);
        // The window now holds source frames position .. position + frames + 32, in order.
        for (int32_t f = 0; f < c.frames + 33; ++f)
            ASSERT_EQ(frameAt(pull, f), static_cast<float>(c.position + f)) << "window frame " << f;
    }
}

// A device converts period after period: the fraction of a source frame that one period leaves over starts the next.
TEST(ResampleStagingTest, NextPeriodCarriesTheFraction)
{
    ResampleStaging staging(kChannels, 4);
    const double step = 44100.0 / 48000.0; // 512 output frames consume 470.4 source frames
    int64_t consumed = 0;
    double expectedStart = 0.0;
    for (int period = 0; period < 10; ++period) {
        SCOPED_TRACE(period);
        const ResampleStaging::Period p = staging.nextPeriod(512, step);
        EXPECT_TRUE(p.sourceFrames == 470 || p.sourceFrames == 471) << p.sourceFrames;
        EXPECT_NEAR(p.startPosition, expectedStart, 1e-9);
        EXPECT_GE(p.startPosition, 0.0);
        EXPECT_LT(p.startPosition, 1.0);
        consumed += p.sourceFrames;
        expectedStart = (period + 1) * 512 * step - static_cast<double>(consumed);
    }
    EXPECT_NEAR(static_cast<double>(consumed) + expectedStart, 5120 * step, 1e-9); // nothing lost over 10 periods
    EXPECT_TRUE(consumed == 4703 || consumed == 4704) << consumed;                 // 10 x 470.4

    // Nothing is consumed for a step the device cannot use, nor for an empty period; the fraction stays.
    const double carried = staging.nextPeriod(0, step).startPosition;
    for (double bad : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        const ResampleStaging::Period p = staging.nextPeriod(512, bad);
        EXPECT_EQ(p.sourceFrames, 0);
        EXPECT_EQ(p.startPosition, carried);
    }
    EXPECT_EQ(staging.nextPeriod(512, step).startPosition, carried);
}

TEST(ResampleStagingTest, ReleaseForgetsEverything)
{
    ResampleStaging staging(kChannels, 4);
    (void)staging.prepareNext(64);
    (void)staging.nextPeriod(100, 0.7);
    staging.release();
    EXPECT_EQ(staging.capacity(), 0);
    EXPECT_EQ(staging.nextPeriod(100, 0.7).startPosition, 0.0);
    const ResampleStaging::Pull pull = staging.prepareNext(64);
    EXPECT_EQ(pull.frames, 97) << "history survived release";
    EXPECT_EQ(pull.keptBytes, 0);
}

TEST(ResampleStagingTest, NoRoomForFramesOfNoSize)
{
    ResampleStaging staging(0, 4);
    const ResampleStaging::Pull pull = staging.prepareNext(64);
    EXPECT_EQ(pull.buffer, nullptr);
    EXPECT_EQ(pull.frames, 0);
    ResampleStaging huge(2, 4);
    EXPECT_EQ(huge.prepare(0, 1 << 30).buffer, nullptr); // more than an int32 of bytes
}
