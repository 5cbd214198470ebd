// The sample-rate wrapper: a decoder of any rate read as 44,100 Hz float, on time, at any position.
#include "engine/decoder/DecoderSamplerateWrapper.h"

#include "DecoderTestSupport.h"
#include "engine/decoder/DecoderFactory.h"
#include "support/AudioFixtures.h"
#include "support/RealtimeScope.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{

using engine::decoder::DecoderSamplerateWrapper;
using kestro::test::AudioFormat;
using kestro::test::AudioSpec;
using kestro::test::readFrames;
using kestro::test::RecordingListener;
using kestro::test::StaircaseDecoder;

// Moves `decoder` into a new wrapper and checks that `initialise` returns `expected`. The wrapper
// comes back even when the source was refused, so that a test can go on and see how a refused one
// behaves. The check is an EXPECT because an ASSERT cannot be used in a function that returns a
// value.
std::unique_ptr<DecoderSamplerateWrapper> wrap(std::unique_ptr<StaircaseDecoder> decoder,
                                               engine::decoder::DecoderNotification* owner, bool expected = true)
{
    auto wrapper = std::make_unique<DecoderSamplerateWrapper>(owner);
    EXPECT_EQ(wrapper->initialise(std::move(decoder)), expected);
    return wrapper;
}

TEST(DecoderSamplerateWrapperTest, PublishesA44100HzFloatStream)
{
    struct Case
    {
        int32_t rate;
        int64_t sourceFrames;
        int64_t expected; // sourceFrames x 44,100 / rate, truncated
    };
    // The odd lengths tell truncation from rounding: 100,001 x 44,100 / 48,000 is 91,875.92 and
    // must give 91,875, while 7,999 frames at 8,000 Hz come to 44,094.49. 22,050 Hz exactly
    // doubles, 1,001 to 2,002.
    for (const Case& c : {Case{48000, 480000, 441000}, Case{96000, 960000, 441000}, Case{48000, 100001, 91875},
                          Case{22050, 1001, 2002}, Case{8000, 7999, 44094}}) {
        auto source = std::make_unique<StaircaseDecoder>(c.rate, 2, c.sourceFrames);
        auto wrapper = wrap(std::move(source), nullptr);
        const engine::AudioStream& stream = *wrapper->audioStream();
        EXPECT_EQ(stream.sampleRate(), 44100);
        EXPECT_EQ(stream.sampleFormat().getType(), engine::PCM_FLOAT);
        EXPECT_EQ(stream.channels(), 2);
        EXPECT_EQ(stream.length(), c.expected) << c.rate << ", " << c.sourceFrames;
        EXPECT_EQ(stream.duration(), c.expected) << c.rate << ", " << c.sourceFrames;
        // The ratio is source frames per output frame, so it is above 1 for faster sources (48,000
        // Hz gives about 1.088) and below 1 for slower ones.
        EXPECT_DOUBLE_EQ(wrapper->ratio(), c.rate / 44100.0);
    }
}

TEST(DecoderSamplerateWrapperTest, PassesScaledLengthChangesToItsOwner)
{
    RecordingListener owner;
    auto source = std::make_unique<StaircaseDecoder>(48000, 2, 48000);
    // The wrapper takes ownership of the source, so a plain pointer is kept to drive it
    // afterwards; it is valid for as long as `wrapper` lives.
    StaircaseDecoder* raw = source.get();
    auto wrapper = wrap(std::move(source), &owner);
    // Initialising must have made the wrapper the source's listener. The calls below go through
    // that pointer, hence the ASSERT.
    ASSERT_EQ(raw->listener, wrapper.get());
    raw->stream.setLength(96000);
    raw->listener->lengthChanged(96000);
    // One frame more than the length: 96,001 x 44,100 / 48,000 is 88,200.92, which truncates to
    // the same 88,200 as 96,000 does exactly.
    raw->listener->durationChanged(96001);
    // The braces make a list of one element, so this also checks that the owner was told exactly
    // once.
    EXPECT_EQ(owner.lengths, std::vector<int64_t>{88200});
    EXPECT_EQ(owner.durations, std::vector<int64_t>{88200});
    EXPECT_EQ(wrapper->audioStream()->length(), 88200);
    EXPECT_EQ(wrapper->audioStream()->duration(), 88200);
}

TEST(DecoderSamplerateWrapperTest, ForwardsTextsToTheWrappedDecoder)
{
    // The expected texts are the ones the StaircaseDecoder constructor hands to its base class.
    auto wrapper = wrap(std::make_unique<StaircaseDecoder>(48000, 2, 100), nullptr);
    String text;
    EXPECT_EQ(wrapper->artist(text), String("artist"));
    EXPECT_EQ(wrapper->fileName(text), String("staircase"));
    EXPECT_TRUE(wrapper->lastError().isEmpty());
    EXPECT_FALSE(wrapper->extraFlag());
    EXPECT_EQ(wrapper->videoStream(), nullptr);
}

// A source without rate or channels gives no ratio: nothing is divided by zero, nothing is read.
TEST(DecoderSamplerateWrapperTest, RefusesASourceWithoutRateOrChannels)
{
    for (auto [rate, channels] : {std::pair{0, 2}, std::pair{-48000, 2}, std::pair{48000, 0}}) {
        // `false` is what `initialise` has to return here; the checks below then use the refused
        // wrapper, which must still answer calls with zero frames.
        auto wrapper = wrap(std::make_unique<StaircaseDecoder>(rate, channels, 1000), nullptr, false);
        EXPECT_EQ(wrapper->audioStream()->length(), 0);
        std::vector<float> block(100 * 2, 0.5f);
        engine::ChannelBufferSet target(engine::SampleFormat(engine::PCM_FLOAT),
                                        reinterpret_cast<uint8_t*>(block.data()),
                                        static_cast<int32_t>(block.size() * 4), 2);
        EXPECT_EQ(wrapper->audioStream()->read(target, 0), 0);
        // 800 bytes would be 100 stereo float frames, so a 0 here is a refusal and not a lack of
        // room.
        EXPECT_EQ(wrapper->readStream(block.data(), 800, 0), 0);
    }
}

// Reads cover every frame asked for; past the source's end they are silence.
TEST(DecoderSamplerateWrapperTest, ReadsReportTheFramesAskedForAndSilencePastTheEnd)
{
    auto wrapper = wrap(std::make_unique<StaircaseDecoder>(48000, 2, 48000), nullptr);
    // Filled with a value other than zero, so that a read that leaves the buffer untouched fails
    // the silence check.
    std::vector<float> block(4410 * 2, 0.5f);
    const int64_t length = wrapper->audioStream()->length();
    // A stereo float frame takes 8 bytes. The read starts 1,000 frames past the end (44,100 frames
    // for this source), so no source frame lies in it, yet the full 4,410 are reported.
    EXPECT_EQ(wrapper->readStream(block.data(), 4410 * 8, length + 1000), 4410);
    for (float v : block)
        ASSERT_EQ(v, 0.0f);
}

TEST(DecoderSamplerateWrapperTest, SteadyReadsAllocateNothing)
{
    // Ten million source frames make 9,187,500 output frames, so each read below, the jump
    // included, lies well inside the stream.
    auto wrapper = wrap(std::make_unique<StaircaseDecoder>(48000, 2, 10000000), nullptr);
    std::vector<float> block(4410 * 2);
    engine::ChannelBufferSet target(engine::SampleFormat(engine::PCM_FLOAT), reinterpret_cast<uint8_t*>(block.data()),
                                    static_cast<int32_t>(block.size() * 4), 2);
    // Two consecutive reads before the scope opens: whatever is set up on first use may allocate
    // here without being counted.
    ASSERT_EQ(wrapper->audioStream()->read(target, 0), 4410);
    ASSERT_EQ(wrapper->audioStream()->read(target, 4410), 4410);
    if (!kestro::test::RealtimeScope::hooksActive())
        GTEST_SKIP() << "the audio-thread guard is compiled out in sanitizer builds";
    {
        kestro::test::RealtimeScope scope;
        // Carries on where the second read stopped (2 x 4,410 = 8,820), so these 98 reads are
        // gapless.
        for (int64_t position = 8820; position < 441000; position += 4410)
            ASSERT_EQ(wrapper->audioStream()->read(target, position), 4410);
        ASSERT_EQ(wrapper->audioStream()->read(target, 1000000), 4410); // a jump
        scope.end();
        EXPECT_EQ(scope.allocations(), 0u);
    }
}

// A fixture of its own, since GoogleTest does not let TEST and TEST_F share a suite name; the base
// supplies `home`, where the audio files are written.
class WrappedFileTest : public kestro::test::TempHomeTest
{
};

// Files at other rates come back through the factory at 44,100 Hz with the right length, and each output frame
// lies at its own time in the source: a sine stays on the ideal 44,100 Hz sine, whatever the read pattern.
TEST_F(WrappedFileTest, FilesAtOtherRatesComeBackOnTime)
{
    constexpr double kSeconds = 2.0;
    constexpr double kFrequency = 1000.0;
    constexpr double kAmplitude = 0.5;
    for (int rate : {48000, 96000, 22050, 8000}) {
        const AudioSpec spec{AudioFormat::Wav, rate, 2};
        const std::string path = home.file("sine" + std::to_string(rate) + ".wav");
        ASSERT_TRUE(kestro::test::writeSine(path, kSeconds, kFrequency, spec, kAmplitude));
        auto decoder = engine::decoder::createDecoder(String(path.c_str()), nullptr);
        ASSERT_NE(decoder, nullptr) << rate;
        // The cast proves that the factory put the wrapper around the file's decoder; the checks
        // that follow would otherwise not be testing it.
        ASSERT_NE(dynamic_cast<DecoderSamplerateWrapper*>(decoder.get()), nullptr) << rate;
        const engine::AudioStream& stream = *decoder->audioStream();
        const auto sourceFrames = static_cast<int64_t>(kSeconds * rate);
        const auto expectedLength = static_cast<int64_t>(sourceFrames * 44100 / rate);
        EXPECT_EQ(stream.sampleRate(), 44100);
        EXPECT_EQ(stream.sampleFormat().getType(), engine::PCM_FLOAT);
        EXPECT_EQ(stream.length(), expectedLength) << rate;

        const std::vector<float> all = readFrames(*decoder, 0, stream.length(), 4410);
        ASSERT_EQ(all.size(), static_cast<size_t>(stream.length() * 2)) << rate;
        // The phase advance per output frame, about 0.142 radians. It uses 44,100 and not the
        // file's rate, because `i` counts output frames.
        const double step = 2.0 * M_PI * kFrequency / 44100.0;
        double worst = 0.0;
        // 64 frames at either end are left out, where an interpolator has too few source frames on
        // one side.
        for (int64_t i = 64; i < stream.length() - 64; ++i) {
            const double ideal = kAmplitude * std::sin(step * static_cast<double>(i));
            worst = std::max(worst, std::abs(all[static_cast<size_t>(2 * i)] - ideal));
        }
        // The sine changes by at most 0.5 x 0.142 = 0.071 per frame, so an error of 0.002 at its
        // steepest point equals a shift of about 0.03 frames. A constant offset of even a tenth of
        // a frame would fail.
        EXPECT_LT(worst, 2e-3) << rate;

        // Other read sizes and jumps give the same frames (to the interpolator's precision: a read that starts
        // elsewhere reaches a frame with a differently rounded fraction).
        for (int32_t block : {1000, 333}) {
            // Neither size divides the 88,200 frames, so the last read runs past the end and
            // `readFrames` cuts off the surplus.
            const std::vector<float> again = readFrames(*decoder, 0, stream.length(), block);
            ASSERT_EQ(again.size(), all.size());
            for (size_t i = 0; i < all.size(); ++i)
                ASSERT_NEAR(again[i], all[i], 1e-3) << rate << ", reads of " << block << ", sample " << i;
        }
        // Jumps both back and forward. The furthest read ends at 84,410, inside the 88,200 frames
        // of `all`, so the comparison never indexes past its end.
        for (int64_t position : {50000, 1000, 80000, 0}) {
            const std::vector<float> got = readFrames(*decoder, position, 4410, 4410);
            ASSERT_EQ(got.size(), 4410u * 2);
            for (size_t i = 0; i < got.size(); ++i)
                ASSERT_NEAR(got[i], all[static_cast<size_t>(position * 2) + i], 1e-3) << rate << " at " << position;
        }
    }
}

// A file at a whole fraction of 44,100 Hz keeps its own frames: output frame k x n is the file's frame n, bit for
// bit, whatever the reads (the beat analysis feeds every k-th frame to its tracker as the file's own stream).
TEST_F(WrappedFileTest, AFileAtAWholeFractionOf44100KeepsItsFramesAtEveryKthFrame)
{
    // These rates divide 44,100 without remainder, giving k = 2, 3 and 4.
    for (int rate : {22050, 14700, 11025}) {
        SCOPED_TRACE(testing::Message() << rate << " Hz");
        const AudioSpec spec{AudioFormat::Wav, rate, 2};
        const std::string path = home.file("music" + std::to_string(rate) + ".wav");
        const int64_t sourceFrames = rate; // one second
        ASSERT_TRUE(kestro::test::writeAudio(path, kestro::test::musicSignal(sourceFrames, spec), spec));
        auto decoder = engine::decoder::createDecoder(String(path.c_str()), nullptr);
        ASSERT_NE(decoder, nullptr);
        EXPECT_EQ(DecoderSamplerateWrapper::sourceSampleRate(*decoder), rate);
        auto* wrapper = dynamic_cast<DecoderSamplerateWrapper*>(decoder.get());
        ASSERT_NE(wrapper, nullptr);
        // The reference is read straight from the wrapped decoder, at the file's own rate and
        // without passing through the wrapper's conversion.
        const std::vector<float> source = readFrames(*wrapper->wrapped(), 0, sourceFrames, 4096);
        ASSERT_EQ(source.size(), static_cast<size_t>(2 * sourceFrames));
        const int64_t k = 44100 / rate;
        // 65,536 takes the whole second (44,100 output frames) in one read. The small sizes make
        // reads start between two file frames: with k = 2 the second read of 333 starts at file
        // frame 166.5, with k = 3 the second read of 1,000 at 333.33.
        for (int32_t block : {65536, 1000, 333}) {
            const std::vector<float> out = readFrames(*decoder, 0, decoder->audioStream()->length(), block);
            ASSERT_EQ(out.size(), static_cast<size_t>(2 * k * sourceFrames));
            // Compared for equality, without a tolerance. With k = 3, frame 5 of the right channel
            // is sample 2 x 3 x 5 + 1 = 31 of the output and sample 11 of the source.
            for (int64_t n = 0; n < sourceFrames; ++n)
                for (int64_t c = 0; c < 2; ++c)
                    ASSERT_EQ(out[static_cast<size_t>(2 * k * n + c)], source[static_cast<size_t>(2 * n + c)])
                        << "reads of " << block << ", frame " << n;
        }
    }
}

} // namespace
