#include "engine/cache/BeatGenerator.h"
#include "engine/cache/IxoFileBeat.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace engine::cache::test
{
namespace
{

// A tracker that records what it is fed and returns the given result items and tempo.
class FakeTracker : public platform::beats::BeatTrackerIf
{
  public:
    struct Log
    {
        int64_t frames = 0;
        int32_t largestChunk = 0;
        std::vector<float> lastChannel; // every sample of the last channel, in order
        bool ended = false;
    };
    FakeTracker(std::vector<int32_t> items, float bpm, Log* log, int32_t channels, const char* reason = "")
        : items_(std::move(items))
        , bpm_(bpm)
        , log_(log)
        , channels_(channels)
        , reason_(reason)
    {}
    void setFollowTempoChanges(bool) override {}
    void process(const float* const* channels, int32_t frames) override
    {
        log_->frames += frames;
        log_->largestChunk = std::max(log_->largestChunk, frames);
        log_->lastChannel.insert(log_->lastChannel.end(), channels[channels_ - 1], channels[channels_ - 1] + frames);
    }
    void endOfInput() override { log_->ended = true; }
    void analyse() override { analysed_ = true; }
    int32_t resultCount() const override { return analysed_ ? static_cast<int32_t>(items_.size()) : 0; }
    const char* noBeatsReason() const override { return analysed_ && items_.empty() ? reason_ : ""; }
    int32_t resultItem(int32_t index) const override { return items_.at(static_cast<size_t>(index)); }
    float bpm() const override { return bpm_; }

  private:
    std::vector<int32_t> items_;
    float bpm_;
    Log* log_;
    int32_t channels_;
    const char* reason_;
    bool analysed_ = false;
};

class Owner : public GeneratorNotification
{
  public:
    void progress(int64_t, int64_t) override {}
    void finished() override { ++finishedCount; }
    int finishedCount = 0;
};

class Listener : public BeatGeneratorNotification
{
  public:
    void beatsChanged() override { ++changes; }
    int changes = 0;
};

std::vector<int64_t> beatsOf(tools::IxoFileBeat& block)
{
    DoubleBufferedVector<int64_t>::Reader reader(block.beats());
    return reader.list();
}

void setBeats(tools::IxoFileBeat& block, const std::vector<int64_t>& beats)
{
    block.beats().beginEdit() = beats;
    block.beats().commit();
}

// `block` holding `beats`, as a track-data file read before the generator is made.
tools::IxoFileBeat* withBeats(tools::IxoFileBeat* block, const std::vector<int64_t>& beats)
{
    setBeats(*block, beats);
    return block;
}

struct Fixture
{
    // `stored`: the beats the block holds before the generator is made.
    explicit Fixture(std::vector<int32_t> items, float bpm = 120.0f, const std::vector<int64_t>& stored = {})
        : generator(
              withBeats(&block, stored), &owner,
              [this, items, bpm](int32_t rate, int32_t channels, std::unique_ptr<platform::beats::BeatTrackerIf>& t) {
                  createdRate = rate;
                  if (rate == refusedRate)
                      return int(platform::beats::kBeatTrackerBadSampleRate);
                  t = std::make_unique<FakeTracker>(items, bpm, &log, channels, reason);
                  return int(platform::beats::kBeatTrackerCreated);
              })
    {
        generator.addNotification(&listener);
    }
    // Feeds `frames` frames of `channels` channels from stream frame `first`; sample value = frame index on the last
    // channel.
    void feed(int32_t channels, int64_t frames, int64_t first = 0)
    {
        std::vector<float> buffer(static_cast<size_t>(frames * channels), 0.0f);
        for (int64_t f = 0; f < frames; ++f)
            buffer[static_cast<size_t>(f * channels + channels - 1)] = static_cast<float>(first + f);
        generator.process(buffer.data(), static_cast<int32_t>(buffer.size() * 4), first * channels * 4);
    }
    tools::IxoFileBeat block;
    Owner owner;
    Listener listener;
    FakeTracker::Log log;
    int32_t createdRate = 0;
    int32_t refusedRate = -1; // the factory refuses trackers at this rate
    const char* reason = "";  // why the trackers it makes find no beats
    BeatGenerator generator;
};

TEST(BeatGeneratorTest, FinishBuildsTheGridAndContinuesItAtTheLastInterval)
{
    struct Case
    {
        std::vector<int32_t> items;
        int64_t length;
        std::vector<int64_t> expected;
    };
    const std::vector<Case> cases = {
        {{1000, 1, 2000, 1, 3000}, 10000, {1000, 2000, 3000, 4000, 5000, 6000, 7000, 8000, 9000}},
        {{1000, 1, 2000, 1, 3000}, 9000, {1000, 2000, 3000, 4000, 5000, 6000, 7000, 8000}},
        {{1000}, 10000, {1000}},                // a single beat: no extension
        {{1000, 1, 1000}, 10000, {1000, 1000}}, // equal last two: no extension
        {{2000, 1, 1000}, 10000, {2000, 1000}}, // out of order: no extension
        {{}, 10000, {}},
    };
    for (const Case& c : cases) {
        Fixture fx(c.items, 128.0f);
        fx.generator.init(c.length, 2, engine::PCM_FLOAT, 44100);
        ASSERT_TRUE(fx.generator.needsData());
        EXPECT_EQ(fx.generator.nextNeededPosition(), 0);
        fx.feed(2, 100);
        fx.generator.finish();
        EXPECT_EQ(beatsOf(fx.block), c.expected) << "length " << c.length;
        EXPECT_FLOAT_EQ(fx.block.bpm(), 128.0f);
        EXPECT_EQ(fx.owner.finishedCount, 1);
        EXPECT_EQ(fx.listener.changes, 1);
        EXPECT_TRUE(fx.log.ended);
        EXPECT_FALSE(fx.generator.needsData());
        EXPECT_EQ(fx.generator.nextNeededPosition(), c.length);
    }
}

// A track without beats keeps tempo 0, and the tracker's reason is the generator's (and the log's); a track with beats
// has none.
TEST(BeatGeneratorTest, ATrackWithoutBeatsKeepsTheTrackersReason)
{
    for (const bool found : {false, true}) {
        Fixture fx(found ? std::vector<int32_t>{1000, 1, 2000} : std::vector<int32_t>{}, found ? 120.0f : 0.0f);
        fx.reason = "no hits: nothing stands out of a steady sound";
        fx.generator.setTrackName("tone.wav");
        fx.generator.init(10000, 2, engine::PCM_FLOAT, 44100);
        fx.feed(2, 100);
        fx.generator.finish();
        EXPECT_EQ(fx.generator.noBeatsReason(), found ? "" : fx.reason) << found;
        EXPECT_EQ(beatsOf(fx.block).empty(), !found);
        EXPECT_FLOAT_EQ(fx.block.bpm(), found ? 120.0f : 0.0f);
    }
}

TEST(BeatGeneratorTest, SecondFinishDoesNotDoubleTheBeats)
{
    Fixture fx({1000, 1, 2000});
    fx.generator.init(2500, 2, engine::PCM_FLOAT, 44100);
    fx.feed(2, 10);
    fx.generator.finish();
    fx.generator.finish();
    EXPECT_EQ(beatsOf(fx.block), (std::vector<int64_t>{1000, 2000}));
    EXPECT_EQ(fx.owner.finishedCount, 2);
}

TEST(BeatGeneratorTest, FeedsEveryChannelCountInChunksDeinterleaved)
{
    for (int32_t channels : {1, 2, 6}) {
        Fixture fx({500});
        fx.generator.init(100000, channels, engine::PCM_FLOAT, 44100);
        EXPECT_EQ(fx.createdRate, 44100);
        fx.feed(channels, 40000);
        EXPECT_EQ(fx.log.frames, 40000) << channels;
        EXPECT_EQ(fx.log.largestChunk, BeatGenerator::kChunkFrames);
        ASSERT_EQ(fx.log.lastChannel.size(), 40000u);
        EXPECT_EQ(fx.log.lastChannel[39999], 39999.0f);
        EXPECT_EQ(fx.log.lastChannel[16384], 16384.0f);
        fx.generator.finish();
        EXPECT_EQ(beatsOf(fx.block), (std::vector<int64_t>{500})) << channels;
    }
}

// The 44,100 Hz stream of a file at a rate that divides it holds the file's own frames at every k-th frame: the
// tracker gets those, at the file's rate, and its beats come back in stream frames.
TEST(BeatGeneratorTest, AFileAtARateThatDivides44100IsAnalysedAtItsOwnRate)
{
    struct Case
    {
        int32_t sourceRate;
        int32_t refusedRate;
        int32_t trackerRate;
        int32_t stride;
    };
    const std::vector<Case> cases = {
        {22050, -1, 22050, 2},    // every second frame
        {11025, -1, 11025, 4},    // every fourth
        {14700, -1, 14700, 3},    // every third
        {22050, 22050, 44100, 1}, // the tracker refuses the file's rate: the stream's
        {32000, -1, 44100, 1},    // not a whole fraction of 44,100
        {48000, -1, 44100, 1},    // above it
        {44100, -1, 44100, 1},    // the stream's own rate
        {0, -1, 44100, 1},        // the stream is the file
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "source " << c.sourceRate << " Hz");
        Fixture fx({1000, 1, 2000});
        fx.refusedRate = c.refusedRate;
        fx.generator.setSourceSamplerate(c.sourceRate);
        fx.generator.init(2000 * c.stride + 1, 2, engine::PCM_FLOAT, 44100);
        EXPECT_EQ(fx.createdRate, c.trackerRate);
        EXPECT_EQ(fx.generator.analysisStride(), c.stride);
        // Chunks of odd sizes: the stride is counted from the stream's frame 0, not from each chunk's start.
        fx.feed(2, 1001, 0);
        fx.feed(2, 4001, 1001);
        fx.feed(2, 40000, 5002);
        const int64_t fed = (45002 + c.stride - 1) / c.stride;
        ASSERT_EQ(fx.log.frames, fed);
        ASSERT_EQ(fx.log.lastChannel.size(), static_cast<size_t>(fed));
        for (int64_t i = 0; i < fed; ++i)
            ASSERT_EQ(fx.log.lastChannel[static_cast<size_t>(i)], static_cast<float>(i * c.stride)) << "frame " << i;
        fx.generator.finish();
        EXPECT_EQ(beatsOf(fx.block), (std::vector<int64_t>{1000 * c.stride, 2000 * c.stride}));
    }
}

// The tracker takes the track in order: a chunk that does not continue what it was fed is let pass, and the
// generator says where it needs data next, until the owner feeds that.
TEST(BeatGeneratorTest, AChunkOutOfOrderIsLetPassUntilTheGapIsFed)
{
    Fixture fx({500});
    fx.generator.init(4000, 2, engine::PCM_FLOAT, 44100);
    EXPECT_EQ(fx.generator.nextNeededPosition(), 0);
    fx.feed(2, 1000, 2000); // ahead of the start
    EXPECT_EQ(fx.log.frames, 0);
    fx.feed(2, 1000, 0);
    fx.feed(2, 1000, 2000); // ahead of the next needed frame
    EXPECT_EQ(fx.generator.nextNeededPosition(), 1000);
    fx.feed(2, 1000, 0); // again
    fx.feed(2, 1000, 1000);
    fx.feed(2, 2000, 2000);
    EXPECT_EQ(fx.generator.nextNeededPosition(), 4000);
    ASSERT_EQ(fx.log.lastChannel.size(), 4000u);
    for (size_t i = 0; i < fx.log.lastChannel.size(); ++i)
        ASSERT_EQ(fx.log.lastChannel[i], static_cast<float>(i)) << "frame " << i;
    fx.generator.finish();
    EXPECT_EQ(fx.generator.nextNeededPosition(), 4000);
}

// Analysing again (the cache item resets the generator, then feeds it from the first frame): a new tracker, at the
// file's rate as before, whose beats replace the list; also when the beats came from the file, for which no tracker
// was made.
TEST(BeatGeneratorTest, ResetAnalysesTheTrackAgainWithANewTracker)
{
    for (const bool fromFile : {false, true}) {
        SCOPED_TRACE(fromFile ? "beats from the file" : "beats from an analysis");
        Fixture fx({1000, 1, 2000}, 120.0f, fromFile ? std::vector<int64_t>{100, 200} : std::vector<int64_t>{});
        fx.generator.setSourceSamplerate(22050);
        fx.generator.init(8000, 2, engine::PCM_FLOAT, 44100);
        if (!fromFile)
            fx.feed(2, 8000);
        fx.generator.finish();
        ASSERT_FALSE(fx.generator.needsData());

        fx.createdRate = 0;
        fx.log = {};
        fx.generator.reset();
        EXPECT_EQ(fx.createdRate, 22050);
        EXPECT_TRUE(fx.generator.hasTracker());
        EXPECT_TRUE(fx.generator.needsData());
        EXPECT_EQ(fx.generator.nextNeededPosition(), 0);
        fx.feed(2, 8000);
        EXPECT_EQ(fx.log.frames, 4000);
        fx.generator.finish();
        EXPECT_TRUE(fx.log.ended);
        EXPECT_EQ(beatsOf(fx.block), (std::vector<int64_t>{2000, 4000, 6000}));
        EXPECT_FALSE(fx.generator.needsData());
    }
}

TEST(BeatGeneratorTest, WithoutTrackerTheTrackEndsEmptyAndIsNotFedAgain)
{
    tools::IxoFileBeat block;
    Owner owner;
    BeatGenerator generator(&block, &owner, {});
    generator.init(10000, 2, engine::PCM_FLOAT, 44100);
    EXPECT_FALSE(generator.hasTracker());
    std::vector<float> buffer(200, 0.5f);
    generator.process(buffer.data(), 800, 0);
    generator.finish();
    EXPECT_TRUE(beatsOf(block).empty());
    EXPECT_EQ(block.bpm(), 0.0f);
    EXPECT_EQ(owner.finishedCount, 1);
    EXPECT_FALSE(generator.needsData());
}

TEST(BeatGeneratorTest, ABlockWithBeatsNeedsNoDataAndInitCutsAfterTheLength)
{
    tools::IxoFileBeat block;
    setBeats(block, {100, 200, 300, 400});
    Owner owner;
    BeatGenerator generator(&block, &owner, {});
    EXPECT_FALSE(generator.needsData());
    generator.init(300, 2, engine::PCM_FLOAT, 44100);
    EXPECT_EQ(beatsOf(block), (std::vector<int64_t>{100, 200, 300}));
    EXPECT_EQ(generator.nextNeededPosition(), 300);
}

TEST(BeatGeneratorTest, IndexAtOrBefore)
{
    tools::IxoFileBeat block;
    Owner owner;
    BeatGenerator generator(&block, &owner, {});
    EXPECT_EQ(generator.indexAtOrBefore(50), 0);
    setBeats(block, {100, 200, 300});
    const std::vector<std::pair<int64_t, int32_t>> cases = {{50, 0},  {100, 0}, {150, 0}, {200, 1},
                                                            {250, 1}, {300, 2}, {1000, 2}};
    for (auto [position, index] : cases)
        EXPECT_EQ(generator.indexAtOrBefore(position), index) << position;
}

TEST(BeatGeneratorTest, BeatsInRange)
{
    tools::IxoFileBeat block;
    Owner owner;
    BeatGenerator generator(&block, &owner, {});
    std::vector<int64_t> beats;
    for (int64_t b = 100; b <= 1200; b += 100)
        beats.push_back(b);
    setBeats(block, beats);

    std::vector<double> out(15, -1.0);
    int32_t first = -5;
    EXPECT_EQ(generator.beatsInRange(10, 100, 10, out, first), 10);
    EXPECT_EQ(first, 0);
    for (int k = 0; k < 10; ++k)
        EXPECT_DOUBLE_EQ(out[static_cast<size_t>(k)], 10.0 * k);
    EXPECT_EQ(out[10], -1.0); // beyond the count: untouched

    std::vector<double> small(2, -1.0);
    EXPECT_EQ(generator.beatsInRange(45, 30, 10, small, first), 3); // beats 500, 600, 700
    EXPECT_EQ(first, 4);
    EXPECT_EQ(small, (std::vector<double>{5.0, 15.0, 25.0}));

    EXPECT_EQ(generator.beatsInRange(500, 10, 10, small, first), 0);
    EXPECT_EQ(first, 0);
}

TEST(BeatGeneratorTest, AlignToTaps)
{
    std::vector<int64_t> grid;
    for (int64_t b = 0; b < 10000; b += 1000)
        grid.push_back(b);
    struct Case
    {
        std::vector<int64_t> taps;
        int64_t shift;
        int changes;
    };
    const std::vector<Case> cases = {
        {{1010, 2010, 3010}, 10, 1},
        {{1990}, -10, 1}, // nearest beat is the next one
        {{2400, 3400}, 400, 1},
        {{}, 0, 0}, // nothing happens, nobody is told
    };
    for (const Case& c : cases) {
        tools::IxoFileBeat block;
        setBeats(block, grid);
        Owner owner;
        Listener listener;
        BeatGenerator generator(&block, &owner, {});
        generator.addNotification(&listener);
        generator.alignToTaps(c.taps);
        std::vector<int64_t> expected = grid;
        for (auto& b : expected)
            b += c.shift;
        EXPECT_EQ(beatsOf(block), expected);
        EXPECT_EQ(listener.changes, c.changes);
    }

    tools::IxoFileBeat empty;
    Owner owner;
    Listener listener;
    BeatGenerator generator(&empty, &owner, {});
    generator.addNotification(&listener);
    generator.alignToTaps({1000, 2000});
    EXPECT_TRUE(beatsOf(empty).empty());
    EXPECT_EQ(listener.changes, 1);
}

} // namespace
} // namespace engine::cache::test
