#include "prisk/cache/CacheItem.h"

#include "CacheTestSupport.h"
#include "prisk/cache/BeatGeneratorZPlane.h"
#include "prisk/cache/CacheSystem.h"
#include "prisk/cache/IxoFileContainer.h"
#include "prisk/cache/IxoFileParser.h"
#include "prisk/cache/TrackDataPath.h"
#include "prisk/cache/WaveformGeneratorA.h"
#include "prisk/cache/IxoFileWave.h"
#include "support/AudioFixtures.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace prisk::cache::test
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

    auto* beat = dynamic_cast<BeatGeneratorZPlane*>(item->generator(String("BEAT")));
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

} // namespace
} // namespace prisk::cache::test
