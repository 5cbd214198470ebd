// The deck's tempo grid: rounding to beats and to the view's snap steps, the ratio it reports, the guards against
// zero tempi and zoom arguments, and tempo matching and beat snapping of clips on a deck.
#include "engine/timeline/BpmGrid.h"
#include "TimelineTestSupport.h"
#include "engine/cache/BeatGenerator.h"
#include "engine/timeline/TimelineContainer.h"
#include "engine/timeline/TimelineItem.h"
#include "engine/timeline/TimelinePositioningNotificationIf.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace engine::timeline::test
{
namespace
{

struct RatioLog : TimelinePositioningNotificationIf
{
    void gridRatioChanged(double ratio) override { ratios.push_back(ratio); }
    std::vector<double> ratios;
};

// Base tempo 120: a beat is 22,050 frames. Halves round away from zero, then n x L + 0.5 is truncated toward zero,
// which puts a negative half beat one frame short of the beat (kept: stored positions and the view rely on it).
TEST(BpmGridTest, QuantizeRoundsToTheNearestBeat)
{
    BpmGrid grid(nullptr);
    ASSERT_DOUBLE_EQ(grid.beatLength(), 22050.0);
    const struct
    {
        int64_t position, expected;
    } cases[] = {
        {11025, 22050}, {11024, 0},     {-11025, -22049}, {0, 0},
        {22050, 22050}, {33075, 44100}, {-33075, -44099}, {-11024, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(grid.quantize(c.position), c.expected) << c.position;
}

// The step is 1, 4, 8, 16 ... beats: f = a / L is halved (and the step doubled) while it exceeds e = a / b; 2 becomes
// 4. Zero, negative and non-number arguments end too (a negative e used to loop forever once f reached 0).
TEST(BpmGridTest, SnapPicksItsStepFromTheViewArguments)
{
    BpmGrid grid(nullptr);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct
    {
        int64_t position;
        double a, b;
        int64_t expected;
    } cases[] = {
        {441000, 441000, 44100, 441000},                                    // e 10, f 20: 2 beats bumped to 4, 88,200
        {470000, 441000, 44100, 441000},                                    // 5.33 steps of 88,200
        {485100, 441000, 44100, 529200},                                    // 5.5 steps, half away from zero
        {33075, 22050, 22050, 44100},                                       // e 1, f 1: one beat
        {100000, 441000, 441000, 0},                                        // e 1, f 20: 16 beats, 352,800
        {200000, 441000, 441000, 352800}, {100000, 441000, 0, 0},           // b 0: e 0, f halved to 0: 32 beats
        {400000, 441000, 0, 705600},      {441000, 441000, -44100, 705600}, // negative e: f halved to 0, 32 beats
        {11025, nan, 44100, 22050},                                         // no number: one beat
        {11025, 1e300, 1e300, 0}, // f clamped to the int range: 2^31 beats, far beyond the position
    };
    for (const auto& c : cases)
        EXPECT_EQ(grid.snap(c.position, c.a, c.b), c.expected) << c.position << " " << c.a << " " << c.b;
}

TEST(BpmGridTest, TempoChangesReachTheListenerAndZeroTempiAreGuarded)
{
    RatioLog log;
    BpmGrid grid(&log);
    EXPECT_EQ(log.ratios, std::vector<double>{1.0}) << "the constructor reports 1.0";
    grid.setBpm(150.0);
    grid.setBpm(150.0); // unchanged: not reported
    EXPECT_EQ(log.ratios, (std::vector<double>{1.0, 1.25}));
    grid.setBpm(std::numeric_limits<double>::quiet_NaN());
    grid.setBpm(-10.0);
    grid.setBaseBpm(std::numeric_limits<double>::infinity());
    EXPECT_EQ(grid.bpm(), 150.0) << "not a tempo: ignored";
    EXPECT_EQ(grid.baseBpm(), 120.0);

    grid.setBaseBpm(0.0);
    EXPECT_EQ(grid.ratio(), 1.0) << "no base tempo: no infinite ratio";
    EXPECT_EQ(grid.beatLength(), 0.0);
    EXPECT_EQ(grid.quantize(12345), 0);
    EXPECT_EQ(grid.snap(12345, 441000, 44100), 0);
    grid.setBaseBpm(120.0);
    grid.setBpm(0.0);
    EXPECT_EQ(grid.ratio(), 0.0);
    EXPECT_EQ(log.ratios.back(), 0.0);
}

// ---- clips on a deck --------------------------------------------------------------------------------------------

constexpr int64_t kTrackFrames = 200000;

class BpmGridClipTest : public TimelineFixture
{
  protected:
    void SetUp() override
    {
        deck = std::make_unique<TimelineContainer>(&manager, cache.get());
        recorder.attach(*deck);
    }
    void TearDown() override { deck.reset(); }

    // A clip whose analysis has finished, given beats every `interval` frames from `first` and the tempo `bpm` (the
    // fixture's analysis finds none), not yet on the deck.
    TimelineItem* readyClip(const std::string& name, int64_t position, float bpm, int64_t first, int64_t interval)
    {
        auto* item = new TimelineItem(writeTrack(name, kTrackFrames), position, 0, cache.get(), &manager);
        EXPECT_TRUE(eventually([&] { return item->isReady(); }));
        auto* beats = dynamic_cast<cache::BeatGenerator*>(item->fetchBeatGenerator());
        EXPECT_NE(beats, nullptr);
        if (beats != nullptr && interval > 0) {
            std::vector<int64_t>& list = beats->beats().beginEdit();
            list.clear();
            for (int64_t beat = first; beat < kTrackFrames; beat += interval)
                list.push_back(beat);
            beats->beats().commit();
            beats->setBpm(bpm);
        }
        return item;
    }

    // Puts a ready clip on the deck and waits until the deck has taken its readiness (it then tells its listeners the
    // clip's tempo). The cache's thread marks a clip ready a moment before it hands the readiness to the clip's
    // owner: a clip added in that moment hears of it from that thread, after addItem has returned.
    void addReady(TimelineItem* item)
    {
        const int told = recorder.count(kItemTempo);
        deck->addItem(item, false);
        ASSERT_TRUE(eventually([&] { return recorder.count(kItemTempo) > told; })) << "the deck took the clip's tempo";
    }

    bool hasNumber(int type, double number) const
    {
        for (const Event& event : recorder.events()) {
            if (event.type == type && event.number == number)
                return true;
        }
        return false;
    }

    Recorder recorder;
    std::unique_ptr<TimelineContainer> deck;
};

// The first clip to become ready sets both tempi and is snapped so that its first beat lies on the grid; a later clip
// of another tempo is stretched to the grid's tempo and snapped; the deck tempo then changes every clip's drawn ratio.
TEST_F(BpmGridClipTest, TheFirstReadyClipSetsTheGridAndLaterClipsAreMatched)
{
    TimelineItem* first = readyClip("first", 0, 125.0f, 1000, 21168);
    addReady(first);
    EXPECT_EQ(deck->gridBaseBpm(), 125.0);
    EXPECT_EQ(deck->gridBpm(), 125.0);
    EXPECT_EQ(first->stretchRatio(), 1.0);
    EXPECT_EQ(first->position(), -1000) << "its first beat (1,000) moved onto beat 0 of the grid";
    EXPECT_TRUE(deck->isItemOnGrid(first));
    ASSERT_TRUE(eventually([&] { return hasNumber(13, 125.0) && hasNumber(kItemTempo, 125.0); }));

    TimelineItem* second = readyClip("second", 300000, 100.0f, 500, 26460);
    addReady(second);
    EXPECT_EQ(deck->gridBaseBpm(), 125.0) << "only the first clip sets the grid";
    EXPECT_DOUBLE_EQ(second->stretchRatio(), 1.25);
    EXPECT_DOUBLE_EQ(second->effectiveRatio(), 1.25);
    // First beat 500 / 1.25 = 400 frames after the position; 300,400 is nearest to beat 14 (296,352).
    EXPECT_EQ(second->position(), 296352 - 400);
    EXPECT_TRUE(deck->isItemOnGrid(second));
    ASSERT_TRUE(eventually([&] { return hasNumber(kItemTempo, 100.0); }));

    deck->setBpm(150.0, true);
    EXPECT_DOUBLE_EQ(deck->gridRatio(), 1.2);
    EXPECT_DOUBLE_EQ(deck->positionWrapper().engine().rate(), 1.2);
    EXPECT_DOUBLE_EQ(first->effectiveRatio(), 1.2);
    EXPECT_DOUBLE_EQ(second->effectiveRatio(), 1.5);
    ASSERT_TRUE(eventually([&] { return hasNumber(13, 150.0); }));

    // Own tempo whatever the deck's: stretch 1 / 1.2, drawn at 1.0, no longer matched.
    deck->resetItemTempo(second);
    EXPECT_DOUBLE_EQ(second->stretchRatio(), 1.0 / 1.2);
    EXPECT_DOUBLE_EQ(second->effectiveRatio(), 1.0);
    EXPECT_FALSE(deck->isItemOnGrid(second));
}

// Matching a cut clip keeps its start in place; a clip without tempo keeps its ratio (no infinite stretch); without
// a forced match and with the grid off the clip plays unstretched.
TEST_F(BpmGridClipTest, TempoMatchingKeepsTheStartAndGuardsAMissingTempo)
{
    deck->setSnapToGridEnabled(false);
    TimelineItem* cut = readyClip("cut", 100000, 100.0f, 0, 26460);
    cut->setCutIn(44100);
    addReady(cut);
    ASSERT_EQ(deck->gridBaseBpm(), 100.0);
    deck->grid().setBaseBpm(125.0);
    const int64_t start = cut->timelineStart();
    deck->syncItemTempo(cut, true);
    EXPECT_DOUBLE_EQ(cut->stretchRatio(), 1.25);
    EXPECT_NEAR(static_cast<double>(cut->timelineStart()), static_cast<double>(start), 1.0);
    EXPECT_EQ(cut->position(), 100000 + 44100 - 35280);

    TimelineItem* silent = readyClip("silent", 600000, 0.0f, 0, 0); // no beats: tempo 0
    addReady(silent);
    silent->setStretchRatio(0.8);
    deck->syncItemTempo(silent, true);
    EXPECT_DOUBLE_EQ(silent->stretchRatio(), 0.8);
    EXPECT_EQ(silent->position(), 600000);
    EXPECT_FALSE(deck->isItemOnGrid(silent));

    deck->syncItemTempo(cut, false); // grid off, not forced
    EXPECT_DOUBLE_EQ(cut->stretchRatio(), 1.0);
}

// Positions placed by the clip-owner face: quantised and snapped to put the first beat on the grid while the grid is
// on; untouched while it is off.
TEST_F(BpmGridClipTest, ClipPositionsFollowTheGridOnlyWhileItIsOn)
{
    TimelineItem* item = readyClip("place", 0, 120.0f, 0, 22050);
    addReady(item);
    item->setPosition(30000, false);
    EXPECT_EQ(item->position(), 22050);
    item->setPositionSnapped(470000, false, 441000, 44100);
    EXPECT_EQ(item->position(), 441000);
    EXPECT_EQ(deck->quantizePosition(470000, 441000, 44100), 441000);
    deck->setSnapToGridEnabled(false);
    EXPECT_FALSE(deck->isSnapToGridEnabled());
    item->setPosition(30000, false);
    EXPECT_EQ(item->position(), 30000);
    EXPECT_EQ(deck->quantizePosition(470000, 441000, 44100), 441000) << "the view's snap works with the grid off";
}

} // namespace
} // namespace engine::timeline::test
