// The Timeline item: the repaint countdown and throttle, drawing only with a size, the hover label, the tempo box,
// the clip hit test's plumbing, export progress, grid-marker lookup, room for a drag, and the clip views following
// the deck's timeline while clips come and go on another thread.
#include "DeckFixture.h"
#include "TimelineFakes.h"
#include "deck/timeline/Timeline.h"
#include "engine/cache/BeatGenerator.h"

#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace sw::application::test
{
namespace
{

// Draws one frame of the item.
void renderFrame(Timeline& timeline)
{
    // An item without a size still needs a paintable target: a QImage of 0 x 0 is null and a
    // QPainter cannot begin on it, hence at least one pixel each way.
    QImage image(qMax(1, static_cast<int>(timeline.width())), qMax(1, static_cast<int>(timeline.height())),
                 QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    timeline.paint(&painter);
}

// Joins the deck fixture with a Timeline that runs on a hand-set clock, so throttling can be
// tested to the millisecond. The item starts without a container; tests that need the deck attach
// it themselves, before or after adding clips.
class TimelineItemTest : public DeckFixture
{
  protected:
    TimelineItemTest()
        : timeline(clock.clock(), nullptr)
    {
        clock.set(1000);
    }
    ~TimelineItemTest() override
    {
        // Detaches the item before the clips go, so their removal no longer reaches its views. The
        // item itself lives until after this body.
        timeline.setContainer(nullptr);
        removeAll();
    }

    // Declared before the timeline because members are built in this order and the timeline takes
    // its time source from the clock.
    ManualClock clock;
    Timeline timeline;
};

// Without a size a frame ends after step 5 and creates no row surface; with one it runs through to
// step 19. The step count shows where paint() returned.
TEST_F(TimelineItemTest, NothingIsDrawnBeforeTheItemHasASize)
{
    renderFrame(timeline);
    EXPECT_EQ(timeline.rowSurfaceCount(), 0);
    EXPECT_EQ(timeline.lastFrameSteps(), 5) << "the frame stops after its change detection";
    timeline.setSize(QSizeF(400, 200));
    renderFrame(timeline);
    EXPECT_EQ(timeline.rowSurfaceCount(), 1);
    EXPECT_EQ(timeline.lastFrameSteps(), 19);
}

TEST_F(TimelineItemTest, TenChangesGiveFiveDirtyFramesThenClean)
{
    timeline.setSize(QSizeF(400, 200));
    // Renders until the start-up changes have worn off: two frames at least, 20 at most, so an
    // item that stays dirty fails at the assertion below instead of looping forever.
    for (int i = 0; i < 20 && (i < 2 || timeline.lastFrameDirty()); ++i)
        renderFrame(timeline);
    ASSERT_FALSE(timeline.lastFrameDirty());
    for (int i = 0; i < 10; ++i)
        timeline.viewportRef()->markChanged();
    EXPECT_EQ(timeline.viewportRef()->changeCount(), 10);
    std::vector<bool> dirty;
    for (int i = 0; i < 7; ++i) {
        renderFrame(timeline);
        dirty.push_back(timeline.lastFrameDirty());
    }
    // The number of dirty frames does not follow the number of changes: ten marks give five dirty
    // frames, after which the count is back at 0.
    EXPECT_EQ(dirty, (std::vector<bool>{true, true, true, true, true, false, false}));
    EXPECT_EQ(timeline.viewportRef()->changeCount(), 0);
}

// The event loop does not run in this test, so applyPlayPosition() is called by hand after each
// setPlayPosition(). The hook counts accepted positions, the spy counts repaints, and the two
// differ as soon as a repaint is held back.
TEST_F(TimelineItemTest, PositionRepaintsAreThrottled)
{
    QSignalSpy repaints(&timeline, &KestroAcceleratedItem::updateGraphicsSignal);
    int hookCalls = 0;
    timeline.setPositionChangedHook([&hookCalls] { ++hookCalls; });

    timeline.setPlayPosition(44100);
    timeline.applyPlayPosition();
    EXPECT_EQ(repaints.count(), 1) << "more than 33 ms since the last repaint";
    EXPECT_EQ(timeline.viewportRef()->playPosition(), 44100);
    EXPECT_EQ(timeline.controller().followView().playPosition(), 44100);

    // Only 20 ms after the repaint at 1000, the new position is taken over but its repaint stays
    // pending.
    clock.advance(20);
    timeline.setPlayPosition(45000);
    timeline.applyPlayPosition();
    EXPECT_EQ(repaints.count(), 1);
    EXPECT_TRUE(timeline.isRepaintPending());

    // The 16 ms ticks flush it at the first one more than 100 ms after the last repaint.
    for (double at : {1036.0, 1052.0, 1068.0, 1084.0, 1100.0}) {
        clock.set(at);
        timeline.animationTimerFired();
        EXPECT_EQ(repaints.count(), 1) << at;
    }
    // The last repaint was at 1000. The tick at 1100 is exactly 100 ms later and still waits; 1116
    // is the first one past the limit.
    clock.set(1116);
    timeline.animationTimerFired();
    EXPECT_EQ(repaints.count(), 2);
    EXPECT_FALSE(timeline.isRepaintPending());

    // The same position again: nothing at all.
    timeline.applyPlayPosition();
    // Two different positions were applied and the third call repeated the second, so the hook
    // stays at 2.
    EXPECT_EQ(hookCalls, 2);
}

TEST_F(TimelineItemTest, PositionsFromAnotherThreadArriveCoalescedOnTheGuiThread)
{
    std::thread notifier([this] {
        for (int64_t p = 1; p <= 100; ++p)
            timeline.setPlayPosition(p * 1000);
    });
    // Joining first means that all 100 positions were set before the GUI thread handles an event,
    // so the value left must be the last one, 100 x 1,000.
    notifier.join();
    QCoreApplication::processEvents();
    EXPECT_EQ(timeline.playPosition(), 100000);
}

TEST_F(TimelineItemTest, InTheEditViewOnlyANewColumnRepaints)
{
    timeline.setSize(QSizeF(300, 200));
    timeline.controller().setWidth(300);
    timeline.setEditMode(true);
    // Lets the switch to the edit view settle and puts the last repaint far enough back that the
    // throttle does not hold the first position below.
    clock.advance(200);
    timeline.controller().animationTimerFired();
    TimelineViewport& live = *timeline.viewportRef();
    // With the view starting at frame 0, the column of a position is simply position / zoom,
    // rounded down.
    live.setStart(0);
    int hookCalls = 0;
    timeline.setPositionChangedHook([&hookCalls] { ++hookCalls; });
    QSignalSpy repaints(&timeline, &KestroAcceleratedItem::updateGraphicsSignal);
    const double zoom = live.zoom();

    // 10.2 and 10.7 columns both fall in column 10. The second position comes 50 ms later, beyond
    // the 33 ms limit, so it is the unchanged column and not the throttle that stops the repaint.
    // That is also why nothing is left pending.
    timeline.setPlayPosition(static_cast<int64_t>(zoom * 10.2));
    timeline.applyPlayPosition();
    EXPECT_EQ(repaints.count(), 1);
    clock.advance(50);
    timeline.setPlayPosition(static_cast<int64_t>(zoom * 10.7));
    timeline.applyPlayPosition();
    EXPECT_EQ(repaints.count(), 1) << "the same column";
    EXPECT_FALSE(timeline.isRepaintPending());
    EXPECT_EQ(hookCalls, 2) << "the overview hears every position";
}

// The label is kept while its text stays the same and dropped when hidden, so showing the same
// text after hiding costs a new build. The last frame checks that drawing with a label still
// reaches the final step.
TEST_F(TimelineItemTest, HoverLabelIsBuiltOncePerText)
{
    timeline.showHoverText(String("Cue 1"));
    timeline.showHoverText(String("Cue 1"));
    EXPECT_EQ(timeline.hoverLabelBuilds(), 1);
    ASSERT_NE(timeline.hoverLabel(), nullptr);
    EXPECT_GT(timeline.hoverLabel()->width(), 0);
    EXPECT_GT(timeline.hoverLabel()->height(), 0);
    timeline.showHoverText(String("Cue 2"));
    EXPECT_EQ(timeline.hoverLabelBuilds(), 2);
    timeline.hideHoverText();
    EXPECT_EQ(timeline.hoverLabel(), nullptr);
    timeline.showHoverText(String("Cue 2"));
    EXPECT_EQ(timeline.hoverLabelBuilds(), 3) << "a hidden label is built again";
    timeline.setSize(QSizeF(300, 200));
    renderFrame(timeline);
    EXPECT_EQ(timeline.lastFrameSteps(), 19);
}

TEST_F(TimelineItemTest, TempoBoxEditsTheMarkerSpanAndStoresTheTempo)
{
    // The timeline finds the box among its children by this object name; nothing else hands it
    // over. As a local it is destroyed before the timeline and takes itself out of the parent, so
    // it is not deleted twice.
    QQuickItem box(&timeline);
    box.setObjectName(QStringLiteral("bpmTextBoxObject"));
    engine::timeline::TimelineItem& clip = addClip(0);
    // One beat lasts 22,050 frames at 44,100 Hz, which is 60 x 44,100 / 22,050 = 120 BPM. The edit
    // goes to the double-buffered list and readers see it after commit().
    clip.beatGridAnchors().beginEdit().push_back({0, 22050.0, 44100.0, 1.0, 0, 0, 0, &clip});
    clip.beatGridAnchors().commit();
    timeline.setContainer(&deck);
    ASSERT_EQ(timeline.bpmTextBox(), &box);

    QSignalSpy opened(&timeline, &Timeline::clipBpmChanged);
    timeline.showBpmTextBox(GridMarkerRef{&clip, 0});
    ASSERT_EQ(opened.count(), 1);
    EXPECT_FLOAT_EQ(opened.front().front().toFloat(), 120.0f);
    EXPECT_FLOAT_EQ(timeline.bpm(), 120.0f);

    // Opens a new Reader on each call, so every check sees the list as last committed and the
    // reader is released before the next edit.
    auto span = [&clip] {
        DoubleBufferedVector<engine::timeline::BeatGridAnchor>::Reader reader(clip.beatGridAnchors());
        return reader.list().front().shift;
    };
    // The span follows the tempo: 60 x 44,100 / 100 = 26,460 frames.
    timeline.setBpm(100.0f);
    EXPECT_DOUBLE_EQ(span(), 26460.0);
    // Zero would make the span infinite, a negative tempo would turn it round, infinity would make
    // it 0 and NaN would spread into it. Each is refused, leaving both the tempo and the span at
    // their last valid values.
    for (float bad : {0.0f, -5.0f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}) {
        timeline.setBpm(bad);
        EXPECT_FLOAT_EQ(timeline.bpm(), 100.0f) << bad;
        EXPECT_DOUBLE_EQ(span(), 26460.0) << bad;
    }

    // Closing the box hides it, forgets which marker was edited and hands the tempo to the clip's
    // beat generator. While typing, only the marker's span was checked; the generator is read
    // after this call.
    timeline.bpmTextBoxDone();
    EXPECT_FALSE(box.isVisible());
    EXPECT_EQ(timeline.bpmEditTarget().item, nullptr);
    auto* beats = dynamic_cast<engine::cache::BeatGenerator*>(clip.beatGenerator());
    ASSERT_NE(beats, nullptr);
    EXPECT_FLOAT_EQ(beats->bpm(), 100.0f);

    // 90 BPM would give 29,400 frames if the marker were still being edited.
    timeline.setBpm(90.0f);
    EXPECT_DOUBLE_EQ(span(), 26460.0) << "a closed box edits no marker";
}

// The geometry is tested with the free hit-test function; this checks that the item passes on the
// clip's own markers, its grid-edit flag and the live viewport, and that the result refers back to
// the clip.
TEST_F(TimelineItemTest, HitTestReadsTheClipsOwnMarkersAndFlag)
{
    timeline.setSize(QSizeF(300, 200));
    timeline.controller().setWidth(300);
    timeline.controller().setHeight(200);
    TimelineViewport& live = *timeline.viewportRef();
    // 300,000 frames over 300 pixels give 1,000 frames per pixel, so the marker at 11,025 is drawn
    // at column 11.025 and x = 12 lies just beside it.
    live.setLength(300000);
    live.setStart(0);
    live.setCollapsedRows(false);
    engine::timeline::TimelineItem& clip = addClip(0);
    clip.beatGridAnchors().beginEdit().push_back({11025, 11025.0, 44100.0, 1.0, 1, 0, 0, &clip});
    clip.beatGridAnchors().commit();

    int x = 12;
    int y = 100;
    ClipHit hit;
    EXPECT_FALSE(timeline.hitTestClip(&clip, &x, &y, &hit)) << "grid-edit mode is off";
    EXPECT_EQ(hit.kind, ClipHit::kNothing);
    // The flag is the one thing changed between the two calls, so it alone turns the miss into a
    // hit.
    clip.setViewFlag(kFlagGridEdit, 1);
    EXPECT_TRUE(timeline.hitTestClip(&clip, &x, &y, &hit));
    EXPECT_EQ(hit.kind, ClipHit::kStartEdge);
    // The marker's start plus one pixel: 11,025 + 1,000.
    EXPECT_EQ(hit.position, 12025);
    EXPECT_EQ(hit.marker.item, &clip);
}

TEST_F(TimelineItemTest, ExportProgressReachesTheTwoLayers)
{
    QQuickItem exportLayer;
    QQuickItem analyzeLayer;
    // Each layer starts in the opposite state to the one it is sent: this one hidden and then
    // shown, the other visible by default and then hidden. A lost signal therefore cannot pass
    // unnoticed.
    exportLayer.setVisible(false);
    timeline.setExportLayer(&exportLayer);
    timeline.setExportAnalyzeLayer(&analyzeLayer);
    std::thread notifier([this] {
        timeline.onExportProgressVisibleChange(true);
        timeline.onExportProgressChange(0.5f);
        timeline.onExportAnalyzeProgressChange(0.25f);
        // Sent last on purpose: queued calls to one receiver arrive in order, so once this layer
        // is hidden the three earlier values have arrived as well.
        timeline.onExportAnalyzeProgressVisibleChange(false);
    });
    notifier.join();
    // The signals come to the GUI thread, and from there, queued, to the slots.
    EXPECT_TRUE(kestro::test::eventually([&] {
        QCoreApplication::processEvents();
        return !analyzeLayer.isVisible();
    }));
    EXPECT_TRUE(exportLayer.isVisible());
    EXPECT_FLOAT_EQ(exportLayer.property("exportProgress").toFloat(), 0.5f);
    EXPECT_FLOAT_EQ(analyzeLayer.property("exportAnalyzeProgress").toFloat(), 0.25f);

    timeline.setExportLayer(nullptr);
    // Calls the slot directly, so no event has to be processed before the check that the old value
    // stayed.
    timeline.exportProgressChangeSlot(0.75f);
    EXPECT_FLOAT_EQ(exportLayer.property("exportProgress").toFloat(), 0.5f) << "a detached layer is left alone";
}

// The nearest marker strictly before the position wins if its end side is flagged; otherwise the
// nearest one at or after it wins if its start side is flagged; otherwise the result is -1. A
// marker starting exactly at the position does not count as before it, so its end side is of no
// use there. The returned index refers to the list as given, sorted or not.
TEST(TimelineGridMarkers, FindsTheMarkerByItsFlaggedSide)
{
    using Anchor = engine::timeline::BeatGridAnchor;
    auto marker = [](int64_t start, uint8_t startSide, uint8_t endSide) {
        return Anchor{start, 1000.0, 44100.0, 1.0, startSide, endSide, 0, nullptr};
    };
    struct Case
    {
        const char* what;
        std::vector<Anchor> markers;
        int64_t position;
        int expected;
    };
    const Case cases[] = {
        {"empty", {}, 100, -1},
        {"before, end side flagged", {marker(0, 0, 1), marker(500, 1, 0)}, 200, 0},
        {"before unflagged: the next by its start side", {marker(0, 0, 0), marker(500, 1, 0)}, 200, 1},
        {"at a start: only through the start side", {marker(0, 0, 0), marker(200, 1, 0)}, 200, 1},
        {"at a start without its start side", {marker(0, 0, 0), marker(200, 0, 1)}, 200, -1},
        {"the nearest before, not the first", {marker(0, 0, 1), marker(100, 0, 0), marker(900, 1, 0)}, 200, 2},
        {"ties keep list order", {marker(100, 0, 1), marker(100, 0, 0)}, 200, 0},
        {"out of list order", {marker(900, 1, 0), marker(300, 1, 0), marker(0, 0, 0)}, 200, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Timeline::findGridMarker(c.markers, c.position), c.expected) << c.what;
}

TEST_F(TimelineItemTest, DragRoomCoversThePreviewsAndTheirRows)
{
    addClip(0, 0);
    addClip(100000, 2);
    timeline.setContainer(&deck);
    ASSERT_EQ(timeline.clipViews().maxRow(), 2);
    // The previews are not added to the deck: they stand for clips being dragged in, for which the
    // edit view has to make room beforehand.
    engine::timeline::TimelineItem previewA(track(), 0, 0, cache.get(), &manager);
    engine::timeline::TimelineItem previewB(track(), 0, 4, cache.get(), &manager);
    timeline.reserveDragRoom({&previewA, &previewB});
    // Room for both previews laid one after the other behind the deck's last clip.
    EXPECT_DOUBLE_EQ(timeline.controller().editView().length(),
                     static_cast<double>(2 * kTrackFrames + deck.timelineEnd()));
    // Rows count from 0, so the preview in row 4 needs five rows although the deck itself ends at
    // row 2.
    EXPECT_DOUBLE_EQ(timeline.controller().editView().rowsVisible(), 5);
    EXPECT_DOUBLE_EQ(timeline.controller().editView().firstRow(), 0);

    timeline.reserveDragRoom({});
    EXPECT_DOUBLE_EQ(timeline.controller().editView().rowsVisible(), 3) << "the deck's own rows";
}

TEST_F(TimelineItemTest, ClipViewsFollowTheDeckAndForgetARemovedDraggedClip)
{
    QSignalSpy titles(&timeline, &Timeline::onTitleChanged);
    // The container is attached while the deck is still empty, so the views can come only from
    // following the additions below.
    timeline.setContainer(&deck);
    engine::timeline::TimelineItem& a = addClip(0);
    addClip(0, 1);
    // Every begin needs its matching end, and the size is copied out in between because the list
    // may change once access has ended.
    auto viewCount = [this] {
        const size_t count = timeline.beginClipViewAccess(false).size();
        timeline.endClipViewAccess(false, false, true);
        return count;
    };
    EXPECT_TRUE(kestro::test::eventually([&] { return viewCount() == 2u; }));

    // The controller now points at a clip that is about to go. Its removal must clear that pointer
    // as well as drop the view, or the drag would continue on a dead clip.
    timeline.controller().startClipDrag(&a, 0, 0);
    removeClip(a);
    EXPECT_EQ(viewCount(), 1u) << "a removal refreshes the views before it returns";
    EXPECT_EQ(timeline.controller().dragItem(), nullptr);
    QCoreApplication::processEvents();
    // The clip that remains starts at frame 0, so the lower bound is 0 less the scroll margin.
    EXPECT_EQ(timeline.controller().lowerBound(), -TimelineClipViews::kScrollMarginFrames);

    // With a clip still on the deck from frame 0, a position inside the timeline must replace the
    // title "Player".
    timeline.setPlayPosition(10000);
    timeline.applyPlayPosition();
    EXPECT_FALSE(titles.isEmpty());
    EXPECT_NE(timeline.title(), QStringLiteral("Player"));
}

TEST_F(TimelineItemTest, ClipsComeAndGoOnAnotherThreadWhileTheItemDraws)
{
    timeline.setSize(QSizeF(400, 200));
    timeline.setContainer(&deck);
    // The file is written before the thread starts, so the loader merely reads the path.
    const String path = track();
    std::atomic<bool> done{false};
    std::thread loader([&] {
        // The loader owns its clips, and each has to leave the deck before it is freed, since the
        // deck holds plain pointers.
        std::vector<std::unique_ptr<engine::timeline::TimelineItem>> mine;
        for (int round = 0; round < 40; ++round) {
            mine.push_back(
                std::make_unique<engine::timeline::TimelineItem>(path, round * 1000, round % 3, cache.get(), &manager));
            deck.addItem(mine.back().get(), false);
            // Every second round also takes out the oldest clip, so additions and removals mix: of
            // 40 clips added, 20 are removed here and 20 after the loop.
            if (round % 2 == 1) {
                deck.removeItem(mine.front().get());
                mine.erase(mine.begin());
            }
        }
        for (auto& clip : mine)
            deck.removeItem(clip.get());
        done.store(true);
    });
    int frames = 0;
    while (!done.load()) {
        timeline.requestClipViewRefresh();
        renderFrame(timeline);
        // Reads fields through the view pointers while access is open, so a view released under
        // the reader would be touched here. The sum itself is not needed.
        int64_t sum = 0;
        const ClipViewList::List& views = timeline.beginClipViewAccess(false);
        for (const ClipView* view : views)
            sum += view->timelineStart() + view->row();
        timeline.endClipViewAccess(false, false, false);
        (void)sum;
        QCoreApplication::processEvents();
        ++frames;
    }
    loader.join();
    // Once the loader has finished, one forced refresh brings the views level with the deck, which
    // is empty again.
    timeline.clipViews().refresh(true);
    QCoreApplication::processEvents();
    EXPECT_GT(frames, 0);
    const size_t left = timeline.beginClipViewAccess(false).size();
    timeline.endClipViewAccess(false, false, true);
    EXPECT_EQ(left, 0u);
}

TEST_F(TimelineItemTest, ClipFontChangesAreAnnounced)
{
    QSignalSpy changed(&timeline, &Timeline::clipFontChanged);
    EXPECT_EQ(timeline.getClipFont().family(), QStringLiteral("Arial"));
    EXPECT_EQ(timeline.getClipFont().pointSize(), 8);
    QFont font(QStringLiteral("Arial"), 11);
    timeline.setClipFont(font);
    // Setting an equal font again must not emit a second signal.
    timeline.setClipFont(font);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(timeline.getClipFont().pointSize(), 11);
}

} // namespace
} // namespace sw::application::test
