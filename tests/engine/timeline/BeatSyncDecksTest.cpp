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
#include <deque>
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
        // The cache's thread marks a clip ready a moment before it hands the readiness to the clip's owner: a clip
        // added in between hears of it from that thread after addItem has returned, and a deck that takes it during
        // the run snaps the clip then. Wait until the deck has taken it (it then tells the clip's tempo).
        Recorder& recorder = recorders.emplace_back();
        recorder.attach(*deck);
        deck->addItem(item, false);
        EXPECT_TRUE(eventually([&] { return recorder.count(kItemTempo) > 0; })) << "the deck took the clip's tempo";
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

    std::deque<Recorder> recorders; // outlive the decks they are attached to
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
// of its pitch range when that ratio lies beyond the widest range), never leaves its pitch range and never lurches.
// Before, it followed every wandering beat length: between 0.996 and 2.58 times, in steps of up to 60 %.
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
        {"local tempi 100-130 BPM, a pitch range of 4 % (the sync takes 8 %)", 100.0, 130.0, 0.04},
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
        // A ratio beyond the deck's range takes the smallest range that holds it, if one does.
        const double exact = mean / static_cast<double>(kMasterBeat);
        const double range = std::max(c.range, BeatSync::rangeFor(exact));
        EXPECT_DOUBLE_EQ(follower->pitchRange(), range);
        const double tempo = std::clamp(exact, 1.0 - range, 1.0 + range);
        double lowest = speeds.front();
        double highest = speeds.front();
        for (size_t i = 0; i < speeds.size(); ++i) {
            ASSERT_LE(std::fabs(speeds[i] - 1.0), range + 1e-9) << "period " << i << ": past the pitch range";
            if (i > 0) {
                ASSERT_LE(std::fabs(speeds[i] / speeds[i - 1] - 1.0), BeatSync::kMaxSpeedStep + 1e-9)
                    << "period " << i << ": a lurch from " << speeds[i - 1] << " to " << speeds[i];
            }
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

// The order in which one device pulls the two decks in each period.
enum class PullOrder
{
    kMasterFirst,
    kFollowerFirst
};

// What the test sees after both decks played one device period.
struct SyncedPeriod
{
    double speed = 0.0; // the follower's speed
    double ratio = 0.0; // the true tempo ratio at the period's end: the follower's beat / the master's x its speed
    double lagMs = 0.0; // how far the follower's beat lags the master's, in milliseconds, at the period's end
    bool masterBroke = false; // the master's own beat jumped in this period (a phase break in its track)
};

// Plays both decks, makes `master` master, then syncs `follower` and records `seconds` of device periods, the two
// decks pulled in `order` by one device.
std::vector<SyncedPeriod> runSynced(TimelineContainer& master, TimelineContainer& follower, double seconds,
                                    PullOrder order)
{
    FakeDevice masterDevice(master);
    FakeDevice followerDevice(follower);
    const auto period = [&] {
        if (order == PullOrder::kMasterFirst) {
            masterDevice.period();
            followerDevice.period();
        } else {
            followerDevice.period();
            masterDevice.period();
        }
    };
    EXPECT_TRUE(playStarted(master));
    EXPECT_TRUE(playStarted(follower));
    master.setSyncState(BeatSyncClientAbs::kMaster);
    for (int i = 0; i < 20; ++i)
        period();
    follower.setSyncState(BeatSyncClientAbs::kSynced);
    std::vector<SyncedPeriod> periods;
    double masterPhase = -1.0;
    for (int i = 0; i < static_cast<int>(seconds * 44100.0) / kPeriodFrames; ++i) {
        period();
        const StreamInfo m = master.currentStreamInfo();
        const StreamInfo f = follower.currentStreamInfo();
        SyncedPeriod p;
        p.speed = follower.positionWrapper().engine().speed(false);
        p.ratio = static_cast<double>(f.beatLength()) / m.beatLength() * m.getSpeed();
        double lag =
            static_cast<double>(m.beatOffset()) / m.beatLength() - static_cast<double>(f.beatOffset()) / f.beatLength();
        lag -= std::floor(lag + 0.5);
        p.lagMs = lag * m.beatLength() / m.getSpeed() / 44.1;
        const double phase = static_cast<double>(m.beatOffset()) / m.beatLength();
        if (masterPhase >= 0.0) {
            double step = phase - masterPhase - kPeriodFrames * m.getSpeed() / m.beatLength();
            step -= std::floor(step + 0.5);
            p.masterBroke = std::fabs(step) * m.beatLength() / 44.1 > 2.0;
        }
        masterPhase = phase;
        periods.push_back(p);
    }
    return periods;
}

// A synced deck hears the master's beat where its own period begins, whichever deck the device pulls first. Before,
// with the master pulled first it took the beat the master had reached at the end of the period and played one
// period ahead (11.6 ms at 512 frames).
TEST_F(BeatSyncDecksTest, TheSyncedBeatMatchesTheMastersWithinAMillisecondInBothPullOrders)
{
    for (const PullOrder order : {PullOrder::kMasterFirst, PullOrder::kFollowerFirst}) {
        SCOPED_TRACE(order == PullOrder::kMasterFirst ? "master pulled first" : "follower pulled first");
        master = deckWithBeats("master", 3000, kOwnBeat);         // 126 BPM
        follower = deckWithBeats("follower", 12000, kMasterBeat); // 120 BPM
        const std::vector<SyncedPeriod> periods = runSynced(*master, *follower, 12.0, order);
        ASSERT_EQ(follower->syncState(), BeatSyncClientAbs::kSynced);
        double worst = 0.0;
        for (size_t i = periods.size() - 4 * 44100 / kPeriodFrames; i < periods.size(); ++i)
            worst = std::max(worst, std::fabs(periods[i].lagMs));
        EXPECT_LE(worst, 1.0) << "the follower's beat against the master's, in ms, over the last 4 s";
        follower.reset();
        master.reset();
    }
}

// Beats every `interval` frames from `first` up to (not at) `end`.
void appendGrid(std::vector<int64_t>& list, double first, double interval, double end)
{
    for (double beat = first; beat < end; beat += interval)
        list.push_back(static_cast<int64_t>(std::llround(beat)));
}

// A master whose grid is pieces of constant tempo, as the analysis cuts a track, and a synced follower at a steady
// 120 BPM: the follower takes each piece's own beat, never the interval across a boundary. Once in phase, its speed
// stays within 1 % of the true tempo ratio (a glide at a tempo change aside) and off its range's edge, its beat keeps
// the master's without a jump of more than 5 ms (but for the period in which the master's own beat breaks, which the
// follower follows at its next period), and ends within a millisecond. Before, at the phase break the follower took
// the odd interval as the master's beat and glided to its range's edge; over the ramp it took the whole track's mean
// tempo wherever three pieces lay near the play position.
TEST_F(BeatSyncDecksTest, AMasterWhosePiecesMeetKeepsItsFollowerSteadyAndInPhase)
{
    struct Case
    {
        const char* name;
        std::vector<int64_t> beats;
        int breaks;  // phase breaks of the master's beat in the 30 s
        double span; // how far the tempo ratio moves over them
    };
    std::vector<int64_t> join;
    appendGrid(join, 3000.0, static_cast<double>(kOwnBeat), 441000.0);
    // The next piece begins a third of a beat late: its first beat 4/3 beats after the last of the first piece.
    appendGrid(join, static_cast<double>(join.back()) + kOwnBeat * 4.0 / 3.0, static_cast<double>(kOwnBeat),
               static_cast<double>(kTrackFrames));
    std::vector<int64_t> ramp;
    double at = 3000.0;
    for (double bpm = 120.0; at < static_cast<double>(kTrackFrames); bpm += 1.0) {
        const double interval = 60.0 * 44100.0 / bpm;
        appendGrid(ramp, at, interval, std::min(at + 11.5 * interval, static_cast<double>(kTrackFrames)));
        at += 12.0 * interval; // twelve beats a piece, each piece's first beat where the last one's next would be
    }
    const Case cases[] = {{"two pieces of 126 BPM joined a third of a beat apart", join, 1, 0.0},
                          {"a ramp from 120 BPM up, one BPM every twelve beats", ramp, 0, 0.04}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        master = deckWithList("master", c.beats);
        follower = deckWithBeats("follower", 12000, kMasterBeat);
        follower->setPitchRange(0.08);
        const std::vector<SyncedPeriod> periods = runSynced(*master, *follower, 30.0, PullOrder::kMasterFirst);
        ASSERT_EQ(follower->syncState(), BeatSyncClientAbs::kSynced);
        // A phase a little off at the start is nudged in over a few seconds (a far one jumps): from then on.
        size_t locked = 1;
        while (locked < periods.size() && std::fabs(periods[locked].lagMs) > 1.0)
            ++locked;
        ASSERT_LT(locked, 8 * 44100 / kPeriodFrames) << "in phase within 8 s, before the master's pieces meet";
        int breaks = 0;
        int failures = 0;
        for (size_t i = locked; i < periods.size() && failures < 5; ++i) {
            const SyncedPeriod& p = periods[i];
            const SyncedPeriod& before = periods[i - 1];
            breaks += p.masterBroke ? 1 : 0;
            // The follower's speed was chosen at the period's start: the ratio then or now (a glide).
            const double off = std::min(std::fabs(p.speed / p.ratio - 1.0), std::fabs(p.speed / before.ratio - 1.0));
            if (off > 0.0101) {
                ADD_FAILURE() << "period " << i << ": speed " << p.speed << " against the ratio " << p.ratio;
                ++failures;
            }
            if (std::fabs(p.speed - 1.0) >= 0.08 - 1e-6) {
                ADD_FAILURE() << "period " << i << ": at the range's edge, speed " << p.speed;
                ++failures;
            }
            if (p.masterBroke || before.masterBroke)
                continue;
            if (std::fabs(p.lagMs - before.lagMs) > 5.0 || std::fabs(p.lagMs) > 5.0) {
                ADD_FAILURE() << "period " << i << ": the beat lags by " << p.lagMs << " ms after " << before.lagMs;
                ++failures;
            }
        }
        EXPECT_EQ(breaks, c.breaks) << "the master's beat broke as its grid says";
        const auto [lowest, highest] =
            std::minmax_element(periods.begin(), periods.end(),
                                [](const SyncedPeriod& a, const SyncedPeriod& b) { return a.ratio < b.ratio; });
        EXPECT_NEAR(highest->ratio / lowest->ratio - 1.0, c.span, 0.01) << "the master's tempo moved as its grid says";
        EXPECT_LE(std::fabs(periods.back().lagMs), 1.0) << "in phase at the end";
        follower.reset();
        master.reset();
    }
}

// A tempo ratio beyond the deck's pitch range takes the smallest of the ranges that holds it (a 120 BPM track
// synced to 126 BPM + 5.14 % = 132.48: +10.40 %, beyond +-8 %, held by +-16 %); one beyond the widest (+-50 %) is
// held at the deck's range and reported. Before, the deck played at the edge of +-8 % and its beat drifted away.
TEST_F(BeatSyncDecksTest, SyncBeyondThePitchRangeTakesTheNextRangeThatHoldsItOrReportsThatNoneDoes)
{
    struct Case
    {
        const char* name;
        float masterRate;
        double range;    // the follower's range after the sync
        bool outOfRange; // no range holds the ratio
        double speed;    // the follower's speed
    };
    const double ratio = static_cast<double>(kMasterBeat) / kOwnBeat; // 120 BPM synced to 126 BPM
    const Case cases[] = {
        {"126 BPM + 5.14 %: +10.40 %", 1.0514f, 0.16, false, ratio * static_cast<double>(1.0514f)},
        {"126 BPM + 45 %: +52.25 %", 1.45f, 0.08, true, 1.08},
        {"126 BPM: +5 %", 1.0f, 0.08, false, ratio},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        master = deckWithBeats("master", 3000, kOwnBeat);
        follower = deckWithBeats("follower", 12000, kMasterBeat);
        follower->setPitchRange(0.08);
        master->setPlaybackRate(c.masterRate);
        const std::vector<SyncedPeriod> periods = runSynced(*master, *follower, 6.0, PullOrder::kFollowerFirst);
        EXPECT_DOUBLE_EQ(follower->pitchRange(), c.range);
        EXPECT_EQ(follower->syncOutOfRange(), c.outOfRange);
        EXPECT_NEAR(periods.back().speed, c.speed, c.speed * 0.001);
        if (!c.outOfRange) {
            EXPECT_LE(std::fabs(periods.back().lagMs), 1.0) << "in phase";
        }
        follower.reset();
        master.reset();
    }
}

} // namespace
} // namespace engine::timeline::test
