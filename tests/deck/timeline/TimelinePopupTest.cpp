// The mouse popup's eight commands on the clip it was opened for, the hover's cursor and its repaints.
#include "EditFixture.h"
#include "deck/timeline/Timeline.h"
#include "engine/cache/CacheItem.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

namespace sw::application::test
{
namespace
{

using engine::timeline::TimelineItem;
using C = TimelineController;

// A command names no clip: it acts on the clip and the point the controller kept from the last
// click, so each case goes through openPopup before it sends one.
class PopupTest : public EditFixture
{
  protected:
    // Opens the popup on the clip body under (x, y).
    void openPopup(TimelineItem& clip, int x, int y)
    {
        // The click finds its clip through the views, so they are rebuilt first to take in the
        // ratio or position a test has just set.
        refreshViews();
        click(x, y);
        ASSERT_EQ(controller.popupClip(), &clip);
        callbacks.popupShown = false;
    }
};

TEST_F(PopupTest, PlayFromHereSeeksToTheClickSnappedOrNot)
{
    TimelineItem& clip = addClip(0);
    engine::timeline::test::FakeDevice device(deck);
    for (const bool grid : {false, true}) {
        SCOPED_TRACE(grid ? "grid on" : "grid off");
        deck.setSnapToGridEnabled(grid);
        openPopup(clip, 237, 50);
        // Column 237 is frame 23,700, at 100 frames per column. With the grid on, the expected
        // frame comes from the deck's own snapping, and the check below makes sure it differs from
        // the raw one; otherwise both rounds would prove the same thing.
        const int64_t target = grid ? deck.snapPosition(23700, live.length(), 15 * live.zoom()) : 23700;
        if (grid)
            ASSERT_NE(target, 23700) << "the grid must matter for this test";
        controller.contextMenuCommand(0, C::kPlayFromHere);
        // The test waits for the position while the fake device runs, rather than read it straight
        // after the command.
        EXPECT_TRUE(device.runUntil([&] { return deck.playPosition() == target; }));
        EXPECT_EQ(controller.popupClip(), &clip) << "play from here keeps the popup's clip";
    }
}

TEST_F(PopupTest, AddCueConvertsTheClickOnceByTheClipsRatio)
{
    TimelineItem& clip = addClip(10000);
    // At ratio 0.5 the 44,100 source frames take 88,200 on the timeline, which is 882 columns.
    clip.setStretchRatio(0.5); // columns 100 to 982
    openPopup(clip, 300, 50);
    controller.contextMenuCommand(0, C::kAddCue);
    ASSERT_NE(clip.getCacheItem(), nullptr);
    EXPECT_TRUE(clip.getCacheItem()->isCuePointSet());
    // Column 300 is timeline frame 30,000. The cue is kept in source frames, 10,000, and
    // cuePosition(false) gives it in timeline frames from the clip's start: 10,000 / 0.5 = 20,000.
    // A second conversion on the way in would have stored 5,000.
    EXPECT_EQ(clip.getCacheItem()->cuePoint(), 10000) << "(30,000 - 10,000) x 0.5 source frames";
    EXPECT_EQ(clip.cuePosition(false), 20000);
    EXPECT_EQ(controller.popupClip(), nullptr);
}

TEST_F(PopupTest, GridEditAndLanesToggleOnAndOff)
{
    TimelineItem& clip = addClip(0);
    struct Case
    {
        int command;
        int flag;
    };
    for (const Case& c : {Case{C::kEditGrid, kFlagGridEdit}, Case{C::kToggleLanes, kFlagLanesShown}}) {
        // The flag goes from 0 to 1 in the first round and from 1 to 0 in the second, so both
        // directions of the toggle are seen.
        for (const int expected : {1, 0}) {
            openPopup(clip, 200, 50);
            clip.setViewFlag(c.flag, static_cast<uint8_t>(1 - expected)); // the popup opens on plain clips only
            // Counted once the popup is open, so that the difference holds only the refresh the
            // command asks for.
            const int refreshes = callbacks.refreshes;
            controller.contextMenuCommand(0, c.command);
            EXPECT_EQ(clip.viewFlag(c.flag), expected) << c.command;
            EXPECT_EQ(controller.popupClip(), nullptr);
            EXPECT_EQ(callbacks.refreshes, refreshes + 1);
            // After the first round the flag is 1, and the popup would not open on the clip for
            // the second.
            clip.setViewFlag(c.flag, 0);
        }
    }
}

TEST_F(PopupTest, StretchToGridAndResetPlaceTheRepeatsAroundTheClip)
{
    for (const int command : {C::kStretchToGrid, C::kResetStretch}) {
        SCOPED_TRACE(command);
        TimelineItem& clip = addClip(0);
        clip.setStretchRatio(2.0);
        // At ratio 2.0 the clip takes 22,050 frames, so the left loop holds one repeat and the
        // right loop two.
        clip.setLeftRepeatLength(22050);
        clip.setRightRepeatLength(44100);
        clip.updateRepeats(&deck);
        // At 50,000 there is room for a left repeat even at the unstretched length: 50,000 -
        // 44,100 = 5,900.
        clip.setPosition(50000, true);
        openPopup(clip, 600, 50); // columns 500 to 720
        controller.contextMenuCommand(0, command);
        if (command == C::kResetStretch)
            EXPECT_EQ(clip.stretchRatio(), 1.0);
        // The commands change the ratio, so the expected spacing is worked out from the clip
        // afterwards. After a reset it is 44,100 / 1.0, and right repeat k starts (k + 1) x 44,100
        // frames after the clip's position.
        const auto length = static_cast<int64_t>(static_cast<double>(clip.cutOut() - clip.cutIn()) / clip.stretchRatio());
        ASSERT_FALSE(clip.leftRepeats().empty());
        EXPECT_EQ(clip.leftRepeats().front()->position(), clip.position() - length);
        ASSERT_FALSE(clip.rightRepeats().empty());
        for (size_t k = 0; k < clip.rightRepeats().size(); ++k) {
            EXPECT_EQ(clip.rightRepeats()[k]->position(), clip.position() + static_cast<int64_t>(k + 1) * length);
            EXPECT_EQ(clip.rightRepeats()[k]->stretchRatio(), clip.stretchRatio());
        }
        // Each round adds a clip of its own at 0, so the last one and its repeats have to leave
        // the deck first.
        removeAll();
    }
}

TEST_F(PopupTest, SplitLeavesTwoClipsThatMeetAndTheLeftOneLosesItsRightRepeats)
{
    TimelineItem& clip = addClip(44100);
    // The clip covers columns 441 to 882, and each loop is as long as the clip: one repeat on
    // either side, three items in all before the split.
    clip.setLeftRepeatLength(44100);
    clip.setRightRepeatLength(44100);
    clip.updateRepeats(&deck);
    openPopup(clip, 641, 50); // 20,000 frames into the clip
    const size_t before = deckClipCount();
    controller.contextMenuCommand(0, C::kSplitClip);
    EXPECT_EQ(clip.cutOut(), 20000);
    EXPECT_TRUE(clip.rightRepeats().empty());
    EXPECT_EQ(clip.leftRepeatLength(), 44100);
    // A loop of 44,100 frames takes 44,100 / 20,000 = 2.2 lengths of the shortened clip, hence
    // three repeats.
    EXPECT_EQ(clip.leftRepeats().size(), 3u) << "the left part keeps its left loop, filled with the shorter clip";

    TimelineItem* right = nullptr;
    {
        // Repeats stand in the same list but have a source, so the one other item without a source
        // is the new right part. The block ends the read access before the checks go on.
        DoubleBufferedList<TimelineItem*>::Reader reader(deck.items());
        for (TimelineItem* item : reader.list()) {
            if (item->repeatSource() == nullptr && item != &clip)
                right = item;
        }
    }
    ASSERT_NE(right, nullptr);
    EXPECT_EQ(right->cutIn(), 20000);
    EXPECT_EQ(right->cutOut(), 44100);
    EXPECT_EQ(right->timelineStart(), clip.timelineStart() + clip.timelineLength()) << "the two parts meet";
    EXPECT_TRUE(right->leftRepeats().empty()) << "no loop over the left part";
    EXPECT_EQ(right->rightRepeatLength(), 44100);
    // The right part is 44,100 - 20,000 = 24,100 frames long; its loop takes 1.8 of these lengths,
    // hence two repeats.
    EXPECT_EQ(right->rightRepeats().size(), 2u);
    // From 3 items to 7: five are added, and the old right repeat is gone.
    EXPECT_EQ(deckClipCount(), before + 4) << "the right part and its two repeats, two more left repeats";
}

TEST_F(PopupTest, CommandsOnAClipThatWentOrWithAFlagDoNothing)
{
    TimelineItem& clip = addClip(0);
    openPopup(clip, 200, 50);
    // With a first argument other than 0 the command is ignored altogether: even a delete leaves
    // the clip on the deck and the popup's hold on it.
    controller.contextMenuCommand(1, C::kDeleteClip);
    EXPECT_EQ(deckClipCount(), 1u) << "a non-zero flag";
    EXPECT_EQ(controller.popupClip(), &clip);
    controller.contextMenuCommand(0, 8);
    EXPECT_EQ(controller.popupClip(), nullptr) << "an unknown command only forgets the clip";

    openPopup(clip, 200, 50);
    {
        // forgetDragItem is called with the drag lock held, which guards the controller's hold on
        // clips against a press on another thread.
        os::thread::ScopedCriticalSection lock(controller.dragLock());
        controller.forgetDragItem(&clip);
    }
    EXPECT_EQ(controller.popupClip(), nullptr) << "the clip views' refresh forgets a removed clip";

    // A clip removed behind the popup's back is left alone.
    openPopup(clip, 200, 50);
    // The item outlives its removal from the deck, so it can still be read. A split at column 200
    // would have set cutOut to 20,000.
    const int64_t cutOut = clip.cutOut();
    deck.removeItem(&clip);
    controller.contextMenuCommand(0, C::kSplitClip);
    EXPECT_EQ(clip.cutOut(), cutOut);
    EXPECT_EQ(deckClipCount(), 0u);
    EXPECT_EQ(controller.popupClip(), nullptr);
    // Undoes the removal above, so that the deck again holds the clip the fixture made.
    deck.addItem(&clip, false);
}

// ---- delete and press, with the real clip views ---------------------------------------------------------------------

class LiveViewsFixture : public DeckFixture
{
  protected:
    LiveViewsFixture()
    {
        timeline.setSize(QSizeF(1000, 300));
        timeline.setContainer(&deck);
        // 100,000 frames over 1000 columns give 100 frames per column, and three rows in 300
        // pixels give 100 pixels each: the point (200, 50) is frame 20,000 in the middle of row 0.
        TimelineViewport& view = *timeline.viewportRef();
        view.setEditMode(true);
        view.setBounds(0, 0);
        view.setWidth(1000);
        view.setHeight(300);
        view.setRowsVisible(3);
        view.setCollapsedRows(false);
        view.setLength(100000);
        view.setStart(0);
    }
    ~LiveViewsFixture() override
    {
        // The timeline lets go of the deck before the clips are removed. It is a member here, so
        // it is also destroyed before the base fixture it points into.
        timeline.setContainer(nullptr);
        removeAll();
    }
    Timeline timeline;
};

class DeleteTest : public LiveViewsFixture
{
};

class PressTest : public LiveViewsFixture
{
};

TEST_F(DeleteTest, DeleteRemovesTheClipAndItsRepeatsWhilePaintersReadAndTheDeckPlays)
{
    addClip(0);
    // The command takes the clip off the deck for good, so the fixture gives up its ownership
    // first. The raw pointer is not used once the delete has started.
    TimelineItem* clip = clips.back().release();
    clips.pop_back();
    clip->setRightRepeatLength(88200);
    clip->updateRepeats(&deck);
    // This clip lies on another row, past the frames in view, and must be the only item left of
    // four.
    TimelineItem& other = addClip(300000, 1);
    timeline.clipViews().refresh(true);
    TimelineController& controller = timeline.controller();
    // A press and release on the body without a move between them opens the popup.
    controller.mousePress(Qt::LeftButton, 200, 50, {});
    controller.mouseRelease(Qt::LeftButton, 200, 50, {});
    ASSERT_EQ(controller.popupClip(), clip);

    std::atomic<bool> stop{false};
    engine::timeline::test::FakeDevice device(deck);
    deck.play(false);
    std::thread painter([&] {
        while (!stop.load()) {
            // The views may be read only between begin and end; the delete has to wait for such
            // readers before it lets go of the old views.
            const ClipViewList::List& views = timeline.beginClipViewAccess(false);
            int64_t sum = 0;
            for (ClipView* view : views)
                sum += view->timelineStart();
            (void)sum;
            timeline.endClipViewAccess(false, false, true);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    std::thread player([&] {
        // A device waits for its next period between pulls: the delete's commit of the deck's clip list waits for a
        // moment without readers, which a loop of back-to-back periods leaves it only by chance.
        while (!stop.load()) {
            device.period();
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    });
    // The command runs on its own thread so that a deadlock shows as a timeout here.
    auto done = std::async(std::launch::async, [&] { controller.contextMenuCommand(0, C::kDeleteClip); });
    const bool finished = done.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    // The readers stop and are joined before the assertion, which may return: destroying a
    // joinable std::thread ends the program. It also frees a delete that was only starved by them,
    // as the future's destructor waits for it.
    stop.store(true);
    painter.join();
    player.join();
    ASSERT_TRUE(finished) << "the delete hung";
    deck.stop(false);
    DoubleBufferedList<TimelineItem*>::Reader reader(deck.items());
    ASSERT_EQ(reader.list().size(), 1u) << "the clip and its two repeats are gone";
    EXPECT_EQ(reader.list().front(), &other);
    EXPECT_EQ(controller.popupClip(), nullptr);
}

TEST_F(PressTest, APressGrabsItsClipWhileARefreshWaitsForAReaderOfTheViews)
{
    TimelineItem& clip = addClip(0);
    timeline.clipViews().refresh(true);
    TimelineController& controller = timeline.controller();
    ClipViewList& list = *timeline.clipViewsRef();

    // A painter reads the views; a removal's refresh gives open accesses a second, rebuilds the views, publishes
    // them and waits for the painter to leave the old list.
    const ClipViewList::List& read = timeline.beginClipViewAccess(false);
    auto refresh = std::async(std::launch::async, [&] { timeline.clipViews().refresh(true); });
    bool published = false;
    for (const auto began = std::chrono::steady_clock::now();
         !published && std::chrono::steady_clock::now() - began < std::chrono::seconds(10);) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The reader lives for one turn of the loop, so the poll does not itself hold the new
        // list. Another address than the painter's list means that the rebuilt views are
        // published.
        ClipViewList::Reader now(list);
        published = now.get() != &read;
    }

    // The press reads the views and grabs the clip under the drag lock the rebuild took.
    auto press = std::async(std::launch::async, [&] {
        controller.mousePress(Qt::LeftButton, 200, 50, {});
        controller.mouseRelease(Qt::LeftButton, 200, 50, {});
    });
    const bool pressed = press.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    if (!pressed) {
        // The press holds its own access while it waits for the drag lock, so the refresh waits for it as well: no
        // thread can end that, and the case ends the run rather than hang.
        ADD_FAILURE() << "the press and the refresh wait for each other";
        // std::_Exit runs no destructors, so neither future is waited for, but it need not flush
        // the streams either; the failure text is flushed by hand.
        std::fflush(stdout);
        std::_Exit(1);
    }
    // The painter has to leave before refresh.get(), since the refresh waits for it and this
    // thread would then wait for the refresh.
    timeline.endClipViewAccess(false, false, true);
    refresh.get();
    press.get();
    ASSERT_TRUE(published) << "the refresh never published its views";
    EXPECT_EQ(controller.popupClip(), &clip);
}

// ---- hover ---------------------------------------------------------------------------------------------------------

class HoverTest : public EditFixture
{
};

TEST_F(HoverTest, TheCursorFollowsWhatIsUnderThePointerAndTheLaterClipWins)
{
    TimelineItem& first = addClip(0); // columns 0-441, row 0
    TimelineItem& grid = addClip(100000, 1);
    grid.setViewFlag(kFlagGridEdit, 1);
    refreshViews();
    struct Case
    {
        int x, y, code, shape;
    };
    // Height picks the band: caption at 5, body at 50, stretch at 95. Within a band, columns 5 and
    // 438 lie close to the clip's edges at 0 and 441, and 200 lies far from both.
    const Case cases[] = {
        {200, 5, C::kHitCaption, Qt::SizeAllCursor},
        {5, 5, C::kHitLeftLoop, Qt::OpenHandCursor},
        {438, 5, C::kHitRightLoop, Qt::OpenHandCursor},
        {5, 50, C::kHitTrimIn, Qt::SizeHorCursor},
        {438, 50, C::kHitTrimOut, Qt::SizeHorCursor},
        {5, 95, C::kHitStretchLeft, Qt::OpenHandCursor},
        {438, 95, C::kHitStretchRight, Qt::OpenHandCursor},
        {200, 50, C::kHitBody, Qt::CrossCursor},
        {600, 50, C::kHitNothing, Qt::ArrowCursor},
    };
    for (const Case& c : cases) {
        controller.updateHover(c.x, c.y);
        EXPECT_EQ(controller.hoverCode(), c.code) << c.x << "," << c.y;
        EXPECT_EQ(controller.cursorShape(), c.shape) << c.x << "," << c.y;
        EXPECT_EQ(controller.cursorKind(), C::kStandardCursor);
    }
    // On a clip in grid-edit mode the grid element decides.
    struct GridCase
    {
        int kind, shape;
    };
    // The clip at 100,000 starts at column 1000 on row 1, so (1200, 150) is on its body. The hover
    // code stays the same throughout, and only the faked grid element changes the cursor.
    for (const GridCase& c : {GridCase{ClipHit::kStartEdge, Qt::ArrowCursor}, GridCase{ClipHit::kTempoBox, Qt::ArrowCursor},
                              GridCase{ClipHit::kBeat, Qt::SizeHorCursor}, GridCase{ClipHit::kInsideSpan, Qt::OpenHandCursor},
                              GridCase{ClipHit::kNothing, Qt::CrossCursor}}) {
        callbacks.clipHit.kind = c.kind;
        controller.updateHover(1200, 150);
        EXPECT_EQ(controller.hoverCode(), C::kHitBody);
        EXPECT_EQ(controller.cursorShape(), c.shape) << "kind " << c.kind;
    }

    // Overlapping: the later clip in grid-edit mode decides over the earlier plain one.
    grid.setPosition(0, true);
    grid.setRow(0);
    refreshViews();
    callbacks.clipHit.kind = ClipHit::kBeat;
    controller.updateHover(200, 50);
    EXPECT_EQ(controller.cursorShape(), Qt::SizeHorCursor);
    // The faked hit is still a beat, so it is the height that makes the later clip pass and lets
    // the earlier one's caption decide.
    controller.updateHover(200, 5);
    EXPECT_EQ(controller.cursorShape(), Qt::SizeAllCursor) << "the grid clip has nothing at its caption";
    (void)first;
}

TEST_F(HoverTest, WithTheGridOnTheHoverRepaintsOnlyWhenTheSnappedPositionChanges)
{
    addClip(0);
    refreshViews();
    deck.setSnapToGridEnabled(true);
    auto snapped = [&](int x) { return deck.quantizePosition(x * 100, live.length(), 15 * live.zoom()); };
    // Finds two columns right of 100: the first that snaps to the same position as column 100, and
    // the first after it that snaps elsewhere.
    int same = 101;
    while (snapped(same) != snapped(100))
        ++same;
    int other = same;
    while (snapped(other) == snapped(100))
        ++other;
    controller.hoverMove(100, 50, {});
    // The first move gives the controller a position to compare with, so repaints are counted from
    // after it.
    const int repaints = callbacks.repaints;
    controller.hoverMove(same, 50, {});
    EXPECT_EQ(callbacks.repaints, repaints) << "the same grid position";
    controller.hoverMove(other, 50, {});
    EXPECT_EQ(callbacks.repaints, repaints + 1);

    deck.setSnapToGridEnabled(false);
    // Both moves stay in one column and change only the height, yet each adds a repaint to the one
    // counted above.
    controller.hoverMove(other, 51, {});
    controller.hoverMove(other, 52, {});
    EXPECT_EQ(callbacks.repaints, repaints + 3) << "without the grid every move repaints";
}

} // namespace
} // namespace sw::application::test
