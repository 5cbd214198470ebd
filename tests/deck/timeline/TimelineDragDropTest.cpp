// Dropping files on a deck's timeline view: preview clips placed end to end or beat on beat, over clips of the follow
// and the edit view, away from the start of an empty edit view, the view switched above the top edge, and a leave
// while the previews are being made on the clip loader's worker.
#include "DeckFixture.h"
#include "TimelineFakes.h"
#include "deck/timeline/Timeline.h"
#include "engine/cache/BeatGenerator.h"
#include "engine/cache/CacheItem.h"
#include "workspace/Cliploader.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

namespace sw::application::test
{
namespace
{

using engine::timeline::TimelineItem;

class DragDropTest : public DeckFixture
{
  protected:
    DragDropTest()
        : timeline(clock.clock(), nullptr)
    {
        clock.set(1000);
        timeline.setSize(QSizeF(1000, 200));
        timeline.setSnapToGrid(false);
        timeline.setContainer(&deck);
    }
    ~DragDropTest() override
    {
        timeline.setContainer(nullptr);
        removeAll();
    }

    static void settle()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
    QList<QUrl> files(int count)
    {
        QList<QUrl> urls;
        for (int i = 0; i < count; ++i)
            urls.append(QUrl::fromLocalFile(QString::fromUtf8(track().c_str())));
        return urls;
    }
    void enter(int count, int x, int y)
    {
        timeline.dragEnterUrls(files(count), x, y);
        settle();
    }
    void moveTo(int x, int y)
    {
        timeline.dragMove(x, y);
        settle();
    }
    void drop(int x, int y)
    {
        timeline.dragDrop(x, y);
        settle();
    }
    // The edit view from 0 at 100 frames a pixel, one row of 200 px.
    void showEditView()
    {
        timeline.setEditMode(true);
        clock.advance(200);
        timeline.controller().animationTimerFired();
        TimelineViewport& view = *timeline.viewportRef();
        view.setBounds(0, 0);
        view.setRowsVisible(1);
        view.setLength(100000);
        view.setStart(0);
    }
    // A clip the deck owns (a drop may destroy it).
    TimelineItem* looseClip(int64_t position, int row = 0)
    {
        addClip(position, row);
        TimelineItem* clip = clips.back().release();
        clips.pop_back();
        return clip;
    }
    std::vector<TimelineItem*> deckClips()
    {
        DoubleBufferedList<TimelineItem*>::Reader reader(deck.items());
        return {reader.list().begin(), reader.list().end()};
    }
    int column(int64_t position) { return static_cast<int>(timeline.viewportRef()->columnOf(position)); }

    ManualClock clock;
    Timeline timeline;
};

TEST_F(DragDropTest, ThreeFilesOnAnEmptyFollowViewLieEndToEndFromZeroOnRowsZeroOneZero)
{
    enter(3, 500, 100);
    const std::vector<TimelineItem*> previews = timeline.dragItems();
    ASSERT_EQ(previews.size(), 3u);
    for (TimelineItem* item : previews)
        EXPECT_TRUE(item->isPreview());
    moveTo(510, 100);
    drop(510, 100);
    EXPECT_TRUE(timeline.dragItems().empty());
    const std::vector<TimelineItem*> clipsNow = deckClips();
    ASSERT_EQ(clipsNow.size(), 3u);
    const int64_t expected[] = {0, 44100, 88200};
    const int rows[] = {0, 1, 0};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(clipsNow[i]->position(), expected[i]) << i;
        EXPECT_EQ(clipsNow[i]->row(), rows[i]) << i;
        EXPECT_FALSE(clipsNow[i]->isPreview()) << "a drop keeps them as ordinary clips";
    }
}

TEST_F(DragDropTest, ADropOnAClipOfThePlayingFollowViewStopsSeeksToZeroAndReplacesTheWholeTimeline)
{
    TimelineItem* first = looseClip(0);
    looseClip(44100);
    engine::timeline::test::FakeDevice device(deck);
    deck.requestSeek(60000, 0.0f);
    deck.play(true);
    ASSERT_TRUE(device.runUntil([&] { return deck.playPosition() > 61000; })) << "playing the second clip";
    QSignalSpy replaced(&timeline, &Timeline::onFullReplace);
    const int x = column(22050);
    // Longer than the old play position, and its length known before the drop, so that the deck's own stop at the end
    // of a shorter timeline cannot bring it back to 0.
    const String longer = writeTrack("longer", 4 * 44100);
    timeline.dragEnterUrls({QUrl::fromLocalFile(QString::fromUtf8(longer.c_str()))}, x, 100);
    settle();
    ASSERT_EQ(timeline.dragItems().size(), 1u);
    ASSERT_TRUE(engine::timeline::test::eventually([&] { return timeline.dragItems()[0]->isReady(); }));
    ASSERT_GT(timeline.dragItems()[0]->timelineLength(), deck.playPosition());
    // A seek into the first clip, prepared by the worker and waiting for the next period (none runs until after the
    // drop): the worker does nothing else meanwhile, so it cannot stop the deck at the end of the timeline while the
    // drop has emptied it. The drop's own seek is then the only way back to 0.
    deck.requestSeek(10000, 0.0f);
    ASSERT_TRUE(engine::timeline::test::eventually([&] { return first->playMode() == TimelineItem::kPlaying; }));
    moveTo(x, 100);
    EXPECT_TRUE(timeline.isDropInsideClip());
    drop(x, 100);
    EXPECT_EQ(replaced.count(), 1);
    const std::vector<TimelineItem*> clipsNow = deckClips();
    ASSERT_EQ(clipsNow.size(), 1u) << "only the dropped clip is left";
    EXPECT_EQ(clipsNow[0]->path(), longer);
    EXPECT_EQ(clipsNow[0]->position(), 0);
    EXPECT_FALSE(clipsNow[0]->isPreview());
    EXPECT_FALSE(deck.isPlaying());
    // The device keeps pulling the stopped deck: the seek is applied there.
    EXPECT_TRUE(device.runUntil([&] { return deck.playPosition() == 0; })) << deck.playPosition();
    for (int i = 0; i < 20; ++i)
        device.period();
    EXPECT_EQ(deck.playPosition(), 0) << "the deck stays at the start of the new timeline";
    EXPECT_FALSE(deck.isPlaying());
}

// The deck's first clip at 6,025 with the track's beats 11,025 frames apart from 5,000 (240 BPM), so that its first
// beat lies on the grid at 11,025 and its last at 44,100. Two previews of the same track dragged beyond it in the follow
// view: with snapping on each first beat lands on the previous clip's last beat; with snapping off each clip starts
// where the previous one ends.
TEST_F(DragDropTest, WithSnappingOnAPreviewsFirstBeatLandsOnThePreviousClipsLastBeat)
{
    TimelineItem& first = addClip(0);
    ASSERT_TRUE(engine::timeline::test::eventually(
        [&] { return first.isReady() && first.getCacheItem()->generatorsFinished(); }));
    auto* beats = dynamic_cast<engine::cache::BeatGenerator*>(first.fetchBeatGenerator());
    ASSERT_NE(beats, nullptr);
    beats->beats().beginEdit() = {5000, 16025, 27050, 38075};
    beats->beats().commit();
    deck.setSnapToGridEnabled(true);
    deck.itemReady(&first); // the first clip's tempo becomes the grid's
    ASSERT_DOUBLE_EQ(deck.gridBpm(), 240.0);
    first.setPosition(6025, true);
    ASSERT_TRUE(first.isAlignedToGrid());

    struct Case
    {
        bool snap;
        int64_t positions[2];
    };
    for (const Case& c : {Case{true, {6025 + 38075 - 5000, 39100 + 38075 - 5000}}, Case{false, {50125, 94225}}}) {
        SCOPED_TRACE(c.snap ? "snapping on" : "snapping off");
        deck.setSnapToGridEnabled(c.snap);
        timeline.setSnapToGrid(c.snap);
        const int x = column(150000);
        ASSERT_GT(x, 0);
        ASSERT_LT(x, 1000);
        enter(2, x, 100);
        ASSERT_EQ(timeline.dragItems().size(), 2u);
        for (TimelineItem* item : timeline.dragItems())
            ASSERT_TRUE(engine::timeline::test::eventually([&] { return item->isReady(); }));
        moveTo(x + 5, 100);
        std::vector<TimelineItem*> previews = timeline.dragItems();
        EXPECT_FALSE(timeline.isDropInsideClip());
        for (size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(previews[i]->position(), c.positions[i]) << "preview " << i;
            EXPECT_EQ(previews[i]->row(), static_cast<int>(i)) << "preview " << i;
        }
        drop(x + 5, 100);
        ASSERT_EQ(deckClips().size(), 3u);
        for (size_t i = 0; i < 2; ++i) {
            EXPECT_FALSE(previews[i]->isPreview());
            EXPECT_EQ(previews[i]->position(), c.positions[i]) << "dropped clip " << i << " stays where it was shown";
        }
        for (TimelineItem* item : previews) {
            deck.removeItem(item);
            delete item;
        }
    }
}

TEST_F(DragDropTest, ADropOnAClipOfTheEditViewReplacesItAndShiftsTheLaterOnes)
{
    TimelineItem& first = addClip(0);
    TimelineItem* stretched = looseClip(44100);
    stretched->setStretchRatio(0.5); // 44,100 to 132,300
    TimelineItem& later = addClip(200000);
    TimelineItem& otherRow = addClip(300000, 1);
    showEditView();
    enter(1, 700, 50); // 70,000: inside the stretched clip, row 0
    EXPECT_EQ(timeline.dropOverlapClip(), stretched);
    ASSERT_EQ(timeline.dragItems().size(), 1u);
    EXPECT_EQ(timeline.dragItems()[0]->position(), 44100) << "shown where the drop puts it";
    drop(700, 50);
    EXPECT_EQ(deckClips().size(), 4u);
    EXPECT_EQ(first.position(), 0);
    EXPECT_EQ(later.position(), 200000 + 44100 - 88200) << "shifted by the difference of the timeline lengths";
    EXPECT_EQ(otherRow.position(), 300000 + 44100 - 88200) << "every later clip";
}

// A clip the previews hover over leaves the timeline (a controller's load clears it) before the drop: the drop places
// the previews and touches nothing of the destroyed clip, whether or not the views have been told yet.
TEST_F(DragDropTest, AClipThatLeftWhileTheDragHoveredIsNotReplacedByTheDrop)
{
    showEditView();
    for (const bool viewsTold : {false, true}) {
        SCOPED_TRACE(viewsTold);
        looseClip(44100);
        timeline.clipViews().refresh(true);
        enter(1, 700, 50);
        ASSERT_NE(timeline.dropOverlapClip(), nullptr);
        ASSERT_EQ(timeline.dragItems().size(), 1u);
        TimelineItem* preview = timeline.dragItems()[0];
        deck.removeAllItems(); // destroys the overlapped clip, keeps the preview
        if (viewsTold) {
            timeline.clipViews().refresh(true);
            EXPECT_EQ(timeline.dropOverlapClip(), nullptr) << "the clip's removal lets go of it";
        }
        drop(700, 50);
        ASSERT_EQ(deckClips(), (std::vector<TimelineItem*>{preview}));
        EXPECT_FALSE(preview->isPreview());
        EXPECT_EQ(preview->position(), 44100) << "where it was shown";
        deck.removeItem(preview);
        delete preview;
        settle();
    }
}

TEST_F(DragDropTest, AnEmptyEditViewTakesThePreviewsAtThePointerUnlessNearTheStart)
{
    deck.setSnapToGridEnabled(true);
    timeline.setSnapToGrid(true);
    showEditView();
    struct Case
    {
        int x;
        int64_t position;
    };
    for (const Case& c : {Case{537, 53700}, Case{15, 0}}) {
        enter(1, c.x, 50);
        ASSERT_EQ(timeline.dragItems().size(), 1u);
        EXPECT_EQ(timeline.dragItems()[0]->position(), c.position) << c.x;
        timeline.dragLeave(c.x, 50);
        settle();
        EXPECT_TRUE(deckClips().empty()) << "a leave removes the previews";
    }
}

TEST_F(DragDropTest, AboveTheTopEdgeTheDragSwitchesToTheEditViewAndBack)
{
    looseClip(0);
    enter(1, 600, 100);
    moveTo(600, 120);
    EXPECT_FALSE(timeline.isEditMode());
    moveTo(600, -5);
    EXPECT_TRUE(timeline.isEditMode());
    moveTo(600, -8);
    EXPECT_TRUE(timeline.isEditMode()) << "not back before the pointer came inside again";
    moveTo(600, 50);
    moveTo(600, -5);
    EXPECT_FALSE(timeline.isEditMode());
    timeline.dragLeave(600, -5);
    settle();
    EXPECT_EQ(deckClips().size(), 1u);
}

// A clip maker that opens the gate for one clip at a time, as a slow track open would.
class GatedMaker
{
  public:
    TimelineItem* make(const String& path, int row, engine::cache::CacheSystem* cache, ConnectionManager* manager)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        threads.push_back(std::this_thread::get_id());
        waiting = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return permits > 0; });
        --permits;
        waiting = false;
        lock.unlock();
        return new TimelineItem(path, 0, row, cache, manager);
    }
    void allow(int count)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        permits += count;
        changed_.notify_all();
    }
    bool waitUntilWaiting(size_t calls)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(5), [&] { return waiting && threads.size() == calls; });
    }

    std::vector<std::thread::id> threads;
    bool waiting = false;
    int permits = 0;

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
};

TEST_F(DragDropTest, ALeaveWhileThePreviewsAreMadeRemovesThemAndTheGuiKeepsTurning)
{
    GatedMaker maker;
    timeline.setClipMaker([&](const String& path, int row) { return maker.make(path, row, cache.get(), &manager); });
    workspace::Cliploader loader;
    maker.allow(1);
    loader.enqueueDragEnter(&timeline, files(3), 500, 100);
    ASSERT_TRUE(maker.waitUntilWaiting(2)) << "the second clip is being made";
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(1);
    ASSERT_TRUE(engine::timeline::test::eventually([&] {
        QCoreApplication::processEvents();
        return ticks >= 3 && timeline.dragItems().size() == 1u;
    })) << "the GUI thread turns and places the first preview meanwhile";

    loader.enqueueDragLeave(&timeline, 500, 100); // raises the abort at once
    maker.allow(10);
    loader.cancel(nullptr); // returns once the worker is between calls
    ASSERT_TRUE(engine::timeline::test::eventually([&] {
        QCoreApplication::processEvents();
        return loader.queuedRequests() == 0 && timeline.dragItems().empty() && deckClips().empty();
    })) << "the clips made so far are removed";
    EXPECT_EQ(maker.threads.size(), 2u) << "the third clip is never made";
    for (const std::thread::id& thread : maker.threads)
        EXPECT_NE(thread, std::this_thread::get_id()) << "no clip is built on the GUI thread";

    loader.enqueueDragEnter(&timeline, files(1), 500, 100);
    ASSERT_TRUE(engine::timeline::test::eventually([&] {
        QCoreApplication::processEvents();
        return timeline.dragItems().size() == 1u;
    })) << "the next enter starts afresh";
    loader.enqueueDragLeave(&timeline, 500, 100);
    loader.cancel(nullptr);
    EXPECT_TRUE(engine::timeline::test::eventually([&] {
        QCoreApplication::processEvents();
        return deckClips().empty();
    }));
}

// The deck window closes while a dragged track is being opened for its view: the close does not wait for the track,
// and the clip made for the gone view never joins the timeline.
TEST_F(DragDropTest, AViewClosingWhileATrackIsOpenedDoesNotWaitForIt)
{
    GatedMaker maker;
    auto view = std::make_unique<Timeline>(clock.clock(), nullptr);
    view->setSize(QSizeF(1000, 200));
    view->setContainer(&deck);
    view->setClipMaker([&](const String& path, int row) { return maker.make(path, row, cache.get(), &manager); });
    workspace::Cliploader loader;
    loader.enqueueDragEnter(view.get(), files(2), 500, 100);
    ASSERT_TRUE(maker.waitUntilWaiting(1)) << "the first track is being opened";

    auto closing = std::async(std::launch::async, [&] { loader.cancel(view.get()); });
    const bool returned = closing.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    if (!returned)
        maker.allow(10); // let a waiting cancel finish, so that the failure below is reported
    closing.wait();
    ASSERT_TRUE(returned) << "the close waited for the track being opened";
    view.reset();

    maker.allow(10);
    loader.cancel(nullptr); // the worker is between calls
    EXPECT_EQ(maker.threads.size(), 1u) << "the second track is not opened";
    EXPECT_TRUE(deckClips().empty()) << "the clip made for the gone view is destroyed, not placed";
}

} // namespace
} // namespace sw::application::test
