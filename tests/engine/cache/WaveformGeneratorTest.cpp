/*
 * Feeds synthetic signals to a waveform generator and checks the packed entry it makes for each
 * 512-frame section: a peak pair and a 5-6-5 colour. Analysis ties a generator to its own block
 * and a WindowRecorder; a test pushes samples in with feed, then reads sectionEntry or the
 * recorded window positions. Expected values are constants, a slow reference such as plainColour,
 * or the entries of a second generator fed in another order. No test here calls finish, so a
 * section without a complete 2,048-frame window stays absent. One test drives the splitter
 * directly to see its flushed, shortened windows.
 */
#include "WaveformTestSupport.h"

#include "engine/cache/IxoFileWave.h"
#include "engine/cache/OverlapBlockSplitter.h"
#include "engine/cache/OverlapBlockSplitterCallbackIf.h"
#include "engine/cache/WaveformGeneratorA.h"
#include "engine/cache/WaveformMath.h"
#include "engine/tools/RealFft.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <cstdlib>
#include <memory>
#include <vector>

namespace engine::cache::test
{
namespace
{

using waveform::colourOf;
using waveform::peakOf;

// Red fills bits 15 to 11, so the result runs from 0 to 31; 0xF800 gives 31 here and 0 from the
// other two helpers.
int red(uint16_t colour)
{
    return colour >> 11;
}
int green(uint16_t colour)
{
    // Green has six bits, so its full scale is 63, not 31. The mask drops the red bits that remain
    // above it after the shift.
    return (colour >> 5) & 0x3F;
}
int blue(uint16_t colour)
{
    return colour & 0x1F;
}

// A generator on its own block, initialised for a stream of `frames` frames.
struct Analysis
{
    explicit Analysis(int64_t frames, int32_t channels = 2)
        : channels(channels)
    {
        generator = std::make_unique<WaveformGeneratorA>(&block, String("track.wav"));
        generator->init(frames, channels, engine::PCM_FLOAT, 44100);
        generator->addNotification(&windows);
    }
    ~Analysis()
    {
        // The recorder is unregistered while both objects still exist; the members are destroyed
        // only after this body.
        if (generator)
            generator->removeNotification(&windows);
    }
    // The section entries 0 .. count - 1 (absent: -1).
    std::vector<int64_t> entries(int64_t count)
    {
        std::vector<int64_t> out;
        for (int64_t i = 0; i < count; ++i) {
            const auto entry = generator->sectionEntry(i);
            // A 32-bit entry widened to 64 bits is never negative, so -1 cannot be mistaken for a
            // real entry.
            out.push_back(entry ? static_cast<int64_t>(*entry) : -1);
        }
        return out;
    }

    int32_t channels;
    // Declared before generator and so destroyed after it: the generator holds a pointer to this
    // block, and one destroyed before finish still writes its partial tables there.
    tools::IxoFileWave block;
    WindowRecorder windows;
    std::unique_ptr<WaveformGeneratorA> generator;
};

// A band-limited noise-like signal whose sections all differ.
std::vector<float> varied(int64_t frames)
{
    return makeSignal(frames, 2, [](int64_t i, int32_t c) {
        // The slow factor sin(0.0007 t) has a period of about 8,976 frames, so the share of the
        // fast sine changes from section to section. The sum stays within 0.7 of zero, so no
        // sample is clamped.
        const double t = static_cast<double>(i);
        return static_cast<float>(0.4 * std::sin(t * 0.031 + c) + 0.3 * std::sin(t * 0.0007) * std::sin(t * 0.9));
    });
}

TEST(WaveformGeneratorTest, TheColourSaysWhereEachWindowHasItsEnergy)
{
    struct Case
    {
        const char* name;
        int32_t channels;
        double hz;
        double amplitude;
        int expectedRed, expectedGreen, expectedBlue;
    };
    // A bin of a 2,048-point transform at 44,100 Hz is about 21.5 Hz wide. 50 Hz falls near bin
    // 2.3, 600 Hz near bin 27.9 and 5 kHz near bin 232, each well inside one of the bands summed
    // in plainColour (0-3, 13-53, 55-1022).
    const Case cases[] = {
        {"50 Hz stereo", 2, 50.0, 0.5, 31, 0, 0},   {"50 Hz mono", 1, 50.0, 0.5, 31, 0, 0},
        {"5 kHz stereo", 2, 5000.0, 0.5, 0, 0, 31}, {"5 kHz in four channels", 4, 5000.0, 0.5, 0, 0, 31},
        {"600 Hz stereo", 2, 600.0, 0.5, 0, 63, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 2,048 frames are exactly one window, so section 0 gets its entry without finish.
        Analysis analysis(2048, c.channels);
        feed(*analysis.generator, sine(2048, c.channels, c.hz, c.amplitude), c.channels, 2048);
        const auto entry = analysis.generator->sectionEntry(0);
        ASSERT_TRUE(entry.has_value());
        const uint16_t colour = colourOf(*entry);
        // The strongest band is at full scale, the others near 0.
        const auto expectComponent = [](int actual, int expected, int full) {
            // Some leakage into the other bands is accepted: integer division allows up to 2 of 31
            // for red and blue, and 4 of 63 for green.
            if (expected == full)
                EXPECT_EQ(actual, full);
            else
                EXPECT_LE(actual, full / 15);
        };
        expectComponent(red(colour), c.expectedRed, 31);
        expectComponent(green(colour), c.expectedGreen, 63);
        expectComponent(blue(colour), c.expectedBlue, 31);
    }

    // A silent window still produces an entry; only its colour is 0.
    Analysis silence(2048);
    feed(*silence.generator, std::vector<float>(4096, 0.0f), 2, 2048);
    ASSERT_TRUE(silence.generator->sectionEntry(0).has_value());
    EXPECT_EQ(colourOf(*silence.generator->sectionEntry(0)), 0);
}

// A window's colour computed step by step: the channels mixed (one as it is, two halved, more averaged), the window
// applied, the transform, the bins' plain magnitudes, their squares scaled between their extremes, the bands' sums.
uint16_t plainColour(const float* samples, int32_t channels)
{
    // The caller must supply kWindowFrames * channels interleaved floats. The result is compared
    // for equality, so the order of the float operations below, such as adding before halving or
    // multiplying by a reciprocal, is part of the expected value.
    constexpr int32_t n = waveform::kWindowFrames;
    tools::RealFft fft(n);
    std::vector<float> window(static_cast<size_t>(n));
    tools::RealFft::optimalBlackmanWindow(window.data(), n);
    for (int32_t i = 0; i < n; ++i) {
        float mono = 0.0f;
        if (channels == 1) {
            mono = samples[i];
        } else if (channels == 2) {
            mono = (samples[2 * i] + samples[2 * i + 1]) * 0.5f;
        } else {
            float sum = 0.0f;
            for (int32_t c = 0; c < channels; ++c)
                sum += samples[i * channels + c];
            mono = sum * (1.0f / static_cast<float>(channels));
        }
        fft.timeData()[i] = mono * window[static_cast<size_t>(i)];
    }
    fft.forward();
    std::vector<float> v(waveform::kColourBins);
    for (size_t k = 0; k < v.size(); ++k) {
        const float re = fft.spectrum()[k].real();
        const float im = fft.spectrum()[k].imag();
        // Squaring the rounded root can differ in the last bit from using re * re + im * im
        // directly, so the detour must stay.
        const float magnitude = std::sqrt(re * re + im * im);
        v[k] = magnitude * magnitude;
    }
    float smallest = v[0];
    float largest = v[0];
    for (const float x : v) {
        smallest = std::min(smallest, x);
        largest = std::max(largest, x);
    }
    // Equal bins, as in silence, would make the scaling below divide by zero. Written as a
    // negation, the test also returns 0 when the comparison involves a NaN.
    if (!(largest > smallest))
        return 0;
    const auto band = [&](size_t first, size_t last) {
        double sum = 0.0;
        for (size_t k = first; k <= last; ++k)
            sum += (v[k] - smallest) / (largest - smallest);
        return sum;
    };
    // Both bounds are inclusive. Bins 4 to 12 and bin 54 belong to no band, yet they still count
    // towards the smallest and largest values.
    const double low = band(0, 3);
    const double middle = band(13, 53);
    const double high = band(55, 1022);
    const double top = std::max({low, middle, high});
    // This can happen even when the bins differ: if only bin 8 rises above the smallest, all three
    // sums are 0 and the division by top would be 0 / 0.
    if (!(top > 0.0))
        return 0;
    // The strongest band becomes 255 and the others are truncated in proportion. A low band at
    // half of top gives 127, masked to 120, which reads back as red 15.
    const auto byte = [&](double x) { return static_cast<uint8_t>(static_cast<int32_t>(x / top * 255.0)); };
    return static_cast<uint16_t>((byte(low) & 0xF8) << 8 | (byte(middle) & 0xFC) << 3 | byte(high) >> 3);
}

// Every window's colour is the step-by-step computation's, to the last bit, in one, two and four channels.
TEST(WaveformGeneratorTest, TheColourOfEveryWindowIsTheStepByStepComputation)
{
    constexpr int64_t kFrames = 8192;
    for (const int32_t channels : {1, 2, 4}) {
        SCOPED_TRACE(channels);
        const std::vector<float> signal = makeSignal(kFrames, channels, [](int64_t i, int32_t c) {
            const double t = static_cast<double>(i);
            return static_cast<float>(0.4 * std::sin(t * (0.031 + 0.01 * c)) +
                                      0.3 * std::sin(t * 0.0007) * std::sin(t * 0.9) + 0.01 * std::sin(t * 2.7));
        });
        Analysis analysis(kFrames, channels);
        feed(*analysis.generator, signal, channels, kFrames);
        int compared = 0;
        // The bound keeps plainColour inside the signal: section 12 ends at 12 * 512 + 2048 =
        // 8192, while section 13 would need 8,704 frames.
        for (int64_t section = 0; section * 512 + waveform::kWindowFrames <= kFrames; ++section) {
            const auto entry = analysis.generator->sectionEntry(section);
            ASSERT_TRUE(entry.has_value()) << section;
            EXPECT_EQ(colourOf(*entry), plainColour(signal.data() + section * 512 * channels, channels)) << section;
            ++compared;
        }
        // Sections 0 to 12 make 13; the count fails the test if the loop ever compares fewer.
        EXPECT_EQ(compared, 13);
    }
}

// The stereo peak pair of a run of frames is that of the frames taken one by one (a NaN frame passed over, zeros of
// either sign alike), for runs of every length and extremes anywhere in them.
TEST(WaveformGeneratorTest, AStereoPeakPairIsThatOfTheFramesOneByOne)
{
    // The fixed seed gives the same samples on every run. The unsigned product wraps at 2^32, and
    // its signed reading divided by 2^31 lies between -1 and 1.
    uint32_t seed = 17u;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float>(static_cast<int32_t>(seed)) / 2147483648.0f;
    };
    for (const int64_t frames : {int64_t{1}, int64_t{3}, int64_t{4}, int64_t{5}, int64_t{512}, int64_t{513}}) {
        for (int trial = 0; trial < 20; ++trial) {
            std::vector<float> samples(static_cast<size_t>(frames) * 2);
            // Every third trial reaches up to 1.3, so extremes beyond full scale are compared as
            // well.
            const float scale = trial % 3 == 0 ? 1.3f : 0.4f;
            for (float& v : samples)
                v = next() * scale;
            // Trials 1, 5, 9, 13 and 17 receive one NaN, but trial 17 also matches the zero fill
            // below, which overwrites it. Of the zero trials, 2 and 12 use +0 and 7 and 17 use -0.
            if (trial % 4 == 1)
                samples[static_cast<size_t>(trial) % samples.size()] = std::nanf("");
            if (trial % 5 == 2)
                std::fill(samples.begin(), samples.end(), trial % 2 ? -0.0f : 0.0f);
            // These starting values are the result when no frame counts: a single frame holding a
            // NaN leaves -1 and 1, so the expected pair is 0x00FF.
            float maximum = -1.0f;
            float minimum = 1.0f;
            for (int64_t f = 0; f < frames; ++f) {
                const float v = (samples[static_cast<size_t>(2 * f)] + samples[static_cast<size_t>(2 * f + 1)]) * 0.5f;
                // The argument order matters: std::max and std::min return their first argument
                // when the comparison with a NaN is false, so a NaN frame leaves the extremes
                // unchanged. Swapped, the NaN would be taken over.
                maximum = std::max(maximum, v);
                minimum = std::min(minimum, v);
            }
            const auto expected =
                static_cast<uint16_t>(waveform::sampleByte(maximum) << 8 | waveform::sampleByte(minimum));
            ASSERT_EQ(waveform::peakPair(samples.data(), frames, 2), expected) << frames << " frames, trial " << trial;
        }
    }
}

TEST(WaveformGeneratorTest, PeakPairsMapSamplesToBytesAndClampOutOfRangeSamples)
{
    struct Case
    {
        const char* name;
        float high, low;
        uint16_t expected;
    };
    // The high byte is the maximum and the low byte the minimum. The expected bytes agree with (x
    // + 1) * 127.5 cut to an integer after clamping: 0.5 gives 191.25, so 191, and -0.5 gives
    // 63.75, so 63.
    const Case cases[] = {
        {"full scale", 1.0f, -1.0f, 0xFF00},
        {"silence", 0.0f, 0.0f, 0x7F7F},
        {"beyond full scale", 1.5f, -3.0f, 0xFF00},
        {"half scale", 0.5f, -0.5f, static_cast<uint16_t>(191 << 8 | 63)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Analysis analysis(2048);
        // Both channels carry the same value, so the stereo mix leaves it unchanged, and
        // alternating frames put both extremes into the section.
        const auto signal = makeSignal(2048, 2, [&](int64_t i, int32_t) { return i % 2 == 0 ? c.high : c.low; });
        feed(*analysis.generator, signal, 2, 2048);
        const auto entry = analysis.generator->sectionEntry(0);
        ASSERT_TRUE(entry.has_value());
        EXPECT_EQ(peakOf(*entry), c.expected);
    }
    // Stereo frames are mixed before the extremes are taken; other channel counts take every sample.
    const float opposite[] = {1.0f, -1.0f, 0.5f, -0.5f};
    // As two stereo frames the samples mix to 0 and 0, giving 127 twice; as one four-channel frame
    // the extremes are 1 and -1.
    EXPECT_EQ(waveform::peakPair(opposite, 2, 2), 0x7F7F);
    EXPECT_EQ(waveform::peakPair(opposite, 1, 4), 0xFF00);
    EXPECT_EQ(waveform::sampleByte(std::nanf("")), 127);
}

TEST(WaveformGeneratorTest, EachWindowFollowsEvery512FramesAcrossChunkBoundaries)
{
    const int64_t frames = 10000;
    const auto signal = varied(frames);
    Analysis whole(frames);
    feed(*whole.generator, signal, 2, frames);
    std::vector<int64_t> expectedWindows;
    // The window at 7680 ends at frame 9728 and still fits; the next, at 8192, would need 10,240
    // of the 10,000 frames. That leaves 16 windows, for sections 0 to 15.
    for (int64_t p = 0; p <= 7680; p += 512)
        expectedWindows.push_back(p);
    EXPECT_EQ(whole.windows.positions(), expectedWindows);
    const std::vector<int64_t> entries = whole.entries(20);
    for (int i = 0; i < 16; ++i)
        EXPECT_GE(entries[static_cast<size_t>(i)], 0) << "entry " << i;
    for (int i = 16; i < 20; ++i)
        EXPECT_EQ(entries[static_cast<size_t>(i)], -1) << "entry " << i;
    EXPECT_EQ(whole.generator->nextNeededPosition(), 8192);

    // 1000 and 700 are shorter than a window, so one window draws on several chunks. All but 2048
    // fall off the 512-frame grid, and 3333 leaves a last chunk of a single frame.
    for (int64_t chunk : {5000, 2048, 1000, 700, 3333}) {
        SCOPED_TRACE(chunk);
        Analysis pieces(frames);
        feed(*pieces.generator, signal, 2, chunk);
        EXPECT_EQ(pieces.windows.positions(), expectedWindows);
        EXPECT_EQ(pieces.entries(20), entries);
        EXPECT_EQ(pieces.generator->nextNeededPosition(), 8192);
    }
}

TEST(WaveformGeneratorTest, ChunksOutOfOrderCompleteEachOtherExceptBeforeTheFirstChunk)
{
    // Chunks start on the 512-frame grid, as the cache item's analysis blocks do.
    const int64_t chunk = 5120;
    // Three chunks make 30 sections, of which 0 to 26 have a full window; the later ones are
    // absent in both runs.
    const int64_t frames = 3 * chunk;
    const auto signal = varied(frames);
    Analysis inOrder(frames);
    feed(*inOrder.generator, signal, 2, chunk);

    // The chunk after the gap arrives before the gap is filled: its head piece completes the windows spanning it.
    Analysis gap(frames);
    feed(*gap.generator, signal, 2, chunk, 0, chunk);
    feed(*gap.generator, signal, 2, chunk, 2 * chunk, 3 * chunk);
    // This chunk closes the gap on both sides: windows 7 to 9 span frame 5120 and windows 17 to 19
    // span frame 10240.
    feed(*gap.generator, signal, 2, chunk, chunk, 2 * chunk);
    EXPECT_EQ(gap.entries(32), inOrder.entries(32));

    // The first chunk keeps no head piece: windows spanning its start are never produced.
    Analysis late(frames);
    feed(*late.generator, signal, 2, chunk, chunk, 2 * chunk);
    feed(*late.generator, signal, 2, chunk, 0, chunk);
    const std::vector<int64_t> lateEntries = late.entries(32);
    const std::vector<int64_t> expected = inOrder.entries(32);
    for (int64_t i = 0; i < 32; ++i) {
        // Sections 7, 8 and 9 span frame 5120, and from section 17 on a window would pass frame
        // 10240. Sections 0 to 6 and 10 to 16 must therefore equal the in-order run.
        const bool spansTheStart = i * 512 < chunk && i * 512 + 2048 > chunk;
        const bool beyond = i * 512 + 2048 > 2 * chunk;
        if (spansTheStart || beyond)
            EXPECT_EQ(lateEntries[i], -1) << "entry " << i;
        else
            EXPECT_EQ(lateEntries[i], expected[i]) << "entry " << i;
    }
}

TEST(WaveformGeneratorTest, TheSplitterEmitsTheTracksLastFramesOnlyWhenFlushed)
{
    struct Recorder : OverlapBlockSplitterCallbackIf
    {
        void windowReady(const float* samples, int32_t frames, int64_t position) override
        {
            starts.push_back(position);
            counts.push_back(frames);
            // Reads the last frame of a full window even when frames is smaller, which relies on
            // the splitter passing a buffer of 2,048 frames each time.
            lastSample = samples[2047 * 2];
        }
        std::vector<int64_t> starts;
        std::vector<int32_t> counts;
        float lastSample = -1.0f;
    } recorder;
    OverlapBlockSplitter splitter(&recorder, engine::PCM_FLOAT, 2);
    // In 2,600 frames the window at 512 ends at 2560 and fits, while the one at 1024 would need
    // 3,072 and has to wait for the flush.
    const std::vector<float> chunk(2600 * 2, 0.5f);
    splitter.process(chunk.data(), static_cast<int64_t>(chunk.size() * 4), 0);
    EXPECT_EQ(recorder.starts, (std::vector<int64_t>{0, 512}));
    // Each remaining start on the 512-frame grid yields a window with what is left: 2600 - 1024 =
    // 1576 frames, down to 2600 - 2560 = 40.
    splitter.flushEnd();
    EXPECT_EQ(recorder.starts, (std::vector<int64_t>{0, 512, 1024, 1536, 2048, 2560}));
    EXPECT_EQ(recorder.counts, (std::vector<int32_t>{2048, 2048, 1576, 1064, 552, 40}));
    EXPECT_EQ(recorder.lastSample, 0.0f) << "padded with zeros";
    EXPECT_EQ(splitter.tailPieces(), 0u);

    // A chunk that is not on a frame boundary, or in another format, is ignored.
    OverlapBlockSplitter other(&recorder, engine::PCM_S16, 2);
    other.process(chunk.data(), static_cast<int64_t>(chunk.size() * 4), 0);
    // The position is in bytes: a stereo float frame takes 8, so 4 points into the middle of one.
    splitter.process(chunk.data(), static_cast<int64_t>(chunk.size() * 4), 4);
    EXPECT_EQ(recorder.starts.size(), 6u);
}

} // namespace
} // namespace engine::cache::test
