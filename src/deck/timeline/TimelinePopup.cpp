// The timeline controller's mouse popup commands, its hover state and the pointer cursor.
#include "deck/timeline/TimelineController.h"

#include "deck/timeline/ClipView.h"
#include "deck/timeline/TimelineInterfaces.h"
#include "engine/timeline/TimelineContainer.h"
#include "engine/timeline/TimelineItem.h"

#include <QQuickItem>

#include <algorithm>
#include <cmath>
#include <vector>

namespace sw::application
{

using engine::timeline::TimelineItem;

namespace
{
// Qt::CursorShape values the table of the hover uses.
constexpr int kArrow = Qt::ArrowCursor;
constexpr int kCross = Qt::CrossCursor;
constexpr int kSizeHorizontal = Qt::SizeHorCursor;
constexpr int kSizeAll = Qt::SizeAllCursor;
constexpr int kOpenHand = Qt::OpenHandCursor;

// The hit codes of the automation lanes. hoverMove uses this to decide whether the lanes' label
// needs a repaint.
bool isCurveCode(int code)
{
    return code == automation::kOnCurve || code == automation::kOnPoint || code == automation::kOnHandle;
}
} // namespace

// The lock covers the read of the pointer, not the life of the clip, which is why
// contextMenuCommand looks the result up with holdsClip before it calls anything on it.
TimelineItem* TimelineController::popupClip()
{
    os::thread::ScopedCriticalSection lock(dragLock_);
    return popupClip_;
}

// Compares addresses and does not dereference the item, so a pointer to a clip that has been
// deleted can be passed in. False for a null item or when there is no container.
bool TimelineController::holdsClip(TimelineItem* item) const
{
    engine::timeline::TimelineContainer* container = container_.load();
    if (container == nullptr || item == nullptr)
        return false;
    DoubleBufferedList<TimelineItem*>::Reader reader(container->items());
    const auto& items = reader.list();
    return std::find(items.begin(), items.end(), item) != items.end();
}

void TimelineController::contextMenuCommand(int flag, int command)
{
    // A command with another flag is dropped here and leaves popupClip_ as it was.
    if (flag != 0)
        return;
    TimelineItem* clip = popupClip();
    if (clip == nullptr)
        return;
    // holdsClip is false without a container, so the commands below are reached only after it has
    // found the clip in one. The range test there counts on kPlayFromHere being the lowest command
    // and kDeleteClip the highest.
    engine::timeline::TimelineContainer* container = container_.load();
    auto clearPopup = [this] {
        os::thread::ScopedCriticalSection lock(dragLock_);
        popupClip_ = nullptr;
    };
    // The clip may have gone since the popup opened (a load, another deck action).
    if (command < kPlayFromHere || command > kDeleteClip || !holdsClip(clip)) {
        clearPopup();
        return;
    }
    // The commands act where the press was, not where the pointer is now, since choosing from the
    // menu moves it. With the grid on, the snapped position of that press is used instead.
    const int64_t position = gridOn() ? snappedPressPosition_ : pointerToTimeline(pressX_, pressY_, false).position;
    switch (command) {
    case kPlayFromHere:
        container->requestSeek(position, 0.0f);
        return;
    case kAddCue:
        // The clip converts the clip-relative timeline position into its source by its ratio.
        clip->setCuePosition(position - clip->position(), false);
        clearPopup();
        viewport_->markChanged();
        if (callbacks_ != nullptr)
            callbacks_->requestRepaint();
        // Returns early because a cue asks for a repaint only, while the cases that break go on to
        // ask for a refresh of the clip views.
        return;
    case kEditGrid:
    case kStretchToGrid:
    case kResetStretch:
    case kToggleLanes: {
        // The change runs inside a clip view access, so nothing in this block may return before
        // the matching endClipViewAccess.
        if (notifications_ != nullptr)
            (void)notifications_->beginClipViewAccess(false);
        if (command == kEditGrid) {
            // The command is a toggle: choosing it on a clip already in grid edit leaves that
            // mode. updateHover reads the same flag to pick the finer cursors.
            if (clip->viewFlag(kFlagGridEdit) != 0) {
                leaveGridEdit(clip);
            } else {
                markPieces(clip);
                clip->setViewFlag(kFlagGridEdit, 1);
            }
        } else if (command == kStretchToGrid || command == kResetStretch) {
            if (command == kStretchToGrid)
                clip->requestSnapToBeat();
            else
                clip->requestTempoReset();
            // The repeats play at their source's new ratio, end to end around it.
            for (const auto* side : {&clip->leftRepeats(), &clip->rightRepeats()}) {
                for (TimelineItem* repeat : *side)
                    repeat->setStretchRatio(clip->stretchRatio());
            }
            // Has to follow the loop, so that the repeats are placed with their new ratio already
            // set.
            placeRepeats(clip, true);
        } else {
            clip->setViewFlag(kFlagLanesShown, clip->viewFlag(kFlagLanesShown) != 0 ? 0 : 1);
        }
        if (notifications_ != nullptr)
            notifications_->endClipViewAccess(false, false, false);
        break;
    }
    case kSplitClip: {
        // Timeline distance times the ratio gives the source frame. A clip at 1000 with ratio 0.5,
        // split at 5000, is cut at source frame 2000: (5000 - 1000) * 0.5.
        const auto split =
            static_cast<int64_t>(static_cast<double>(position - clip->position()) * clip->stretchRatio());
        // A split at or beyond an edge (a snapped position outside the clip) would leave an empty part.
        if (split <= clip->cutIn() || split >= clip->cutOut())
            break;
        TimelineItem* copy = TimelineItem::copyFrom(*clip);
        // The end must be read before setCutOut(split) below shortens the clip; in the other order
        // the copy would start and end at the same frame. With cuts at 0 and 8000 and a split at
        // 2000, the clip keeps 0 to 2000 and the copy gets 2000 to 8000.
        copy->setCutOut(clip->cutOut());
        copy->setCutIn(split);
        // The right part keeps the right loop; a left loop would lie over the left part.
        copy->setLeftRepeatLength(0);
        copy->requestSnapToBeat();
        clip->setCutOut(split);
        clip->setRightRepeatLength(0);
        // Each part updates its repeats after its cuts and loop lengths are set, and the copy only
        // once it has been added to the container.
        clip->updateRepeats(container);
        container->addItem(copy, true);
        copy->updateRepeats(container);
        break;
    }
    case kDeleteClip: {
        // Collected inside the access, removed after it: a removal waits for the views' refresh, which waits for
        // open accesses.
        std::vector<TimelineItem*> doomed;
        if (notifications_ != nullptr) {
            const ClipViewList::List& views = notifications_->beginClipViewAccess(false);
            for (ClipView* view : views) {
                TimelineItem* item = view->item();
                if (item != nullptr && item->repeatSource() == clip)
                    doomed.push_back(item);
            }
            notifications_->endClipViewAccess(false, false, false);
        }
        // A repeat found through the views can also be in the clip's own lists. The search keeps
        // it in doomed once, as each entry is deleted below and a second entry would be deleted
        // twice.
        for (const auto* side : {&clip->leftRepeats(), &clip->rightRepeats()}) {
            for (TimelineItem* repeat : *side) {
                if (std::find(doomed.begin(), doomed.end(), repeat) == doomed.end())
                    doomed.push_back(repeat);
            }
        }
        // Goes last, so that the repeats are deleted before the clip their repeatSource names.
        doomed.push_back(clip);
        // Cleared before the deletes, so that popupClip cannot hand out the address of a deleted
        // clip. The second clearPopup after the switch just sets null again.
        clearPopup();
        for (TimelineItem* item : doomed) {
            container->removeItem(item);
            delete item;
        }
        break;
    }
    default:
        break;
    }
    // Shared end of the cases that break, which includes a split that was refused at an edge.
    clearPopup();
    viewport_->markChanged();
    if (callbacks_ != nullptr)
        callbacks_->requestClipViewRefresh();
}

// ---- hover and cursor -----------------------------------------------------------------------------------------------

void TimelineController::hoverEnter(double x, double y, Qt::KeyboardModifiers modifiers)
{
    modifiers_ = modifiers;
    cursorShape_ = -1; // the next cursor is set whatever it is
    updateHover(static_cast<int>(x), static_cast<int>(y));
}

void TimelineController::hoverLeave(double x, double y, Qt::KeyboardModifiers modifiers)
{
    modifiers_ = modifiers;
    updateHover(static_cast<int>(x), static_cast<int>(y));
    // Must come after updateHover, which stores a shape again. No shape is -1, so the next
    // setCursor cannot take its early return.
    cursorShape_ = -1;
}

void TimelineController::hoverMove(double x, double y, Qt::KeyboardModifiers modifiers)
{
    modifiers_ = modifiers;
    closePopupIfGone();
    if (notifications_ != nullptr)
        notifications_->pointerMoved(static_cast<float>(x), static_cast<float>(y));
    // Kept before lastPointerY_ is overwritten, because rowZoom needs the distance moved. The
    // distance loses its fraction: a move from 100 to 103.6 zooms by 3, and one of less than a
    // pixel by 0.
    const double previousY = lastPointerY_;
    lastPointerX_ = static_cast<float>(x);
    lastPointerY_ = static_cast<float>(y);
    if ((modifiers & Qt::ControlModifier) != 0)
        rowZoom(std::trunc(y - previousY));
    bool repainted = false;
    if (viewport_->editMode()) {
        engine::timeline::TimelineContainer* container = container_.load();
        if (container != nullptr && container->isSnapToGridEnabled()) {
            const TimelineViewport& view = viewInEffect();
            // The snap distance is set in pixels and multiplied by the zoom to give timeline
            // frames, so it feels the same at each zoom. A repaint is asked for only when the
            // snapped position changes, not for each move between two grid lines.
            const int64_t snapped = container->quantizePosition(pointerToTimeline(x, y, false).position, view.length(),
                                                                kSnapPixels * view.zoom());
            if (snapped != lastSnapPosition_) {
                lastSnapPosition_ = snapped;
                repainted = true;
            }
        } else {
            // Without snapping the position follows the pointer itself, so every move in edit mode
            // is drawn.
            repainted = true;
        }
    }
    if (repainted && callbacks_ != nullptr)
        callbacks_->requestRepaint();
    // Sets hoverCode_, which the label test below reads, so it has to run first.
    updateHover(static_cast<int>(x), static_cast<int>(y));
    if (repainted)
        return;
    // A repaint the move did not ask for anyway: while the pointer is on a curve, a point or a handle (its label
    // follows the pointer), and once when it leaves them (the label goes).
    if (isCurveCode(hoverCode_)) {
        lastAutomationHoverCode_ = hoverCode_;
        if (callbacks_ != nullptr)
            callbacks_->requestRepaint();
    } else if (isCurveCode(lastAutomationHoverCode_) && lastAutomationHoverCode_ != hoverCode_) {
        // The stored code is no longer a curve code, so further moves off the lanes do not enter
        // this branch again.
        lastAutomationHoverCode_ = hoverCode_;
        if (callbacks_ != nullptr)
            callbacks_->requestRepaint();
    }
}

// Hit tests every clip view and keeps the code, shape and kind of the last one hit, then passes
// shape and kind to setCursor. With no hit, or without notifications_, the result is the plain
// arrow and kHitNothing.
void TimelineController::updateHover(int x, int y)
{
    int code = kHitNothing;
    int shape = kArrow;
    int kind = kStandardCursor;
    if (notifications_ != nullptr) {
        const ClipViewList::List& views = notifications_->beginClipViewAccess(false);
        for (ClipView* view : views) {
            TimelineItem* item = view->item();
            if (item == nullptr)
                continue;
            const int hit = hitTest(*view, x, y);
            if (hit == kHitNothing)
                continue;
            // A later clip overrides an earlier one.
            code = hit;
            // Reset for each hit, since an earlier clip may have left one of the lanes' own
            // cursors here.
            kind = kStandardCursor;
            switch (hit) {
            case kHitCaption:
                shape = kSizeAll;
                break;
            case kHitLeftLoop:
            case kHitRightLoop:
            case kHitStretchLeft:
            case kHitStretchRight:
                shape = kOpenHand;
                break;
            case kHitTrimIn:
            case kHitTrimOut:
                shape = kSizeHorizontal;
                break;
            case kHitBody:
                shape = kCross;
                if (item->viewFlag(kFlagGridEdit) != 0 && callbacks_ != nullptr) {
                    // In grid edit the body has parts of its own, so the callback refines the hit.
                    // It gets copies of the coordinates because it takes them by pointer, and x
                    // and y are still needed for the remaining views. The first test relies on the
                    // order of the kinds, everything up to kTempoBox showing the arrow; a kind
                    // that matches no test keeps the cross.
                    ClipHit clipHit;
                    int ix = x;
                    int iy = y;
                    callbacks_->hitTestClip(item, &ix, &iy, &clipHit);
                    if (clipHit.kind <= ClipHit::kTempoBox)
                        shape = kArrow;
                    else if (clipHit.kind == ClipHit::kBeat)
                        shape = kSizeHorizontal;
                    else if (clipHit.kind == ClipHit::kInsideSpan)
                        shape = kOpenHand;
                }
                break;
            case automation::kOnCurve:
            case automation::kOnPoint:
            case automation::kOnHandle:
                shape = kArrow;
                // The lanes choose by the modifiers held, which is why keyRelease runs updateHover
                // again without a pointer move.
                kind = lanes().cursorFor(modifiers_);
                break;
            default:
                shape = kArrow;
                break;
            }
        }
        notifications_->endClipViewAccess(false, false, false);
        // The label stays while the pointer is on a curve, a point or a handle of the lanes.
        if (code == automation::kOnCurve || code == automation::kOnPoint || code == automation::kOnHandle)
            notifications_->showHoverText(lanes().editor().label());
        else
            notifications_->hideHoverText();
    }
    // Kept for hoverMove's label test and for keyPress, which reads it instead of hit testing
    // again.
    hoverCode_ = code;
    setCursor(shape, kind);
}

void TimelineController::setCursor(int shape, int kind)
{
    // Both values must match, because the special kinds are passed with the arrow shape too.
    if (shape == cursorShape_ && kind == cursorKind_)
        return;
    cursorShape_ = shape;
    cursorKind_ = kind;
    if (timeline_ == nullptr)
        return;
    switch (kind) {
    case kCursorAddPoint:
        timeline_->setCursor(addPointCursor_);
        break;
    case kCursorDeletePoint:
        timeline_->setCursor(deletePointCursor_);
        break;
    case kCursorHandleTool:
        timeline_->setCursor(handleToolCursor_);
        break;
    // For any other kind, such as kStandardCursor, the shape decides.
    default:
        timeline_->setCursor(QCursor(static_cast<Qt::CursorShape>(shape)));
        break;
    }
}

// Any other key gives NoModifier, so the result can be combined with a set of modifiers without
// testing the key first.
Qt::KeyboardModifiers TimelineController::modifierOfKey(int key)
{
    switch (key) {
    case Qt::Key_Shift:
        return Qt::ShiftModifier;
    case Qt::Key_Control:
        return Qt::ControlModifier;
    case Qt::Key_Alt:
        return Qt::AltModifier;
    default:
        return Qt::NoModifier;
    }
}

void TimelineController::keyPress(int key, Qt::KeyboardModifiers modifiers)
{
    // Stored before the test below, so that the next updateHover sees the new modifiers even when
    // the pointer is not on a point.
    modifiers_ = modifiers;
    if (hoverCode_ != automation::kOnPoint)
        return;
    if (key == Qt::Key_Control)
        setCursor(kArrow, kCursorHandleTool);
    else if (key == Qt::Key_Alt)
        setCursor(kArrow, kCursorDeletePoint);
}

// Letting go of a modifier hit tests again at the position hoverMove last stored, so the cursor
// changes back while the pointer rests.
void TimelineController::keyRelease(int key, Qt::KeyboardModifiers modifiers)
{
    modifiers_ = modifiers;
    if (key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt)
        updateHover(static_cast<int>(lastPointerX_), static_cast<int>(lastPointerY_));
}

} // namespace sw::application
