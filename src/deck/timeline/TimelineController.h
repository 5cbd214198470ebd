#pragma once

#include "deck/timeline/TimelineClock.h"
#include "deck/timeline/TimelineLaneEditing.h"
#include "deck/timeline/TimelineViewport.h"
#include "os/hwaccel/AcceleratedMouseEventIf.h"
#include "os/thread/CriticalSection.h"

#include <QCursor>
#include <QEasingCurve>
#include <QObject>
#include <QPixmap>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

class QQuickItem;
class QTimer;

namespace engine::timeline
{
struct BeatGridAnchor;
class TimelineContainer;
class TimelineItem;
} // namespace engine::timeline

namespace sw::application
{

class ClipView;
class TimelineControllerCallbackIf;
class TimelineControllerNotificationIf;
struct ClipHit;

// The interaction controller of a deck's timeline view: the two stored views (the follow view that tracks the play
// position and the edit view in which clips are edited), the eased 120 ms animation between views, zoom buttons,
// wheel, dragging the view with the right button and zooming rows with the middle one, the jog (scratching with the
// raw mouse while the left button holds the follow view), the scrolling at the view's edges while a clip is dragged
// and the room made for the clips of a drag and drop.
//
// Every change the user sees is made on the Timeline's live viewport, followed by its markChanged() and a repaint
// request.
//
// Threads: everything runs on the GUI thread except mouseEvent(), which the raw mouse reader calls on its own thread;
// it reads the jog flag, the zoom and the container as atomics, and holds the jog lock while it uses the container, so
// that setContainer() returns only once no jog move reaches the old container any more.
class TimelineController : public QObject, public os::hwaccel::AcceleratedMouseEventIf
{
    Q_OBJECT

  public:
    static constexpr double kAnimationMilliseconds = 120.0;
    static constexpr int kTimerMilliseconds = 16;
    static constexpr int kNoDrag = 20;
    static constexpr double kMinimumZoom = 10.0;
    static constexpr double kResetZoom = 450.0;
    static constexpr double kEdgeZonePixels = 100.0;

    // What lies under the pointer on a clip (hitTest), and so what a drag from there does.
    enum HitCode : int
    {
        kHitCaption = 0,      // move the clip and its repeats; with Alt at the press, a new copy
        kHitLeftLoop = 1,     // left loop length
        kHitRightLoop = 2,    // right loop length
        kHitTrimIn = 3,       // cut-in
        kHitTrimOut = 4,      // cut-out
        kHitStretchLeft = 5,  // stretch, right edge fixed
        kHitStretchRight = 6, // stretch, left edge fixed
        kHitBody = 7,         // a click opens the mouse popup; grid presses
        kHitMeasure = 8,      // grid toolbar: measure mode
        kHitClearMarker = 10, // grid toolbar: clear-marker mode
        kHitClearGrid = 11,
        kHitDetect = 12,
        kHitExitGrid = 13,
        kHitNothing = 20,
    };
    // The popup commands (contextMenuCommand).
    enum PopupCommand : int
    {
        kPlayFromHere = 0,
        kAddCue = 1,
        kEditGrid = 2,
        kStretchToGrid = 3,
        kResetStretch = 4,
        kToggleLanes = 5,
        kSplitClip = 6,
        kDeleteClip = 7,
    };
    // Cursor kinds: a standard cursor of cursorShape(), or one of the skin's three.
    enum CursorKind : int
    {
        kStandardCursor = -1,
        kCursorAddPoint = 0,
        kCursorDeletePoint = 1,
        kCursorHandleTool = 2,
    };
    static constexpr int kCaptionPixels = 16;
    static constexpr int64_t kMinimumClipFrames = 101;
    static constexpr double kRowAnimationMilliseconds = 500.0;
    static constexpr double kBottomZonePixels = 15.0;
    static constexpr double kSnapPixels = 15.0;
    // Grid markers: the shortest span a press or drag makes, and the shortest step halving leaves.
    static constexpr double kMinimumSpanFrames = 8820.0;
    static constexpr double kMinimumGridStep = 2205.0;
    static constexpr double kMarkerSampleRate = 44100.0;
    // Moves the system pointer vertically by dy pixels (the bottom-edge row). Tests record it; offscreen ignores it.
    using PointerWarp = std::function<void(int dy)>;

    // The controller registers with the process's AccelerationHelper; `clock` defaults to the monotonic clock.
    TimelineController(TimelineControllerCallbackIf* callbacks, TimelineViewport* viewport, QQuickItem* timeline,
                       TimelineControllerNotificationIf* notifications, TimelineClock clock = {});
    ~TimelineController() override;

    void setContainer(engine::timeline::TimelineContainer* container);
    [[nodiscard]] engine::timeline::TimelineContainer* container() const { return container_.load(); }

    // Applied to the live viewport and all four stored views.
    void setWidth(double width);
    void setHeight(double height);
    void setPitch(double pitch);
    void setTempo(double tempo);
    void setLoop(bool looping, int64_t loopStart, int64_t loopEnd);
    // The live viewport, the follow view and the edit view.
    void setBounds(int64_t lower, int64_t upper);
    // The follow view (and a running animation's target in the follow view) take the position with following.
    void setPlayPosition(int64_t position);

    void setEditMode(bool on);
    // The edit flag of the view shown, or of the one an animation heads to.
    [[nodiscard]] bool isEditMode() const { return animationTo_.editMode(); }

    void zoomIn();
    void zoomOut();
    void zoomReset();
    // A wheel turn (120 per notch, negative downward): scrolls rows in the edit view; nothing in the follow view.
    void wheel(int delta);
    // Centres the edit view on the position.
    void centreOn(int64_t position);
    // Room in the edit view for a drag of clips `total` frames long in all, and for `rows` rows.
    void fitEditView(int64_t total);
    void setEditViewRows(int rows);

    // Pointer buttons. Left in the follow view holds the jog until its release; right drags the view (panZoom), middle
    // zooms rows.
    void pointerPressed(Qt::MouseButton button, double x, double y);
    void pointerMoved(double x, double y);
    void pointerReleased(Qt::MouseButton button, double x, double y);
    // Right-button drag: dx, dy the movement since the last event (0, 0 at the press).
    void panZoom(double x, double dx, double dy);
    // Middle-button drag by dy pixels.
    void rowZoom(double dy);

    // ---- pointer editing of clips (TimelineEditing.cpp) ---------------------------------------------------------
    // The full press, move and release of the Timeline's mouse events: clip edits in the edit view, the jog in the
    // follow view, dragging the view (right) and zooming rows (middle). Modifiers as held at the event.
    void mousePress(Qt::MouseButton button, double x, double y, Qt::KeyboardModifiers modifiers);
    void mouseMove(double x, double y, Qt::KeyboardModifiers modifiers);
    void mouseRelease(Qt::MouseButton button, double x, double y, Qt::KeyboardModifiers modifiers);
    // The hit code of (x, y) on a clip view (kHitNothing in the follow view); writes the grab offset on a hit.
    int hitTest(ClipView& view, double x, double y);
    // One drag step of `item` in `mode` to (x, y); `placedByCaller`: the drag and drop places the clips itself.
    void dragTo(engine::timeline::TimelineItem* item, int mode, int x, int y, bool placedByCaller);
    // Ends a press: grid drags, the popup click, the drag state (the drag and drop ends its drags with it too).
    void releasePointer(float x, float y, int button);
    void setDragPosition(int64_t position);
    void setLastPointer(float x, float y);
    void updatePointerInside(double x, double y);
    [[nodiscard]] bool isPointerInside() const { return pointerInside_; }
    void setPointerWarp(PointerWarp warp) { pointerWarp_ = std::move(warp); }

    // ---- popup commands, hover and cursor (TimelinePopup.cpp) ----------------------------------------------------
    // A command of the mouse popup on the clip it was opened for; a non-zero flag does nothing.
    void contextMenuCommand(int flag, int command);
    void hoverEnter(double x, double y, Qt::KeyboardModifiers modifiers);
    void hoverMove(double x, double y, Qt::KeyboardModifiers modifiers);
    void hoverLeave(double x, double y, Qt::KeyboardModifiers modifiers);
    // Ctrl or Alt pressed while the pointer rests on an automation point: the handle-tool or the delete-point cursor
    // at once, without waiting for the pointer to move.
    void keyPress(int key, Qt::KeyboardModifiers modifiers);
    // Shift, Ctrl or Alt let go: the hover is evaluated again at the last pointer position.
    void keyRelease(int key, Qt::KeyboardModifiers modifiers);
    // The modifier keys as the last pointer or key event gave them, and the one a key code stands for (none for a
    // key that is no modifier).
    [[nodiscard]] Qt::KeyboardModifiers modifiers() const { return modifiers_; }
    [[nodiscard]] static Qt::KeyboardModifiers modifierOfKey(int key);
    // Recomputes the hover code and the cursor for (x, y).
    void updateHover(int x, int y);

    // ---- beat-grid editing (TimelineGridEditing.cpp) -------------------------------------------------------------
    // Regenerates the clip's beat list from its grid markers; nothing for a clip without a beat list.
    void rebuildBeats(engine::timeline::TimelineItem* item);
    // Gives a clip without grid markers one at the first beat of each piece of constant tempo of its beat list (a run
    // of at least kPieceMarkerBeats beats a steady interval apart): its span that interval, its grid going on to the
    // next marker, the first's also filling the gap before it. So each piece of an analysed grid, a single constant
    // grid too, has its tempo box and its halve and double buttons: a break read at half its tempo is doubled with
    // one press. Nothing for a clip with markers, without a beat list, or whose beats are no such pieces (they would
    // not come back from the markers).
    void markPieces(engine::timeline::TimelineItem* item);
    static constexpr size_t kPieceMarkerBeats = 8;

    [[nodiscard]] engine::timeline::TimelineItem* popupClip();
    [[nodiscard]] bool isPopupOpen() const { return popupOpen_; }
    [[nodiscard]] int dragMode() const { return dragMode_; }
    [[nodiscard]] int hoverCode() const { return hoverCode_; }
    [[nodiscard]] int cursorShape() const { return cursorShape_; }
    [[nodiscard]] int cursorKind() const { return cursorKind_; }
    [[nodiscard]] int grabOffset() const { return grabOffset_; }
    [[nodiscard]] double dragFraction() const { return dragFraction_; }
    [[nodiscard]] int64_t snappedPressPosition() const { return snappedPressPosition_; }
    [[nodiscard]] bool isDragging() const { return dragging_; }

    // A clip drag in progress (the pointer editing sets it; mode 0 moves the clip). Under the drag lock.
    void startClipDrag(engine::timeline::TimelineItem* item, int mode, int64_t position);
    void endClipDrag();
    [[nodiscard]] engine::timeline::TimelineItem* dragItem() const { return dragItem_; }
    [[nodiscard]] int64_t dragPosition() const { return dragPosition_; }
    os::thread::CriticalSection& dragLock() { return dragLock_; }
    // Forgets every pointer to `item` (the clip views found it removed): the dragged clip, the popup's clip and the
    // clips of grid drags. The caller holds the drag lock.
    void forgetDragItem(engine::timeline::TimelineItem* item);

    // The conversions of the viewport applied to the view in effect (the animation target while animating).
    [[nodiscard]] TimelineViewport::PointerPosition pointerToTimeline(double x, double y, bool withinRow) const;
    [[nodiscard]] const TimelineViewport& viewInEffect() const { return animating_ ? animationTo_ : *viewport_; }

    [[nodiscard]] const TimelineViewport& followView() const { return followView_; }
    [[nodiscard]] const TimelineViewport& editView() const { return editView_; }
    [[nodiscard]] const TimelineViewport& animationTarget() const { return animationTo_; }
    [[nodiscard]] bool isAnimating() const { return animating_; }
    [[nodiscard]] bool isJogTouched() const { return jogTouched_.load(); }
    [[nodiscard]] int64_t lowerBound() const { return lowerBound_; }
    [[nodiscard]] int64_t upperBound() const { return upperBound_; }

    // The jog amount for raw horizontal motion dx at a zoom: trunc(dx * 100 * min(zoom, 800) / 300 * -1).
    [[nodiscard]] static int jogAmount(int dx, double zoom);
    // Raw mouse motion (raw mouse reader's thread).
    void mouseEvent(int32_t* dx, int32_t* dy) override;

  public slots:
    // The 16 ms tick: animation step, edge scroll.
    void animationTimerFired();

    // The automation steps of clips that show their lanes (TimelineControllerLanes.cpp).
    [[nodiscard]] TimelineLaneEditing& lanes();

  private:
    // The lanes' part of a hit test, a press, a drag step, a release and a hover (TimelineControllerLanes.cpp).
    int laneHitTest(ClipView& view, double x, double y, int code);
    int lanePress(ClipView& view, int code, double x, double y);
    bool laneDrag(engine::timeline::TimelineItem* item, int mode, int x, int y);
    void laneRelease(engine::timeline::TimelineItem* item, float x, float y);
    [[nodiscard]] ClipView* viewOf(engine::timeline::TimelineItem* item);
    std::unique_ptr<TimelineLaneEditing> lanes_;

    void startAnimation();
    void setZoomTarget(double zoom);
    void changed();
    [[nodiscard]] double millisecondsSince(const HighResolutionTimestamp& then) const;
    // One edge-scroll step for a tick of `tick` ms; true when something moved. Drag lock held.
    bool edgeScroll(double tick);
    void publishZoom() { liveZoom_.store(viewport_->zoom()); }

    // Pointer editing helpers (TimelineEditing.cpp).
    void pressClips(double x, double y);
    void moveClip(engine::timeline::TimelineItem* item, int x, int y, int dx, bool placedByCaller);
    bool trimClip(engine::timeline::TimelineItem* item, bool cutInSide, int x, int y);
    bool stretchClip(engine::timeline::TimelineItem* item, bool leftCorner, int dx);
    void growRowsAtBottom(double& y);
    [[nodiscard]] bool gridOn() const;
    [[nodiscard]] bool shiftHeld() const { return (modifiers_ & Qt::ShiftModifier) != 0; }
    // Lays the repeats of `item` out around it: left k at position - k x length, right k at position + k x length.
    static void placeRepeats(engine::timeline::TimelineItem* item, bool withRow);
    // Whether the clip is still in the container.
    [[nodiscard]] bool holdsClip(engine::timeline::TimelineItem* item) const;
    void closePopupIfGone();
    void setCursor(int shape, int kind);

    // Grid helpers (TimelineGridEditing.cpp).
    void toolbarPress(engine::timeline::TimelineItem* item, int code);
    void gridPress(engine::timeline::TimelineItem* item, int code, const ClipHit& hit, double x, double y);
    void spanDrag(int x, int y);
    void markerDragStep(int dx);
    void endGridRelease();
    void leaveGridEdit(engine::timeline::TimelineItem* item);
    static void markTrackDataModified(engine::timeline::TimelineItem* item);
    static void showMarkerTempo(TimelineControllerNotificationIf* notifications, engine::timeline::TimelineItem* item,
                                const engine::timeline::BeatGridAnchor& marker);

    TimelineControllerCallbackIf* callbacks_;
    TimelineControllerNotificationIf* notifications_;
    QQuickItem* timeline_;
    TimelineViewport* viewport_;
    std::atomic<engine::timeline::TimelineContainer*> container_{nullptr};
    TimelineClock clock_;

    TimelineViewport followView_;
    TimelineViewport editView_;
    TimelineViewport animationFrom_;
    TimelineViewport animationTo_;

    QTimer* animationTimer_ = nullptr;
    bool animating_ = false;
    QEasingCurve easing_{QEasingCurve::OutExpo};
    HighResolutionTimestamp animationStart_;
    double animationDuration_ = kAnimationMilliseconds;
    HighResolutionTimestamp lastTick_;

    float lastPointerX_ = 0.0f;
    float lastPointerY_ = 0.0f;
    int pressX_ = 0;
    int pressY_ = 0;
    bool dragging_ = false;
    bool panning_ = false;
    bool rowZooming_ = false;
    std::atomic<bool> jogTouched_{false};
    std::atomic<double> liveZoom_{0.0};
    std::mutex jogLock_;
    double panFactor_ = 1.0;
    double zoomFactor_ = 1.0;

    os::thread::CriticalSection dragLock_;
    engine::timeline::TimelineItem* dragItem_ = nullptr; // drag lock
    int dragMode_ = kNoDrag;                             // drag lock
    int64_t dragPosition_ = 0;                           // drag lock

    // Pointer editing state (GUI thread, except where the drag lock is named).
    Qt::KeyboardModifiers modifiers_;
    double dragFraction_ = 0.0;
    int grabOffset_ = 0;
    int64_t snappedPressPosition_ = 0;
    bool pointerInside_ = false;
    bool popupOpen_ = false;
    engine::timeline::TimelineItem* popupClip_ = nullptr; // drag lock
    int hoverCode_ = kNoDrag;
    int lastAutomationHoverCode_ = kNoDrag; // the hover code while it was on a curve, a point or a handle
    int64_t lastSnapPosition_ = -1;
    int cursorShape_ = 0;
    int cursorKind_ = kStandardCursor;
    PointerWarp pointerWarp_;
    // Grid editing: the clip whose new marker's span is being dragged, the grid element being dragged and its clip
    // (drag lock), and whether this press edited the grid.
    engine::timeline::TimelineItem* gridDragClip_ = nullptr; // drag lock
    std::unique_ptr<ClipHit> markerDrag_;
    engine::timeline::TimelineItem* markerDragClip_ = nullptr; // drag lock
    bool gridEdited_ = false;

    QPixmap addPointPixmap_;
    QPixmap deletePointPixmap_;
    QPixmap handleToolPixmap_;
    QCursor addPointCursor_;
    QCursor deletePointCursor_;
    QCursor handleToolCursor_;

    int64_t lowerBound_ = 0;
    int64_t upperBound_ = 0;
};

} // namespace sw::application
