#include "engine/cache/CacheItem.h"

#include "CacheTestSupport.h"
#include "engine/cache/BeatGenerator.h"
#include "engine/cache/CacheSystem.h"
#include "engine/cache/IxoFileContainer.h"
#include "engine/cache/IxoFileParser.h"
#include "engine/cache/IxoFileWave.h"
#include "engine/cache/TrackDataPath.h"
#include "engine/cache/WaveformGeneratorA.h"
#include "platform/beats/BeatTrackerIf.h"
#include "support/AudioFixtures.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

namespace engine::cache::test
{
namespace
{

// Counts the analysis a client hears about, from the workers' threads.
class CountingClient final : public CacheNotification
{
  public:
    void analysisFinished() override { finished.fetch_add(1); }
    void analysisProgress(int64_t /*start*/, int64_t /*frames*/) override { progress.fetch_add(1); }
    void blockReady(Hotspot* /*hotspot*/) override {}
    void lengthKnown(Hotspot* /*hotspot*/, int64_t* /*frames*/) override {}
    void hotspotRemoved(Hotspot* /*hotspot*/) override {}
    std::atomic<int> finished{0};
    std::atomic<int> progress{0};
};

// The whole road of a track through the cache: a real file, the cache's workers, the beat generator over the
// platform's tracker, and the track-data file written when the cache lets the item go.
TEST(CacheItemSystemTest, ClickTrackIsAnalysedOnWorkersAndItsBeatsAreKept)
{
    kestro::test::TempHome home;
    const std::string path = home.file("clicks.wav");
    ASSERT_TRUE(kestro::test::writeClicks(path, 20.0, 120.0));

    CacheSystem::Options options;
    options.processorCount = 3;
    CacheSystem system(options);
    CacheItem* item = system.acquireCacheItem(String(path.c_str()));
    ASSERT_NE(item, nullptr);
    CountingClient client;
    item->addNotification(&client);

    ASSERT_TRUE(item->open());
    EXPECT_EQ(item->durationSamples(), 20 * 44100);
    ASSERT_TRUE(eventually([&] { return item->generatorsFinished(); }, std::chrono::seconds(60)));
    ASSERT_TRUE(eventually([&] { return client.finished.load() == 1; }));

    auto* beat = dynamic_cast<BeatGenerator*>(item->generator(String("BEAT")));
    ASSERT_NE(beat, nullptr);
    EXPECT_NEAR(beat->bpm(), 120.0f, 0.5f);
    {
        DoubleBufferedVector<int64_t>::Reader reader(beat->beats());
        EXPECT_GE(reader.list().size(), 35u);
    }
    item->removeNotification(&client);
    system.releaseCacheItem(&item);
    system.shutdown();

    tools::IxoFileParser parser;
    ASSERT_TRUE(parser.parse(tools::trackDataPath(String(path.c_str()))));
    ASSERT_FALSE(parser.blocks().empty());
    auto* container = dynamic_cast<tools::IxoFileContainer*>(parser.blocks().front().get());
    ASSERT_NE(container, nullptr);
    EXPECT_EQ(container->lengthSamples(), 20 * 44100);
    ASSERT_EQ(container->beatBlocks().size(), 1u);
    EXPECT_NEAR(container->beatBlocks().front()->bpm(), 120.0f, 0.5f);
    ASSERT_EQ(container->waveBlocks().size(), 1u);
    EXPECT_EQ(container->waveBlocks().front()->state(), std::vector<uint8_t>{2}); // complete

    // The next time the track is opened, the file says everything: no decoder, nothing analysed again.
    CacheSystem again(options);
    CacheItem* reopened = again.acquireCacheItem(String(path.c_str()));
    ASSERT_TRUE(reopened->open());
    EXPECT_FALSE(reopened->hasDecoder());
    EXPECT_TRUE(reopened->generatorsFinished());
    auto* wave = dynamic_cast<WaveformGeneratorA*>(reopened->generator(String("WAVE")));
    ASSERT_NE(wave, nullptr);
    EXPECT_FALSE(wave->needsData());
    again.releaseCacheItem(&reopened);
    again.shutdown();
}

// A click track at 22,050 Hz is read by the cache at 44,100 Hz, but its beats are found at the file's own rate: the
// tracker is made at 22,050 Hz and its beats come back at twice their frame, on the clicks. At 44,100 Hz nothing
// changes.
TEST(CacheItemSystemTest, AClickTrackIsAnalysedAtItsFilesRateAndItsGridLandsOnTheClicks)
{
    for (const int rate : {22050, 44100}) {
        SCOPED_TRACE(testing::Message() << rate << " Hz");
        kestro::test::TempHome home;
        const std::string path = home.file("clicks.wav");
        kestro::test::AudioSpec spec;
        spec.sampleRate = rate;
        ASSERT_TRUE(kestro::test::writeClicks(path, 20.0, 120.0, spec));

        std::atomic<int32_t> trackerRate{0};
        CacheSystem::Options options;
        options.processorCount = 2;
        options.makeItem = [&trackerRate](const String& track, CacheItemNotificationIf* owner) {
            CacheItem::Options itemOptions;
            itemOptions.beat = [&trackerRate](tools::IxoFileBeat* block, GeneratorNotification* generatorOwner) {
                auto factory = [&trackerRate](int32_t sampleRate, int32_t channels,
                                              std::unique_ptr<platform::beats::BeatTrackerIf>& tracker) {
                    trackerRate.store(sampleRate);
                    return platform::beats::createBeatTracker(sampleRate, channels, tracker);
                };
                return std::make_unique<BeatGenerator>(block, generatorOwner, factory);
            };
            return new CacheItem(track, owner, std::move(itemOptions));
        };
        CacheSystem system(options);
        CacheItem* item = system.acquireCacheItem(String(path.c_str()));
        ASSERT_NE(item, nullptr);
        ASSERT_TRUE(item->open());
        EXPECT_EQ(item->durationSamples(), 20 * 44100);
        ASSERT_TRUE(eventually([&] { return item->generatorsFinished(); }, std::chrono::seconds(60)));

        EXPECT_EQ(trackerRate.load(), rate);
        auto* beat = dynamic_cast<BeatGenerator*>(item->generator(String("BEAT")));
        ASSERT_NE(beat, nullptr);
        EXPECT_NEAR(beat->bpm(), 120.0f, 0.05f);
        std::vector<int64_t> beats;
        {
            DoubleBufferedVector<int64_t>::Reader reader(beat->beats());
            beats = reader.list();
        }
        // A click every 22,050 frames of the timeline from frame 0; each beat within 5 ms of one.
        EXPECT_GE(beats.size(), 38u);
        for (const int64_t frame : beats) {
            const int64_t fromClick = frame - (frame + 11025) / 22050 * 22050;
            EXPECT_LE(std::llabs(fromClick), 220) << "beat at " << frame;
        }
        system.releaseCacheItem(&item);
        system.shutdown();
    }
}

} // namespace
} // namespace engine::cache::test
