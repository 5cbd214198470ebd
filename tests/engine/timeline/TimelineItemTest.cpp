// The clip: geometry, cuts, cue points and hot cues, tempo, the ready notification, effects and their automation
// entries, copies.
#include "engine/timeline/TimelineItem.h"
#include "TimelineTestSupport.h"
#include "engine/cache/BeatGenerator.h"
#include "engine/cache/CacheItem.h"
#include "engine/fx/AudioEffectIf.h"
#include "engine/fx/FxFactoryRegistry.h"
#include "engine/timeline/PositionWrapper.h"
#include "engine/timeline/TimelineItemRequest.h"
#include "support/AudioFixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace engine::timeline::test
{
namespace
{

// An owner that counts the clip's reports.
class CountingOwner : public TimelineItemRequest
{
  public:
    // Each position hook changes its input differently: the snap for an item adds 1, the quantiser
    // cuts to a multiple of 100, and these two return it unchanged. A test can tell from the
    // resulting position which hook the clip went through.
    int64_t snapPosition(int64_t position, double, double) override { return position; }
    int64_t quantizePosition(int64_t position) override { return position; }
    int64_t snapItemPosition(TimelineItem*, int64_t position, double, double) override { return position + 1; }
    int64_t quantizeItemPosition(TimelineItem*, int64_t position) override { return position / 100 * 100; }
    void syncItemTempo(TimelineItem*, bool) override {}
    void itemReady(TimelineItem*) override { ++ready; }
    void refreshItem(TimelineItem*, int64_t, int64_t) override {}
    bool isItemOnGrid(TimelineItem*) override { return true; }
    void itemCreated(TimelineItem*) override { ++created; }
    void snapItemToBeat(TimelineItem*) override {}
    void resetItemTempo(TimelineItem*) override {}

    // Atomic because readiness can be reported from the cache's thread while the test thread polls
    // the count.
    std::atomic<int> ready{0};
    std::atomic<int> created{0};
};

class TimelineItemTest : public TimelineFixture
{
  protected:
    // The reference stays valid when later clips are added: the vector may move its pointers, but
    // the clips they own stay where they are.
    TimelineItem& clip(const String& path, int64_t position = 0)
    {
        clips_.push_back(std::make_unique<TimelineItem>(path, position, 0, cache.get(), &manager));
        return *clips_.back();
    }
    // Clips go before the fixture's cache.
    void TearDown() override { clips_.clear(); }

    // Owns the clips until TearDown, so a clip made in an inner block outlives that block.
    std::vector<std::unique_ptr<TimelineItem>> clips_;
};

// Start is position + cut-in / ratio and length is (cut-out - cut-in) / ratio: cuts count source
// frames, while positions and lengths count timeline frames.
TEST_F(TimelineItemTest, StartAndLengthFollowPositionCutsAndRatio)
{
    const String path = writeTrack("geometry", 100000);
    struct Case
    {
        int64_t position, cutIn, cutOut;
        double ratio;
        int64_t start, length;
    };
    // First case: 1000 + 44100 / 2 = 23050 and 44100 / 2 = 22050. The third has a start before
    // zero: -500 + 100 / 0.5 = -300. The last does not divide evenly: 7 + 10 / 3 gives 10, and a
    // length of 10 / 3 gives 3.
    for (const Case& c : {Case{1000, 44100, 88200, 2.0, 23050, 22050}, Case{0, 0, 100000, 1.0, 0, 100000},
                          Case{-500, 100, 1000, 0.5, -300, 1800}, Case{7, 10, 20, 3.0, 10, 3}}) {
        SCOPED_TRACE(testing::Message() << c.position << " " << c.cutIn << " " << c.cutOut << " " << c.ratio);
        TimelineItem& item = clip(path, c.position);
        item.setCutOut(c.cutOut);
        item.setCutIn(c.cutIn);
        item.setStretchRatio(c.ratio);
        EXPECT_EQ(item.timelineStart(), c.start);
        EXPECT_EQ(item.timelineLength(), c.length);
        // The ratio must also reach the engine as its rate, or the clip would sound at another
        // speed than its drawn length implies.
        EXPECT_DOUBLE_EQ(item.positionWrapper()->engine().rate(), c.ratio);
    }
}

TEST_F(TimelineItemTest, CutsStayInsideTheTrack)
{
    TimelineItem& item = clip(writeTrack("cuts", 50000));
    ASSERT_NE(item.getCacheItem(), nullptr);
    EXPECT_EQ(item.cutOut(), 50000) << "cut-out starts at the track's duration";
    item.setCutIn(-5);
    EXPECT_EQ(item.cutIn(), 0);
    item.setCutOut(80000);
    EXPECT_EQ(item.cutOut(), 50000);
    // Cut-out stands at 50000 here, so the cut-in lands on it and the clip has no length left.
    item.setCutIn(60000);
    EXPECT_EQ(item.cutIn(), 50000);
    // The cut-in is still 50000, so a request for 10 is raised to that value instead of turning
    // the range round.
    item.setCutOut(10);
    EXPECT_EQ(item.cutOut(), 50000) << "never below cut-in";
    // The clip's geometry divides by the ratio, so zero must never be stored; the ratio of 1.0
    // from creation has to survive both calls.
    item.setStretchRatio(0.0);
    item.setStretchRatio(-1.0);
    EXPECT_DOUBLE_EQ(item.stretchRatio(), 1.0) << "a ratio that is not positive is ignored";
}

TEST_F(TimelineItemTest, ATrackThatCannotBeOpenedGivesASilentClipWithoutCacheItem)
{
    TimelineItem& item = clip(String(home.file("missing.wav").c_str()));
    EXPECT_EQ(item.getCacheItem(), nullptr);
    EXPECT_EQ(item.positionWrapper(), nullptr);
    // Filled with ones so that the zeros checked below can only come from process writing silence,
    // not from a buffer left untouched. The 256 passed to it is bytes: 64 floats of 4.
    std::vector<float> buffer(64, 1.0f);
    item.process(buffer.data(), 256, 0);
    EXPECT_EQ(buffer, std::vector<float>(64, 0.0f));
    EXPECT_FALSE(item.setSeekPosition(10));
}

// The deck's header and the clip's caption show this: a track whose decoder reads no tags (WAV, FLAC, AIFF) or that
// cannot be opened shows its file name, never a bare " - ".
TEST_F(TimelineItemTest, AnUntaggedTrackIsTitledByItsFileName)
{
    EXPECT_EQ(clip(writeTrack("Sine 440", 4410)).displayTitle(), String("Sine 440.wav"));
    EXPECT_EQ(clip(String(home.file("missing.wav").c_str())).displayTitle(), String("missing.wav"));
    EXPECT_EQ(clip(String("")).displayTitle(), String(""));
}

TEST_F(TimelineItemTest, CuePointsAreKeptInSourceFramesAndWrittenToTheTrack)
{
    TimelineItem& item = clip(writeTrack("cues", 100000));
    // With a ratio of 0.5 a timeline distance and its source distance differ, so a missing
    // conversion in either direction would show.
    item.setStretchRatio(0.5);
    // Stored as 10000 * 0.5 = 5000 source frames and read back as 5000 / 0.5 = 10000. The flag
    // false selects the track's scope, true the timeline's.
    item.setCuePosition(10000, false);
    EXPECT_EQ(item.getCacheItem()->cuePoint(), 5000);
    EXPECT_EQ(item.cuePosition(false), 10000);
    EXPECT_TRUE(item.hasCue(false));
    EXPECT_FALSE(item.hasCue(true));

    item.setCuePosition(30000, true);
    EXPECT_EQ(item.cuePosition(true), 30000);
    EXPECT_EQ(item.getCacheItem()->cuePoint(), 5000) << "the timeline scope stays out of the track";

    item.setHotcuePosition(3, 20000, false);
    EXPECT_EQ(item.getCacheItem()->hotcuePoint(3), 10000);
    EXPECT_EQ(item.hotcuePosition(3, false), 20000);
    EXPECT_EQ(item.hotcuePosition(4, false), 0) << "unset";
    // Index 10 is refused without effect. Reading it gives 0, the same as an unset slot, so
    // hasHotcue is what tells "unset" from a hot cue at frame 0.
    item.setHotcuePosition(10, 500, false);
    EXPECT_FALSE(item.hasHotcue(10, false));
    EXPECT_EQ(item.hotcuePosition(10, false), 0);
    // Clearing in the track's scope has to empty the slot in the cache item as well, or the next
    // clip of this track would bring the hot cue back.
    item.clearHotcue(3, false);
    EXPECT_FALSE(item.hasHotcue(3, false));
    EXPECT_FALSE(item.getCacheItem()->isHotcueSet(3));
}

TEST_F(TimelineItemTest, AMonoClipKeepsTheSameHotcuesAsAStereoClip)
{
    TimelineItem& mono = clip(writeTrack("mono", 60000, 1));
    TimelineItem& stereo = clip(writeTrack("stereo", 60000, 2));
    ASSERT_EQ(mono.channels(), 1);
    // Hot cues count frames, not samples, so the number of channels must not scale them: 12345
    // comes back as 12345 from one channel or two.
    for (TimelineItem* item : {&mono, &stereo}) {
        item->setHotcuePosition(0, 12345, true);
        EXPECT_EQ(item->hotcuePosition(0, true), 12345);
    }
}

TEST_F(TimelineItemTest, ANewClipTakesTheTracksStoredCuePoints)
{
    const String path = writeTrack("stored", 60000);
    {
        // Only the reference ends with this block; the clip lives on in the fixture. The second
        // clip therefore takes the points from the track while the first still exists.
        TimelineItem& first = clip(path);
        first.setCuePosition(4000, false);
        first.setHotcuePosition(2, 8000, false);
    }
    TimelineItem& second = clip(path);
    EXPECT_EQ(second.cuePosition(false), 4000);
    EXPECT_EQ(second.hotcuePosition(2, false), 8000);
}

TEST_F(TimelineItemTest, TempoComesFromTheGeneratorOrTheFirstBeatInterval)
{
    TimelineItem& item = clip(writeTrack("tempo", 60000));
    auto* beats = dynamic_cast<cache::BeatGenerator*>(item.fetchBeatGenerator());
    ASSERT_NE(beats, nullptr);
    // A stored tempo of 0 means none, so bpm falls back to the first beat interval: 22050 frames
    // at 44100 Hz are half a second, hence 120.
    beats->setBpm(0.0f);
    // beginEdit hands out the list to change and commit publishes it; each change of beats in
    // these tests needs both steps before the clip is asked again.
    beats->beats().beginEdit() = {0, 22050, 44100};
    beats->beats().commit();
    EXPECT_DOUBLE_EQ(item.bpm(), 120.0);
    beats->setBpm(128.0f);
    EXPECT_DOUBLE_EQ(item.bpm(), 128.0);
    // A tempo outside 20-999 BPM is none: the stored one gives way to the beats, beats a frame apart give 0.
    beats->setBpm(1e9f);
    EXPECT_DOUBLE_EQ(item.bpm(), 120.0);
    // Beats one frame apart would mean 44100 * 60 = 2,646,000 BPM, far outside the range, so with
    // the stored tempo refused too nothing is left to report.
    beats->beats().beginEdit() = {0, 1, 2};
    beats->beats().commit();
    EXPECT_DOUBLE_EQ(item.bpm(), 0.0);
    beats->setBpm(0.0f);
    EXPECT_DOUBLE_EQ(item.bpm(), 0.0);
    beats->beats().beginEdit() = {0, 22050, 44100};
    beats->beats().commit();

    // Beat phase at source frame 30,000 (ratio 1): the beat from 22,050 is 22,050 long and 7,950 frames old.
    const StreamInfo info = item.beatInfoAt(30000);
    EXPECT_EQ(info.beatLength(), 22050);
    // The beat at 44100 is the last one, so no interval follows it; the next beat takes the length
    // of the current one.
    EXPECT_EQ(info.nextBeatLength(), 22050);
    EXPECT_EQ(info.beatOffset(), 7950);
    EXPECT_TRUE(info.secondFlag());
    beats->beats().beginEdit() = {1000};
    beats->beats().commit();
    EXPECT_EQ(item.beatInfoAt(5000).beatLength(), StreamInfo::kDefaultBeatLength) << "one beat gives no beat length";
}

// Beats that form a steady grid (one tempo, two pieces meeting at a tempo change or across a phase break) give the
// beat under the play position and a phase to hold; beats that wander from run to run give the tempo of the whole
// list and no phase.
TEST_F(TimelineItemTest, BeatsThatWanderGiveTheirMeanTempoAndNoPhase)
{
    TimelineItem& item = clip(writeTrack("wander", 60000));
    auto* beats = dynamic_cast<cache::BeatGenerator*>(item.fetchBeatGenerator());
    ASSERT_NE(beats, nullptr);
    // Builds `count` beats `interval` apart. Ten from 0 at 22050 end at 198450, so a second piece
    // at 220500 starts exactly where the next beat was due, while one at 230000 comes 9500 frames
    // late.
    auto every = [](int64_t first, int64_t interval, int count) {
        std::vector<int64_t> list;
        for (int k = 0; k < count; ++k)
            list.push_back(first + k * interval);
        return list;
    };
    auto joined = [](std::vector<int64_t> a, const std::vector<int64_t>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    struct Case
    {
        const char* name;
        std::vector<int64_t> list;
        int64_t at;
        bool steady;
        int32_t beatLength;
    };
    std::vector<int64_t> wandering;
    // Within a group the beats are 20000 apart; the steps between groups grow from 20700 to 22100,
    // 23500 and on. The last beat is 580000 + 81 * 700 = 636700, so the mean over 29 intervals
    // rounds to 21955.
    for (int k = 0; k < 30; ++k) // three beats at a time, each three at another tempo
        wandering.push_back(k * 20000 + (k / 3) * (k / 3) * 700);
    const Case cases[] = {
        {"one tempo", every(0, 22050, 30), 300000, true, 22050},
        {"a change of tempo on a beat", joined(every(0, 22050, 10), every(220500, 20000, 10)), 210000, true, 22050},
        {"after it", joined(every(0, 22050, 10), every(220500, 20000, 10)), 245000, true, 20000},
        // Between the pieces the first one's beat goes on: never the odd interval across the break (31,550).
        {"a phase break", joined(every(0, 22050, 10), every(230000, 22050, 10)), 215000, true, 22050},
        {"beats that wander", wandering, 300000, false,
         static_cast<int32_t>(std::lround((wandering.back() - wandering.front()) / 29.0))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        beats->beats().beginEdit() = c.list;
        beats->beats().commit();
        const StreamInfo info = item.beatInfoAt(c.at);
        EXPECT_EQ(info.steadyBeat(), c.steady);
        EXPECT_EQ(info.beatLength(), c.beatLength);
        // Set for the wandering list as well: this flag does not depend on a steady grid, which
        // steadyBeat alone reports.
        EXPECT_TRUE(info.secondFlag());
    }
}

TEST_F(TimelineItemTest, ReadyReachesTheOwnerOnceAndWaitsWhileThePreviewIsShown)
{
    const String path = writeTrack("ready", 30000);
    CountingOwner owner;
    {
        TimelineItem& item = clip(path);
        // Waiting comes first so that readiness already exists when the owner is set, and the zero
        // count below is due to the preview rather than to an unfinished analysis.
        ASSERT_TRUE(eventually([&] { return item.isReady(); })) << "the analysis of the new track finishes";
        item.setPreview(true, false);
        item.setOwner(&owner, false);
        EXPECT_EQ(owner.ready.load(), 0) << "a preview keeps the notification";
        item.setPreview(false, true);
        // The cache's thread marks the clip ready a moment before it hands the readiness on: in between, the clip
        // hears of it from that thread once the preview ends.
        EXPECT_TRUE(eventually([&] { return owner.ready.load() == 1; })) << owner.ready.load();
        // Setting the same owner again must not replay a notification that was already delivered.
        item.setOwner(&owner, false);
        EXPECT_EQ(owner.ready.load(), 1) << "once only";
    }
    // The track is analysed now: a clip hears it at registration; dropped when the preview ends without notify.
    TimelineItem& later = clip(path);
    EXPECT_TRUE(later.isReady());
    later.setPreview(true, false);
    // Ending the preview with false as the second argument discards the held notification, so
    // setting the owner afterwards brings none; the count of 1 is still the first clip's.
    later.setPreview(false, false);
    later.setOwner(&owner, false);
    EXPECT_EQ(owner.ready.load(), 1);
}

TEST_F(TimelineItemTest, PositionsPassThroughTheOwnerUnlessRaw)
{
    TimelineItem& item = clip(writeTrack("position", 30000), 50);
    CountingOwner owner;
    // Clears the flag first, so that the check below sees only what setPosition does.
    item.setChanged(false);
    item.setPosition(50, false);
    EXPECT_FALSE(item.isChanged()) << "no owner, same position";
    item.setOwner(&owner, true);
    // The owner's quantiser turns 1234 into 1234 / 100 * 100 = 1200. Passing true further down
    // skips the owner and keeps 1234.
    item.setPosition(1234, false);
    EXPECT_EQ(item.position(), 1200);
    EXPECT_TRUE(item.isChanged());
    item.setPosition(1234, true);
    EXPECT_EQ(item.position(), 1234);
    // 99 becomes 100 through the owner's snap, which adds 1; the quantiser would have given 0.
    item.setPositionSnapped(99, false, 1.0, 1.0);
    EXPECT_EQ(item.position(), 100);
    EXPECT_TRUE(item.isAlignedToGrid());
}

// Needs the process's effect factories and connection manager (effects register there).
TEST_F(TimelineItemTest, RemovingAnEffectDropsOnlyItsAutomationEntries)
{
    FxFactoryRegistry::instance()->addStandardFactories();
    // Held outside the fixture's list because this clip has to go before the effect factories are
    // removed at the end of the test.
    auto item = std::make_unique<TimelineItem>(writeTrack("effects", 30000), 0, 0, cache.get(), nullptr);
    ASSERT_NE(item->addEffect("Delay"), nullptr);
    ASSERT_NE(item->addEffect("Eq"), nullptr);
    EXPECT_EQ(item->addEffect("NoSuchEffect"), nullptr);
    EXPECT_TRUE(item->isParameterAutomated("Delay", "Amount"));
    EXPECT_TRUE(item->isParameterAutomated("Delay", "FB"));
    std::vector<EffectParameter> eq;
    // Eq is the second effect now and moves to index 0 once Delay is removed, so its parameter
    // names are fetched beforehand.
    item->effects()[1]->getParameters(eq);
    ASSERT_FALSE(eq.empty());
    item->removeEffect("Delay");
    ASSERT_EQ(item->effects().size(), 1u);
    EXPECT_EQ(item->effects()[0]->name(), String("Eq"));
    EXPECT_FALSE(item->isParameterAutomated("Delay", "Amount"));
    EXPECT_FALSE(item->isParameterAutomated("Delay", "FB"));
    EXPECT_TRUE(item->isParameterAutomated("Eq", eq[0].nameM));
    // The chain still carries the clip's audio.
    std::vector<float> buffer(2 * 256);
    // 256 stereo float frames are 256 * 8 = 2048 bytes; process takes and returns bytes, and the
    // full count shows that the chain was joined up again.
    EXPECT_EQ(item->process(buffer.data(), 256 * 8, 0), 256 * 8);
    // The clip and its effects are destroyed while the factories are still registered; keep this
    // order.
    item.reset();
    FxFactoryRegistry::instance()->removeStandardFactories();
}

TEST_F(TimelineItemTest, ACopyHasTheSameGeometryCuesAndOwnerButItsOwnReaders)
{
    TimelineItem& source = clip(writeTrack("copy", 80000), 300);
    CountingOwner owner;
    source.setOwner(&owner, true);
    source.setCutOut(70000);
    source.setCutIn(1000);
    source.setStretchRatio(1.5);
    source.setCuePosition(2000, false);
    // Set in the timeline's scope, which is not written to the track, so the copy can only have
    // this hot cue if copyFrom carries it over.
    source.setHotcuePosition(1, 3000, true);
    source.setLeftRepeatLength(5);
    source.setViewFlag(1, 7);
    source.setViewFlag(9, 4);
    // copyFrom returns a raw pointer that the caller owns. The owner hears of the copy through
    // itemCreated, exactly once.
    std::unique_ptr<TimelineItem> copy(TimelineItem::copyFrom(source));
    EXPECT_EQ(owner.created.load(), 1);
    EXPECT_EQ(copy->position(), 300);
    EXPECT_EQ(copy->cutIn(), 1000);
    EXPECT_EQ(copy->cutOut(), 70000);
    EXPECT_DOUBLE_EQ(copy->stretchRatio(), 1.5);
    EXPECT_DOUBLE_EQ(copy->positionWrapper()->engine().rate(), 1.5);
    EXPECT_EQ(copy->cuePosition(false), 2000);
    EXPECT_EQ(copy->hotcuePosition(1, true), 3000);
    EXPECT_EQ(copy->leftRepeatLength(), 5);
    EXPECT_EQ(copy->viewFlag(1), 7);
    EXPECT_EQ(copy->viewFlag(9), 4);
    EXPECT_EQ(copy->owner(), &owner);
    EXPECT_NE(copy->positionWrapper(), source.positionWrapper());
    // Destroying the copy must leave the source's hot cues in place, which would fail if the two
    // shared their readers.
    copy.reset();
    EXPECT_TRUE(source.hasHotcue(1, true)) << "the copy's readers were its own";
}

TEST_F(TimelineItemTest, ViewFlagsAreTenSeparateBytesAndIgnoreOtherIndexes)
{
    TimelineItem& item = clip(writeTrack("flags", 1000));
    // Values start at 1 so that no stored flag equals the 0 returned for an index out of range.
    // The loop after the two bad writes shows that they did not spill into a neighbouring flag.
    for (int i = 0; i < TimelineItem::kViewFlagCount; ++i)
        item.setViewFlag(i, static_cast<uint8_t>(i + 1));
    item.setViewFlag(TimelineItem::kViewFlagCount, 99);
    item.setViewFlag(-1, 99);
    for (int i = 0; i < TimelineItem::kViewFlagCount; ++i)
        EXPECT_EQ(item.viewFlag(i), i + 1) << "flag " << i;
    EXPECT_EQ(item.viewFlag(TimelineItem::kViewFlagCount), 0);
    EXPECT_EQ(item.viewFlag(-1), 0);
}

// "Detect" after "Clear grid": the beat analysis runs again over the whole track and gives it a grid on its clicks,
// whether the cleared grid came from this session's analysis or from the track's data file (whose generator never
// had a tracker to feed).
TEST_F(TimelineItemTest, DetectingAfterTheGridWasClearedGivesTheTrackAGridAgain)
{
    for (const bool reopened : {false, true}) {
        SCOPED_TRACE(reopened ? "grid read from the track data" : "grid from this session's analysis");
        // Each round has its own file, so the second one does not start from track data stored by
        // the first.
        const std::string file = home.file(reopened ? "detect-reopened.wav" : "detect.wav");
        ASSERT_TRUE(kestro::test::writeClicks(file, 12.0, 120.0));
        const String path(file.c_str());
        cache::CacheSystem::Options options;
        options.processorCount = 2; // the items' own beat tracker
        auto analysing = std::make_unique<cache::CacheSystem>(options);
        auto item = std::make_unique<TimelineItem>(path, 0, 0, analysing.get(), &manager);
        // Takes and gives back the cache item on every poll, so that the test holds no reference
        // to it between polls or at shutdown.
        auto finished = [&] {
            cache::CacheItem* cacheItem = analysing->acquireCacheItem(path);
            const bool done = cacheItem != nullptr && cacheItem->generatorsFinished();
            analysing->releaseCacheItem(&cacheItem);
            return done;
        };
        auto grid = [&] {
            auto* beats = dynamic_cast<cache::BeatGenerator*>(item->fetchBeatGenerator());
            if (beats == nullptr)
                return std::vector<int64_t>{};
            // The reader is held only while the list is copied; the lambda returns the vector by
            // value, so the result stays valid after later edits.
            DoubleBufferedVector<int64_t>::Reader reader(beats->beats());
            return reader.list();
        };
        ASSERT_TRUE(eventually(finished, std::chrono::seconds(60)));
        ASSERT_FALSE(grid().empty());
        if (reopened) {
            // The clip goes before the cache it was built on, and shutdown comes before the new
            // cache opens the same track.
            item.reset();
            analysing->shutdown();
            analysing = std::make_unique<cache::CacheSystem>(options);
            item = std::make_unique<TimelineItem>(path, 0, 0, analysing.get(), &manager);
            // Checked once without waiting: a grid read from the track data needs no analysis, so
            // the generators count as finished as soon as the clip exists.
            ASSERT_TRUE(finished());
            ASSERT_FALSE(grid().empty()) << "the grid comes from the track data";
        }

        // As the grid editor's "Clear grid" does, then "Detect".
        auto* beats = dynamic_cast<cache::BeatGenerator*>(item->fetchBeatGenerator());
        ASSERT_NE(beats, nullptr);
        beats->beats().clear();
        item->ensureBeatData();
        // This wait relies on ensureBeatData having withdrawn the finished state before it
        // returns; otherwise the first poll would succeed and the cleared grid would be read.
        ASSERT_TRUE(eventually(finished, std::chrono::seconds(60)));
        const std::vector<int64_t> again = grid();
        // Twelve seconds at 120 BPM hold 24 beats, so up to two may be missing.
        EXPECT_GE(again.size(), 22u);
        EXPECT_NEAR(item->bpm(), 120.0, 0.05);
        for (const int64_t frame : again) {
            // Signed distance to the nearest multiple of 22050, the click spacing. Frame 43900:
            // (43900 + 11025) / 22050 = 2, and 43900 - 44100 = -200. The limit of 220 frames is
            // about 5 ms.
            const int64_t fromClick = frame - (frame + 11025) / 22050 * 22050;
            EXPECT_LE(std::llabs(fromClick), 220) << "beat at " << frame;
        }
        item.reset();
        analysing->shutdown();
    }
}

} // namespace
} // namespace engine::timeline::test
