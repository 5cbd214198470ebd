// The timeline controller's pointer editing: hit testing of clips, the press, drag and release that move, duplicate,
// loop, trim and stretch clips, the row added at the bottom edge, and the click that opens the mouse popup.
#include "deck/timeline/TimelineController.h"

#include "deck/timeline/ClipView.h"
#include "deck/timeline/TimelineInterfaces.h"
#include "engine/timeline/TimelineContainer.h"
#include "engine/timeline/TimelineItem.h"

#include <algorithm>
#include <cmath>

namespace sw::application
{

using engine::timeline::TimelineItem;

namespace
{

// The range test relies on the codes from kHitClearMarker to kHitExitGrid being contiguous, so a
// code placed between them counts as a toolbar button as well. kHitMeasure needs its own
// comparison because the range does not cover it.
bool isToolbarCode(int code)
{
    return code == TimelineController::kHitMeasure ||
           (code >= TimelineController::kHitClearMarker && code <= TimelineController::kHitExitGrid);
}

// Whether the clip shows its left (right) loop handle: a main clip without repeats on that side, or the outermost
// repeat of its source on that side.
bool outermost(const TimelineItem& item, bool left)
{
    const TimelineItem* source = item.repeatSource();
    if (source == nullptr)
        return left ? item.leftRepeats().empty() : item.rightRepeats().empty();
    const auto& side = left ? source->leftRepeats() : source->rightRepeats();
    // placeRepeats puts the first entry of a side one length from the source, the second two
    // lengths away and so on, so the back of the list is the farthest repeat. Reordering the list
    // would move the loop handle to an inner repeat.
    return !side.empty() && side.back() == &item;
}

} // namespace

bool TimelineController::gridOn() const
{
    // The pointer is loaded once, so the null test and the call use the same container. Without a
    // container the grid counts as off.
    engine::timeline::TimelineContainer* container = container_.load();
    return container != nullptr && container->isSnapToGridEnabled();
}

// Lays the repeats end to end on both sides of the source, one clip length apart. With cuts 1000
// and 5000, ratio 2 and position 10000 the length is 2000: left repeats go to 8000 and 6000, right
// ones to 12000 and 14000. Call it after any change to the source's position, cuts or ratio, as
// moveClip, trimClip and stretchClip do.
void TimelineController::placeRepeats(TimelineItem* item, bool withRow)
{
    const double ratio = item->stretchRatio();
    // The negated comparison also turns away a NaN ratio, which a plain test for zero or less
    // would let through to the division.
    if (!(ratio > 0.0))
        return;
    const double length = static_cast<double>(item->cutOut() - item->cutIn()) / ratio;
    const auto position = static_cast<double>(item->position());
    int k = 1;
    for (TimelineItem* repeat : item->leftRepeats()) {
        // Each place is computed from the source with k times the unrounded length. Adding up
        // truncated lengths instead would let the rounding error grow with the number of repeats.
        repeat->setPosition(static_cast<int64_t>(position - k++ * length), true);
        if (withRow)
            repeat->setRow(item->row());
    }
    k = 1;
    for (TimelineItem* repeat : item->rightRepeats()) {
        repeat->setPosition(static_cast<int64_t>(position + k++ * length), true);
        if (withRow)
            repeat->setRow(item->row());
    }
}

void TimelineController::setDragPosition(int64_t position)
{
    os::thread::ScopedCriticalSection lock(dragLock_);
    dragPosition_ = position;
}

void TimelineController::setLastPointer(float x, float y)
{
    lastPointerX_ = x;
    lastPointerY_ = y;
}

// At the right and bottom the flag has a dead band: with a width of 800 it turns on below 780 and
// off above 820, and in between it keeps its value. moveClip needs this, because a drag at the
// bottom edge must still count as inside while it asks for a new row.
void TimelineController::updatePointerInside(double x, double y)
{
    const double w = viewport_->width();
    const double h = viewport_->height();
    if (x > 20 && x < w - 20 && y > 20 && y < h - 20)
        pointerInside_ = true;
    else if (x < 20 || x > w + 20 || y < 20 || y > h + 20)
        pointerInside_ = false;
}

// ---- hit test -------------------------------------------------------------------------------------------------------

int TimelineController::hitTest(ClipView& view, double x, double y)
{
    // Outside edit mode no clip can be hit, and grabOffset_ keeps its old value.
    if (!viewport_->editMode())
        return kHitNothing;
    TimelineItem* item = view.item();
    if (item == nullptr)
        return kHitNothing;
    const TimelineViewport::Rect rect = viewport_->clipRect(view.timelineStart(), view.timelineLength(), view.row());
    const double left = rect.left;
    const double top = rect.top;
    const double right = rect.right;
    const double bottom = rect.bottom;
    const bool repeat = item->repeatSource() != nullptr;
    const bool outerLeft = outermost(*item, true);
    const bool outerRight = outermost(*item, false);
    // A side with a loop handle gives up a corner of its caption. The caption is tested first, so
    // without these insets it would cover the corners and the loop handles could not be reached.
    const double leftInset = outerLeft ? kCaptionPixels : 0;
    const double rightInset = outerRight ? kCaptionPixels : 0;
    const double c = kCaptionPixels;

    int code = kHitNothing;
    double grab = left;
    // While the grid is edited or lanes are shown, the trim, stretch, loop and caption zones are
    // off. What is left is the body below the caption strip, and a repeat gives no hit there.
    if (item->viewFlag(kFlagGridEdit) != 0 || item->viewFlag(kFlagLanesShown) != 0) {
        if (left <= x && x <= right && top + c <= y && y <= bottom && !repeat)
            code = kHitBody;
    } else if (left + leftInset <= x && x <= right - rightInset && top <= y && y <= top + c + 1) {
        code = kHitCaption;
        grab = left + c;
    } else if (left <= x && x <= left + c && top <= y && y <= top + c) {
        code = outerLeft ? kHitLeftLoop : kHitNothing;
    } else if (right - c <= x && x <= right && top <= y && y <= top + c) {
        code = outerRight ? kHitRightLoop : kHitNothing;
        grab = right;
    } else if (!repeat) {
        // Below the caption both side bands split by height: the lowest c pixels stretch and the
        // part above them trims. Repeats are kept out of this branch, as their cuts and ratio are
        // copied from the source.
        const bool leftBand = left <= x && x <= left + c;
        const bool rightBand = right - c <= x && x <= right;
        if (leftBand && top + c <= y && y <= bottom - c) {
            code = kHitTrimIn;
        } else if (rightBand && top + c <= y && y <= bottom - c) {
            code = kHitTrimOut;
            grab = right;
        } else if (leftBand && bottom - c <= y && y <= bottom) {
            code = kHitStretchLeft;
        } else if (rightBand && bottom - c <= y && y <= bottom) {
            code = kHitStretchRight;
            grab = right;
        } else if (left + c <= x && x <= right - c && top + c <= y && y <= bottom) {
            code = kHitBody;
            grab = left + c;
        }
    }
    // The offset is the way from the pointer to the grabbed edge in timeline units. With zoom 50,
    // a right edge at 400 and the pointer at 396 it is 200; trimming and looping add it to the
    // pointer so the edge does not jump on the first move. A miss leaves it alone, so testing
    // further clips does not wipe the offset of the one that was hit.
    if (code != kHitNothing)
        grabOffset_ = static_cast<int>(std::trunc(viewport_->zoom() * (grab - x)));
    // The grid buttons, and after them the lanes inside the clip's rectangle, may replace the code
    // found from the geometry. The offset above stays the one of the geometric hit.
    if (callbacks_ != nullptr) {
        int ix = static_cast<int>(x);
        int iy = static_cast<int>(y);
        int button = code;
        if (callbacks_->hitTestGridButtons(&view, &ix, &iy, &button))
            code = button;
    }
    if (left <= x && x <= right && top <= y && y <= bottom)
        code = laneHitTest(view, x, y, code);
    return code;
}

// ---- press ----------------------------------------------------------------------------------------------------------

void TimelineController::mousePress(Qt::MouseButton button, double x, double y, Qt::KeyboardModifiers modifiers)
{
    modifiers_ = modifiers;
    // A remainder left by an earlier drag would otherwise be added to the first step of this one.
    dragFraction_ = 0.0;
    if (callbacks_ != nullptr)
        (void)callbacks_->askWindow(0);
    // dragTo takes its horizontal step from the last pointer position, so the press has to set it;
    // otherwise the first move would cover the whole way from the previous position.
    lastPointerX_ = static_cast<float>(x);
    lastPointerY_ = static_cast<float>(y);
    pressX_ = static_cast<int>(x);
    pressY_ = static_cast<int>(y);
    if (button == Qt::LeftButton && viewport_->editMode())
        pressClips(x, y);
    pointerPressed(button, x, y);
    if (button == Qt::LeftButton) {
        viewport_->markChanged();
        if (callbacks_ != nullptr)
            callbacks_->requestClipViewRefresh();
    } else if (button == Qt::RightButton || button == Qt::MiddleButton) {
        changed();
    }
}

// Tests the clips in list order and stores the drag state for each one hit, so with overlapping
// clips the last hit wins. An Alt press on a caption ends the search at once and drags a copy
// instead.
void TimelineController::pressClips(double x, double y)
{
    if (notifications_ == nullptr)
        return;
    const double zoom = viewport_->zoom();
    // Taken once without the grab offset, so the snapped press positions below all start from the
    // same point.
    const int64_t pointer = pointerToTimeline(x, y, false).position;
    TimelineItem* duplicateOf = nullptr;
    const ClipViewList::List& views = notifications_->beginClipViewAccess(false);
    for (ClipView* view : views) {
        TimelineItem* item = view->item();
        if (item == nullptr)
            continue;
        int code = hitTest(*view, x, y);
        if (code == kHitNothing)
            continue;
        if (isToolbarCode(code))
            toolbarPress(item, code);
        code = lanePress(*view, code, x, y);
        ClipHit hit;
        if (code == kHitBody && item->viewFlag(kFlagGridEdit) != 0 && callbacks_ != nullptr) {
            int ix = static_cast<int>(x);
            int iy = static_cast<int>(y);
            callbacks_->hitTestClip(item, &ix, &iy, &hit);
        }
        gridPress(item, code, hit, x, y);
        // Repeats are left out: Alt on a repeat's caption drags its source like a plain press.
        if (code == kHitCaption && item->repeatSource() == nullptr && (modifiers_ & Qt::AltModifier) != 0) {
            duplicateOf = item;
            break;
        }
        // A repeat has no place of its own, since placeRepeats derives it from the source.
        // Grabbing one therefore drags the source, and the repeats follow.
        TimelineItem* grabbed = item->repeatSource() != nullptr ? item->repeatSource() : item;
        {
            // Item, mode and position change under one lock, so another holder of dragLock_ does
            // not see the new item with the old mode.
            os::thread::ScopedCriticalSection lock(dragLock_);
            dragItem_ = grabbed;
            dragMode_ = code;
            dragPosition_ = grabbed->position();
        }
        snappedPressPosition_ = grabbed->snapPosition(pointer, viewport_->length(), kSnapPixels * zoom);
    }
    if (duplicateOf == nullptr) {
        notifications_->endClipViewAccess(false, false, false);
        return;
    }
    // A copy follows the pointer; the clip stays where it was.
    TimelineItem* copy = TimelineItem::copyFrom(*duplicateOf);
    {
        os::thread::ScopedCriticalSection lock(dragLock_);
        dragItem_ = copy;
        dragMode_ = kHitCaption;
        dragPosition_ = copy->position();
    }
    snappedPressPosition_ = copy->snapPosition(pointer, viewport_->length(), kSnapPixels * zoom);
    notifications_->endClipViewAccess(false, false, false);
    // The copy counts as being dragged from the press on, so the next mouseMove already passes it
    // to dragTo in caption mode.
    dragging_ = true;
    if (engine::timeline::TimelineContainer* container = container_.load()) {
        container->addItem(copy, true);
        copy->updateRepeats(container);
    }
}

// ---- move -----------------------------------------------------------------------------------------------------------

void TimelineController::closePopupIfGone()
{
    // releasePointer stops the pointer tracking when it opens the popup; this is where it starts
    // again, once the popup window no longer answers or there are no callbacks to ask.
    if (popupOpen_ && (callbacks_ == nullptr || !callbacks_->askWindow(0))) {
        if (notifications_ != nullptr)
            notifications_->startPointerTracking();
        popupOpen_ = false;
    }
}

void TimelineController::mouseMove(double x, double y, Qt::KeyboardModifiers modifiers)
{
    modifiers_ = modifiers;
    closePopupIfGone();
    // Must come before the drag, because moveClip reads pointerInside_ to decide whether the
    // bottom edge may add a row.
    updatePointerInside(x, y);
    TimelineItem* item = nullptr;
    {
        os::thread::ScopedCriticalSection lock(dragLock_);
        item = dragItem_;
    }
    if (dragging_ && item != nullptr)
        dragTo(item, dragMode_, static_cast<int>(x), static_cast<int>(y), false);
    // The view drags, the pointer line and the last pointer position.
    pointerMoved(x, y);
}

void TimelineController::dragTo(TimelineItem* item, int mode, int x, int y, bool placedByCaller)
{
    {
        os::thread::ScopedCriticalSection lock(dragLock_);
        dragItem_ = item;
        dragMode_ = mode;
    }
    dragging_ = true;
    const int dx = static_cast<int>(std::trunc(x - lastPointerX_));
    // Stays true only for steps that need the clip views refreshed. trimClip and stretchClip
    // return false when they leave the clip as it was, which saves the repaint.
    bool refresh = true;
    // A span drag goes before a marker drag, and both go before the clip, so dragItem_ may be set
    // without the clip itself moving.
    if (gridDragClip_ != nullptr) {
        spanDrag(x, y);
        refresh = false;
    } else if (markerDrag_ != nullptr) {
        markerDragStep(dx);
        refresh = false;
    } else if (item != nullptr) {
        engine::timeline::TimelineContainer* container = container_.load();
        const int64_t pointer = pointerToTimeline(x, y, false).position;
        switch (mode) {
        case kHitCaption:
            moveClip(item, x, y, dx, placedByCaller);
            break;
        case kHitLeftLoop:
            // The loop reaches from where the grabbed edge would be to the clip's start.
            item->setLeftRepeatLength(std::max<int64_t>(0, item->timelineStart() - (pointer + grabOffset_)));
            item->updateRepeats(container);
            break;
        case kHitRightLoop:
            // Measures from the clip's end to the dragged edge: start 1000, length 4000 and edge
            // 9000 give a loop of 4000. An edge left of the clip's end gives 0, not a negative
            // length.
            item->setRightRepeatLength(
                std::max<int64_t>(0, pointer + grabOffset_ - item->timelineStart() - item->timelineLength()));
            item->updateRepeats(container);
            break;
        case kHitTrimIn:
        case kHitTrimOut:
            refresh = trimClip(item, mode == kHitTrimIn, x, y);
            break;
        case kHitStretchLeft:
        case kHitStretchRight:
            refresh = stretchClip(item, mode == kHitStretchLeft, dx);
            break;
        // These codes come from the lane hit test, which can replace a clip code at the press, so
        // they arrive here as an ordinary drag mode.
        case automation::kOnPoint:
        case automation::kOnHandle:
            laneDrag(item, mode, x, y);
            refresh = false;
            break;
        default:
            refresh = false;
            break;
        }
    }
    if (refresh) {
        viewport_->markChanged();
        if (callbacks_ != nullptr)
            callbacks_->requestClipViewRefresh();
    }
    lastPointerX_ = static_cast<float>(x);
    lastPointerY_ = static_cast<float>(y);
}

// Starts the animation to one more visible row and moves y up by a row of the new height, so the
// caller goes on with the place the pointer is warped to. When no row is added, y is unchanged.
void TimelineController::growRowsAtBottom(double& y)
{
    animationFrom_ = *viewport_;
    animationTo_ = *viewport_;
    const int newRows = static_cast<int>(std::trunc(animationTo_.rowsVisible() + 1.0));
    int highest = 0;
    if (notifications_ != nullptr) {
        const ClipViewList::List& views = notifications_->beginClipViewAccess(false);
        for (ClipView* view : views) {
            TimelineItem* item = view->item();
            // Preview clips do not count, so a preview held at the bottom cannot make room for
            // further rows by itself.
            if (item != nullptr && !item->isPreview())
                highest = std::max(highest, view->row());
        }
        notifications_->endClipViewAccess(false, false, false);
    }
    // Limits the empty space below the lowest clip. With 4 rows visible newRows is 5: a lowest
    // clip in row 3 allows the growth, while one in row 2 refuses it, as 5 is more than 4.
    if (newRows > highest + 2)
        return;
    animationTo_.setRowsVisible(newRows);
    animationDuration_ = kRowAnimationMilliseconds;
    animationStart_ = clock_();
    animating_ = true;
    const int rowHeight = static_cast<int>(std::trunc(animationTo_.height() / newRows));
    if (pointerWarp_)
        pointerWarp_(-rowHeight);
    y -= rowHeight;
}

void TimelineController::moveClip(TimelineItem* item, int x, int y, int dx, bool placedByCaller)
{
    const double width = viewport_->width();
    const double height = viewport_->height();
    // In the zones at the left and right edge the clip's time position is held, while its row may
    // still change.
    const bool moveX = x >= kEdgeZonePixels && x <= width - kEdgeZonePixels;
    double pointerY = y;
    bool bottom = false;
    if (viewport_->rowsVisible() > 0.0) {
        // The bottom zone is at most half a row high, so with many narrow rows it does not swallow
        // the whole last row. With height 400 and 8 rows, half a row is 25 pixels.
        const int rowHalf = static_cast<int>(std::trunc(height / viewport_->rowsVisible())) / 2;
        const double zoneStart = rowHalf < kBottomZonePixels ? height - rowHalf : height - kBottomZonePixels;
        if (y >= zoneStart && viewport_->editMode() && pointerInside_) {
            growRowsAtBottom(pointerY);
            bottom = true;
        }
    }
    // The caller has already placed the item, so nothing is left to do unless the pointer is in
    // the bottom zone, where the row under it may have changed.
    if (!bottom && placedByCaller)
        return;
    const int row = std::max(0, static_cast<int>(std::trunc(pointerToTimeline(x, pointerY, false).row)));
    const double zoom = viewport_->zoom();
    // Movement too small for a whole timeline unit is carried to the next step. With zoom 0.4 and
    // steps of 2 pixels, the first gives 0.8 and is kept, the second makes 1.6, moves by 1 and
    // keeps 0.6. Floor for positive and ceil for negative values both round toward zero, so the
    // remainder keeps its sign.
    const double d = zoom * dx + dragFraction_;
    double whole = 0.0;
    if (d > 1.0) {
        whole = std::floor(d);
    } else if (d < -1.0) {
        whole = std::ceil(d);
    } else {
        dragFraction_ = d;
        return;
    }
    dragFraction_ = d - whole;
    if (moveX) {
        int64_t target = 0;
        {
            os::thread::ScopedCriticalSection lock(dragLock_);
            // dragPosition_ follows the pointer without snapping, and only the item gets the
            // snapped place. Adding steps to the snapped position would hold the clip at a grid
            // line during slow drags.
            dragPosition_ = static_cast<int64_t>(std::trunc(static_cast<double>(dragPosition_) + whole));
            target = dragPosition_;
        }
        if (shiftHeld())
            item->setPosition(target, true);
        else
            item->setPositionSnapped(target, false, viewport_->length(), kSnapPixels * zoom);
    }
    if (viewport_->editMode())
        item->setRow(row);
    placeRepeats(item, viewport_->editMode());
}

bool TimelineController::trimClip(TimelineItem* item, bool cutInSide, int x, int y)
{
    const double ratio = item->stretchRatio();
    const double zoom = viewport_->zoom();
    const int64_t pointer = pointerToTimeline(x, y, false).position;
    // Snapping starts from the bare pointer position. With the grid off or Shift held, the grab
    // offset is added instead, so the edge keeps its distance from the pointer.
    const int64_t edge = gridOn() && !shiftHeld()
                             ? item->snapPosition(pointer, viewport_->length(), kSnapPixels * zoom)
                             : pointer + grabOffset_;
    // The item's position is where source frame 0 falls, so the distance from it times the ratio
    // is a source frame: position 1000, edge 3000 and ratio 2 give frame 4000.
    const auto cut = static_cast<int64_t>(static_cast<double>(edge - item->position()) * ratio);
    const int64_t cutIn = item->cutIn();
    const int64_t cutOut = item->cutOut();
    if (cutInSide) {
        const int64_t value = std::clamp<int64_t>(cut, 0, cutOut);
        // A cut that would leave less than the minimum length is dropped, not moved to the limit,
        // so the clip keeps its last valid cut.
        if (value == cutIn || cutOut - value < kMinimumClipFrames)
            return false;
        item->setCutIn(value);
    } else {
        // The inner max keeps the upper bound from falling below cutIn when the source is shorter
        // than that; std::clamp is undefined for reversed bounds.
        const int64_t value = std::clamp<int64_t>(cut, cutIn, std::max(cutIn, item->sourceLength()));
        if (value == cutOut || value - cutIn < kMinimumClipFrames)
            return false;
        item->setCutOut(value);
    }
    for (const auto* side : {&item->leftRepeats(), &item->rightRepeats()}) {
        for (TimelineItem* repeat : *side) {
            repeat->setCutIn(item->cutIn());
            repeat->setCutOut(item->cutOut());
        }
    }
    // The repeats take the new cuts first and are then laid out again, because the changed length
    // shifts each of them. Rows stay as they are.
    placeRepeats(item, false);
    return true;
}

bool TimelineController::stretchClip(TimelineItem* item, bool leftCorner, int dx)
{
    const auto a = static_cast<double>(item->cutIn());
    const auto b = static_cast<double>(item->cutOut());
    const double r = item->stretchRatio();
    if (!(r > 0.0))
        return false;
    const double step = std::trunc(viewport_->zoom() * dx * (leftCorner ? -1.0 : 1.0));
    // The new length on the timeline. A source span of 8000 at ratio 2 is 4000 long; a step of
    // 1000 makes it 5000 and the ratio 1.6. For the left corner the step's sign is reversed, so
    // pulling left lengthens the clip.
    const double denominator = (b - a) / r + step;
    // A drag past the opposite edge (or a clip without length) would give no usable ratio.
    if (!(denominator > 0.0) || !std::isfinite(denominator))
        return false;
    const double ratio = (b - a) / denominator;
    if (!(ratio > 0.0) || !std::isfinite(ratio))
        return false;
    const int64_t old = item->position();
    const double fixed = leftCorner ? b : a;
    item->setStretchRatio(ratio);
    item->notifyCreated();
    // Moves the clip so that the edge opposite the dragged corner stays put. With cuts 0 and 8000,
    // position 10000 and the ratio going from 2 to 1.6 by the left corner, the new position is
    // 4000 + 10000 - 5000 = 9000, and the end stays at 14000. The old position and ratio must be
    // read before the new ratio is set.
    item->setPosition(static_cast<int64_t>(std::trunc(fixed / r)) + old -
                          static_cast<int64_t>(std::trunc(fixed / ratio)),
                      true);
    for (const auto* side : {&item->leftRepeats(), &item->rightRepeats()}) {
        for (TimelineItem* repeat : *side) {
            repeat->setStretchRatio(ratio);
            repeat->notifyCreated();
        }
    }
    placeRepeats(item, false);
    return true;
}

// ---- release --------------------------------------------------------------------------------------------------------

void TimelineController::mouseRelease(Qt::MouseButton button, double x, double y, Qt::KeyboardModifiers modifiers)
{
    modifiers_ = modifiers;
    releasePointer(static_cast<float>(x), static_cast<float>(y), static_cast<int>(button));
    // The jog and the view drags end.
    pointerReleased(button, x, y);
}

void TimelineController::releasePointer(float x, float y, int button)
{
    TimelineItem* item = nullptr;
    int mode = kNoDrag;
    {
        os::thread::ScopedCriticalSection lock(dragLock_);
        item = dragItem_;
        mode = dragMode_;
    }
    // 1. The grid toolbar's push buttons come up.
    if (item != nullptr) {
        for (int flag : {kFlagClearGridPressed, kFlagDetectPressed, kFlagExitGridEditPressed})
            item->setViewFlag(flag, 0);
    }
    // 2. A span drag ends: measure mode goes off.
    const bool spanDragged = gridDragClip_ != nullptr;
    if (spanDragged && notifications_ != nullptr) {
        const ClipViewList::List& views = notifications_->beginClipViewAccess(false);
        for (ClipView* view : views) {
            TimelineItem* clip = view->item();
            if (clip != nullptr && clip->viewFlag(kFlagMeasureMode) != 0) {
                clip->setViewFlag(kFlagMeasureMode, 0);
                rebuildBeats(clip);
            }
        }
        notifications_->endClipViewAccess(false, false, false);
    }
    lastPointerX_ = x;
    lastPointerY_ = y;
    dragFraction_ = 0.0;
    // Releasing the right or middle button ends just its own view drag and returns before the
    // cleanup, so a clip drag with the left button goes on.
    if (button == Qt::RightButton || button == Qt::MiddleButton) {
        if (button == Qt::RightButton)
            panning_ = false;
        else
            rowZooming_ = false;
        changed();
        return;
    }
    if (button != Qt::LeftButton)
        return;
    // 5. A click on a clip's body opens the mouse popup, unless the press edited the grid.
    if (item != nullptr && mode == kHitBody && !spanDragged && markerDrag_ == nullptr && !gridEdited_) {
        {
            os::thread::ScopedCriticalSection lock(dragLock_);
            // Stored even when grid editing or shown lanes keep the menu from opening below.
            popupClip_ = item;
        }
        if (item->viewFlag(kFlagGridEdit) == 0 && item->viewFlag(kFlagLanesShown) == 0 && callbacks_ != nullptr) {
            const int ix = static_cast<int>(x);
            const int iy = static_cast<int>(y);
            if (callbacks_->askWindow(0)) {
                callbacks_->showContextMenu(0, false, ix, iy);
            } else {
                callbacks_->showContextMenu(0, true, ix, iy);
                if (notifications_ != nullptr)
                    notifications_->stopPointerTracking();
                // Tells closePopupIfGone to restart the tracking stopped here. A window that is
                // already open takes the other branch, so tracking is not stopped twice.
                popupOpen_ = true;
            }
        }
    }
    if (item != nullptr)
        laneRelease(item, x, y);
    // 6. The press is over.
    gridEdited_ = false;
    // The drag state is cleared after the click test and laneRelease, since both still need the
    // item or the flags of this press.
    dragging_ = false;
    {
        os::thread::ScopedCriticalSection lock(dragLock_);
        dragItem_ = nullptr;
        dragMode_ = kNoDrag;
    }
    endGridRelease();
    viewport_->markChanged();
    if (callbacks_ != nullptr)
        callbacks_->requestClipViewRefresh();
}

} // namespace sw::application
