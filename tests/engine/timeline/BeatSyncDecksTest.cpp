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
#include <random>
#include <vector>

namespace engine::timeline::test
{
namespace
{

using BeatSync = fx::BeatSyncPlugin;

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
        std::vector<int64_t> list;
        for (int64_t beat = first; beat < kTrackFrames; beat += interval)
            list.push_back(beat);
        return deckWithList(name, list);
    }

    // A deck with one clip whose beats are `list`, its tempo the list's mean.
    std::unique_ptr<TimelineContainer> deckWithList(const std::string& name, const std::vector<int64_t>& beatList)
    {
        auto deck = std::make_unique<TimelineContainer>(&manager, cache.get());
        auto* item = new TimelineItem(writeTrack(name, kTrackFrames), 0, 0, cache.get(), &manager);
        EXPECT_TRUE(eventually([&] { return item->isReady(); }));
        auto* beats = dynamic_cast<cache::BeatGenerator*>(item->fetchBeatGenerator());
        EXPECT_NE(beats, nullptr);
        if (beats != nullptr) {
            std::vector<int64_t>& list = beats->beats().beginEdit();
            list = beatList;
            beats->beats().commit();
            const double mean =
                static_cast<double>(beatList.back() - beatList.front()) / static_cast<double>(beatList.size() - 1);
            beats->setBpm(static_cast<float>(60.0 * 44100.0 / mean));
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

// Beats that wander, as an analysis that followed the hits one by one stored a track without a steady pulse: runs of
// three beats, each run at a local tempo drawn from [slowest, fastest] BPM.
std::vector<int64_t> wanderingBeats(double slowest, double fastest, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> tempo(slowest, fastest);
    std::vector<int64_t> list;
    double at = 5000.0;
    double interval = 0.0;
    for (int k = 0; at < static_cast<double>(kTrackFrames); ++k) {
        if (k % 3 == 0)
            interval = 60.0 * 44100.0 / tempo(random);
        list.push_back(static_cast<int64_t>(at));
        at += interval;
    }
    return list;
}

// The synced deck's speed, period by period, over `seconds` after sync starts (both decks already playing).
std::vector<double> syncedSpeeds(TimelineContainer& master, TimelineContainer& follower, double seconds)
{
    FakeDevice masterDevice(master);
    FakeDevice followerDevice(follower);
    EXPECT_TRUE(playStarted(master));
    EXPECT_TRUE(playStarted(follower));
    master.setSyncState(BeatSyncClientAbs::kMaster);
    for (int i = 0; i < 20; ++i) {
        masterDevice.period();
        followerDevice.period();
    }
    follower.setSyncState(BeatSyncClientAbs::kSynced);
    std::vector<double> speeds;
    for (int i = 0; i < static_cast<int>(seconds * 44100.0) / kPeriodFrames; ++i) {
        masterDevice.period();
        followerDevice.period();
        speeds.push_back(follower.positionWrapper().engine().speed(false));
    }
    return speeds;
}

// A deck synced to beats that wander matches the tempo only: it keeps one speed (the ratio of the tempi, or the edge
// of its pitch range when that ratio lies beyond), never leaves its pitch range and never lurches. Before, it followed
// every wandering beat length: between 0.996 and 2.58 times, in steps of up to 60 %.
TEST_F(BeatSyncDecksTest, ADeckSyncedToBeatsThatWanderKeepsItsPitchRangeAndOneSpeed)
{
    struct Case
    {
        const char* name;
        double slowest;
        double fastest;
        double range;
    };
    const Case cases[] = {
        {"local tempi 36-120 BPM (mean far below the master's)", 36.0, 120.0, 0.08},
        {"local tempi 100-130 BPM (mean near the master's)", 100.0, 130.0, 0.08},
        {"local tempi 100-130 BPM, a pitch range of 4 %", 100.0, 130.0, 0.04},
    };
    unsigned seed = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        master = deckWithBeats("master", 3000, kMasterBeat);
        const std::vector<int64_t> wandering = wanderingBeats(c.slowest, c.fastest, seed++);
        follower = deckWithList("follower", wandering);
        follower->setPitchRange(c.range);
        const std::vector<double> speeds = syncedSpeeds(*master, *follower, 20.0);
        ASSERT_EQ(follower->syncState(), BeatSyncClientAbs::kSynced);
        const double mean =
            static_cast<double>(wandering.back() - wandering.front()) / static_cast<double>(wandering.size() - 1);
        const double tempo = std::clamp(mean / static_cast<double>(kMasterBeat), 1.0 - c.range, 1.0 + c.range);
        double lowest = speeds.front();
        double highest = speeds.front();
        for (size_t i = 0; i < speeds.size(); ++i) {
            ASSERT_LE(std::fabs(speeds[i] - 1.0), c.range + 1e-9) << "period " << i << ": past the pitch range";
            if (i > 0)
                ASSERT_LE(std::fabs(speeds[i] / speeds[i - 1] - 1.0), BeatSync::kMaxSpeedStep + 1e-9)
                    << "period " << i << ": a lurch from " << speeds[i - 1] << " to " << speeds[i];
            lowest = std::min(lowest, speeds[i]);
            highest = std::max(highest, speeds[i]);
        }
        EXPECT_NEAR(lowest, tempo, 1e-3) << "the tempo of the whole track, matched";
        EXPECT_NEAR(highest, tempo, 1e-3) << "and held";
        follower.reset();
        master.reset();
    }
}

// A follower whose track changes tempo (two constant pieces, 126 then 120 BPM, meeting without a phase break) glides
// to the new tempo ratio in steps of at most 1 % and keeps the master's phase through the change.
TEST_F(BeatSyncDecksTest, AtATempoChangeTheSyncedSpeedGlidesAndThePhaseHolds)
{
    master = deckWithBeats("master", 3000, kMasterBeat);
    std::vector<int64_t> pieces;
    for (int64_t beat = 12000; beat < 44100 * 10; beat += kOwnBeat)
        pieces.push_back(beat);
    for (int64_t beat = pieces.back() + kMasterBeat; beat < kTrackFrames; beat += kMasterBeat)
        pieces.push_back(beat);
    follower = deckWithList("follower", pieces);
    follower->setPitchRange(0.08);
    const std::vector<double> speeds = syncedSpeeds(*master, *follower, 20.0);
    fx::PositionEngine& engine = follower->positionWrapper().engine();
    for (size_t i = 1; i < speeds.size(); ++i)
        ASSERT_LE(std::fabs(speeds[i] / speeds[i - 1] - 1.0), BeatSync::kMaxSpeedStep + 1e-9) << "period " << i;
    EXPECT_NEAR(speeds.back(), 1.0, 0.0101) << "at 120 BPM now, as the master";
    EXPECT_NEAR(*std::min_element(speeds.begin(), speeds.begin() + 200), static_cast<double>(kOwnBeat) / kMasterBeat,
                0.0101)
        << "at 126 BPM before the change";
    EXPECT_LE(std::fabs(phaseLag(follower->currentStreamInfo(), master->currentStreamInfo())), 0.05);
    EXPECT_TRUE(engine.isAudible());
}

} // namespace
} // namespace engine::timeline::test
