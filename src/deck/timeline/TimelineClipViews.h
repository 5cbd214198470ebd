#pragma once

#include "deck/timeline/ClipView.h"
#include "engine/DoubleBufferedVector.h"
#include "os/thread/CriticalSection.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace engine::timeline
{
class TimelineContainer;
class TimelineItem;
} // namespace engine::timeline

namespace sw::application
{

// What the clip views tell the timeline view around a refresh. Called on the refreshing thread (GUI, the deck
// timeline's notification thread or the clip loader's worker); an implementation hands GUI work to the GUI thread and
// never waits for it.
class TimelineClipViewsOwnerIf
{
  public:
    virtual ~TimelineClipViewsOwnerIf() = default;
    // The controller's drag lock, held around the publication of a refreshed list.
    virtual void enterDragLock() = 0;
    virtual void leaveDragLock() = 0;
    // A clip is gone (drag lock held): forget every pointer to it before returning.
    virtual void clipRemoved(engine::timeline::TimelineItem* item) = 0;
    // The range the edit view may scroll over changed.
    virtual void scrollBoundsChanged(int64_t lower, int64_t upper) = 0;
    // Views of removed clips, already detached from their clips: destroy them (panels, models, surfaces) on the GUI
    // thread. Ownership passes to the callee.
    virtual void disposeClipViews(std::vector<ClipView*> views) = 0;
    // The list was refreshed (the overview strip's hook).
    virtual void clipViewsRefreshed() = 0;
    // A reader changed drawing state of its views in place (a repaint is due).
    virtual void clipViewsMarked() = 0;
    virtual void titleChanged(const QString& title) = 0;
    // The library's "artist - title" of the track at `path` (from its record, or from the file's tags as the
    // library's reader reads them), or empty (no library and no tags, or a lookup not answered yet: an owner that
    // answers later updates the title again). It names every clip before the decoder's own title.
    virtual QString libraryTitle(const QString& /*path*/) { return {}; }
};

// The timeline view's list of clip views, one per clip of the deck's timeline: its access protocol, its refresh from
// the timeline and the deck title derived from the clips under the play position.
//
// Readers never lock: a read access pins the published list. A refresh runs on one thread at a time (a re-entry
// guard; one asked for on the refreshing thread itself makes the running refresh read the clips again), holds its own
// lock throughout, and publishes a new list only once no reader is inside the old one. Clips are neither added to nor
// removed from the timeline by a thread that holds an access (the removal's refresh would wait for that access).
class TimelineClipViews
{
  public:
    static constexpr int64_t kScrollMarginFrames = 264600000; // 6,000 s at 44,100 Hz
    static constexpr int kMaxWaitMilliseconds = 1000;
    static constexpr int64_t kTitleStepFrames = 2205;

    explicit TimelineClipViews(TimelineClipViewsOwnerIf& owner);
    // Destroys every remaining view. No access may be open.
    ~TimelineClipViews();
    TimelineClipViews(const TimelineClipViews&) = delete;
    TimelineClipViews& operator=(const TimelineClipViews&) = delete;

    // The timeline the refresh reads; null detaches. Set on the GUI thread while no refresh runs.
    void setContainer(engine::timeline::TimelineContainer* container) { container_.store(container); }

    // Opens an access: for writing the list's edit copy (its writer lock held until the access ends), for reading
    // the published list. Any thread.
    ClipViewList::List& beginAccess(bool forWrite);
    // Ends the access opened last on this thread. After a write the copy is published. After a read, `markChanged`
    // tells the owner that drawing state changed, and the last access to end runs the refreshes deferred meanwhile
    // unless `skipDeferred` is set.
    void endAccess(bool wasWrite, bool markChanged, bool skipDeferred);

    // Brings the views in line with the timeline's clips. With `wait` it first waits (at most about 1 s) until no
    // access is open; without, a refresh asked for while exactly one access is open runs when that access ends.
    void refresh(bool wait);
    // Recomputes the title for the play position: the clip's title with one clip under it, "Playing n concurrent
    // clips" with several; with none the title of the next clip (of the last one when the position lies past every
    // clip), and empty for an empty timeline (the skin says that no track is loaded). A clip whose file has no tags
    // is named by the library when it knows the track. The owner hears about a change.
    void updateTitle(int64_t position, bool skipDeferred);
    // updateTitle for the last play position, without running deferred refreshes.
    void updateTitle() { updateTitle(playPosition_.load(), true); }
    // updateTitle when the position moved more than kTitleStepFrames from the last title update.
    void followPosition(int64_t position);
    void setPlayPosition(int64_t position) { playPosition_.store(position); }

    [[nodiscard]] const ClipViewList& list() const { return list_; }
    [[nodiscard]] ClipViewList& list() { return list_; }
    [[nodiscard]] int openAccesses() const { return accessCount_.load(); }
    [[nodiscard]] int pendingRefreshes() const;
    [[nodiscard]] int64_t maxRow() const { return maxRow_.load(); }
    [[nodiscard]] int64_t contentStart() const { return contentStart_.load(); }
    [[nodiscard]] int64_t contentEnd() const { return contentEnd_.load(); }
    [[nodiscard]] QString title() const;
    [[nodiscard]] int64_t titlePosition() const { return titlePosition_.load(); }

  private:
    void drainPending();
    [[nodiscard]] QString titleOf(const ClipView& view);
    void refreshLocked();

    TimelineClipViewsOwnerIf& owner_;
    std::atomic<engine::timeline::TimelineContainer*> container_{nullptr};
    ClipViewList list_;
    std::atomic<int> accessCount_{0};
    DoubleBufferedVector<int> pending_;
    os::thread::CriticalSection lock_;
    std::atomic<int> refreshGuard_{0};
    // The thread inside the guard, and whether it was asked to refresh again meanwhile.
    std::atomic<std::thread::id> refreshingThread_{};
    std::atomic<bool> refreshAgain_{false};
    std::atomic<int64_t> maxRow_{0};
    std::atomic<int64_t> contentStart_{0};
    std::atomic<int64_t> contentEnd_{0};
    std::atomic<int64_t> playPosition_{0};
    std::atomic<int64_t> titlePosition_{0};
    mutable std::mutex titleLock_;
    QString title_; // title lock
};

} // namespace sw::application
