/*
 * Feeds generated signals to a WaveformGeneratorA and checks the values it returns for drawing at
 * many zooms. Coarse zooms are answered from entries built during the analysis, merged over
 * growing spans and partly stored in the IxoFileWave block at finish. Fine zooms need the audio
 * itself: a reader made on demand decodes it in steps that the ManualScheduler runs on a worker,
 * so tests draw, run the steps and draw again. Other tests cover what listeners hear, a track that
 * cannot be opened, and drawing while another thread feeds.
 */
#include "WaveformTestSupport.h"
#include "support/Waiting.h"

#include "engine/cache/Block.h"
#include "engine/cache/BlockSourceRegistry.h"
#include "engine/cache/IxoFileWave.h"
#include "engine/cache/WaveformGeneratorA.h"
#include "engine/cache/WaveformMath.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace engine::cache::test
{
namespace
{

using waveform::kSilentEntry;
using waveform::sampleByte;

// Maximum byte << 24 | minimum byte << 16 of a value, without its colour.
uint32_t peaks(uint32_t value)
{
    return value & 0xFFFF0000u;
}

// Builds the expected value in the layout that peaks() keeps, from the highest and lowest sample.
// The casts come before the shifts because a byte would be promoted to int, where a shift by 24
// can reach the sign bit.
uint32_t peakValue(float high, float low)
{
    return static_cast<uint32_t>(sampleByte(high)) << 24 | static_cast<uint32_t>(sampleByte(low)) << 16;
}

class WaveformDrawingTest : public ::testing::Test
{
  protected:
    // Eight segments of 8,192 frames; segment k is a square wave of amplitude (k + 1) / 10.
    static constexpr int64_t kSegments = 8;
    static constexpr int64_t kFrames = kSegments * 8192;
    // Every segment has its own amplitude, from 0.1 to 0.8, so a unit drawn from the wrong place
    // gives a wrong value.
    static float amplitude(int64_t segment) { return static_cast<float>(segment + 1) / 10.0f; }

    void SetUp() override
    {
        // The callback gets a section number. A section is 512 frames, so 16 of them make a
        // segment: section 35 lies in segment 2 and gets amplitude 0.3.
        steps = stepSignal(kFrames, [](int64_t section) { return amplitude(section / 16); });
        library.add("steps.wav", steps);
        generator = std::make_unique<WaveformGeneratorA>(&block, String("steps.wav"), &scheduler, &registry);
        generator->init(kFrames, 2, engine::PCM_FLOAT, 44100);
    }

    // Copies the values out of the generator's array, so that results of several calls can be
    // compared. The count as returned goes to written, which lets a test tell a returned 0 from a
    // count left unset.
    std::vector<uint32_t> draw(double start, int32_t count, double framesPerUnit, int32_t* written = nullptr)
    {
        const uint32_t* values = nullptr;
        const int32_t n = generator->waveformForRange(start, count, framesPerUnit, &values);
        if (written != nullptr)
            *written = n;
        if (n <= 0 || values == nullptr)
            return {};
        return std::vector<uint32_t>(values, values + n);
    }

    std::vector<float> steps;
    SignalLibrary library;
    // Initialised from library, so it has to be declared after it.
    BlockSourceRegistry registry{library.factory()};
    ManualScheduler scheduler;
    tools::IxoFileWave block;
    // Declared last and thus destroyed first, while the block, scheduler and registry it was given
    // still exist.
    std::unique_ptr<WaveformGeneratorA> generator;
};

TEST_F(WaveformDrawingTest, CountsOutsideTheLimitsDrawNothing)
{
    feed(*generator, steps, 2, 65536);
    int32_t written = -1;
    // 10,001 is just over the limit; the request for 10,000 further down is the largest accepted.
    for (int32_t count : {0, -3, 10001}) {
        EXPECT_TRUE(draw(0, count, 512, &written).empty());
        EXPECT_EQ(written, 0) << count;
    }
    for (double framesPerUnit : {0.0, -512.0, std::nan(""), 1e300}) {
        EXPECT_TRUE(draw(0, 4, framesPerUnit, &written).empty());
        EXPECT_EQ(written, 0) << framesPerUnit;
    }
    // An extreme start is no error, unlike an extreme zoom above: the full count comes back.
    EXPECT_EQ(draw(1e300, 4, 512, &written).size(), 4u) << "far beyond the track";
    EXPECT_EQ(draw(0, 3, 4e14, &written).size(), 3u) << "the coarsest levels";
    EXPECT_EQ(draw(0, 1, 512).size(), 1u);
    const std::vector<uint32_t> many = draw(0, 10000, 512);
    ASSERT_EQ(many.size(), 10000u);
    EXPECT_EQ(peaks(many[0]), peakValue(0.1f, -0.1f));
    // The track ends after 65,536 / 512 = 128 units, so unit 9,999 is far past it.
    EXPECT_EQ(many[9999], kSilentEntry) << "beyond the track: silence";
}

TEST_F(WaveformDrawingTest, CoarseZoomMergesTheSectionsIntoLevelsAndStoresLevelNineAtFinish)
{
    // One 8,192-frame unit is exactly one segment, so each drawn unit can be compared with one
    // amplitude. The entries double in span per level: 512 frames at level 5, 8,192 at level 9.
    feed(*generator, steps, 2, 65536);
    // 8,192 frames per unit: level 9, merged through levels 6 to 8 from the section entries.
    std::vector<uint32_t> units = draw(0, kSegments, 8192);
    ASSERT_EQ(units.size(), static_cast<size_t>(kSegments));
    for (int64_t u = 0; u < kSegments - 1; ++u)
        EXPECT_EQ(peaks(units[u]), peakValue(amplitude(u), -amplitude(u))) << "unit " << u;
    EXPECT_EQ(units[kSegments - 1], kSilentEntry) << "its last sections wait for the end of the track";

    // 512 frames per unit: one section each; a negative start counts as 0.
    const std::vector<uint32_t> sections = draw(0, 64, 512);
    EXPECT_EQ(draw(-5, 64, 512), sections);
    for (int64_t s = 0; s < 64; ++s)
        EXPECT_EQ(peaks(sections[s]), peakValue(amplitude(s / 16), -amplitude(s / 16))) << "section " << s;
    // 16,384 frames per unit (level 10): two segments each.
    const std::vector<uint32_t> pairs = draw(1, 2, 16384);
    // The louder segment of each pair decides. The draw starts at unit 1, so u = 0 covers segments
    // 2 and 3 and shows amplitude(3) = 0.4, and u = 1 covers 4 and 5 and shows 0.6.
    for (int64_t u = 0; u < 2; ++u)
        EXPECT_EQ(peaks(pairs[u]), peakValue(amplitude(2 * u + 3), -amplitude(2 * u + 3))) << "unit " << u;
    // Ranges that start inside a unit.
    EXPECT_EQ(peaks(draw(2.0, 1, 4096)[0]), peakValue(amplitude(1), -amplitude(1)));

    generator->finish();
    // The level-9 entries built during the analysis are stored, two bytes each.
    ASSERT_EQ(block.array(1).size(), static_cast<size_t>(2 * (kSegments - 1)));
    EXPECT_EQ(block.array(2).size(), block.array(1).size());
    // An entry is the maximum byte followed by the minimum byte. Seven of the eight segments are
    // stored, as the last was not complete before finish.
    for (int64_t u = 0; u < kSegments - 1; ++u) {
        EXPECT_EQ(block.array(1)[2 * u], sampleByte(amplitude(u)));
        EXPECT_EQ(block.array(1)[2 * u + 1], sampleByte(-amplitude(u)));
    }
    units = draw(0, kSegments, 8192);
    EXPECT_EQ(peaks(units[kSegments - 1]), peakValue(amplitude(kSegments - 1), -amplitude(kSegments - 1)));
    EXPECT_EQ(block.array(1).size(), static_cast<size_t>(2 * (kSegments - 1))) << "built after finish: not stored";

    // A new generator takes level 9 from arrays 1 and 2.
    tools::IxoFileWave loaded = block;
    // With arrays 3 and 4 zeroed, the peaks expected below cannot have been rebuilt from them. The
    // change is made to a copy, so block stays as it was.
    loaded.array(3).assign(loaded.array(3).size(), 0);
    loaded.array(4).assign(loaded.array(4).size(), 0);
    // No init and no feed come before the draw, so the generator has to work from the block it is
    // given.
    WaveformGeneratorA reader(&loaded, String("steps.wav"), &scheduler, &registry);
    const uint32_t* values = nullptr;
    ASSERT_EQ(reader.waveformForRange(0, 2, 8192, &values), 2);
    EXPECT_EQ(peaks(values[1]), peakValue(amplitude(1), -amplitude(1)));
}

TEST_F(WaveformDrawingTest, UnanalysedSectionsDrawAsSilenceAndFillInLater)
{
    // Only the first 24,576 frames are fed, which are segments 0 to 2. Unit 2 is left unchecked
    // because it touches the end of what has been analysed.
    feed(*generator, steps, 2, 8192, 0, 8192 * 3);
    std::vector<uint32_t> units = draw(0, kSegments, 8192);
    EXPECT_EQ(peaks(units[1]), peakValue(amplitude(1), -amplitude(1)));
    for (int64_t u = 3; u < kSegments; ++u)
        EXPECT_EQ(units[u], kSilentEntry) << "unit " << u;
    feed(*generator, steps, 2, 8192, 8192 * 3);
    generator->finish();
    // The same range was drawn as silence before, so this also shows that silence is not kept once
    // the audio arrives.
    units = draw(0, kSegments, 8192);
    for (int64_t u = 0; u < kSegments; ++u)
        EXPECT_EQ(peaks(units[u]), peakValue(amplitude(u), -amplitude(u))) << "unit " << u;
}

TEST_F(WaveformDrawingTest, CoarseColoursAreSmoothedFromTheSectionsAndKept)
{
    tools::IxoFileWave low;
    WaveformGeneratorA bass(&low, String("bass.wav"), &scheduler, &registry);
    bass.init(65536, 2, engine::PCM_FLOAT, 44100);
    feed(bass, sine(65536, 2, 50.0, 0.5), 2, 16384);
    bass.finish();
    const uint32_t* values = nullptr;
    ASSERT_EQ(bass.waveformForRange(0, 4, 4096, &values), 4);
    // Copied before the second call, which hands out its values through the same pointer variable.
    const std::vector<uint32_t> first(values, values + 4);
    for (uint32_t value : first)
        EXPECT_EQ(waveform::colourOf(value) >> 11, 31) << "red: low frequencies";
    ASSERT_EQ(bass.waveformForRange(0, 4, 4096, &values), 4);
    EXPECT_EQ(std::vector<uint32_t>(values, values + 4), first);
}

TEST_F(WaveformDrawingTest, FineZoomDrawsOnlyDecodedAudioAndNeverDecodesOnTheDrawingThread)
{
    feed(*generator, steps, 2, 65536);
    generator->finish();
    WindowRecorder changes;
    generator->addNotification(&changes);
    // Added again to get hold of the track object, whose lists of opening and reading threads are
    // checked at the end.
    const auto track = library.add("steps.wav", steps); // the track the reader opens
    const int changesBefore = changes.calls();

    struct Case
    {
        double framesPerUnit;
        double start;
    };
    int decodeSteps = 0;
    // The cases cover frames 4,000 to 4,800, 19,200 to 32,000, 10,000 to 10,100 and 48,000 to
    // 48,800. They jump forwards and back, so the one reader has to move to follow them.
    for (const Case c : {Case{4.0, 1000.0}, Case{64.0, 300.0}, Case{0.5, 20000.0}, Case{4.0, 12000.0}}) {
        SCOPED_TRACE(c.framesPerUnit);
        const int32_t count = 200;
        int32_t written = -1;
        draw(c.start, count, c.framesPerUnit, &written);
        if (c.framesPerUnit < 16.0) {
            EXPECT_LT(written, count) << "the first request finds nothing decoded";
        }
        // The reader is made off the drawing thread and decoded by a worker; requests draw what is there meanwhile.
        ASSERT_TRUE(kestro::test::eventually([&] {
            // Each attempt runs the waiting steps and then draws again. It must repeat because the
            // reader is made on another thread and may not exist yet at the first attempt.
            decodeSteps += scheduler.runAllOnWorker();
            draw(c.start, count, c.framesPerUnit, &written);
            return written == count;
        }));
        const std::vector<uint32_t> values = draw(c.start, count, c.framesPerUnit, &written);
        ASSERT_EQ(written, count);
        for (int32_t u = 0; u < count; ++u) {
            // Truncation picks the frame: at 0.5 frames per unit, units 20,000 and 20,001 both
            // fall on frame 10,000. At 4.0, unit 1,001 starts at frame 4,004.
            const auto frame = static_cast<int64_t>((c.start + u) * c.framesPerUnit);
            uint32_t expected;
            if (c.framesPerUnit < 1.0) {
                // With less than one frame per unit there is a single sample to show, so its byte
                // is both maximum and minimum. The index is doubled because the two channels are
                // interleaved.
                const uint8_t b = sampleByte(steps[static_cast<size_t>(frame * 2)]);
                expected = static_cast<uint32_t>(b) << 24 | static_cast<uint32_t>(b) << 16;
            } else {
                expected = static_cast<uint32_t>(
                               waveform::peakPair(steps.data() + frame * 2, static_cast<int64_t>(c.framesPerUnit), 2))
                           << 16;
            }
            ASSERT_EQ(peaks(values[static_cast<size_t>(u)]), expected) << "unit " << u;
        }
    }
    EXPECT_GT(decodeSteps, 0) << "decoding runs on a worker";
    EXPECT_TRUE(generator->hasReader());
    EXPECT_EQ(scheduler.created.load(), 1) << "one reader, made on first need";
    EXPECT_GT(changes.calls(), changesBefore) << "listeners hear when decoded audio is ready";
    {
        // Other threads fill these lists, so they are read under the track's lock.
        std::lock_guard<std::mutex> guard(track->lock);
        ASSERT_FALSE(track->readThreads.empty());
        for (const std::thread::id& thread : track->readThreads)
            EXPECT_NE(thread, std::this_thread::get_id());
        ASSERT_EQ(track->openThreads.size(), 1u);
        EXPECT_NE(track->openThreads[0], std::this_thread::get_id()) << "no decoder opened on the drawing thread";
    }
    generator->removeNotification(&changes);
    // Destroys the generator inside the test, so that the return of its reader can be counted.
    generator.reset();
    EXPECT_EQ(scheduler.removed.load(), 1) << "the reader goes back to its scheduler";
}

// What the listeners of a fine-drawing reader hear: the frames of the blocks its decode steps published, not its
// whole window, and nothing for a step that published none (a view that moves over audio decoded already).
TEST_F(WaveformDrawingTest, ListenersHearOnlyTheFramesTheReaderDecoded)
{
    feed(*generator, steps, 2, 65536);
    generator->finish();
    library.add("steps.wav", steps);
    struct Ranges : WaveformGeneratorNotification
    {
        void waveformChanged(int64_t position, int64_t frames) override
        {
            // The lock is needed because reports can arrive from a worker while the test thread
            // takes the list.
            std::lock_guard<std::mutex> guard(lock);
            heard.emplace_back(position, frames);
        }
        std::vector<std::pair<int64_t, int64_t>> take()
        {
            std::lock_guard<std::mutex> guard(lock);
            return std::exchange(heard, {});
        }
        std::mutex lock;
        std::vector<std::pair<int64_t, int64_t>> heard;
    } changes;
    generator->addNotification(&changes);
    // Draws until all 200 units, or 800 frames, are there. Tests follow it with take() to drop the
    // reports it caused.
    const auto drawnWhole = [&](double start) {
        int32_t written = -1;
        return kestro::test::eventually([&] {
            scheduler.runAllOnWorker();
            draw(start, 200, 4.0, &written);
            return written == 200;
        });
    };
    ASSERT_TRUE(drawnWhole(1000.0)) << "frames 4,000 to 4,800";
    changes.take();

    // Further on, past the reader's window: drawn before it is decoded, then heard of as decoded.
    int32_t written = -1;
    draw(12000.0, 200, 4.0, &written);
    EXPECT_LT(written, 200);
    scheduler.runAllOnWorker();
    const auto heard = changes.take();
    ASSERT_FALSE(heard.empty());
    // Halved to get frames, as a frame holds two samples.
    const int64_t block = Block::standardSize() / 2;
    // The starting values lie outside any real range, so the first report sets both ends. The loop
    // then finds the span from the earliest to the latest frame reported.
    int64_t first = INT64_MAX;
    int64_t end = 0;
    for (const auto& [position, frames] : heard) {
        first = std::min(first, position);
        end = std::max(end, position + frames);
    }
    EXPECT_LE(first, 48000);
    EXPECT_GE(end, 48800) << "the frames drawn before they were decoded";
    EXPECT_LE(end - first, 3 * block) << "the blocks around them, not more";
    ASSERT_TRUE(drawnWhole(12000.0));
    changes.take();

    // A little further, within the blocks it holds: the reader moves, its step decodes nothing and says nothing.
    draw(12010.0, 200, 4.0, &written);
    EXPECT_EQ(written, 200);
    EXPECT_GT(scheduler.runAllOnWorker(), 0) << "the moved reader ran its step";
    EXPECT_TRUE(changes.take().empty());
    // changes is local to the test while the generator lives on in the fixture, so it must be
    // removed before it goes out of scope.
    generator->removeNotification(&changes);
}

TEST_F(WaveformDrawingTest, FineZoomOnATrackThatCannotBeOpenedDrawsNothingButCoarseZoomWorks)
{
    tools::IxoFileWave other;
    WaveformGeneratorA missing(&other, String("missing.wav"), &scheduler, &registry);
    missing.init(kFrames, 2, engine::PCM_FLOAT, 44100);
    // The samples are fed directly, so the analysis needs no file. Only the fine zoom has to open
    // the track, and it gets 0 units.
    feed(missing, steps, 2, 65536);
    missing.finish();
    const uint32_t* values = nullptr;
    EXPECT_EQ(missing.waveformForRange(0, 10, 4, &values), 0);
    EXPECT_FALSE(missing.hasReader());
    ASSERT_EQ(missing.waveformForRange(0, 2, 8192, &values), 2);
    EXPECT_EQ(peaks(values[0]), peakValue(amplitude(0), -amplitude(0)));
}

TEST_F(WaveformDrawingTest, DrawingWhileTheAnalysisRunsAndFinishes)
{
    std::atomic<bool> done{false};
    std::thread feeder([&] {
        feed(*generator, steps, 2, 4096);
        generator->finish();
        done.store(true);
    });
    int rounds = 0;
    // The second condition guarantees three rounds of drawing even when the feeder finishes first.
    while (!done.load() || rounds < 3) {
        draw(0, 64, 1024);
        draw(0, kSegments, 8192);
        ++rounds;
    }
    // Joined before the final draw, so that the values checked are those of a finished analysis,
    // and before done goes out of scope.
    feeder.join();
    const std::vector<uint32_t> units = draw(0, kSegments, 8192);
    for (int64_t u = 0; u < kSegments; ++u)
        EXPECT_EQ(peaks(units[u]), peakValue(amplitude(u), -amplitude(u))) << "unit " << u;
    // Drawing during feed and finish must not leave the stored arrays out of step with each other.
    EXPECT_TRUE(block.hasConsistentArrays());
}

} // namespace
} // namespace engine::cache::test
