// The resampling converter: its coefficients, which source frames an output frame comes from, how values are stored,
// and that every channel layout and source type computes the same thing.
#include "engine/output/LimiterSampleformatConversion.h"
#include "engine/output/InterpolationTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <vector>

using engine::SampleFormat;
using engine::SampleFormatType;
using Bytes = std::vector<uint8_t>;

namespace
{

const SampleFormat kFloat(engine::PCM_FLOAT);
const SampleFormat kDouble(engine::PCM_DOUBLE);

// Converts `frames` output frames from interleaved float `source` (its last 33 frames are the filter's reach) into
// float output.
std::vector<float> resample(const std::vector<float>& source, int32_t channels, double step, double start,
                            int32_t frames, bool limit = false)
{
    std::vector<float> out(static_cast<size_t>(frames * channels), -99.0f);
    const auto sourceFrames = static_cast<int32_t>(source.size() / channels) - 33;
    LimiterSampleformatConversion(source.data(), sourceFrames, kFloat, out.data(), frames, kFloat, channels, step,
                                  start, limit);
    return out;
}

// Frame p holds p + 1 (so that frame 0 is not silence).
std::vector<float> staircase(int32_t frames)
{
    std::vector<float> s(static_cast<size_t>(frames));
    std::iota(s.begin(), s.end(), 1.0f);
    return s;
}

Bytes bytesOf(int64_t v, int count)
{
    Bytes b(static_cast<size_t>(count));
    const auto word = static_cast<uint64_t>(v);
    std::memcpy(b.data(), &word, b.size());
    return b;
}

} // namespace

TEST(InterpolationTableTest, HoldsTheWindowedSincRows)
{
    const InterpolationTable& table = InterpolationTable::instance();
    struct Row
    {
        int32_t phase;
        double h15, h16, h17;
    };
    const Row rows[] = {
        {0, 0.0, 1.0, 0.0},
        {1, -0.001934, 0.999994, 0.001942},
        {128, -0.177899, 0.899882, 0.298803},
        {256, -0.208542, 0.635391, 0.635391},
        {512, 0.0, 0.0, 1.0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.phase);
        const double* h = table.row(r.phase);
        EXPECT_NEAR(h[15], r.h15, 5e-7);
        EXPECT_NEAR(h[16], r.h16, 5e-7);
        EXPECT_NEAR(h[17], r.h17, 5e-7);
        for (int32_t k = 0; k < InterpolationTable::Taps; ++k)
            EXPECT_EQ(table.rowFloat(r.phase)[k], static_cast<float>(h[k]));
    }
    EXPECT_NEAR(table.row(256)[0], 0.000989, 5e-7);
    EXPECT_NEAR(std::accumulate(table.row(256), table.row(256) + 33, 0.0), 0.99967, 5e-6);
    for (int32_t k = 0; k < InterpolationTable::Taps; ++k) {
        if (k != 16) {
            EXPECT_LT(std::abs(table.row(0)[k]), 1e-16) << "tap " << k;
        }
        if (k != 17) {
            EXPECT_LT(std::abs(table.row(512)[k]), 1e-16) << "tap " << k;
        }
    }
}

// Above step 1 the kernel's cut-off follows the destination; just above 1 it joins the table's rows.
TEST(InterpolationTableTest, LowPassKernelJoinsTheTableAtStepOne)
{
    const InterpolationTable& table = InterpolationTable::instance();
    double kernel[InterpolationTable::Taps];
    for (int32_t phase : {0, 1, 100, 256, 511}) {
        SCOPED_TRACE(phase);
        table.lowPassKernel(phase / 512.0, 1.0 + 1e-12, kernel);
        for (int32_t k = 0; k < InterpolationTable::Taps; ++k)
            EXPECT_NEAR(kernel[k], table.row(phase)[k], 1e-9) << "tap " << k;
    }
    // Unit gain at DC at any step (within the ripple of the window).
    for (double step : {1.02, 1.0884, 2.0, 4.0}) {
        for (double fraction : {0.0, 0.3, 0.5, 0.99}) {
            table.lowPassKernel(fraction, step, kernel);
            EXPECT_NEAR(std::accumulate(kernel, kernel + InterpolationTable::Taps, 0.0), 1.0, 2e-3)
                << "step " << step << " fraction " << fraction;
        }
    }
}

TEST(LimiterSampleformatConversionTest, OutputFrameComesFromTheSourceSixteenFramesLater)
{
    const std::vector<float> source = staircase(200);
    const InterpolationTable& table = InterpolationTable::instance();

    // Step 1 from 0: phase 0, the impulse on tap 16.
    const std::vector<float> exact = resample(source, 1, 1.0, 0.0, 100);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(exact[i], source[i + 16]) << "frame " << i;

    // Step 1 from 0.5: phase 256 (0.635391 x (source[M + 16] + source[M + 17]) plus the outer taps).
    const std::vector<float> half = resample(source, 1, 1.0, 0.5, 100);
    for (int i = 0; i < 100; ++i) {
        double expected = 0.0;
        for (int k = 0; k < 33; ++k)
            expected += source[i + k] * table.row(256)[k];
        ASSERT_NEAR(half[i], expected, 1e-4) << "frame " << i;
    }

    // Step 0.5 (the rate doubled), stereo: every second frame is a source frame itself, the others phase 256.
    std::vector<float> stereo(400);
    for (size_t i = 0; i < stereo.size(); ++i)
        stereo[i] = static_cast<float>(std::sin(0.37 * static_cast<double>(i)));
    const std::vector<float> doubled = resample(stereo, 2, 0.5, 0.0, 200);
    for (int i = 0; i < 200; ++i) {
        for (int c = 0; c < 2; ++c) {
            const int m = i / 2;
            if (i % 2 == 0) {
                ASSERT_EQ(doubled[2 * i + c], stereo[2 * (m + 16) + c]) << "frame " << i;
                continue;
            }
            double expected = 0.0;
            for (int k = 0; k < 33; ++k)
                expected += stereo[2 * (m + k) + c] * table.row(256)[k];
            ASSERT_NEAR(doubled[2 * i + c], expected, 1e-5) << "frame " << i;
        }
    }

    // A fraction of 0.9995 takes phase 512, the impulse on tap 17, not phase 0 of the next frame.
    const std::vector<float> late = resample(source, 1, 1.0, 10.9995, 3);
    EXPECT_EQ(late[0], source[10 + 17]);
    // Halves round up: 0.5 / 512 takes phase 1.
    const std::vector<float> tiny = resample(source, 1, 0.0, 10.0 + 0.5 / 512.0, 1);
    double phase1 = 0.0;
    for (int k = 0; k < 33; ++k)
        phase1 += source[10 + k] * table.row(1)[k];
    EXPECT_NEAR(tiny[0], phase1, 1e-4);

    // Step 2 (a low-pass kernel) keeps the same alignment: a slow ramp comes out at t + 16.
    std::vector<float> ramp(400);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<float>(std::sin(0.01 * static_cast<double>(i)));
    const std::vector<float> down = resample(ramp, 1, 2.0, 0.25, 150);
    for (int i = 0; i < 150; ++i)
        ASSERT_NEAR(down[i], std::sin(0.01 * (i * 2.0 + 0.25 + 16)), 2e-3) << "frame " << i;
}

// The stored values of each destination, with and without the limiter. Integers are truncated toward zero and
// never wrap: without the limiter a value beyond [-1, 1] clips to the format's range.
TEST(LimiterSampleformatConversionTest, StoresEachDestinationFormat)
{
    struct Case
    {
        float value;
        bool limit;
        SampleFormatType to;
        Bytes stored;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {1.5f, true, engine::PCM_S16, {0xFF, 0x7F}},
        {-1.0f, true, engine::PCM_S16, {0x01, 0x80}},
        {-1.5f, true, engine::PCM_S16, {0x01, 0x80}},
        {-1.5f, false, engine::PCM_S16, {0x00, 0x80}},
        {3.0f, false, engine::PCM_S16, {0xFF, 0x7F}},
        {0.0f, true, engine::PCM_U16, {0xFF, 0x7F}},
        {1.0f, true, engine::PCM_U16, {0xFF, 0xFF}},
        {-2.0f, false, engine::PCM_U16, {0x00, 0x00}},
        {0.5f, true, engine::PCM_S24, {0xFF, 0xFF, 0x3F}},
        {-1.0f, true, engine::PCM_S24, bytesOf(-8388607, 3)},
        {0.0f, true, engine::PCM_U24, {0xFF, 0xFF, 0x7F}},
        {1.0f, true, engine::PCM_S32, bytesOf(2147483647, 4)},
        {-4.0f, false, engine::PCM_S32, bytesOf(-2147483648LL, 4)},
        {-1.0f, true, engine::PCM_U32, bytesOf(0, 4)},
        {1.0f, true, engine::PCM_U32, bytesOf(4294967295LL, 4)},
        {nan, false, engine::PCM_S16, {0x00, 0x00}},
        {nan, false, engine::PCM_U16, {0xFF, 0x7F}},
        {1.5f, false, engine::PCM_FLOAT, {0x00, 0x00, 0xC0, 0x3F}},
        {1.5f, true, engine::PCM_FLOAT, {0x00, 0x00, 0x80, 0x3F}},
        {nan, true, engine::PCM_FLOAT, {0x00, 0x00, 0x00, 0x00}},
        {-0.5f, true, engine::PCM_DOUBLE, {0, 0, 0, 0, 0, 0, 0xE0, 0xBF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << (c.limit ? " limited" : "") << " to code " << c.to);
        const std::vector<float> source(40, c.value); // every tap sees the value; phase 0 passes it unchanged
        Bytes out(c.stored.size() + 1, 0xAA);
        LimiterSampleformatConversion(source.data(), 7, kFloat, out.data(), 1, SampleFormat(c.to), 1, 1.0, 0.0,
                                      c.limit);
        EXPECT_EQ(Bytes(out.begin(), out.end() - 1), c.stored);
        EXPECT_EQ(out.back(), 0xAA);
    }
}

TEST(LimiterSampleformatConversionTest, OtherFormatsWriteNothing)
{
    const std::vector<float> source(80, 0.5f);
    for (SampleFormatType to :
         {engine::PCM_S8, engine::PCM_S12_P16, engine::PCM_S18_P24, engine::PCM_S20_P24, engine::PCM_S24_P32,
          engine::PCM_S64, engine::PCM_U8, engine::PCM_U12_P16, engine::PCM_U18_P24, engine::PCM_U20_P24,
          engine::PCM_U24_P32, engine::PCM_U64, static_cast<SampleFormatType>(25)}) {
        Bytes out(64, 0xAA);
        LimiterSampleformatConversion(source.data(), 40, kFloat, out.data(), 4, SampleFormat(to), 2, 1.0, 0.0, true);
        EXPECT_EQ(out, Bytes(64, 0xAA)) << "code " << to;
    }
    for (SampleFormatType from : {engine::PCM_S16, engine::PCM_S32, static_cast<SampleFormatType>(25)}) {
        Bytes out(64, 0xAA);
        LimiterSampleformatConversion(source.data(), 40, SampleFormat(from), out.data(), 4, kFloat, 2, 1.0, 0.0, true);
        EXPECT_EQ(out, Bytes(64, 0xAA)) << "code " << from;
    }
    Bytes out(64, 0xAA);
    LimiterSampleformatConversion(source.data(), 40, SampleFormat(), out.data(), 4, kFloat, 2, 1.0, 0.0, true);
    EXPECT_EQ(out, Bytes(64, 0xAA)) << "default-constructed format";
}

// Stereo and mono have paths of their own; every layout must give each channel what a mono conversion of that
// channel gives, for the table's rows and for the low-pass kernel alike, and a double source the same values.
TEST(LimiterSampleformatConversionTest, EveryChannelLayoutAndSourceTypeAgree)
{
    constexpr int32_t frames = 300;
    for (int32_t channels : {1, 2, 3, 6}) {
        for (double step : {1.0, 44100.0 / 48000.0, 48000.0 / 44100.0, 2.5}) {
            SCOPED_TRACE(testing::Message() << channels << " channels, step " << step);
            const auto sourceFrames = static_cast<int32_t>(frames * step) + 40;
            std::vector<float> interleaved(static_cast<size_t>(sourceFrames * channels));
            std::vector<std::vector<float>> mono(static_cast<size_t>(channels));
            for (int32_t c = 0; c < channels; ++c) {
                mono[c].resize(static_cast<size_t>(sourceFrames));
                for (int32_t i = 0; i < sourceFrames; ++i) {
                    const auto v = static_cast<float>(0.8 * std::sin(0.05 * (c + 1) * i + c));
                    mono[c][i] = v;
                    interleaved[static_cast<size_t>(i * channels + c)] = v;
                }
            }
            const std::vector<float> out = resample(interleaved, channels, step, 0.37, frames);
            const std::vector<double> asDouble(interleaved.begin(), interleaved.end());
            std::vector<double> outDouble(static_cast<size_t>(frames * channels));
            LimiterSampleformatConversion(asDouble.data(), sourceFrames - 33, kDouble, outDouble.data(), frames,
                                          kDouble, channels, step, 0.37, false);
            for (int32_t c = 0; c < channels; ++c) {
                const std::vector<float> alone = resample(mono[c], 1, step, 0.37, frames);
                for (int32_t i = 0; i < frames; ++i) {
                    ASSERT_NEAR(out[i * channels + c], alone[i], 2e-6) << "channel " << c << " frame " << i;
                    ASSERT_NEAR(outDouble[i * channels + c], alone[i], 2e-6) << "channel " << c << " frame " << i;
                }
            }
        }
    }
}

// The source holds sourceFrames + 33 frames and nothing past it is read: taps beyond it read silence, and positions
// beyond it (or before 0) give silence. Run under ASan, an over-read of the exactly sized source would fail.
TEST(LimiterSampleformatConversionTest, ReadsNothingPastTheWindow)
{
    for (int32_t channels : {1, 2, 5}) {
        SCOPED_TRACE(channels);
        const int32_t sourceFrames = 10;
        const std::vector<float> source(static_cast<size_t>((sourceFrames + 33) * channels), 0.25f);
        std::vector<float> out(static_cast<size_t>(60 * channels), -9.0f);
        // 60 frames at step 1 reach frame 59 + 32; the window ends at frame 42.
        LimiterSampleformatConversion(source.data(), sourceFrames, kFloat, out.data(), 60, kFloat, channels, 1.0, 0.0,
                                      false);
        for (int32_t c = 0; c < channels; ++c) {
            EXPECT_FLOAT_EQ(out[static_cast<size_t>(10 * channels + c)], 0.25f);   // last frame with every tap inside
            EXPECT_FLOAT_EQ(out[static_cast<size_t>(26 * channels + c)], 0.25f);   // tap 16 is frame 42, the last one
            EXPECT_NEAR(out[static_cast<size_t>(27 * channels + c)], 0.0f, 1e-12); // its impulse is past the window
            EXPECT_EQ(out[static_cast<size_t>(59 * channels + c)], 0.0f);          // the position itself is past it
        }
    }
    // Negative positions and steps that are not numbers are silence too.
    const std::vector<float> source(50, 0.5f);
    const std::vector<float> early = resample(source, 1, 1.0, -2.0, 4);
    EXPECT_EQ(early[0], 0.0f);
    EXPECT_EQ(early[1], 0.0f);
    EXPECT_FLOAT_EQ(early[2], 0.5f);
    const std::vector<float> lost = resample(source, 1, std::numeric_limits<double>::quiet_NaN(), 0.0, 4);
    EXPECT_FLOAT_EQ(lost[0], 0.5f);
    EXPECT_EQ(lost[1], 0.0f);
}

// Every output frame against a reference at its exact position: for a step of P / Q source frames per output frame,
// output frame i lies at source frame (i x P) / Q and a fraction of (i x P) mod Q / Q, computed in whole numbers, and
// the reference sums the 33 source frames around it in double precision with the kernel of that fraction (the
// table's nearest row up to a step of 1, the low-pass kernel above it). The converter adds the step frame by frame;
// a whole position that its running sum reaches from just below must still use every tap of the kernel there.
TEST(LimiterSampleformatConversionTest, EveryRatioKeepsEveryTapAgainstTheReference)
{
    struct Ratio
    {
        int64_t p; // source frames
        int64_t q; // per this many output frames
        const char* what;
    };
    const Ratio ratios[] = {
        {160, 147, "48,000 Hz decoded to 44,100"},
        {320, 147, "96,000 Hz decoded to 44,100"},
        {2, 1, "88,200 Hz decoded to 44,100"},
        {441, 320, "a device at 32,000 Hz"},
        {147, 80, "a device or export at 24,000 Hz"},
        {441, 160, "an export at 16,000 Hz"},
        {1, 1, "a device at 44,100 Hz"},
        {147, 160, "a device at 48,000 Hz"},
        {147, 320, "a device at 96,000 Hz"},
        {441, 1920, "a device at 192,000 Hz"},
    };
    const InterpolationTable& table = InterpolationTable::instance();
    constexpr int32_t frames = 4000;
    for (const Ratio& ratio : ratios) {
        for (int32_t channels : {1, 2}) {
            SCOPED_TRACE(testing::Message() << ratio.what << ", " << channels << " channel(s)");
            const double step = static_cast<double>(ratio.p) / static_cast<double>(ratio.q);
            const int64_t sourceFrames = frames * ratio.p / ratio.q + 40;
            std::vector<float> source(static_cast<size_t>(sourceFrames * channels));
            uint32_t seed = 7u;
            for (float& sample : source) {
                seed = seed * 1664525u + 1013904223u;
                sample = static_cast<float>(static_cast<int32_t>(seed >> 8) % 20000) / 25000.0f;
            }
            const std::vector<float> out = resample(source, channels, step, 0.0, frames);
            double worst = 0.0;
            int32_t worstFrame = -1;
            double kernel[InterpolationTable::WindowStride];
            for (int32_t i = 0; i < frames; ++i) {
                const int64_t m = i * ratio.p / ratio.q;
                const double fraction = static_cast<double>(i * ratio.p % ratio.q) / static_cast<double>(ratio.q);
                if (step > 1.0) {
                    table.lowPassKernel(fraction, step, kernel);
                } else {
                    const auto phase = static_cast<int32_t>(std::floor(fraction * 512.0 + 0.5));
                    std::copy(table.row(phase), table.row(phase) + InterpolationTable::Taps, kernel);
                }
                for (int32_t c = 0; c < channels; ++c) {
                    double expected = 0.0;
                    for (int32_t k = 0; k < InterpolationTable::Taps; ++k)
                        expected += source[static_cast<size_t>((m + k) * channels + c)] * kernel[k];
                    const double error = std::abs(out[static_cast<size_t>(i * channels + c)] - expected);
                    if (error > worst) {
                        worst = error;
                        worstFrame = i;
                    }
                }
            }
            // Single-precision sums stay near -120 dB of the reference; a lost tap costs about -72 dB.
            EXPECT_LT(worst, 1e-5) << "worst at output frame " << worstFrame;
        }
    }
}

// Doubling the rate of stereo float (the decoder wrapper's path from 22,050 Hz) takes two half-way frames at once:
// every frame comes out as the frame loop gives it, which a limit that never acts also runs through, to the last bit.
// From whole and half positions, before the source's start and running past its end, in runs of every length.
TEST(LimiterSampleformatConversionTest, DoublingTheRateGivesTheFrameLoopsFramesToTheLastBit)
{
    for (const int32_t sourceFrames : {8, 40, 700}) {
        std::vector<float> source(static_cast<size_t>((sourceFrames + 33) * 2));
        uint32_t seed = 11u;
        for (float& sample : source) {
            seed = seed * 1664525u + 1013904223u;
            sample = static_cast<float>(static_cast<int32_t>(seed >> 8) % 20000) / 25000.0f; // below 0.8
        }
        for (const double start : {0.0, 0.5, 7.0, 7.5, -3.0, -2.5, 0.25}) {
            for (const int32_t frames : {1, 2, 3, 4, 5, 7, 64, 1001}) {
                SCOPED_TRACE(testing::Message()
                             << sourceFrames << " source frames from " << start << ", " << frames << " frames");
                const std::vector<float> fast = resample(source, 2, 0.5, start, frames, false);
                const std::vector<float> loop = resample(source, 2, 0.5, start, frames, true);
                ASSERT_EQ(std::memcmp(fast.data(), loop.data(), fast.size() * sizeof(float)), 0);
            }
        }
    }
}
