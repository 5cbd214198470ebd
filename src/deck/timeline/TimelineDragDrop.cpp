// The timeline view's drag and drop of files: preview clips made on the clip loader's worker (opening a track may
// take long), placed, moved, dropped or removed on the GUI thread, in the order the worker posted them.
#include "deck/timeline/Timeline.h"

#include "common/FileNames.h"
#include "common/TextHelpers.h"
#include "engine/cache/BeatGenerator.h"
#include "engine/timeline/TimelineContainer.h"
#include "engine/timeline/TimelineItem.h"

#include <QDir>
#include <QtDebug>

#include <algorithm>
#include <cmath>

namespace sw::application
{

using engine::timeline::TimelineItem;

namespace
{

// A beat of the clip in timeline frames from its position: the first or the last, clamped to the source; 0 without
// beats.
int64_t beatOffset(TimelineItem* item, bool last)
{
    // The cast gives null both for a clip without a generator and for one of another type. The
    // negated comparison also rejects a NaN ratio, so the division below is always by a positive
    // number.
    auto* beats = dynamic_cast<engine::cache::BeatGenerator*>(item->beatGenerator());
    const double ratio = item->stretchRatio();
    if (beats == nullptr || !(ratio > 0.0))
        return 0;
    DoubleBufferedVector<int64_t>::Reader reader(beats->beats());
    if (reader.list().empty())
        return 0;
    // std::clamp needs its upper limit to be no less than the lower one, hence the inner max for
    // the source length.
    const int64_t beat = std::clamp<int64_t>(last ? reader.list().back() : reader.list().front(), 0,
                                             std::max<int64_t>(0, item->sourceLength()));
    // Dividing by the stretch ratio turns source frames into timeline frames: a beat at 88200 with
    // ratio 2.0 gives 44100.
    return static_cast<int64_t>(static_cast<double>(beat) / ratio);
}

// The end is exclusive: a clip starting at 1000 that is 500 long ends at 1500, and frame 1500 is
// already outside it.
int64_t endOf(TimelineItem* item)
{
    return item->timelineStart() + item->timelineLength();
}

} // namespace

void Timeline::setClipMaker(ClipMaker maker)
{
    std::lock_guard<std::mutex> lock(dragItemsLock_);
    clipMaker_ = std::move(maker);
}

// Returns a copy, so callers can walk the previews without holding the lock while the worker
// appends more.
std::vector<TimelineItem*> Timeline::dragItems()
{
    std::lock_guard<std::mutex> lock(dragItemsLock_);
    return dragItems_;
}

void Timeline::tellDragOverClips(bool over)
{
    // The lock stays held during the call, so callbacks_ cannot be changed under this lock
    // meanwhile; being recursive, it can be taken again by the same thread from inside the
    // callback.
    std::lock_guard<std::recursive_mutex> lock(callbacksLock_);
    if (callbacks_ != nullptr)
        callbacks_->setDragOverClips(over);
}

// ---- the worker's calls ---------------------------------------------------------------------------------------------

TimelineItem* Timeline::makeDetachable(const std::shared_ptr<DragWork>& work,
                                       const std::function<TimelineItem*()>& make)
{
    {
        // The flag goes up under the lock that detachFromWorker() takes, so one of the two always
        // sees the other: either gone is found here and nothing is made, or the detaching side
        // finds making set.
        std::lock_guard<std::mutex> lock(work->lock);
        if (work->gone)
            return nullptr;
        work->making = true;
    }
    // Runs without the lock, so that detachFromWorker() does not have to wait for a track to be
    // opened.
    TimelineItem* item = make();
    std::unique_lock<std::mutex> lock(work->lock);
    work->making = false;
    if (!work->gone)
        return item;
    // Unlocked first, so that the clip's destructor does not run under the work lock.
    lock.unlock();
    delete item; // the view went while the track was opened: the clip never joins a timeline
    return nullptr;
}

// Marks the work as gone only while a clip is being made. True means that the worker will destroy
// that clip itself and return without touching the view.
bool Timeline::detachFromWorker()
{
    std::lock_guard<std::mutex> lock(dragWork_->lock);
    if (dragWork_->making)
        dragWork_->gone = true;
    return dragWork_->gone;
}

void Timeline::dragEnterUrls(const QList<QUrl>& urls, int x, int y)
{
    // A leave queued behind an earlier enter raised the flag for that one: this enter starts afresh.
    abortDragItems_.store(false);
    engine::timeline::TimelineContainer* container = container_.load();
    if (container == nullptr)
        return;
    ClipMaker maker;
    {
        std::lock_guard<std::mutex> lock(dragItemsLock_);
        maker = clipMaker_;
    }
    // What the making needs is copied: the view may be gone by the time a track is open.
    const std::shared_ptr<DragWork> work = dragWork_;
    engine::cache::CacheSystem* cache = container->cacheSystem();
    ConnectionManager* connections = container->connectionManager();
    // Alternates 0, 1, 0, 1 over the clips that were made; a file that gives no clip does not flip
    // it.
    int alternation = 0;
    bool first = true;
    for (const QUrl& url : urls) {
        // The flag is looked at between files only: a track already being opened is finished and
        // still becomes a preview.
        if (abortDragItems_.load())
            break;
        const QString path = QDir::toNativeSeparators(url.toLocalFile());
        // By the name's bytes: a library file whose name is not UTF-8 opens too (FileNames.h).
        const String enginePath = common::fileNameToString(path);
        TimelineItem* item = makeDetachable(work, [&maker, &enginePath, alternation, cache, connections] {
            return maker ? maker(enginePath, alternation)
                         : new TimelineItem(enginePath, 0, alternation, cache, connections);
        });
        // Null has two meanings: the view has gone, and then even members must not be read any
        // more, or the maker gave no clip for this file, which is then skipped.
        if (item == nullptr) {
            if (std::lock_guard<std::mutex> lock(work->lock); work->gone)
                return; // the view is gone: nothing of it is touched
            continue;
        }
        // Set before the clip joins the container, because placeDragItems() tells previews from
        // real clips by this flag and would otherwise take it for a clip to snap to.
        item->setPreview(true, false);
        alternation = alternation == 0 ? 1 : 0;
        {
            std::lock_guard<std::mutex> lock(dragItemsLock_);
            dragItems_.push_back(item);
        }
        container->addItem(item, false);
        // Tempo sync is skipped only for the first clip of this drag, and only if it is also the
        // container's first item.
        if (!(first && container->isFirstItem(item)))
            item->requestTempoSync(false);
        // Posted once per clip, so that each preview is placed as soon as its track is open. The
        // value of first is captured by copy, since it changes on the next line.
        postToGui([this, x, y, first] { guiDragEntered(x, y, first); });
        first = false;
    }
    // Posted after the enter calls. The conditions are checked when it runs, not when it is
    // posted, as the previews may have been removed by then.
    postToGui([this] {
        engine::timeline::TimelineContainer* attached = container_.load();
        if (attached != nullptr && !attached->hasNoActiveItems() && !dragItems().empty())
            tellDragOverClips(true);
    });
}

void Timeline::dragMove(int x, int y)
{
    postToGui([this, x, y] { guiDragMove(x, y); });
}

void Timeline::dragLeave(int x, int y)
{
    postToGui([this, x, y] { guiDragLeave(x, y); });
}

void Timeline::dragDrop(int x, int y)
{
    postToGui([this, x, y] { guiDragDrop(x, y); });
}

// Only stops further files from being opened; previews already made stay until a leave or a drop
// deals with them.
void Timeline::abortDragItemCreation()
{
    abortDragItems_.store(true);
}

// ---- the GUI thread's part ------------------------------------------------------------------------------------------

void Timeline::guiDragEntered(int x, int y, bool first, bool collection)
{
    // Only the first preview records the state of the drag's start; later ones arrive in the
    // middle of the drag and must not overwrite it. guiDragDrop() needs the starting mode to
    // decide whether to reserve room.
    if (first) {
        dragStartEditMode_ = controller_->isEditMode();
        dragIsCollection_ = collection;
        controller_->setLastPointer(static_cast<float>(x), static_cast<float>(y));
        controller_->setDragPosition(controller_->pointerToTimeline(x, y, false).position);
    }
    guiDragMove(x, y);
}

void Timeline::guiDragMove(int x, int y)
{
    // A move that runs after the previews were removed, or before the first was made, ends here.
    const std::vector<TimelineItem*> items = dragItems();
    if (items.empty())
        return;
    engine::timeline::TimelineContainer* container = container_.load();
    const bool realClips = container != nullptr && !container->hasNoActiveItems();
    controller_->updatePointerInside(x, y);
    // Leaving over the top edge switches from the follow view to the edit view. Clearing
    // dragEnteredArea_ makes the pointer come back inside before the next switch, otherwise each
    // move above the edge would toggle the view again.
    if (y < 0 && !controller_->isEditMode() && dragEnteredArea_ && realClips) {
        reserveDragRoom(items);
        controller_->setEditMode(true);
        // The mode change alters the view that pointerToTimeline() converts with, so the same
        // pixel now means another position and the drag's reference has to be taken again.
        controller_->setDragPosition(controller_->pointerToTimeline(x, y, false).position);
        dragSwitchedView_ = true;
        dragEnteredArea_ = false;
    } else if (controller_->isEditMode() && dragSwitchedView_ && dragEnteredArea_ && y < 0) {
        // Only a drag that opened the edit view itself goes back this way; one that began there
        // stays in it.
        controller_->setEditMode(false);
        dragSwitchedView_ = false;
        dragEnteredArea_ = false;
    } else if (y >= 0 && y < height() - 10) {
        // The lowest 10 pixels do not count as entering: at height 200, y from 0 to 189 sets the
        // flag. Moving into that strip does not clear it.
        dragEnteredArea_ = true;
    }
    // The final true tells the controller that the clips are placed by the caller, which the next
    // call does.
    if (dragEnteredArea_)
        controller_->dragTo(items.front(), TimelineController::kHitCaption, x, y, true);
    placeDragItems(x, y, dragIsCollection_);
    clipViewsDirty_.store(true);
    viewport_.markChanged();
    emit updateGraphicsSignal();
}

// The position for the lead when it goes to the beginning. With snapping, its first beat lands on
// 0: a beat 11025 frames in gives -11025. A collection keeps the lead's own position.
int64_t Timeline::leadBase(TimelineItem* lead) const
{
    if (dragIsCollection_)
        return lead->position();
    return snapToGrid_ ? -beatOffset(lead, false) : 0;
}

// With snapping, the lead's first beat falls on the clip's last beat: clip at 100000, last beat
// 400000 in, lead's first beat 10000 in gives 490000, so both beats meet at 500000. Without it, or
// for an unaligned clip, the result is the clip's end.
int64_t Timeline::followPosition(TimelineItem* clip, TimelineItem* lead)
{
    if (snapToGrid_ && clip->isAlignedToGrid())
        return clip->position() + beatOffset(clip, true) + leadBase(lead);
    return endOf(clip);
}

void Timeline::placeDragItems(int x, int y, bool keepPositions)
{
    const std::vector<TimelineItem*> items = dragItems();
    // Both drop hints are worked out afresh on each move, so that guiDragDrop() acts on the last
    // placement and not on a clip the pointer has left.
    dropInsideClip_ = false;
    dropOverlapClip_.store(nullptr);
    if (items.empty())
        return;
    TimelineItem* lead = items.front();
    const TimelineViewport::PointerPosition pointer = controller_->pointerToTimeline(x, y, false);
    const bool editMode = controller_->isEditMode();
    const double zoom = controller_->viewInEffect().zoom();
    int64_t p = pointer.position;
    const int row = editMode ? std::max(0, static_cast<int>(pointer.row)) : 0;
    bool noSnap = false;

    std::vector<TimelineItem*> real;
    if (engine::timeline::TimelineContainer* container = container_.load()) {
        // The previews are in the container too and have to be filtered out, or the drag would
        // find its own clips under the pointer.
        DoubleBufferedList<TimelineItem*>::Reader reader(container->items());
        for (TimelineItem* item : reader.list()) {
            if (!item->isPreview())
                real.push_back(item);
        }
    }
    if (real.empty()) {
        if (!editMode) {
            p = leadBase(lead);
        } else if (!dragIsCollection_) {
            // Frames divided by zoom are pixels. At zoom 450 a pointer less than 9000 frames from
            // 0 pulls the lead to the beginning; further away it stays at the pointer, unsnapped.
            if (zoom > 0.0 && std::abs(static_cast<double>(p)) / zoom < 20.0)
                p = leadBase(lead);
            else
                noSnap = true;
        }
    } else {
        TimelineItem* under = nullptr;
        TimelineItem* before = nullptr;
        for (TimelineItem* item : real) {
            const bool inside = item->timelineStart() <= p && p < endOf(item);
            // The follow view ignores rows, so a clip on any row counts as under the pointer; the
            // edit view wants the pointer's own row.
            if (inside && (!editMode || item->row() == row))
                under = item;
            if (endOf(item) < p)
                before = item;
        }
        if (!editMode) {
            if (under != nullptr) {
                // Makes the drop replace the whole timeline, so the previews are shown from the
                // beginning, as on an empty one.
                dropInsideClip_ = true;
                p = leadBase(lead);
            } else if (before != nullptr) {
                p = followPosition(before, lead);
            } else {
                p = leadBase(lead);
            }
        } else if (under != nullptr) {
            // Shown where the drop that replaces the clip puts them: at its start.
            dropOverlapClip_.store(under);
            p = under->timelineStart();
            noSnap = true;
        } else {
            TimelineItem* near = nullptr;
            for (TimelineItem* item : real) {
                // The distance is to a clip's end, on either side of the pointer and on any row;
                // the first match in list order wins. At zoom 450, 20 pixels are 9000 frames.
                if (zoom > 0.0 && std::abs(static_cast<double>(endOf(item) - p)) / zoom <= 20.0) {
                    near = item;
                    break;
                }
            }
            if (near != nullptr)
                p = followPosition(near, lead);
            else
                noSnap = true;
        }
    }
    layoutDragItems(items, p, row, noSnap, keepPositions);
}

void Timeline::layoutDragItems(const std::vector<TimelineItem*>& items, int64_t p, int row, bool noSnap,
                               bool keepPositions)
{
    if (items.empty())
        return;
    // Moves the group as a whole and keeps the gaps and rows: positions 0, 1000 and 2500 with p at
    // 5000 become 5000, 6000 and 7500. Each old position is read before it is overwritten, because
    // the next gap is measured from it.
    if (keepPositions) {
        int64_t target = p;
        int64_t previous = items.front()->position();
        items.front()->setPosition(target, true);
        for (size_t i = 1; i < items.size(); ++i) {
            const int64_t own = items[i]->position();
            target += own - previous;
            previous = own;
            items[i]->setPosition(target, true);
        }
        return;
    }
    const TimelineViewport& view = controller_->viewInEffect();
    // The last argument is 15 pixels in frames, 6750 at zoom 450.
    items.front()->setPositionSnapped(p, noSnap, view.length(), 15.0 * view.zoom());
    items.front()->setRow(row);
    int rowOf = row;
    for (size_t i = 1; i < items.size(); ++i) {
        TimelineItem* previous = items[i - 1];
        TimelineItem* next = items[i];
        // Beat on beat: with the previous clip at 0 and its last beat at 400000, a next clip whose
        // first beat is 10000 in goes to 390000. The clips may overlap.
        if (snapToGrid_ && previous->isAlignedToGrid())
            next->setPosition(previous->position() + beatOffset(previous, true) - beatOffset(next, false), true);
        else
            next->setPosition(endOf(previous) -
                                  static_cast<int64_t>(static_cast<double>(next->cutIn()) / next->stretchRatio()),
                              true);
        // From row 0 the clips take rows 0, 1, 0, 1; from row 3 they take 3, 0, 1, 0.
        rowOf = rowOf == 0 ? 1 : 0;
        next->setRow(rowOf);
    }
}

void Timeline::removeDragItems()
{
    std::vector<TimelineItem*> items;
    {
        std::lock_guard<std::mutex> lock(dragItemsLock_);
        // Swapped out under the lock, so that dragItems() can no longer hand out these pointers
        // once the clips are being destroyed.
        items.swap(dragItems_);
    }
    engine::timeline::TimelineContainer* container = container_.load();
    for (TimelineItem* item : items) {
        {
            // forgetDragItem() requires the drag lock. The controller's pointers go first, then
            // the container's, and only then is the clip deleted.
            os::thread::ScopedCriticalSection lock(controller_->dragLock());
            controller_->forgetDragItem(item);
        }
        if (container != nullptr)
            container->removeItem(item);
        delete item;
    }
}

// Ends the drag that dragTo() began, by a left release. It also clears the drop hints, so a drop
// must have used them before calling this.
void Timeline::endDrag(int x, int y)
{
    if (dragSwitchedView_) {
        dragSwitchedView_ = false;
        controller_->setEditMode(false);
    }
    controller_->releasePointer(static_cast<float>(x), static_cast<float>(y), Qt::LeftButton);
    dropInsideClip_ = false;
    dropOverlapClip_.store(nullptr);
}

void Timeline::settleDrag()
{
    tellDragOverClips(false);
    dragIsCollection_ = false;
    clipViewsDirty_.store(true);
    changedAndRepaint();
}

// Also settles when there are no previews, so that the drag-over state is taken back in any case.
void Timeline::guiDragLeave(int x, int y)
{
    if (!dragItems().empty()) {
        // The controller lets go of the lead preview before it is destroyed.
        endDrag(x, y);
        removeDragItems();
    }
    settleDrag();
}

TimelineItem* Timeline::heldOverlapClip(engine::timeline::TimelineContainer& container) const
{
    // The clip may have left the timeline (and been destroyed) while the drag hovered over it: only a clip the
    // timeline still holds is replaced.
    TimelineItem* overlap = dropOverlapClip_.load();
    if (overlap == nullptr)
        return nullptr;
    DoubleBufferedList<TimelineItem*>::Reader reader(container.items());
    const auto& items = reader.list();
    // The remembered pointer is only compared, never followed, until it is found in the list.
    return std::find(items.begin(), items.end(), overlap) != items.end() ? overlap : nullptr;
}

void Timeline::guiDragDrop(int x, int y)
{
    bool replaced = false;
    std::vector<TimelineItem*> items = dragItems();
    engine::timeline::TimelineContainer* container = container_.load();
    if (!items.empty() && container != nullptr) {
        if (dropInsideClip_) {
            // Dropped on a clip of the follow view: the previews replace the whole timeline.
            container->stop(true);
            container->requestSeek(0, 0.0f);
            container->removeAllItems();
            // Placed again because the real clips are gone. This call also clears dropInsideClip_,
            // so the local flag carries the outcome to the signal at the end.
            placeDragItems(x, y, dragIsCollection_);
            reserveDragRoom(items);
            replaced = true;
        } else if (TimelineItem* overlap = heldOverlapClip(*container)) {
            // Dropped on a clip of the pointer's row: the previews take its place and later clips move by the
            // difference of the timeline lengths.
            const int64_t s = overlap->timelineStart();
            // Start, end and row are read before the clip is deleted, as the layout and the shift
            // below still need them.
            const int64_t e = s + overlap->timelineLength();
            const int row = overlap->row();
            container->removeItem(overlap);
            delete overlap;
            layoutDragItems(items, s, row, true, dragIsCollection_);
            int64_t total = 0;
            for (TimelineItem* item : items)
                total += item->timelineLength();
            // Collected first and moved afterwards, so that no position changes while the reader
            // is open.
            std::vector<TimelineItem*> later;
            {
                DoubleBufferedList<TimelineItem*>::Reader reader(container->items());
                for (TimelineItem* item : reader.list()) {
                    if (!item->isPreview() && item->timelineStart() > s)
                        later.push_back(item);
                }
            }
            // Shifts by the new length minus the old one: for a clip from 1000 to 5000 replaced by
            // 6000 frames, a later clip at 7000 moves to 9000.
            for (TimelineItem* item : later)
                item->setPosition(total + s + item->position() - e, false);
        } else if (!dragStartEditMode_) {
            reserveDragRoom(items);
        }
        {
            // From here on the timeline keeps the clips: a leave that comes later finds the list
            // empty and destroys nothing.
            std::lock_guard<std::mutex> lock(dragItemsLock_);
            dragItems_.clear();
        }
        for (TimelineItem* item : items)
            item->setPreview(false, true);
        if (dragIsCollection_)
            makeDroppedRepeats(items);
        endDrag(x, y);
        container->wakeWorker();
    }
    settleDrag();
    // Emitted last, when the previews are real clips and the drag state has been cleared.
    if (replaced)
        emit onFullReplace();
}

} // namespace sw::application
