// The clip views: one per clip after each refresh, the deck title, refreshes deferred behind an open access or
// waiting for it, removed clips forgotten, and clips coming and going on another thread while views are read.
#include "DeckFixture.h"
#include "deck/timeline/TimelineClipViews.h"

#include <QHash>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

namespace sw::application::test
{
namespace
{

// Records what the clip views tell their owner, and destroys disposed views at once.
class RecordingOwner : public TimelineClipViewsOwnerIf
{
  public:
    void enterDragLock() override
    {
        dragLock.lock();
        ++dragLockDepth;
        lockedAt = std::chrono::steady_clock::now();
    }
    void leaveDragLock() override
    {
        --dragLockDepth;
        dragLock.unlock();
    }
    void clipRemoved(engine::timeline::TimelineItem* item) override
    {
        removedUnderLock = removedUnderLock && dragLockDepth > 0;
        removed.push_back(item);
    }
    void scrollBoundsChanged(int64_t lower, int64_t upper) override
    {
        this->lower = lower;
        this->upper = upper;
        if (duringRefresh)
            std::exchange(duringRefresh, nullptr)();
    }
    void disposeClipViews(std::vector<ClipView*> views) override
    {
        for (ClipView* view : views) {
            detachedOnDisposal = detachedOnDisposal && view->item() == nullptr;
            delete view;
            ++disposed;
        }
    }
    void clipViewsRefreshed() override { ++refreshed; }
    void clipViewsMarked() override { ++marked; }
    void titleChanged(const QString& title) override { titles.push_back(title); }
    QString libraryTitle(const QString& path) override { return libraryTitles.value(path); }

    std::recursive_mutex dragLock;
    std::atomic<int> dragLockDepth{0};
    std::chrono::steady_clock::time_point lockedAt;
    std::vector<engine::timeline::TimelineItem*> removed;
    bool removedUnderLock = true;
    bool detachedOnDisposal = true;
    int64_t lower = 0;
    int64_t upper = 0;
    std::atomic<int> disposed{0};
    std::atomic<int> refreshed{0};
    int marked = 0;
    std::vector<QString> titles;
    QHash<QString, QString> libraryTitles; // path: the library's "artist - title"
    std::function<void()> duringRefresh;   // run once, from inside the next refresh
};

class ClipViewsTest : public DeckFixture
{
  protected:
    ClipViewsTest() { views.setContainer(&deck); }
    ~ClipViewsTest() override { views.setContainer(nullptr); }

    size_t viewCount()
    {
        const size_t count = views.beginAccess(false).size();
        views.endAccess(false, false, true);
        return count;
    }

    RecordingOwner owner;
    TimelineClipViews views{owner};
};

TEST_F(ClipViewsTest, RefreshFollowsTheClipsAndTheirExtent)
{
    engine::timeline::TimelineItem& a = addClip(10000, 0);
    addClip(200000, 3);
    views.refresh(false);
    EXPECT_EQ(viewCount(), 2u);
    EXPECT_EQ(views.maxRow(), 3);
    EXPECT_EQ(views.contentStart(), 10000);
    EXPECT_EQ(views.contentEnd(), 200000 + kTrackFrames);
    EXPECT_EQ(owner.lower, 10000 - TimelineClipViews::kScrollMarginFrames);
    EXPECT_EQ(owner.upper, 200000 + kTrackFrames + TimelineClipViews::kScrollMarginFrames);
    EXPECT_EQ(owner.refreshed.load(), 1);

    // A moved clip's view takes the new facts; the view stays the same object.
    const ClipView* before = views.beginAccess(false).front();
    views.endAccess(false, false, true);
    a.setPosition(50000, true);
    views.refresh(false);
    const ClipViewList::List& list = views.beginAccess(false);
    EXPECT_EQ(list.front(), before);
    EXPECT_EQ(list.front()->timelineStart(), 50000);
    views.endAccess(false, false, true);

    removeAll();
    views.refresh(false);
    EXPECT_EQ(viewCount(), 0u);
    EXPECT_EQ(views.maxRow(), 0);
    EXPECT_EQ(views.contentStart(), 0);
    EXPECT_EQ(views.contentEnd(), 0);
    EXPECT_EQ(owner.disposed.load(), 2);
    EXPECT_TRUE(owner.detachedOnDisposal) << "a disposed view no longer points at its clip";
}

TEST_F(ClipViewsTest, RemovedClipsAreReportedUnderTheDragLock)
{
    engine::timeline::TimelineItem& a = addClip(0);
    addClip(100000);
    views.refresh(false);
    engine::timeline::TimelineItem* gone = &a;
    removeClip(a);
    views.refresh(false);
    ASSERT_EQ(owner.removed.size(), 1u);
    EXPECT_EQ(owner.removed.front(), gone);
    EXPECT_TRUE(owner.removedUnderLock);
}

TEST_F(ClipViewsTest, TitleNamesTheClipsUnderThePositionOrTheNextOne)
{
    EXPECT_EQ(views.title(), QString()) << "an empty timeline: the skin says no track is loaded";
    addClip(0);
    addClip(20000);
    const String otherPath = writeTrack("other", kTrackFrames);
    auto other = std::make_unique<engine::timeline::TimelineItem>(otherPath, 200000, 0, cache.get(), &manager);
    deck.addItem(other.get(), false);
    views.refresh(false);
    const QString deckTitle = views.beginAccess(false).front()->title();
    views.endAccess(false, false, true);
    const QString otherTitle = QString::fromUtf8(otherPath.c_str()).section('/', -1);
    ASSERT_NE(deckTitle, otherTitle);
    struct Case
    {
        int64_t position;
        QString title;
    };
    for (const Case& c : {Case{10000, deckTitle}, Case{30000, QStringLiteral("Playing 2 concurrent clips")},
                          Case{150000, otherTitle}, // between clips: the next one
                          Case{-5000, deckTitle}, Case{200000, otherTitle},
                          Case{200000 + kTrackFrames + 1000, otherTitle}}) { // past every clip: the last one
        views.updateTitle(c.position, false);
        EXPECT_EQ(views.title(), c.title) << c.position;
    }
    ASSERT_FALSE(owner.titles.empty());
    EXPECT_EQ(owner.titles.back(), otherTitle);

    // A file without tags is named by the library when it knows the track.
    owner.libraryTitles.insert(QString::fromUtf8(otherPath.c_str()), QStringLiteral("Nina - Machine Wars"));
    views.updateTitle(200000, false);
    EXPECT_EQ(views.title(), QStringLiteral("Nina - Machine Wars"));
    views.updateTitle(10000, false);
    EXPECT_EQ(views.title(), deckTitle) << "a track the library lacks keeps its file name";

    deck.removeItem(other.get());
    removeAll();
    views.refresh(false);
    EXPECT_EQ(views.title(), QString());
}

TEST_F(ClipViewsTest, TitleFollowsThePositionInStepsOfMoreThan2205Frames)
{
    addClip(2000);
    views.refresh(false);
    const QString clipTitle = views.title();
    ASSERT_FALSE(clipTitle.isEmpty()) << "the clip after the position";
    owner.titles.clear();
    views.followPosition(2205);
    EXPECT_EQ(views.titlePosition(), 0) << "2,205 frames from the last update: not yet";
    views.followPosition(2206);
    EXPECT_EQ(views.titlePosition(), 2206);
    EXPECT_EQ(views.title(), clipTitle);
    views.followPosition(-1);
    EXPECT_EQ(views.titlePosition(), -1) << "2,207 frames back";
    EXPECT_TRUE(owner.titles.empty()) << "the same title is not told again";
}

TEST_F(ClipViewsTest, ARefreshBehindOneOpenAccessRunsWhenItEnds)
{
    addClip(0);
    views.beginAccess(false);
    views.refresh(false);
    EXPECT_EQ(views.pendingRefreshes(), 1);
    EXPECT_EQ(owner.refreshed.load(), 0) << "deferred, not blocked";
    views.endAccess(false, false, false);
    EXPECT_EQ(views.pendingRefreshes(), 0);
    EXPECT_EQ(owner.refreshed.load(), 1);
    EXPECT_EQ(viewCount(), 1u);

    // Ended without running deferred refreshes, the queue waits for the next access to end.
    views.beginAccess(false);
    views.refresh(false);
    views.endAccess(false, false, true);
    EXPECT_EQ(views.pendingRefreshes(), 1);
    views.beginAccess(false);
    views.endAccess(false, true, false);
    EXPECT_EQ(views.pendingRefreshes(), 0);
    EXPECT_EQ(owner.refreshed.load(), 2);
    EXPECT_EQ(owner.marked, 1) << "a reader's change mark asks for a repaint";
}

TEST_F(ClipViewsTest, AWaitingRefreshGoesAheadAfterAboutASecond)
{
    addClip(0);
    views.beginAccess(false);
    views.beginAccess(false);
    const auto began = std::chrono::steady_clock::now();
    std::thread refresher([this] { views.refresh(true); });
    // The refresh waits for the accesses, then goes ahead; publishing still waits for the readers to leave.
    while (owner.dragLockDepth.load() == 0 && std::chrono::steady_clock::now() - began < std::chrono::seconds(5))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(owner.lockedAt - began).count();
    EXPECT_GE(waited, 1000);
    EXPECT_LT(waited, 2500);
    views.endAccess(false, false, true);
    views.endAccess(false, false, true);
    refresher.join();
    EXPECT_EQ(viewCount(), 1u);
}

// The timeline can tell of a change in place while a refresh reads its clips (a clip's file opening as its waveform is
// fetched, on the notification thread with its queue full): the refresh asked for there neither waits for the one
// running on its own thread nor is lost.
TEST_F(ClipViewsTest, ARefreshAskedForFromInsideARefreshRunsWhenItEnds)
{
    addClip(0);
    views.refresh(false);
    for (const bool wait : {true, false}) {
        SCOPED_TRACE(wait ? "waiting" : "not waiting");
        const size_t before = viewCount();
        owner.duringRefresh = [this, wait, before] {
            addClip(static_cast<int64_t>(before) * 500000);
            views.refresh(wait);
        };
        views.refresh(true);
        EXPECT_EQ(viewCount(), before + 1) << "the clip added during the refresh has its view";
    }
}

TEST_F(ClipViewsTest, AWritingAccessPublishesItsList)
{
    addClip(0);
    views.refresh(false);
    ClipViewList::List& edit = views.beginAccess(true);
    ClipView* view = edit.front();
    edit.clear();
    views.endAccess(true, false, false);
    EXPECT_EQ(viewCount(), 0u);
    EXPECT_EQ(views.openAccesses(), 0);
    delete view;
}

} // namespace
} // namespace sw::application::test
