// Two decks in beat sync: each plays a track of its own steady tempo (beats every 22,050 and 21,000 frames, 120 and
// 126 BPM), pulled period by period on this thread (faster than real time), and the second is synced while both play.
#include "TimelineTestSupport.h"
#include "engine/cache/BeatGenerator.h"
#include "engine/timeline/BeatSyncClientAbs.h"
#include "engine/timeline/TimelineContainer.h"
#include "engine/timeline/TimelineItem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace engine::timeline::test
{
namespace
{

constexpr int64_t kTrackFrames = 44100 * 40;
constexpr int64_t kMasterBeat = 22050; // 120 BPM
constexpr int64_t kOwnBeat = 21000;    // 126 BPM

class BeatSyncDecksTest : public TimelineFixture
{
  protected:
    void TearDown() override
    {
        follower.reset();
        master.reset();
    }

    // A deck with one clip whose beats lie every `interval` frames from `first` (the fixture's analysis finds none).
    std::unique_ptr<TimelineContainer> deckWithBeats(const std::string& name, int64_t first, int64_t interval)
    {
        auto deck = std::make_unique<TimelineContainer>(&manager, cache.get());
        auto* item = new TimelineItem(writeTrack(name, kTrackFrames), 0, 0, cache.get(), &manager);
        EXPECT_TRUE(eventually([&] { return item->isReady(); }));
        auto* beats = dynamic_cast<cache::BeatGenerator*>(item->fetchBeatGenerator());
        EXPECT_NE(beats, nullptr);
        if (beats != nullptr) {
            std::vector<int64_t>& list = beats->beats().beginEdit();
            list.clear();
            for (int64_t beat = first; beat < kTrackFrames; beat += interval)
                list.push_back(beat);
            beats->beats().commit();
            beats->setBpm(static_cast<float>(60.0 * 44100.0 / static_cast<double>(interval)));
        }
        deck->addItem(item, false);
        FakeDevice device(*deck);
        EXPECT_TRUE(device.runUntil([&] {
            DoubleBufferedVector<TimelineItem*>::Reader reader(deck->activeItems());
            return !reader.list().empty();
        }));
        return deck;
    }

    // The own beat's lag behind the master's, in beats, the nearer way round.
    static double phaseLag(const StreamInfo& own, const StreamInfo& master)
    {
        double lag = static_cast<double>(master.beatOffset()) / master.beatLength() -
                     static_cast<double>(own.beatOffset()) / own.beatLength();
        return lag - std::floor(lag + 0.5);
    }

    std::unique_ptr<TimelineContainer> master;
    std::unique_ptr<TimelineContainer> follower;
};

TEST_F(BeatSyncDecksTest, SyncGoesStraightToTheTempoRatioAndHoldsItWithinOnePercentFor30Seconds)
{
    master = deckWithBeats("master", 3000, kMasterBeat);
    follower = deckWithBeats("follower", 12000, kOwnBeat); // a different tempo and a different phase
    FakeDevice masterDevice(*master);
    FakeDevice followerDevice(*follower);
    ASSERT_TRUE(playStarted(*master));
    ASSERT_TRUE(playStarted(*follower));
    master->setSyncState(BeatSyncClientAbs::kMaster);
    // Both play for a while on their own.
    for (int i = 0; i < 50; ++i) {
        masterDevice.period();
        followerDevice.period();
    }
    ASSERT_TRUE(master->isPlaying());
    ASSERT_TRUE(follower->isPlaying());
    ASSERT_EQ(master->syncState(), BeatSyncClientAbs::kMaster);

    follower->setSyncState(BeatSyncClientAbs::kSynced);
    ASSERT_EQ(follower->syncState(), BeatSyncClientAbs::kSynced);
    fx::PositionEngine& engine = follower->positionWrapper().engine();
    const double ratio = static_cast<double>(kOwnBeat) / static_cast<double>(kMasterBeat);
    // The beats are whole frames: a beat length read from the grid may be a frame off.
    const double exact = 2.0 / static_cast<double>(kOwnBeat);
    const int periods = 30 * 44100 / kPeriodFrames;
    const int oneBeat = static_cast<int>(kMasterBeat / kPeriodFrames) + 1;
    double worstSpeed = 0.0;
    double worstRate = 0.0;
    double worstLag = 0.0;
    for (int i = 0; i < periods; ++i) {
        masterDevice.period();
        followerDevice.period();
        const double speed = engine.speed(false);
        if (i >= oneBeat)
            worstRate = std::max(worstRate, std::fabs(engine.rate() / ratio - 1.0));
        // A jump onto the master's beat plays at the ratio too: nothing may leave the band.
        if (std::fabs(speed / ratio - 1.0) > 0.0101)
            ADD_FAILURE() << "period " << i << ": speed " << speed << " against the ratio " << ratio;
        worstSpeed = std::max(worstSpeed, std::fabs(speed / ratio - 1.0));
        if (i >= periods - 100)
            worstLag =
                std::max(worstLag, std::fabs(phaseLag(follower->currentStreamInfo(), master->currentStreamInfo())));
    }
    EXPECT_LE(worstSpeed, 0.0101) << "the phase is corrected by at most 1 % of the ratio";
    EXPECT_LE(worstRate, exact) << "the deck's tempo is the ratio of the grid tempi from the first beat on";
    // Both read after their own period of the same device period; the follower locks onto the master's newest beat
    // information, which is one period ahead of where the master was when it began that period.
    EXPECT_LE(worstLag, 0.05) << "in phase at the end";
    EXPECT_EQ(master->syncState(), BeatSyncClientAbs::kMaster);
}

} // namespace
} // namespace engine::timeline::test
