#include "engine/cache/CacheItem.h"

#include "CacheTestSupport.h"
#include "TrackDataFixtures.h"
#include "engine/cache/BeatGenerator.h"
#include "engine/cache/BlockSourceRegistry.h"
#include "engine/cache/CacheItemNotificationIf.h"
#include "engine/cache/GeneratorAbs.h"
#include "engine/cache/Hotspot.h"
#include "engine/cache/IxoFileBeat.h"
#include "engine/cache/IxoFileContainer.h"
#include "engine/cache/IxoFileParser.h"
#include "engine/cache/IxoFileWave.h"
#include "engine/cache/TrackDataPath.h"
#include "engine/cache/TrackDataWriteFailure.h"
#include "platform/beats/VirtualBeatTracker.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace engine::cache::test
{
namespace
{

using kestro::test::trackdata::firstContainer;
using kestro::test::trackdata::setBeats;

using namespace std::chrono_literals;

constexpr int64_t kBlock = CacheItem::kAnalysisBlockFrames;

// What a fake generator was asked to do.
struct GeneratorLog
{
    std::vector<int64_t> positions; // positionBytes of every process call
    std::vector<int32_t> bytes;
    std::vector<float> firstSamples;
    int inits = 0;
    int finishes = 0;
    int resets = 0;
    int32_t flagsAtInit = 0;
    int32_t channels = 0;
};

// A generator whose needs the test sets; it records every call and reports its finish to the item.
class FakeGenerator final : public GeneratorAbs
{
  public:
    FakeGenerator(const char* name, GeneratorLog& log, GeneratorNotification* owner, bool needs, int64_t nextNeeded)
        : logM(log)
        , ownerM(owner)
        , needsM(needs)
        , nextNeededM(nextNeeded)
    {
        setName(String(name));
    }
    void init(int64_t length, int32_t channels, engine::SampleFormat format, int32_t rate) override
    {
        GeneratorAbs::init(length, channels, format, rate);
        ++logM.inits;
        logM.flagsAtInit = flags();
        logM.channels = channels;
    }
    [[nodiscard]] bool needsData() const override { return needsM; }
    [[nodiscard]] int64_t nextNeededPosition() const override { return nextNeededM; }
    void process(const float* buffer, int32_t bytes, int64_t positionBytes) override
    {
        logM.positions.push_back(positionBytes);
        logM.bytes.push_back(bytes);
        logM.firstSamples.push_back(bytes > 0 ? buffer[0] : -1.0f);
    }
    void finish() override
    {
        ++logM.finishes;
        needsM = false;
        if (ownerM != nullptr)
            ownerM->finished();
    }
    void reset() override { ++logM.resets; }

  private:
    GeneratorLog& logM;
    GeneratorNotification* ownerM;
    bool needsM;
    int64_t nextNeededM;
};

// Stands in for the cache system, synchronously: scheduled hotspots wait in a queue until the test pumps them, and
// removed hotspots are deleted after the step that runs them (as the cache system defers it on a worker).
class SyncOwner final : public CacheItemNotificationIf
{
  public:
    ~SyncOwner() override { sweep(); }
    void hotspotCreated(Hotspot* /*hotspot*/) override { ++created; }
    void hotspotRemoved(Hotspot** hotspot) override
    {
        if (hotspot == nullptr || *hotspot == nullptr)
            return;
        ++removed;
        queue.erase(std::remove(queue.begin(), queue.end(), *hotspot), queue.end());
        if (HotspotNotificationIf* owner = (*hotspot)->owner())
            owner->hotspotRemoved(*hotspot);
        (*hotspot)->setOwner(nullptr);
        if (running == *hotspot)
            deferred.push_back(*hotspot);
        else
            delete *hotspot;
        *hotspot = nullptr;
    }
    void scheduleTask(Hotspot* hotspot) override
    {
        if (std::find(queue.begin(), queue.end(), hotspot) == queue.end())
            queue.push_back(hotspot);
    }
    // Runs one decode step; false when nothing is scheduled.
    bool step()
    {
        if (queue.empty())
            return false;
        running = queue.front();
        queue.pop_front();
        running->decodePending();
        running = nullptr;
        sweep();
        return true;
    }
    // Runs steps until nothing is scheduled (bounded, so that a fault shows as a failure, not a hang).
    int pump(int limit = 10000)
    {
        int steps = 0;
        while (steps < limit && step())
            ++steps;
        return steps;
    }
    void sweep()
    {
        for (Hotspot* hotspot : deferred)
            delete hotspot;
        deferred.clear();
    }

    std::deque<Hotspot*> queue;
    std::vector<Hotspot*> deferred;
    Hotspot* running = nullptr;
    int created = 0;
    int removed = 0;
};

class RecordingClient final : public CacheNotification
{
  public:
    void analysisFinished() override { ++finished; }
    void analysisProgress(int64_t /*start*/, int64_t /*frames*/) override { ++progress; }
    void blockReady(Hotspot* /*hotspot*/) override { ++ready; }
    void lengthKnown(Hotspot* /*hotspot*/, int64_t* frames) override { lengths.push_back(*frames); }
    void hotspotRemoved(Hotspot* /*hotspot*/) override { ++removed; }
    int finished = 0;
    int progress = 0;
    int ready = 0;
    int removed = 0;
    std::vector<int64_t> lengths;
};

class CacheItemTest : public ::testing::Test
{
  protected:
    std::string track(const std::string& name, int64_t frames, int32_t channels = 2)
    {
        const std::string path = home.file(name);
        library.add(path, frames, channels);
        return path;
    }

    // Options with fake generators ("BEAT" and "WAVE") whose needs are set per test, and the ramp decoders.
    CacheItem::Options options()
    {
        CacheItem::Options o;
        o.beat = [this](tools::IxoFileBeat* /*block*/, GeneratorNotification* owner) {
            return std::make_unique<FakeGenerator>("BEAT", beatLog, owner, beatNeeds, beatNextNeeded);
        };
        o.wave = [this](tools::IxoFileWave* /*block*/, const String& /*path*/) {
            return std::make_unique<FakeGenerator>("WAVE", waveLog, nullptr, waveNeeds, waveNextNeeded);
        };
        auto factory = library.factory();
        o.decoder = [this, factory](const String& path, decoder::DecoderNotification* listener) {
            ++itemDecoderOpens;
            return factory(path, listener);
        };
        o.registry = &registry;
        return o;
    }

    std::unique_ptr<CacheItem> makeItem(const std::string& path)
    {
        return std::make_unique<CacheItem>(String(path.c_str()), &owner, options());
    }

    // Once armed, the first time the item's analysis reaches `at` a re-analysis of the waveform starts on another
    // thread, and the analysis waits for that start to return.
    struct Crossing
    {
        CacheItem::AnalysisStep at;
        CacheItem* item = nullptr;
        std::atomic<bool> armed{false};
        std::atomic<bool> startReturned{false}; // within 5 s: the start did not wait for the analysis
    };
    std::unique_ptr<CacheItem> makeCrossedItem(const std::string& path, Crossing& crossing)
    {
        CacheItem::Options o = options();
        o.analysisSeam = [&crossing](CacheItem::AnalysisStep step) {
            if (step != crossing.at || !crossing.armed.exchange(false))
                return;
            CacheItem* item = crossing.item;
            auto start = std::async(std::launch::async, [item] { item->startGenerators(CacheItem::kWaveGenerator); });
            crossing.startReturned.store(start.wait_for(5s) == std::future_status::ready);
        };
        auto item = std::make_unique<CacheItem>(String(path.c_str()), &owner, std::move(o));
        crossing.item = item.get();
        return item;
    }

    // Writes a track-data file for `path` with one container (and beat and wave children when asked).
    static void writeFile(const std::string& path, int64_t duration, int64_t length, int32_t channels,
                          bool children = true)
    {
        tools::IxoFileParser parser;
        auto container = std::make_unique<tools::IxoFileContainer>();
        container->setGuid(String("0123abcd-0000-4000-8000-00000000beef"));
        container->setDurationSamples(duration);
        container->setLengthSamples(length);
        container->setChannels(channels);
        container->setSamplerate(44100);
        container->setText(0, String("Artist"));
        container->setText(1, String("Title"));
        if (children) {
            auto beat = std::make_unique<tools::IxoFileBeat>();
            setBeats(*beat, {0, 22050, 44100});
            container->beatBlocks().push_back(std::move(beat));
            container->waveBlocks().push_back(std::make_unique<tools::IxoFileWave>());
        }
        parser.blocks().push_back(std::move(container));
        ASSERT_TRUE(parser.write(tools::trackDataPath(String(path.c_str())), false));
    }

    // Runs decode steps until the generators got `count` more blocks.
    void feedBlocks(size_t count)
    {
        const size_t target = beatLog.positions.size() + count;
        while (beatLog.positions.size() < target && owner.step()) {
        }
        ASSERT_EQ(beatLog.positions.size(), target);
    }

    static std::unique_ptr<tools::IxoFileParser> readFile(const std::string& path)
    {
        auto parser = std::make_unique<tools::IxoFileParser>();
        if (!parser->parse(tools::trackDataPath(String(path.c_str()))))
            return nullptr;
        return parser;
    }

    kestro::test::TempHome home;
    RampLibrary library;
    BlockSourceRegistry registry{library.factory()};
    SyncOwner owner;
    GeneratorLog beatLog;
    GeneratorLog waveLog;
    bool beatNeeds = true;
    bool waveNeeds = true;
    int64_t beatNextNeeded = 0;
    int64_t waveNextNeeded = 0;
    int itemDecoderOpens = 0;
};

TEST_F(CacheItemTest, NoFileMakesNewContainerAnalysesFromBlockZeroAndWritesOnDestruction)
{
    const int64_t frames = 3 * kBlock + 1000;
    const std::string path = track("new.wav", frames);
    auto item = makeItem(path);
    RecordingClient client;
    item->addNotification(&client);

    ASSERT_TRUE(item->open());
    EXPECT_EQ(item->durationSamples(), frames);
    EXPECT_EQ(item->channels(), 2);
    EXPECT_TRUE(item->hasDecoder());
    ASSERT_NE(item->container(), nullptr);
    EXPECT_EQ(kestro::test::trackdata::utf8(item->container()->guid()).size(), 36u);
    EXPECT_EQ(item->container()->lengthSamples(), 0);
    ASSERT_NE(item->generatorHotspot(), nullptr);
    EXPECT_EQ(item->generatorHotspot()->position(), 0);
    EXPECT_FALSE(item->generatorsFinished());

    owner.pump();

    // Every block once, in order, whole blocks of stereo float; the last one short.
    const std::vector<int64_t> expected{0, 8 * kBlock, 16 * kBlock, 24 * kBlock};
    EXPECT_EQ(beatLog.positions, expected);
    EXPECT_EQ(waveLog.positions, expected);
    EXPECT_EQ(beatLog.bytes.back(), 1000 * 8);
    EXPECT_EQ(beatLog.firstSamples[1], rampSample(2 * kBlock)); // block 1 starts at frame 65,536
    EXPECT_EQ(beatLog.finishes, 1);
    EXPECT_EQ(waveLog.finishes, 1);
    EXPECT_EQ(client.finished, 1);
    EXPECT_TRUE(item->generatorsFinished());
    EXPECT_EQ(item->generatorHotspot(), nullptr);
    EXPECT_EQ(item->container()->lengthSamples(), frames);

    item->removeNotification(&client);
    item.reset();
    auto parser = readFile(path);
    ASSERT_NE(parser, nullptr);
    auto* container = firstContainer(*parser);
    ASSERT_NE(container, nullptr);
    EXPECT_EQ(container->lengthSamples(), frames);
    EXPECT_EQ(container->durationSamples(), frames);
    EXPECT_EQ(container->beatBlocks().size(), 1u);
    EXPECT_EQ(container->waveBlocks().size(), 1u);
}

TEST_F(CacheItemTest, CompleteFileIsReadWithoutDecoderAndFinishesAtOnce)
{
    const std::string path = track("done.wav", 200000);
    writeFile(path, 200000, 200000, 2);
    beatNeeds = false;
    waveNeeds = false;
    auto item = makeItem(path);

    ASSERT_TRUE(item->open());
    EXPECT_FALSE(item->hasDecoder());
    EXPECT_EQ(itemDecoderOpens, 0);
    EXPECT_EQ(item->generatorHotspot(), nullptr);
    EXPECT_EQ(beatLog.finishes, 1);
    EXPECT_EQ(waveLog.finishes, 1);
    EXPECT_EQ(beatLog.flagsAtInit, 1); // came from the file
    EXPECT_EQ(item->artist(), String("Artist"));
    EXPECT_EQ(item->title(), String("Title"));
    EXPECT_TRUE(item->generatorsFinished());
    EXPECT_NE(item->generator(String("BEAT")), nullptr);
    EXPECT_NE(item->generator(String("WAVE")), nullptr);
    EXPECT_EQ(item->generator(String("KEYS")), nullptr);

    RecordingClient late;
    item->addNotification(&late);
    EXPECT_EQ(late.finished, 1);
    item->removeNotification(&late);
    EXPECT_FALSE(item->isModified());
}

TEST_F(CacheItemTest, ResumesAfterTheStoredPrefix)
{
    const std::string path = track("half.wav", 300000);
    writeFile(path, 300000, 131072, 2);
    beatNextNeeded = 1 << 30; // the generators need nothing before the stored length
    waveNextNeeded = 1 << 30;
    auto item = makeItem(path);

    ASSERT_TRUE(item->open());
    ASSERT_NE(item->generatorHotspot(), nullptr);
    EXPECT_EQ(item->generatorHotspot()->position(), 131072 * 2 * 4);
    EXPECT_EQ(item->currentGeneratorPositionBytes(), 131072 * 2 * 4);
    EXPECT_EQ(item->doneMapSize(), 5);
    EXPECT_TRUE(item->isBlockDone(0));
    EXPECT_TRUE(item->isBlockDone(1));
    EXPECT_FALSE(item->isBlockDone(2));

    owner.pump();
    const std::vector<int64_t> expected{2 * 8 * kBlock, 3 * 8 * kBlock, 4 * 8 * kBlock};
    EXPECT_EQ(beatLog.positions, expected);
}

TEST_F(CacheItemTest, GeneratorResumingInsideABlockGetsTheWholeBlock)
{
    const std::string path = track("inside.wav", 300000);
    writeFile(path, 300000, 131072, 2);
    beatNextNeeded = 70000; // inside block 1
    waveNextNeeded = 1 << 30;
    auto item = makeItem(path);
    ASSERT_TRUE(item->open());
    owner.pump();
    ASSERT_FALSE(beatLog.positions.empty());
    EXPECT_EQ(beatLog.positions.front(), 8 * kBlock);
    EXPECT_EQ(beatLog.firstSamples.front(), rampSample(2 * kBlock));
    EXPECT_EQ(beatLog.bytes.front(), 8 * kBlock);
}

TEST_F(CacheItemTest, LengthReportsResizeTheDoneMap)
{
    const std::string path = track("length.wav", 200000);
    auto item = makeItem(path);
    ASSERT_TRUE(item->open());
    ASSERT_EQ(item->doneMapSize(), 4);
    RecordingClient client;
    item->addNotification(&client);

    struct Case
    {
        int64_t report;
        int64_t mapSize;
        bool told;
    };
    const Case cases[] = {
        {200000, 4, false},        // unchanged
        {-5, 4, false},            // negative
        {15876000001LL, 4, false}, // beyond 100 hours
        {15875990000LL, 4, false}, // whole blocks beyond 100 hours
        {210000, 4, true},         // ceil(210,000 / 65,536) = 4
        {300000, 5, true},         // one more block, left to analyse
    };
    for (const Case& c : cases) {
        int64_t frames = c.report;
        const size_t before = client.lengths.size();
        item->lengthKnown(item->generatorHotspot(), &frames);
        EXPECT_EQ(item->doneMapSize(), c.mapSize) << c.report;
        EXPECT_EQ(client.lengths.size() > before, c.told) << c.report;
    }
    EXPECT_FALSE(item->isBlockDone(4));
    EXPECT_EQ(item->sizeSamples(), 300000);
    EXPECT_EQ(item->container()->lengthSamples(), 300000);

    int64_t duration = 400000;
    item->durationKnown(nullptr, &duration);
    EXPECT_EQ(item->durationSamples(), 400000);
    EXPECT_EQ(item->doneMapSize(), 7);
    item->removeNotification(&client);
}

TEST_F(CacheItemTest, HeardTrackIsAnalysedFromThePlayPosition)
{
    const std::string path = track("heard.wav", 1200000);
    auto item = makeItem(path);
    ASSERT_TRUE(item->open());
    item->setPriority(0, 1000000);
    EXPECT_EQ(item->generatorHotspot()->subPriority(), 0);

    feedBlocks(1); // block 0
    EXPECT_EQ(item->currentGeneratorPositionBytes(), 15 * 8 * kBlock);
    owner.pump();
    ASSERT_EQ(beatLog.positions.size(), 19u);
    EXPECT_EQ(beatLog.positions[1], 15 * 8 * kBlock);
    // Once the heard block is done, the first clear block at or after it, then the ones before.
    EXPECT_EQ(beatLog.positions[2], 16 * 8 * kBlock);
    EXPECT_EQ(beatLog.positions[4], 18 * 8 * kBlock);
    EXPECT_EQ(beatLog.positions[5], 1 * 8 * kBlock);
}

// The beat tracker takes a track in order only. A heard track's analysis jumps ahead to the play position for the
// waveform; the beat generator lets those blocks pass and gets them afterwards, in order, alone: the tracker hears
// the whole track once, from its start, and the analysis ends once.
TEST_F(CacheItemTest, AHeardTracksBeatsHearTheTrackInOrder)
{
    auto script = std::make_shared<platform::beats::VirtualBeatTracker::Script>();
    const std::string path = track("heard.wav", 1200000);
    CacheItem::Options o = options();
    o.beat = [script](tools::IxoFileBeat* block, GeneratorNotification* generatorOwner) {
        return std::make_unique<BeatGenerator>(block, generatorOwner,
                                               platform::beats::VirtualBeatTracker::factory(script));
    };
    auto item = std::make_unique<CacheItem>(String(path.c_str()), &owner, o);
    RecordingClient client;
    item->addNotification(&client);
    ASSERT_TRUE(item->open());
    item->setPriority(0, 1000000);
    owner.pump();

    ASSERT_TRUE(item->generatorsFinished());
    EXPECT_EQ(client.finished, 1);
    // The waveform had the jump: block 0, the heard block 15 and on, then the rest, each block once.
    ASSERT_EQ(waveLog.positions.size(), 19u);
    EXPECT_EQ(waveLog.positions[1], 15 * 8 * kBlock);
    EXPECT_EQ(waveLog.finishes, 1);
    // The tracker heard every frame once, in order (the ramp's left channel holds twice the frame index).
    EXPECT_EQ(script->frames, 1200000);
    ASSERT_EQ(script->received.size(), 2u);
    const std::vector<float>& left = script->received[0];
    ASSERT_EQ(left.size(), 1200000u);
    for (size_t i = 0; i < left.size(); ++i)
        ASSERT_EQ(left[i], static_cast<float>(2 * i)) << "frame " << i;
    EXPECT_EQ(
        std::count(script->calls.begin(), script->calls.end(), platform::beats::VirtualBeatTracker::Call::EndOfInput),
        1);
    item->removeNotification(&client);
}

TEST_F(CacheItemTest, StoppingHalfwayKeepsTheContiguousPrefixForTheNextOpen)
{
    const std::string path = track("stop.wav", 1200000);
    {
        auto item = makeItem(path);
        ASSERT_TRUE(item->open());
        item->setPriority(0, 10 * kBlock);
        feedBlocks(3); // blocks 0, 10 and 11
        EXPECT_GT(item->container()->lengthSamples(), 11 * kBlock);
    }
    auto parser = readFile(path);
    ASSERT_NE(parser, nullptr);
    EXPECT_EQ(firstContainer(*parser)->lengthSamples(), kBlock);

    beatLog = {};
    beatNextNeeded = 1 << 30; // the generators kept what they analysed
    waveNextNeeded = 1 << 30;
    auto again = makeItem(path);
    ASSERT_TRUE(again->open());
    EXPECT_EQ(again->currentGeneratorPositionBytes(), 8 * kBlock);
    EXPECT_TRUE(again->isBlockDone(0));
    EXPECT_FALSE(again->isBlockDone(1));
}

TEST_F(CacheItemTest, FeedsWholeBlocksForEveryChannelCount)
{
    for (const int32_t channels : {1, 2, 6}) {
        SCOPED_TRACE(channels);
        beatLog = {};
        const int64_t frames = 2 * kBlock + 500;
        const std::string path = track("ch" + std::to_string(channels) + ".wav", frames, channels);
        auto item = makeItem(path);
        ASSERT_TRUE(item->open());
        owner.pump();
        const int64_t blockBytes = kBlock * channels * 4;
        const std::vector<int64_t> positions{0, blockBytes, 2 * blockBytes};
        EXPECT_EQ(beatLog.positions, positions);
        EXPECT_EQ(beatLog.bytes[0], blockBytes);
        EXPECT_EQ(beatLog.bytes[2], 500 * channels * 4);
        EXPECT_EQ(beatLog.firstSamples[1], rampSample(kBlock * channels));
        EXPECT_EQ(beatLog.channels, channels);
        EXPECT_EQ(item->container()->lengthSamples(), frames);
    }
}

TEST_F(CacheItemTest, TrackWithoutBeatsIsNotDecodedAgainAtTheNextOpen)
{
    // A real beat generator whose tracker refuses the stream (as for a channel count it does not take).
    const std::string path = track("mono.wav", 2 * kBlock, 1);
    auto refusing = [](tools::IxoFileBeat* block, GeneratorNotification* owner) -> std::unique_ptr<GeneratorIf> {
        auto script = std::make_shared<platform::beats::VirtualBeatTracker::Script>();
        return std::make_unique<BeatGenerator>(
            block, owner,
            platform::beats::VirtualBeatTracker::factory(script, platform::beats::kBeatTrackerBadChannelCount));
    };
    {
        auto o = options();
        o.beat = refusing;
        CacheItem item(String(path.c_str()), &owner, o);
        ASSERT_TRUE(item.open());
        owner.pump();
        EXPECT_TRUE(item.generatorsFinished());
    }
    waveNeeds = false;
    itemDecoderOpens = 0;
    auto o = options();
    o.beat = refusing;
    CacheItem item(String(path.c_str()), &owner, o);
    ASSERT_TRUE(item.open());
    EXPECT_FALSE(item.hasDecoder());
    EXPECT_EQ(itemDecoderOpens, 0);
    EXPECT_TRUE(item.generatorsFinished());
}

TEST_F(CacheItemTest, GeneratorHotspotWithoutDecoderStopsInsteadOfHanging)
{
    // The file says the analysis is incomplete, but the track itself cannot be decoded any more.
    const std::string path = home.file("gone.wav");
    writeFile(path, 300000, 131072, 2);
    auto o = options();
    o.decoder = [](const String&, decoder::DecoderNotification*) { return std::unique_ptr<decoder::DecoderIf>(); };
    beatNextNeeded = 1 << 30;
    waveNextNeeded = 1 << 30;
    CacheItem item(String(path.c_str()), &owner, o);
    // The generators want data and no decoder can be made: the open fails quietly and serves nothing.
    EXPECT_FALSE(item.open());
    EXPECT_EQ(item.generator(String("BEAT")), nullptr);

    // The item's own decoder opens, but the hotspots' cannot: the analysis stops at once, the prefix stays.
    const std::string real = track("real.wav", 300000);
    auto factory = library.factory();
    o.decoder = [factory, real](const String&, decoder::DecoderNotification* listener) {
        return factory(String(real.c_str()), listener);
    };
    CacheItem item2(String(path.c_str()), &owner, o);
    ASSERT_TRUE(item2.open());
    EXPECT_LT(owner.pump(), 10);
    EXPECT_TRUE(item2.generatorsFinished());
    EXPECT_EQ(item2.generatorHotspot(), nullptr);
    EXPECT_EQ(item2.container()->lengthSamples(), 131072);
    EXPECT_TRUE(beatLog.positions.empty());
}

TEST_F(CacheItemTest, SanityChecksRefuseImpossibleFacts)
{
    struct Case
    {
        int64_t duration;
        int64_t length;
        int32_t channels;
        const char* message;
    };
    const Case cases[] = {
        {15876000001LL, 0, 2, "sanitycheck(durationSamplesM) failed on "},
        {-1, 0, 2, "sanitycheck(durationSamplesM) failed on "},
        {1000, 0, -2, "sanitycheck(channelsM) failed on "},
        {1000, 15876000001LL, 2, "sanitycheck(currentGeneratorPositionBytesM) failed on "},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string path = home.file("bad" + std::to_string(n++) + ".wav");
        writeFile(path, c.duration, c.length, c.channels);
        auto item = makeItem(path);
        ::testing::internal::CaptureStderr();
        const bool opened = item->open();
        const std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_FALSE(opened) << c.message;
        EXPECT_NE(log.find(std::string(c.message) + path), std::string::npos) << log;
        EXPECT_EQ(item->durationSamples(), 0);
        EXPECT_EQ(item->channels(), 0);
        EXPECT_EQ(item->generator(String("BEAT")), nullptr);
    }
}

TEST_F(CacheItemTest, CuePointsAndHotCuesAreStoredInTheFile)
{
    const std::string path = track("cues.wav", 200000);
    writeFile(path, 200000, 200000, 2);
    beatNeeds = false;
    waveNeeds = false;
    {
        auto item = makeItem(path);
        ASSERT_TRUE(item->open());
        EXPECT_FALSE(item->isModified());

        // Hot cue 3 set to the position it already holds while unset: set, and the file changed.
        int index = 3;
        int64_t zero = 0;
        ASSERT_FALSE(item->isHotcueSet(3));
        ASSERT_EQ(item->hotcuePoint(3), 0);
        item->setHotcuePoint(&index, &zero);
        EXPECT_TRUE(item->isHotcueSet(3));
        EXPECT_TRUE(item->isModified());

        int64_t cue = 12345;
        item->setCuePoint(&cue);
        int seven = 7;
        int64_t hot = 99999;
        item->setHotcuePoint(&seven, &hot);
        int eight = 8;
        item->setHotcuePoint(&eight, &hot);
        item->clearHotcue(&eight);
        EXPECT_FALSE(item->isHotcueSet(8));
        EXPECT_EQ(item->hotcuePoint(8), 99999); // the position stays
        int outside = 10;
        item->setHotcuePoint(&outside, &hot); // ignored
        EXPECT_FALSE(item->isHotcueSet(10));
    }
    auto item = makeItem(path);
    EXPECT_TRUE(item->isCuePointSet());
    EXPECT_EQ(item->cuePoint(), 12345);
    EXPECT_TRUE(item->isHotcueSet(3));
    EXPECT_TRUE(item->isHotcueSet(7));
    EXPECT_EQ(item->hotcuePoint(7), 99999);
    EXPECT_FALSE(item->isHotcueSet(8));
    EXPECT_FALSE(item->hasDecoder());
}

// A track-data file that cannot be written when the item lets go (here a folder stands where it must go) is
// reported with the track's path, so that the program can tell the user that the cues were not stored; a
// written one is not.
TEST_F(CacheItemTest, ATrackDataFileThatCannotBeWrittenIsReported)
{
    std::vector<std::string> reported;
    setTrackDataWriteFailureHandler([&reported](const String& trackPath) { reported.push_back(trackPath.c_str()); });
    for (const bool blocked : {false, true}) {
        SCOPED_TRACE(blocked ? "blocked" : "written");
        const std::string path = track(blocked ? "blocked.wav" : "written.wav", 200000);
        writeFile(path, 200000, 200000, 2);
        beatNeeds = false;
        waveNeeds = false;
        auto item = makeItem(path);
        ASSERT_TRUE(item->open());
        int64_t cue = 4410;
        item->setCuePoint(&cue);
        const std::string data = tools::trackDataPath(String(path.c_str())).c_str();
        if (blocked) {
            ASSERT_EQ(std::remove(data.c_str()), 0);
            ASSERT_EQ(::mkdir(data.c_str(), 0755), 0);
        }
        item.reset();
        EXPECT_EQ(reported, blocked ? std::vector<std::string>{path} : std::vector<std::string>{});
    }
    setTrackDataWriteFailureHandler({});
}

TEST_F(CacheItemTest, StartGeneratorsAnalysesAgainFromTheStart)
{
    const std::string path = track("again.wav", 2 * kBlock);
    auto item = makeItem(path);
    ASSERT_TRUE(item->open());
    owner.pump();
    ASSERT_EQ(waveLog.finishes, 1);
    waveLog.positions.clear();
    beatLog.positions.clear();

    item->startGenerators(CacheItem::kWaveGenerator);
    EXPECT_EQ(waveLog.resets, 1);
    EXPECT_FALSE(item->generatorsFinished());
    owner.pump();
    const std::vector<int64_t> expected{0, 8 * kBlock};
    EXPECT_EQ(waveLog.positions, expected);
    EXPECT_TRUE(beatLog.positions.empty());
    EXPECT_EQ(waveLog.finishes, 2);
    EXPECT_TRUE(item->generatorsFinished());
}

// A re-analysis (after a grid edit) may start on a clip's thread just as the running analysis ends on a worker. The
// ending gives back only its own generator hotspot and leaves the new analysis's done map and the stored length
// alone: the re-analysis runs to its end and reports that end once.
TEST_F(CacheItemTest, AReanalysisStartedWhileTheLastAnalysisStopsRunsToItsEnd)
{
    Crossing crossing{CacheItem::AnalysisStep::Stopping};
    auto item = makeCrossedItem(track("crossing.wav", 2 * kBlock), crossing);
    RecordingClient client;
    item->addNotification(&client);
    ASSERT_TRUE(item->open());

    crossing.armed.store(true);
    owner.pump();
    EXPECT_FALSE(crossing.armed.load()) << "the first analysis ended";
    EXPECT_TRUE(crossing.startReturned.load()) << "the re-analysis did not wait for the ending one";
    EXPECT_EQ(waveLog.resets, 1);
    const std::vector<int64_t> twice{0, 8 * kBlock, 0, 8 * kBlock};
    EXPECT_EQ(waveLog.positions, twice) << "the re-analysis was fed the whole track";
    EXPECT_EQ(waveLog.finishes, 2);
    EXPECT_EQ(client.finished, 2) << "each analysis reported its end once";
    EXPECT_TRUE(item->generatorsFinished());
    EXPECT_EQ(item->generatorHotspot(), nullptr);
    EXPECT_EQ(owner.removed, owner.created) << "every generator hotspot went back";
    EXPECT_EQ(item->container()->lengthSamples(), 2 * kBlock) << "the analysed length is kept";
    item->removeNotification(&client);
}

// Two clips of one track may both find its beats missing and start a re-analysis at the same moment: one of them
// starts it, with one generator hotspot, and nothing of the item is left behind once it ends.
TEST_F(CacheItemTest, TwoReanalysesStartedAtOnceRunOneAnalysis)
{
    Crossing crossing{CacheItem::AnalysisStep::Starting};
    auto item = makeCrossedItem(track("twice.wav", 2 * kBlock), crossing);
    RecordingClient client;
    item->addNotification(&client);
    ASSERT_TRUE(item->open());
    owner.pump();
    ASSERT_EQ(client.finished, 1);
    waveLog.positions.clear();
    const int createdBefore = owner.created;

    crossing.armed.store(true);
    item->startGenerators(CacheItem::kWaveGenerator);
    EXPECT_FALSE(crossing.armed.load()) << "the first start reached the crossing";
    EXPECT_TRUE(crossing.startReturned.load());
    EXPECT_EQ(owner.created - createdBefore, 1) << "one generator hotspot";
    EXPECT_EQ(waveLog.resets, 1) << "the analysis was started once";
    owner.pump();
    const std::vector<int64_t> once{0, 8 * kBlock};
    EXPECT_EQ(waveLog.positions, once);
    EXPECT_EQ(client.finished, 2);
    EXPECT_TRUE(item->generatorsFinished());
    EXPECT_EQ(item->generatorHotspot(), nullptr);
    EXPECT_EQ(owner.removed, owner.created) << "no hotspot of the item is left";
    item->removeNotification(&client);
}

TEST_F(CacheItemTest, ClientHotspotsReportAndGoBackThroughTheOwner)
{
    const std::string path = track("client.wav", 3 * kBlock);
    writeFile(path, 3 * kBlock, 3 * kBlock, 2);
    beatNeeds = false;
    waveNeeds = false;
    auto item = makeItem(path);
    RecordingClient client;
    item->addNotification(&client);

    Hotspot* hotspot = item->createHotspot(0, 8 * kBlock, kPriorityMedium, true, 2);
    ASSERT_NE(hotspot, nullptr);
    owner.pump();
    EXPECT_GE(client.ready, 1);
    std::vector<float> out(16);
    EXPECT_EQ(hotspot->read(out.data(), 64, 100), 64);
    EXPECT_EQ(out[0], rampSample(200));

    item->destroyHotspot(&hotspot);
    EXPECT_EQ(hotspot, nullptr);
    EXPECT_EQ(client.removed, 1);

    // A path no decoder opens gives no hotspot.
    CacheItem missing(String(home.file("missing.wav").c_str()), &owner, options());
    EXPECT_EQ(missing.createHotspot(0, 8 * kBlock, kPriorityMedium, true, 2), nullptr);
    EXPECT_FALSE(missing.open());
    EXPECT_EQ(missing.durationSamples(), 0);
    item->removeNotification(&client);
}

TEST_F(CacheItemTest, DestructionHandsBackRemainingHotspots)
{
    const std::string path = track("leftover.wav", 3 * kBlock);
    auto item = makeItem(path);
    ASSERT_TRUE(item->open());
    ASSERT_NE(item->createHotspot(0, 8 * kBlock, kPriorityLow, false, 2), nullptr);
    const int before = owner.removed;
    item.reset();
    EXPECT_EQ(owner.removed, before + 2); // the generator hotspot and the client's
}

} // namespace
} // namespace engine::cache::test
