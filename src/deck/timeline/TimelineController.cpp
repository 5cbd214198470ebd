/*
 * Moves the visible part of the timeline in answer to the pointer, the wheel, zoom steps and the
 * switch between following the playhead and editing. viewport_ is what is shown, while followView_
 * and editView_ remember the settled state of each mode. An animation blends viewport_ from
 * animationFrom_ to animationTo_ on a timer and stores the end state in the view of its mode. The
 * same timer scrolls the edit view while a clip is dragged near a side edge. The clip drag fields
 * are set under dragLock_; jogLock_ guards calls into the container for jogging, and the jog reads
 * the zoom from the published liveZoom_.
 */
#include "deck/timeline/TimelineController.h"

#include "controls/AccelerationHelper.h"
#include "deck/timeline/TimelineInterfaces.h"
#include "engine/timeline/TimelineContainer.h"
#include "engine/timeline/TimelineItem.h"
#include "os/file/LogFile.h"

#include <QCursor>
#include <QGuiApplication>
#include <QQuickItem>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace sw::application
{

namespace
{
const char* const kAddPointCursor = ":/data/materials/textures/skin/cursor_addpoint.png";
const char* const kDeletePointCursor = ":/data/materials/textures/skin/cursor_deletepoint.png";
const char* const kHandleToolCursor = ":/data/materials/textures/skin/cursor_handletool.png";
} // namespace

// callbacks and notifications may be null and are tested before use; viewport must not be null. An
// empty clock falls back to the system clock.
TimelineController::TimelineController(TimelineControllerCallbackIf* callbacks, TimelineViewport* viewport,
                                       QQuickItem* timeline, TimelineControllerNotificationIf* notifications,
                                       TimelineClock clock)
    : callbacks_(callbacks)
    , notifications_(notifications)
    , timeline_(timeline)
    , viewport_(viewport)
    , clock_(clock ? std::move(clock) : systemTimelineClock())
    , addPointPixmap_(QString::fromLatin1(kAddPointCursor))
    , deletePointPixmap_(QString::fromLatin1(kDeletePointCursor))
    , handleToolPixmap_(QString::fromLatin1(kHandleToolCursor))
{
    // A cursor image the skin does not have leaves the default cursor.
    if (!addPointPixmap_.isNull())
        addPointCursor_ = QCursor(addPointPixmap_, 0, 0);
    if (!deletePointPixmap_.isNull())
        deletePointCursor_ = QCursor(deletePointPixmap_, 0, 0);
    if (!handleToolPixmap_.isNull())
        handleToolCursor_ = QCursor(handleToolPixmap_, 0, 0);
    animationStart_ = clock_();
    lastTick_ = animationStart_;
    // Moves the mouse pointer vertically by dy pixels from where it is. On the offscreen platform
    // it does nothing.
    pointerWarp_ = [](int dy) {
        if (QGuiApplication::platformName() == QLatin1String("offscreen"))
            return;
        QCursor::setPos(QCursor::pos() + QPoint(0, dy));
    };

    // The anchor sits at the middle of the 300 pixel width. A length of 400000 over 300 pixels is
    // about 1333 timeline units per pixel.
    followView_.setWidth(300);
    followView_.setAnchor(150);
    followView_.setLength(400000);
    followView_.setRowsVisible(1);
    followView_.setFirstRow(0);
    followView_.setCollapsedRows(true);
    followView_.setEditMode(false);
    followView_.setPlayPosition(0, true);

    // Starts at ten times the follow view's length, so switching to editing shows a wider stretch
    // of the timeline.
    editView_.setWidth(300);
    editView_.setAnchor(150);
    editView_.setLength(4000000);
    editView_.setStart(0);
    editView_.setRowsVisible(1);
    editView_.setFirstRow(0);
    editView_.setCollapsedRows(false);
    editView_.setEditMode(true);
    editView_.setPlayPosition(0, false);

    animationFrom_ = followView_;
    animationTo_ = followView_;
    publishZoom();

    // The timer runs for the controller's whole life, not just during an animation, because the
    // edge scroll depends on its ticks too.
    animationTimer_ = new QTimer(this);
    animationTimer_->setInterval(kTimerMilliseconds);
    connect(animationTimer_, &QTimer::timeout, this, &TimelineController::animationTimerFired);
    animationTimer_->start();
    // Registered last, so the clock, the views and the published zoom are set before a mouse event
    // can arrive.
    AccelerationHelper::instance()->addListener(this);
}

TimelineController::~TimelineController()
{
    // Removed first, so no further mouse events are sent to a controller that is being torn down.
    AccelerationHelper::instance()->removeListener(this);
    animationTimer_->stop();
}

void TimelineController::setContainer(engine::timeline::TimelineContainer* container)
{
    // mouseEvent holds this lock throughout its jog call, so once this method returns, no jog
    // started from there is still using the old container.
    std::lock_guard<std::mutex> lock(jogLock_);
    container_.store(container);
}

double TimelineController::millisecondsSince(const HighResolutionTimestamp& then) const
{
    return HighResolutionTimestamp::elapsedMilliseconds(then, clock_());
}

// Publishes the zoom for the jog before asking for the repaint, so both work from the same
// viewport.
void TimelineController::changed()
{
    publishZoom();
    viewport_->markChanged();
    if (callbacks_ != nullptr)
        callbacks_->requestRepaint();
}

// ---- sizes and display values -------------------------------------------------------------------------------------

void TimelineController::setWidth(double width)
{
    // The animation ends are included because the last tick copies animationTo_ over the viewport,
    // which would bring an old width back.
    for (TimelineViewport* view : {viewport_, &followView_, &editView_, &animationFrom_, &animationTo_})
        view->setWidth(width);
    // With the length unchanged, a new width means a new zoom.
    publishZoom();
}

void TimelineController::setHeight(double height)
{
    for (TimelineViewport* view : {viewport_, &followView_, &editView_, &animationFrom_, &animationTo_})
        view->setHeight(height);
}

void TimelineController::setPitch(double pitch)
{
    for (TimelineViewport* view : {viewport_, &followView_, &editView_, &animationFrom_, &animationTo_})
        view->setPitch(pitch);
}

void TimelineController::setTempo(double tempo)
{
    for (TimelineViewport* view : {viewport_, &followView_, &editView_, &animationFrom_, &animationTo_})
        view->setTempo(tempo);
}

void TimelineController::setLoop(bool looping, int64_t loopStart, int64_t loopEnd)
{
    for (TimelineViewport* view : {viewport_, &followView_, &editView_, &animationFrom_, &animationTo_})
        view->setLoop(looping, loopStart, loopEnd);
}

void TimelineController::setBounds(int64_t lower, int64_t upper)
{
    lowerBound_ = lower;
    upperBound_ = upper;
    for (TimelineViewport* view : {viewport_, &followView_, &editView_})
        view->setBounds(static_cast<double>(lower), static_cast<double>(upper));
    publishZoom();
}

void TimelineController::setPlayPosition(int64_t position)
{
    // The viewport itself is not moved here.
    followView_.setPlayPosition(position, true);
    // An animation towards the follow view must have its target keep up with the playhead, or it
    // would end where the playhead was at the start.
    if (animating_ && !animationTo_.editMode())
        animationTo_.setPlayPosition(position, true);
}

// ---- animation ----------------------------------------------------------------------------------------------------

void TimelineController::startAnimation()
{
    // While the last animation's time has not run out, its start time stays. The ends the caller
    // has just changed still apply to it.
    if (millisecondsSince(animationStart_) > animationDuration_) {
        animationDuration_ = kAnimationMilliseconds;
        animationStart_ = clock_();
        animating_ = true;
    }
}

// Does two jobs per tick: advances the animation, then scrolls the edit view if a clip is held
// near an edge.
void TimelineController::animationTimerFired()
{
    const HighResolutionTimestamp now = clock_();
    // The real time since the last tick, so a late tick scrolls further and the scroll speed stays
    // the same.
    const double tick = HighResolutionTimestamp::elapsedMilliseconds(lastTick_, now);
    lastTick_ = now;
    if (animating_) {
        const double t = HighResolutionTimestamp::elapsedMilliseconds(animationStart_, now);
        // The last step copies the whole target and not just the five blended values, so the edit
        // mode and collapsed rows arrive as well. The result goes back into the view of its mode,
        // where the next switch starts from.
        if (t >= animationDuration_) {
            *viewport_ = animationTo_;
            if (viewport_->editMode())
                editView_ = *viewport_;
            else
                followView_ = *viewport_;
            animating_ = false;
        } else {
            // The easing bends the progress before the blend. Going from length 400000 to 4000000,
            // a value of 0.5 gives 2200000.
            const double f = easing_.valueForProgress(t / animationDuration_);
            auto between = [f](double from, double to) { return from + (to - from) * f; };
            viewport_->setAnchor(between(animationFrom_.anchor(), animationTo_.anchor()));
            viewport_->setLength(between(animationFrom_.length(), animationTo_.length()));
            viewport_->setStart(between(animationFrom_.start(), animationTo_.start()));
            viewport_->setRowsVisible(between(animationFrom_.rowsVisible(), animationTo_.rowsVisible()));
            viewport_->setFirstRow(between(animationFrom_.firstRow(), animationTo_.firstRow()));
        }
        editView_.setPlayPosition(viewport_->playPosition(), false);
        followView_.setPlayPosition(viewport_->playPosition(), false);
        changed();
    }
    bool moved = false;
    {
        // Held for the scroll alone; the refresh callback below runs after the lock is released.
        os::thread::ScopedCriticalSection lock(dragLock_);
        moved = edgeScroll(tick);
    }
    if (moved) {
        publishZoom();
        viewport_->markChanged();
        if (callbacks_ != nullptr)
            callbacks_->requestClipViewRefresh();
    }
}

// ---- zoom and wheel -----------------------------------------------------------------------------------------------

void TimelineController::setZoomTarget(double zoom)
{
    // Both ends are copies of the viewport, so the length is the one value that differs. Zoom is
    // timeline units per pixel: 300 pixels at zoom 400 give a length of 120000.
    animationFrom_ = *viewport_;
    animationTo_ = *viewport_;
    animationTo_.setLength(viewport_->width() * zoom);
    startAnimation();
}

// A smaller zoom value shows more detail. It steps down to the next multiple of 100: 250 goes to
// 200, and 200, already a multiple, goes to 100. The result is held at kMinimumZoom.
void TimelineController::zoomIn()
{
    const double z = viewport_->zoom();
    double r = std::fmod(z, 100.0);
    if (r >= 100.0)
        r = 0.0;
    const double step = r > 0.0 ? r : 100.0;
    setZoomTarget(std::max(z - step, kMinimumZoom));
}

// Steps up to the next multiple of 100: both 250 and 200 go to 300.
void TimelineController::zoomOut()
{
    const double z = viewport_->zoom();
    double r = std::fmod(z, 100.0);
    if (r >= 100.0)
        r = 0.0;
    setZoomTarget(std::max(z + (100.0 - r), kMinimumZoom));
}

void TimelineController::zoomReset()
{
    setZoomTarget(kResetZoom);
}

// Scrolls the rows and works in edit mode alone, as the follow view does not scroll by row.
void TimelineController::wheel(int delta)
{
    if (!viewport_->editMode())
        return;
    animationFrom_ = *viewport_;
    // While an animation runs its target is kept, so a zoom in progress still reaches its length
    // and just the first row changes.
    if (!animating_)
        animationTo_ = *viewport_;
    debugMessage("TimelineController", "wheel event: %lld", static_cast<long long>(clock_().counter));
    // The step grows with the number of rows shown: a delta of 120 with 10 rows visible moves the
    // first row up by 2.4. It stops at row 0.
    const double firstRow =
        std::max(0.0, viewport_->firstRow() - delta * viewport_->rowsVisible() * 0.002);
    animationTo_.setFirstRow(firstRow);
    startAnimation();
}

// ---- views --------------------------------------------------------------------------------------------------------

void TimelineController::setEditMode(bool on)
{
    // Both views take on the viewport's current size, because the one chosen as the target is
    // later copied whole over the viewport.
    followView_.setHeight(viewport_->height());
    editView_.setHeight(viewport_->height());
    for (TimelineViewport* view : {&followView_, &editView_}) {
        if (view->width() != viewport_->width()) {
            view->setWidth(viewport_->width());
            view->setPlayPosition(view->playPosition(), true);
        }
    }
    editView_.setPlayPosition(viewport_->playPosition(), false);
    followView_.setPlayPosition(viewport_->playPosition(), true);
    // Going into edit mode sets the mode flags at once, so the blend is already drawn as an edit
    // view. Going back leaves them set until the last tick copies the follow view in.
    if (on) {
        animationFrom_ = followView_;
        animationTo_ = editView_;
        viewport_->setEditMode(true);
        viewport_->setCollapsedRows(false);
    } else {
        animationFrom_ = editView_;
        animationTo_ = followView_;
        // Leaving edit mode closes the grid editing and the lanes on the clips, as these flags
        // belong to editing.
        if (notifications_ != nullptr) {
            engine::timeline::TimelineContainer* container = container_.load();
            const bool gridOn = container != nullptr && container->isSnapToGridEnabled();
            const ClipViewList::List& views = notifications_->beginClipViewAccess(false);
            for (ClipView* view : views) {
                engine::timeline::TimelineItem* item = view->item();
                if (item == nullptr)
                    continue;
                // A clip whose grid was being edited asks for a new tempo sync if the grid is on;
                // the others keep their sync.
                if (item->viewFlag(kFlagGridEdit) != 0) {
                    item->setViewFlag(kFlagGridEdit, 0);
                    if (gridOn)
                        item->requestTempoSync(false);
                }
                if (item->viewFlag(kFlagLanesShown) != 0)
                    item->setViewFlag(kFlagLanesShown, 0);
            }
            // Pairs with beginClipViewAccess; the loop has no early return, so this is reached
            // each time.
            notifications_->endClipViewAccess(false, false, false);
        }
    }
    startAnimation();
}

// Puts the position in the middle without an animation: position 1000000 with an edit length of
// 400000 starts the view at 800000.
void TimelineController::centreOn(int64_t position)
{
    editView_.setStart(static_cast<double>(position) - editView_.length() * 0.5);
    viewport_->setStart(editView_.start());
    changed();
}

// Makes room for total units beyond the timeline's end, or just total when there is no container.
// This changes the stored edit view; the viewport takes it over when setEditMode animates to it.
void TimelineController::fitEditView(int64_t total)
{
    engine::timeline::TimelineContainer* container = container_.load();
    const int64_t end = container != nullptr ? container->timelineEnd() : 0;
    editView_.setLength(static_cast<double>(total + end));
    editView_.setStart(viewport_->start());
}

void TimelineController::setEditViewRows(int rows)
{
    editView_.setRowsVisible(rows);
    editView_.setFirstRow(0);
}

// ---- pointer ------------------------------------------------------------------------------------------------------

void TimelineController::pointerPressed(Qt::MouseButton button, double x, double y)
{
    // Stored before anything else, so the first move measures its distance from the press.
    lastPointerX_ = static_cast<float>(x);
    lastPointerY_ = static_cast<float>(y);
    switch (button) {
    case Qt::LeftButton:
        pressX_ = static_cast<int>(x);
        pressY_ = static_cast<int>(y);
        dragging_ = true;
        // In the follow view a left press is a touch on the jog. The flag goes up even without a
        // container, and the release clears it.
        if (!viewport_->editMode()) {
            jogTouched_.store(true);
            std::lock_guard<std::mutex> lock(jogLock_);
            if (engine::timeline::TimelineContainer* container = container_.load())
                container->setJogTouch(true);
        }
        break;
    case Qt::RightButton:
        panning_ = true;
        // No movement yet: this brings the sizes up to date and, in edit mode, puts the anchor
        // under the pointer.
        panZoom(x, 0.0, 0.0);
        break;
    case Qt::MiddleButton:
        rowZooming_ = true;
        break;
    default:
        break;
    }
}

void TimelineController::pointerMoved(double x, double y)
{
    // The distances must be taken before the last position is overwritten. Panning wins if the
    // right and middle buttons are both down.
    const double dx = x - lastPointerX_;
    const double dy = y - lastPointerY_;
    lastPointerX_ = static_cast<float>(x);
    lastPointerY_ = static_cast<float>(y);
    if (panning_)
        panZoom(x, dx, dy);
    else if (rowZooming_)
        rowZoom(dy);
    if (notifications_ != nullptr)
        notifications_->pointerMoved(static_cast<float>(x), static_cast<float>(y));
}

void TimelineController::pointerReleased(Qt::MouseButton button, double x, double y)
{
    lastPointerX_ = static_cast<float>(x);
    lastPointerY_ = static_cast<float>(y);
    switch (button) {
    case Qt::LeftButton:
        dragging_ = false;
        // Reading and clearing the flag in one step ends the touch exactly when a press began one,
        // even if the mode changed while the button was held.
        if (jogTouched_.exchange(false)) {
            std::lock_guard<std::mutex> lock(jogLock_);
            if (engine::timeline::TimelineContainer* container = container_.load())
                container->setJogTouch(false);
        }
        break;
    case Qt::RightButton:
        panning_ = false;
        break;
    case Qt::MiddleButton:
        rowZooming_ = false;
        break;
    default:
        break;
    }
}

// Sideways movement pans and vertical movement zooms. Each change is made in the stored view of
// the mode and copied to the viewport, so a later switch starts from it.
void TimelineController::panZoom(double x, double dx, double dy)
{
    for (TimelineViewport* view : {&editView_, &followView_}) {
        view->setWidth(viewport_->width());
        view->setHeight(viewport_->height());
    }
    // Limits how far one can zoom in: a 300 pixel width cannot show fewer than 10 units.
    const double minimumLength = viewport_->width() / 30.0;
    if (viewport_->editMode()) {
        // The content follows the pointer: with zoom 1000 and a panFactor_ of 1, dragging 5 pixels
        // to the right starts the view 5000 units earlier.
        editView_.setStart(editView_.start() - editView_.zoom() * dx * panFactor_);
        editView_.setAnchor(x);
        const double length = editView_.length();
        // Each pixel down adds one percent of the length, times zoomFactor_. With a factor of 1,
        // 10 pixels take 400000 to 440000.
        editView_.setLength(std::max(length + length / 100.0 * dy * zoomFactor_, minimumLength));
        viewport_->setAnchor(x);
        viewport_->setLength(editView_.length());
        viewport_->setStart(editView_.start());
    } else {
        // The follow view keeps its anchor at 150 pixels and takes no notice of dx, since the
        // playhead decides where it stands.
        followView_.setAnchor(150);
        const double length = followView_.length();
        const double newLength = std::max(length + length / 100.0 * dy, minimumLength);
        followView_.setLength(newLength);
        viewport_->setAnchor(150);
        viewport_->setLength(newLength);
        // Set again so that the view is placed around the playhead with its new length.
        viewport_->setPlayPosition(viewport_->playPosition(), true);
    }
    changed();
}

void TimelineController::rowZoom(double dy)
{
    if (viewport_->editMode()) {
        const double rows = editView_.rowsVisible();
        // Dragging down 60 pixels doubles the rows shown, from 4 to 8 for example; at least one
        // row stays visible.
        editView_.setRowsVisible(std::max(1.0, rows + rows / 60.0 * dy));
        viewport_->setRowsVisible(editView_.rowsVisible());
    }
    viewport_->setCollapsedRows(viewport_->editMode() ? editView_.collapsedRows() : followView_.collapsedRows());
    changed();
}

TimelineViewport::PointerPosition TimelineController::pointerToTimeline(double x, double y, bool withinRow) const
{
    return viewInEffect().pointerToTimeline(x, y, withinRow);
}

// ---- clip drags and the edge scroll -------------------------------------------------------------------------------

void TimelineController::startClipDrag(engine::timeline::TimelineItem* item, int mode, int64_t position)
{
    // The timer's edge scroll runs under the same lock, so it sees the item, mode and position of
    // one drag together. A null item starts no drag.
    os::thread::ScopedCriticalSection lock(dragLock_);
    dragItem_ = item;
    dragMode_ = mode;
    dragPosition_ = position;
    dragging_ = item != nullptr;
}

void TimelineController::endClipDrag()
{
    os::thread::ScopedCriticalSection lock(dragLock_);
    dragItem_ = nullptr;
    dragMode_ = kNoDrag;
    dragging_ = false;
}

// Drops the references to a clip that is going away. Each role is tested apart, as one clip can
// hold several. dragging_ may stay set, because edgeScroll also stops on a null dragItem_.
void TimelineController::forgetDragItem(engine::timeline::TimelineItem* item)
{
    if (item == nullptr)
        return;
    if (dragItem_ == item) {
        dragItem_ = nullptr;
        dragMode_ = kNoDrag;
    }
    if (popupClip_ == item)
        popupClip_ = nullptr;
    if (gridDragClip_ == item)
        gridDragClip_ = nullptr;
    if (markerDragClip_ == item) {
        markerDragClip_ = nullptr;
        markerDrag_.reset();
    }
}

// The caller holds dragLock_. Returns true if the view moved, which needs a clip dragged in mode
// 0, edit mode and a pointer in one of the two edge zones.
bool TimelineController::edgeScroll(double tick)
{
    if (!dragging_ || dragItem_ == nullptr || dragMode_ != 0)
        return false;
    const double x = lastPointerX_;
    double speed = 0.0;
    double direction = 0.0;
    // The speed rises from 0 at the zone's inner border to half the zoom, in units per
    // millisecond, at the view's edge, and further beyond it. Halfway in at zoom 1000 it is 250,
    // so a 16 millisecond tick scrolls 4000 units. Outside edit mode it stays 0.
    if (x < kEdgeZonePixels) {
        if (viewport_->editMode())
            speed = editView_.zoom() * ((kEdgeZonePixels - x) / kEdgeZonePixels) * 0.5;
        direction = -1.0;
    } else if (x > viewport_->width() - kEdgeZonePixels) {
        if (viewport_->editMode())
            speed = editView_.zoom() * ((x - (editView_.width() - kEdgeZonePixels)) / kEdgeZonePixels) * 0.5;
        direction = 1.0;
    }
    // Clip positions are whole numbers, so a tick worth less than one unit scrolls nothing.
    const auto step = static_cast<int64_t>(std::trunc(speed * tick));
    if (direction == 0.0 || step == 0)
        return false;
    editView_.setStart(editView_.start() + direction * speed * tick);
    viewport_->setStart(editView_.start());

    engine::timeline::TimelineItem* item = dragItem_;
    const int64_t old = item->position();
    const int64_t signedStep = direction < 0 ? -step : step;
    item->setPositionSnapped(old + signedStep, false, viewport_->length(), 15.0 * viewport_->zoom());
    // The drag position advances by the step asked for and not by the snapped one, so snapping
    // does not pull it away from the pointer.
    dragPosition_ += signedStep;
    // Snapping can move the clip by another distance than the step, so the repeats are shifted by
    // what it really moved and stay lined up with it.
    const int64_t moved = item->position() - old;
    for (const auto* side : {&item->leftRepeats(), &item->rightRepeats()}) {
        for (engine::timeline::TimelineItem* repeat : *side) {
            repeat->setPosition(repeat->position() + moved, true);
            repeat->setRow(item->row());
        }
    }
    return true;
}

// ---- jog ----------------------------------------------------------------------------------------------------------

int TimelineController::jogAmount(int dx, double zoom)
{
    // Moving right gives a negative amount, which grows with the zoom up to 800: dx 3 at zoom 600
    // gives -600. Zooms above 800 count as 800.
    return static_cast<int>(std::trunc(dx * 100.0 * (std::min(zoom, 800.0) / 300.0) * -1.0));
}

void TimelineController::mouseEvent(int32_t* dx, int32_t* dy)
{
    (void)dy;
    // Tested before taking the lock, so mouse movement without a jog touch costs little. Vertical
    // movement plays no part.
    if (dx == nullptr || *dx == 0 || !jogTouched_.load())
        return;
    std::lock_guard<std::mutex> lock(jogLock_);
    engine::timeline::TimelineContainer* container = container_.load();
    if (container == nullptr)
        return;
    // Uses the zoom that publishZoom left in liveZoom_, so the viewport is not read here. The
    // clock's raw counter goes along as the time of the move.
    container->jogMove(jogAmount(*dx, liveZoom_.load()), static_cast<uint64_t>(clock_().counter), 0);
}

} // namespace sw::application
