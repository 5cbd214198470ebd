// The deck's timeline: the clip mix, seeks, play and stop, the stop at the timeline's end, contents notifications,
// removals from a callback, jog modes and repeats.
#include "engine/timeline/TimelineContainer.h"
#include "TimelineTestSupport.h"
#include "engine/fx/ScratchPluginIf.h"
#include "engine/timeline/TimelineItem.h"
#include "os/thread/HighResolutionTimestamp.h"
#include "support/AudioFixtures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

namespace engine::timeline::test
{
namespace
{

class TimelineContainerTest : public TimelineFixture
{
  protected:
    void TearDown() override { deck.reset(); }

    TimelineContainer& makeDeck()
    {
        deck = std::make_unique<TimelineContainer>(&manager, cache.get());
        recorder.attach(*deck);
        return *deck;
    }
    TimelineItem* addClip(const String& path, int64_t position, cache::CacheSystem* from = nullptr)
    {
        auto* item = new TimelineItem(path, position, 0, from != nullptr ? from : cache.get(), &manager);
        deck->addItem(item, false);
        return item;
    }
    bool isActive(TimelineItem* item)
    {
        DoubleBufferedVector<TimelineItem*>::Reader reader(deck->activeItems());
        return std::find(reader.list().begin(), reader.list().end(), item) != reader.list().end();
    }
    // Requests the seek and runs periods until the engine stands at the target.
    bool seekTo(FakeDevice& device, int64_t position)
    {
        deck->requestSeek(position, 0.0f);
        return device.runUntil([&] { return deck->playPosition() == position; });
    }

    Recorder recorder;
    std::unique_ptr<TimelineContainer> deck;
};

// A period of 512 frames at timeline position 1,000: each clip lands at its start minus 1,000 and plays for its
// timeline length; everything else is silence. Mono clips play in both channels.
TEST_F(TimelineContainerTest, ClipsAreMixedAtTheirOffsetInThePeriod)
{
    struct Case
    {
        int64_t position, cutIn, cutOut;
        double ratio;
        int channels;
        int64_t first, last; // destination frames holding the clip
    };
    const Case cases[] = {
        {1200, 0, 200, 1.0, 2, 200, 400},   // the clip from 1,200 to 1,400
        {1100, 400, 800, 2.0, 2, 300, 500}, // cut and stretched: starts at 1,100 + 400 / 2, 200 frames long
        {1200, 0, 200, 1.0, 1, 200, 400},   // mono
        {600, 0, 600, 1.0, 2, 0, 200},      // began before the period
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << n);
        makeDeck();
        FakeDevice device(*deck);
        TimelineItem* item = addClip(writeTrack("mix" + std::to_string(n++), 1000, c.channels), c.position);
        item->setCutOut(c.cutOut);
        item->setCutIn(c.cutIn);
        item->setStretchRatio(c.ratio);
        ASSERT_TRUE(seekTo(device, 1000));
        ASSERT_TRUE(device.runUntil([&] { return isActive(item); }));

        std::vector<float> mix(2 * kPeriodFrames);
        const auto inside = [&] {
            deck->readClips(mix.data(), kPeriodFrames * 8, 1000);
            for (int64_t k = c.first; k < c.last; ++k) {
                if (mix[2 * k] == 0.0f)
                    return false; // not decoded yet
            }
            return true;
        };
        ASSERT_TRUE(eventually(inside));
        for (int64_t k = 0; k < kPeriodFrames; ++k) {
            if (k < c.first || k >= c.last) {
                ASSERT_EQ(mix[2 * k], 0.0f) << "frame " << k;
                ASSERT_EQ(mix[2 * k + 1], 0.0f) << "frame " << k;
            } else if (c.channels == 1) {
                ASSERT_EQ(mix[2 * k], mix[2 * k + 1]) << "frame " << k;
            }
        }
        deck.reset();
    }
}

TEST_F(TimelineContainerTest, ContentsChangesAreReported)
{
    makeDeck();
    TimelineItem* first = addClip(writeTrack("a", 20000), 0);
    TimelineItem* second = addClip(writeTrack("b", 20000), 30000);
    deck->removeItem(first);
    delete first;
    EXPECT_EQ(recorder.count(11), 0) << "one clip is left";
    deck->removeItem(second);
    delete second;
    ASSERT_TRUE(eventually([&] { return recorder.count(11) == 1; }));
    EXPECT_EQ(recorder.count(12), 1) << "only the first addition";
    EXPECT_TRUE(recorder.has(5, 0));
    EXPECT_TRUE(recorder.has(5, 1));
    EXPECT_TRUE(recorder.events().back().type == 11);
    EXPECT_TRUE(deck->hasNoActiveItems());
}

TEST_F(TimelineContainerTest, ASeekIntoAnEmptyTimelineLandsAtTheNextPeriod)
{
    makeDeck();
    FakeDevice device(*deck);
    ASSERT_TRUE(seekTo(device, 123456));
    ASSERT_TRUE(eventually([&] {
        for (const Event& event : recorder.events()) {
            if (event.type == 0 && event.position == 123456 && event.value == 1)
                return true;
        }
        return false;
    })) << "the position is reported with the jump flag";
}

TEST_F(TimelineContainerTest, ASeekIntoAClipStartsItPlayingThere)
{
    makeDeck();
    FakeDevice device(*deck);
    TimelineItem* item = addClip(writeTrack("seek", 88200), 10000);
    ASSERT_TRUE(seekTo(device, 50000));
    EXPECT_TRUE(isActive(item));
    EXPECT_EQ(item->playMode(), TimelineItem::kPlaying);
    EXPECT_TRUE(item->isSeekPending()) << "its seek reader stays until the next seek";
    ASSERT_TRUE(seekTo(device, 200000));
    EXPECT_FALSE(item->isSeekPending());
}

// The track's hotspots cannot be made (its decoder no longer opens): the seek does not wait for the clip.
TEST_F(TimelineContainerTest, ASeekNeverWaitsForAClipWithoutSeekReader)
{
    makeDeck();
    FakeDevice device(*deck);
    TimelineItem* item = addClip(writeTrack("unreadable", 44100), 0, &unreadableCache());
    ASSERT_NE(item->getCacheItem(), nullptr);
    ASSERT_GT(item->timelineLength(), 20000);
    ASSERT_TRUE(seekTo(device, 20000));
    EXPECT_FALSE(item->isSeekPending());
}

TEST_F(TimelineContainerTest, PlayAndStopAreReported)
{
    makeDeck();
    FakeDevice device(*deck);
    TimelineItem* item = addClip(writeTrack("transport", 441000), 0);
    // Decoded where it starts, as a loaded track is by the time it is played (a start waits for its audio).
    ASSERT_TRUE(eventually([&] { return item->playReaderHolds(0); }));
    deck->play(true);
    deck->play(true);
    EXPECT_TRUE(deck->isPlaying());
    EXPECT_EQ(cache->playingCount(), 1);
    for (int i = 0; i < 20; ++i)
        device.period();
    EXPECT_GT(deck->playPosition(), 19 * kPeriodFrames);
    deck->stop(true);
    deck->stop(true);
    EXPECT_EQ(cache->playingCount(), 0);
    ASSERT_TRUE(eventually([&] { return recorder.count(15) == 2; }));
    EXPECT_TRUE(recorder.has(15, 0));
    EXPECT_TRUE(recorder.has(15, 1));
}

TEST_F(TimelineContainerTest, PlayingPastTheEndStopsAndParksAtTheEnd)
{
    makeDeck();
    FakeDevice device(*deck);
    TimelineItem* item = addClip(writeTrack("short", 13230), 1000);
    ASSERT_TRUE(device.runUntil([&] { return deck->timelineEnd() == 14230; }));
    deck->play(false);
    ASSERT_TRUE(device.runUntil([&] { return !deck->isPlaying(); }));
    ASSERT_TRUE(device.runUntil([&] { return deck->playPosition() == 14230; }));
    EXPECT_EQ(deck->timelineEnd(), item->timelineStart() + item->timelineLength());
    ASSERT_TRUE(eventually([&] { return recorder.has(15, 1); }));
    for (int i = 0; i < 20; ++i)
        device.period();
    EXPECT_EQ(deck->playPosition(), 14230) << "parked";
}

// A removal from inside a callback (on the notification thread) neither waits for itself nor for a full queue.
TEST_F(TimelineContainerTest, ClipsCanBeRemovedFromACallback)
{
    auto removed = std::make_shared<std::atomic<bool>>(false);
    recorder.onEvent = [this, removed](const Event& event) {
        if (event.type == 15 && event.value == 0) {
            TimelineContainer* timeline = deck.get();
            timeline->removeAllItems();
            for (int i = 0; i < 2000; ++i) // more than the queue holds, posted from the notification thread
                timeline->notifier().post(TimelineNotification::onBpmGridChange(i));
            removed->store(true);
        }
    };
    makeDeck();
    addClip(writeTrack("callback", 20000), 0);
    deck->play(true);
    ASSERT_TRUE(eventually([&] { return removed->load(); }));
    ASSERT_TRUE(eventually([&] { return recorder.count(11) == 1; }));
    EXPECT_TRUE(eventually([&] { return recorder.count(13) == 2000; })) << "every record arrives, none is lost";
    EXPECT_TRUE(deck->hasNoActiveItems());
}

// A waveform hint the full queue had no room for is not lost without trace: the next one that gets through names no
// frames, which asks a view to redraw the clip whole.
TEST_F(TimelineContainerTest, AfterADroppedWaveformHintTheNextAsksForAWholeRedraw)
{
    auto release = std::make_shared<std::atomic<bool>>(false);
    recorder.onEvent = [release](const Event& event) {
        if (event.type == 7 && event.position == -1) {
            while (!release->load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    makeDeck();
    TimelineItem* clip = addClip(writeTrack("hints", 20000), 0);
    const auto hintsOf = [&](int64_t frames) {
        int n = 0;
        for (const Event& event : recorder.events())
            n += event.type == 7 && event.value == frames ? 1 : 0;
        return n;
    };
    clip->waveformChanged(-1, 7); // holds the notification thread
    ASSERT_TRUE(eventually([&] { return hintsOf(7) == 1; }));
    for (int i = 0; i < 1000; ++i) // more than the queue holds
        clip->waveformChanged(i * 100, 10);
    release->store(true);
    ASSERT_TRUE(eventually([&] {
        const int delivered = hintsOf(10);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return delivered > 0 && hintsOf(10) == delivered;
    })) << "the queue is drained";
    clip->waveformChanged(200000, 10);
    ASSERT_TRUE(eventually([&] { return hintsOf(0) > 0; })) << "a hint without frames follows the dropped ones";
    EXPECT_LT(hintsOf(10), 1000);
    // The hold stays set (released, it holds nothing): the notification thread may be calling it right now.
    deck->removeItem(clip);
    delete clip;
}

TEST_F(TimelineContainerTest, JogMovesReachTheScratchModifierInEachMode)
{
    makeDeck();
    FakeDevice device(*deck);
    TimelineItem* item = addClip(writeTrack("jog", 441000), 0);
    ASSERT_TRUE(eventually([&] { return item->playReaderHolds(0); })); // a start waits for its audio
    ASSERT_TRUE(playStarted(*deck));
    fx::ScratchPluginIf& scratch = deck->positionWrapper().scratch();
    scratch.setJogFlags(3); // the deck's settings: touches scratch, untouched moves bend
    deck->setScratchSettings(0.0, 0.3, 0.5, 0.5, 1.0);
    const auto move = [&](int mode) {
        for (int i = 0; i < 5; ++i) {
            deck->jogMove(20, static_cast<uint64_t>(HighResolutionTimestamp::now().counter), mode);
            device.period();
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
    };
    device.period();

    // Untouched moves bend the playing speed: the deck moves on by more than its periods.
    const int64_t before = deck->playPosition();
    move(JogInput::kUntouched);
    EXPECT_GT(deck->playPosition() - before, 5 * kPeriodFrames);
    EXPECT_FALSE(scratch.isTouched());

    move(JogInput::kTouchedUntilIdle);
    EXPECT_EQ(scratch.state(), fx::ScratchPluginIf::kTouched);
    // (The release 10 ms after the last move is JogInput's own, tested with it.)
    deck->setJogTouch(false);
    ASSERT_TRUE(device.runUntil([&] { return scratch.state() != fx::ScratchPluginIf::kTouched; }, 200));

    deck->setJogTouch(true);
    move(JogInput::kTouchFromScratch);
    EXPECT_EQ(scratch.state(), fx::ScratchPluginIf::kTouched);
    deck->setJogTouch(false);
    EXPECT_TRUE(device.runUntil([&] { return scratch.state() != fx::ScratchPluginIf::kTouched; }, 100));
}

TEST_F(TimelineContainerTest, RepeatsCoverTheirLengthsAndLeaveWithTheirSource)
{
    makeDeck();
    TimelineItem* source = addClip(writeTrack("repeat", 30000), 100000);
    source->setLeftRepeatLength(50000);
    source->setRightRepeatLength(30000);
    source->updateRepeats(deck.get());
    ASSERT_EQ(source->leftRepeats().size(), 2u);
    ASSERT_EQ(source->rightRepeats().size(), 1u);
    EXPECT_EQ(source->leftRepeats()[0]->position(), 70000);
    EXPECT_EQ(source->leftRepeats()[1]->position(), 40000);
    EXPECT_EQ(source->rightRepeats()[0]->position(), 130000);
    EXPECT_EQ(source->rightRepeats()[0]->repeatSource(), source);
    EXPECT_EQ(deck->items().pin()->size(), 4u);
    deck->items().unpin();

    source->setLeftRepeatLength(20000);
    source->updateRepeats(deck.get());
    EXPECT_EQ(source->leftRepeats().size(), 1u);

    deck->removeItem(source);
    delete source;
    {
        DoubleBufferedList<TimelineItem*>::Reader reader(deck->items());
        EXPECT_TRUE(reader.list().empty()) << "no repeat is left pointing at a freed source";
    }

    TimelineItem* empty = addClip(writeTrack("empty", 30000), 0);
    empty->setCutIn(30000);
    ASSERT_EQ(empty->timelineLength(), 0);
    empty->setRightRepeatLength(1000);
    empty->updateRepeats(deck.get());
    EXPECT_TRUE(empty->rightRepeats().empty());
}

} // namespace
} // namespace engine::timeline::test
