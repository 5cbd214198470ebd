// A deck's cue point and hot cues in both scopes (and in the track-data file), tap tempo, and jumps between clips.
#include "TimelineTestSupport.h"
#include "engine/cache/BeatGenerator.h"
#include "engine/cache/CacheItem.h"
#include "engine/cache/TrackDataPath.h"
#include "engine/timeline/TimelineContainer.h"
#include "engine/timeline/TimelineItem.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace engine::timeline::test
{
namespace
{

class TimelineCuesTest : public TimelineFixture
{
  protected:
    void TearDown() override { deck.reset(); }

    TimelineContainer& makeDeck(cache::CacheSystem* from = nullptr)
    {
        deck = std::make_unique<TimelineContainer>(&manager, from != nullptr ? from : cache.get());
        recorder.attach(*deck);
        device = std::make_unique<FakeDevice>(*deck);
        return *deck;
    }
    TimelineItem* addClip(const String& path, int64_t position, cache::CacheSystem* from = nullptr)
    {
        auto* item = new TimelineItem(path, position, 0, from != nullptr ? from : cache.get(), &manager);
        deck->addItem(item, false);
        return item;
    }
    // The deck (stopped) stands at `position`: the engine's and the last position.
    void standAt(int64_t position)
    {
        deck->requestSeek(position, 0.0f);
        ASSERT_TRUE(device->runUntil([&] { return deck->playPosition() == position; }));
        device->period(); // the seek's period has noted the last position
    }

    Recorder recorder;
    std::unique_ptr<TimelineContainer> deck;
    std::unique_ptr<FakeDevice> device;
};

// Clip scope keeps the point in the clip under the position (and its track); timeline scope keeps the timeline's
// point; both are read back as timeline positions. Invalid indexes and scopes are ignored; writes post type 6.
TEST_F(TimelineCuesTest, CuesAndHotcuesAreSetClearedAndReadInBothScopes)
{
    makeDeck();
    TimelineItem* clip = addClip(writeTrack("cues", 200000), 100000);
    TimelineItem* other = addClip(writeTrack("other", 200000), 400000);
    standAt(150000);

    EXPECT_FALSE(deck->hasCue(0));
    EXPECT_EQ(deck->hotcuePosition(0, 3), 100000) << "an unset hot cue of the clip at 100,000";
    deck->setCue(0, 130000);
    deck->setHotcue(0, 3, 160000);
    EXPECT_TRUE(deck->hasCue(0));
    EXPECT_EQ(deck->cuePosition(0), 130000);
    EXPECT_EQ(clip->getCacheItem()->cuePoint(), 30000) << "the track holds the clip's point";
    EXPECT_TRUE(deck->hasHotcue(0, 3));
    EXPECT_EQ(deck->hotcuePosition(0, 3), 160000);
    EXPECT_EQ(clip->getCacheItem()->hotcuePoint(3), 60000);
    EXPECT_FALSE(other->hasCue(false)) << "another track's clip does not take the point";

    deck->setCue(1, 450000);
    deck->setHotcue(1, 9, 170000);
    EXPECT_TRUE(deck->hasCue(1));
    EXPECT_EQ(deck->cuePosition(1), 450000);
    EXPECT_EQ(other->cuePosition(true), 50000) << "the clip under the timeline cue prefetches it";
    EXPECT_TRUE(deck->hasHotcue(1, 9));
    EXPECT_EQ(deck->hotcuePosition(1, 9), 170000);
    EXPECT_EQ(clip->getCacheItem()->cuePoint(), 30000) << "timeline scope stays out of the track";

    deck->clearHotcue(0, 3); // the clip under the last position
    deck->clearHotcue(1, 9);
    EXPECT_FALSE(deck->hasHotcue(0, 3));
    EXPECT_FALSE(clip->getCacheItem()->isHotcueSet(3));
    EXPECT_FALSE(deck->hasHotcue(1, 9));
    EXPECT_EQ(deck->hotcuePosition(1, 9), 0);

    deck->setHotcue(1, 10, 5000);
    deck->setHotcue(0, -1, 5000);
    EXPECT_FALSE(deck->hasHotcue(1, 10));
    EXPECT_EQ(deck->hotcuePosition(0, 10), 0);
    EXPECT_EQ(deck->cuePosition(2), 0) << "no such scope";
    EXPECT_EQ(deck->hotcuePosition(2, 0), 0);
    EXPECT_TRUE(deck->hasCue(2)) << "other scopes answer like scope 0";

    standAt(300000); // between the clips
    EXPECT_EQ(deck->cuePosition(0), 0);
    EXPECT_FALSE(deck->hasCue(0));
    EXPECT_EQ(deck->hotcuePosition(0, 3), 0);
    EXPECT_TRUE(eventually([&] { return recorder.count(6) >= 6; }));
}

// Two clips of one track, the second stretched to ratio 2: a clip-scope point set in either clip gives the track the
// source position under it, and each clip holds that same track position at its own offset. A timeline-scope point is
// the same timeline position for every clip of the track.
TEST_F(TimelineCuesTest, ClipsOfOneTrackShareTheTracksPointsAtTheirOwnOffsets)
{
    makeDeck();
    const String path = writeTrack("shared", 200000);
    TimelineItem* plain = addClip(path, 0);
    TimelineItem* stretched = addClip(path, 300000);
    stretched->setStretchRatio(2.0); // covers 300,000 .. 400,000
    cache::CacheItem* track = plain->getCacheItem();

    const struct
    {
        int64_t position, track, plainPoint, stretchedPoint;
    } cases[] = {
        {50000, 50000, 50000, 25000},    // set in the plain clip
        {350000, 100000, 100000, 50000}, // set in the stretched clip: source (350,000 - 300,000) x 2
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.position);
        deck->setCue(0, c.position);
        deck->setHotcue(0, 4, c.position);
        EXPECT_EQ(track->cuePoint(), c.track);
        EXPECT_EQ(track->hotcuePoint(4), c.track);
        EXPECT_EQ(plain->cuePosition(false), c.plainPoint);
        EXPECT_EQ(stretched->cuePosition(false), c.stretchedPoint);
        EXPECT_EQ(plain->hotcuePosition(4, false), c.plainPoint);
        EXPECT_EQ(stretched->hotcuePosition(4, false), c.stretchedPoint);
    }
    standAt(360000);
    EXPECT_EQ(deck->cuePosition(0), 350000);

    deck->setCue(1, 350000);
    EXPECT_EQ(stretched->cuePosition(true), 50000);
    EXPECT_EQ(plain->cuePosition(true), 350000);
    EXPECT_EQ(track->cuePoint(), 100000);

    deck->clearHotcue(0, 4);
    EXPECT_FALSE(plain->hasHotcue(4, false));
    EXPECT_FALSE(stretched->hasHotcue(4, false));
    EXPECT_FALSE(track->isHotcueSet(4));
}

// A clip's cue point and hot cues go to the track-data file when the track leaves the cache, and a clip made from a
// new cache reads them back.
TEST_F(TimelineCuesTest, AClipsCuesSurviveInTheTrackDataFile)
{
    const String path = writeTrack("persist", 200000);
    makeDeck();
    addClip(path, 100000);
    standAt(120000);
    deck->setCue(0, 150000);
    deck->setHotcue(0, 2, 160000);
    deck->setHotcue(0, 5, 170000);
    deck->clearHotcue(0, 5);
    deck->setCue(1, 140000); // timeline scope: not the track's
    deck.reset();
    cache->shutdown();
    ASSERT_TRUE(std::filesystem::exists(tools::trackDataPath(path).c_str()));

    // A cache of its own (the first one is shut down): only the file knows the points.
    cache::CacheSystem& reopened = unreadableCache();
    TimelineItem clip(path, 0, 0, &reopened, &manager);
    cache::CacheItem* track = clip.getCacheItem();
    ASSERT_NE(track, nullptr);
    EXPECT_TRUE(track->isCuePointSet());
    EXPECT_EQ(track->cuePoint(), 50000);
    EXPECT_TRUE(track->isHotcueSet(2));
    EXPECT_EQ(track->hotcuePoint(2), 60000);
    EXPECT_FALSE(track->isHotcueSet(5));
    EXPECT_EQ(clip.cuePosition(false), 50000) << "the new clip's cue point";
}

// Taps at 0, 22,050, 44,100 and 94,100: the third interval (50,000) is more than twice the one before, so the series
// starts again there. The clip under the series shifts its beats to the tapped phase.
TEST_F(TimelineCuesTest, TapsAlignTheBeatsAndASeriesRestartsOnAnUnevenInterval)
{
    makeDeck();
    deck->setSnapToGridEnabled(false);
    TimelineItem* clip = addClip(writeTrack("taps", 200000), 0);
    ASSERT_TRUE(eventually([&] { return clip->isReady(); }));
    auto* beats = dynamic_cast<cache::BeatGenerator*>(clip->fetchBeatGenerator());
    ASSERT_NE(beats, nullptr);
    {
        std::vector<int64_t>& list = beats->beats().beginEdit();
        list.clear();
        for (int64_t beat = 1000; beat < 200000; beat += 22050)
            list.push_back(beat);
        beats->beats().commit();
    }
    const auto firstBeat = [&] {
        DoubleBufferedVector<int64_t>::Reader reader(beats->beats());
        return reader.list().front();
    };

    const struct
    {
        int64_t at;
        size_t series;
        int64_t firstBeat;
    } taps[] = {
        {0, 1, 0},     // one tap: the nearest beat (1,000) moves onto it
        {22050, 2, 0}, // on the beat already
        {44100, 3, 0},
        {94100, 1, 5900}, // 22,050 < 50,000 / 2: a new series; the nearest beat (88,200) moves onto 94,100
    };
    for (const auto& tap : taps) {
        SCOPED_TRACE(tap.at);
        standAt(tap.at);
        deck->tapTempo();
        EXPECT_EQ(deck->taps().size(), tap.series);
        EXPECT_EQ(deck->taps().back(), tap.at);
        EXPECT_EQ(firstBeat(), tap.firstBeat);
    }
}

// Clips A [0, 100,000), B [150,000, 250,000), C [400,000, 500,000).
TEST_F(TimelineCuesTest, JumpsGoToTheNeighbouringClipOrTheNearestOne)
{
    makeDeck();
    deck->jumpToNextItem(); // no clip: nothing
    deck->jumpToItemStart();
    for (int i = 0; i < 5; ++i)
        device->period();
    EXPECT_EQ(deck->playPosition(), 0);

    const String path = writeTrack("jumps", 100000);
    addClip(path, 0);
    addClip(path, 150000);
    addClip(path, 400000);
    const struct
    {
        int64_t from, next, start;
    } cases[] = {
        {50000, 150000, 0},       // under A: B's start; no clip starts before A: A's own start
        {200000, 400000, 0},      // under B
        {450000, 500000, 150000}, // under C: nothing follows, C's end
        {120000, 100000, 0},      // between A and B, nearer to A (20,000 behind)
        {140000, 250000, 150000}, // nearer to B (10,000 ahead): B's end and B's start
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from);
        standAt(c.from);
        deck->jumpToNextItem();
        EXPECT_TRUE(device->runUntil([&] { return deck->playPosition() == c.next; }));
        standAt(c.from);
        deck->jumpToItemStart();
        EXPECT_TRUE(device->runUntil([&] { return deck->playPosition() == c.start; }));
    }
}

} // namespace
} // namespace engine::timeline::test
