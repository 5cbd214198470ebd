#include "deck/timeline/TimelineClipViews.h"

#include "engine/timeline/TimelineContainer.h"

#include <algorithm>
#include <chrono>
#include <random>
#include <thread>

namespace sw::application
{

namespace
{
// The short random pause of a refresh that finds another one running.
int backOffMilliseconds()
{
    thread_local std::minstd_rand generator(0);
    return static_cast<int>(generator() % 6);
}
} // namespace

TimelineClipViews::TimelineClipViews(TimelineClipViewsOwnerIf& owner)
    : owner_(owner)
{}

TimelineClipViews::~TimelineClipViews()
{
    ClipViewList::List& views = list_.beginEdit();
    for (ClipView* view : views)
        delete view;
    views.clear();
    list_.commit();
}

ClipViewList::List& TimelineClipViews::beginAccess(bool forWrite)
{
    accessCount_.fetch_add(1);
    if (forWrite)
        return list_.beginEdit();
    return const_cast<ClipViewList::List&>(*list_.pin());
}

void TimelineClipViews::endAccess(bool wasWrite, bool markChanged, bool skipDeferred)
{
    if (wasWrite) {
        list_.commit();
        accessCount_.fetch_sub(1);
        return;
    }
    list_.unpin();
    if (markChanged)
        owner_.clipViewsMarked();
    if (accessCount_.fetch_sub(1) == 1 && !skipDeferred)
        drainPending();
}

int TimelineClipViews::pendingRefreshes() const
{
    DoubleBufferedVector<int>::Reader reader(pending_);
    return static_cast<int>(reader.list().size());
}

void TimelineClipViews::drainPending()
{
    for (;;) {
        // The common case, nothing deferred, takes no lock and allocates nothing.
        if (pendingRefreshes() == 0)
            return;
        std::vector<int>& queue = pending_.beginEdit();
        if (queue.empty()) {
            pending_.commit();
            return;
        }
        const int entry = queue.front();
        queue.erase(queue.begin());
        pending_.commit();
        if (entry == 0)
            refresh(false);
    }
}

void TimelineClipViews::refresh(bool wait)
{
    if (container_.load() == nullptr)
        return;
    // A refresh asked for on the thread that is refreshing (the timeline tells of a change in place while its clips
    // are read: a clip whose file opens as its waveform is fetched, with the notification queue full) would wait for
    // itself. The running refresh reads the clips once more before it ends.
    if (refreshingThread_.load() == std::this_thread::get_id()) {
        refreshAgain_.store(true);
        return;
    }
    while (refreshGuard_.fetch_add(1) + 1 > 1) {
        refreshGuard_.fetch_sub(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(backOffMilliseconds()));
    }
    if (wait) {
        const auto began = std::chrono::steady_clock::now();
        int sleeps = 0;
        while (accessCount_.load() != 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (++sleeps % 100 == 0 &&
                std::chrono::steady_clock::now() - began > std::chrono::milliseconds(kMaxWaitMilliseconds))
                break;
        }
    } else if (accessCount_.load() == 1) {
        std::vector<int>& queue = pending_.beginEdit();
        queue.push_back(0);
        pending_.commit();
        refreshGuard_.fetch_sub(1);
        // The access may have ended between the count's reading and the queueing; then nobody else drains.
        if (accessCount_.load() == 0)
            drainPending();
        return;
    }
    refreshingThread_.store(std::this_thread::get_id());
    do {
        refreshAgain_.store(false);
        refreshLocked();
    } while (refreshAgain_.load());
    refreshingThread_.store(std::thread::id());
    refreshGuard_.fetch_sub(1);
}

void TimelineClipViews::refreshLocked()
{
    os::thread::ScopedCriticalSection section(lock_);
    engine::timeline::TimelineContainer* container = container_.load();
    if (container == nullptr)
        return;
    std::vector<engine::timeline::TimelineClipRecord> records;
    container->clipRecords(records);

    std::vector<bool> recordSeen(records.size(), false);
    std::vector<ClipView*> removed;
    std::vector<ClipView*> added;
    {
        ClipViewList::Reader reader(list_);
        for (ClipView* view : reader.list()) {
            auto match = std::find_if(records.begin(), records.end(),
                                      [view](const auto& record) { return record.item == view->item(); });
            if (match == records.end() || view->item() == nullptr) {
                removed.push_back(view);
                continue;
            }
            recordSeen[static_cast<size_t>(match - records.begin())] = true;
            view->update(*match);
        }
    }
    for (size_t i = 0; i < records.size(); ++i)
        if (!recordSeen[i])
            added.push_back(new ClipView(records[i]));

    owner_.enterDragLock();
    ClipViewList::List& views = list_.beginEdit();
    views.insert(views.end(), added.begin(), added.end());
    for (ClipView* view : removed) {
        views.remove(view);
        if (view->item() != nullptr)
            owner_.clipRemoved(view->item());
    }
    int64_t maxRow = 0;
    int64_t start = 0;
    int64_t end = 0;
    bool first = true;
    for (const ClipView* view : views) {
        const int64_t clipStart = view->timelineStart();
        const int64_t clipEnd = clipStart + view->timelineLength();
        maxRow = first ? view->row() : std::max<int64_t>(maxRow, view->row());
        start = first ? clipStart : std::min(start, clipStart);
        end = first ? clipEnd : std::max(end, clipEnd);
        first = false;
    }
    maxRow_.store(maxRow);
    contentStart_.store(start);
    contentEnd_.store(end);
    owner_.scrollBoundsChanged(start - kScrollMarginFrames, end + kScrollMarginFrames);
    // The drag lock goes once the new list is published, before the wait for the old list's readers: a reader may
    // take the drag lock before it ends its access (a press grabs its clip inside one).
    list_.commit([this] { owner_.leaveDragLock(); });

    if (!removed.empty()) {
        for (ClipView* view : removed)
            view->detach();
        owner_.disposeClipViews(std::move(removed));
    }
    owner_.clipViewsRefreshed();
    updateTitle(playPosition_.load(), true);
}

void TimelineClipViews::followPosition(int64_t position)
{
    playPosition_.store(position);
    const int64_t distance = position - titlePosition_.load();
    if (distance > kTitleStepFrames || distance < -kTitleStepFrames) {
        updateTitle(position, false);
        titlePosition_.store(position);
    }
}

QString TimelineClipViews::titleOf(const ClipView& view)
{
    // The deck names a track as the browser does, whatever its format: by the library's tags (the library's record,
    // else the tags its reader finds in the file). The decoder's own title (the file name when it read no tags) only
    // stands in until those are known.
    QString known = owner_.libraryTitle(view.path());
    if (!known.isEmpty())
        return known;
    return view.title();
}

void TimelineClipViews::updateTitle(int64_t position, bool skipDeferred)
{
    int count = 0;
    QString title;
    {
        const ClipViewList::List& views = beginAccess(false);
        const ClipView* single = nullptr;
        const ClipView* next = nullptr;
        const ClipView* last = nullptr;
        for (const ClipView* view : views) {
            const int64_t start = view->timelineStart();
            const int64_t end = start + view->timelineLength();
            if (position >= start && position < end) {
                if (++count == 1)
                    single = view;
            } else if (start > position) {
                if (next == nullptr || start < next->timelineStart())
                    next = view;
            } else if (last == nullptr || end > last->timelineStart() + last->timelineLength()) {
                last = view;
            }
        }
        if (count > 1)
            title = QStringLiteral("Playing %1 concurrent clips").arg(count);
        else if (const ClipView* named = single != nullptr ? single : next != nullptr ? next : last)
            title = titleOf(*named);
    }
    endAccess(false, false, skipDeferred);
    {
        std::lock_guard<std::mutex> lock(titleLock_);
        if (title == title_)
            return;
        title_ = title;
    }
    owner_.titleChanged(title);
}

QString TimelineClipViews::title() const
{
    std::lock_guard<std::mutex> lock(titleLock_);
    return title_;
}

} // namespace sw::application
