#pragma once

#include "deck/timeline/TimelineClock.h"
#include "deck/timeline/TimelineViewport.h"
#include "os/hwaccel/AcceleratedMouseEventIf.h"
#include "os/thread/WindowsCriticalSection.h"

#include <QCursor>
#include <QEasingCurve>
#include <QObject>
#include <QPixmap>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

class QQuickItem;
class QTimer;

namespace prisk::timeline
{
class TimelineContainer;
class TimelineItem;
} // namespace prisk::timeline

namespace sw::application
{

class TimelineControllerCallbackIf;
class TimelineControllerNotificationIf;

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

    // The controller registers with the process's AccelerationHelper; `clock` defaults to the monotonic clock.
    TimelineController(TimelineControllerCallbackIf* callbacks, TimelineViewport* viewport, QQuickItem* timeline,
                       TimelineControllerNotificationIf* notifications, TimelineClock clock = {});
    ~TimelineController() override;

    void setContainer(prisk::timeline::TimelineContainer* container);
    [[nodiscard]] prisk::timeline::TimelineContainer* container() const { return container_.load(); }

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

    // A clip drag in progress (the pointer editing sets it; mode 0 moves the clip). Under the drag lock.
    void startClipDrag(prisk::timeline::TimelineItem* item, int mode, int64_t position);
    void endClipDrag();
    [[nodiscard]] prisk::timeline::TimelineItem* dragItem() const { return dragItem_; }
    [[nodiscard]] int64_t dragPosition() const { return dragPosition_; }
    os::thread::WindowsCriticalSection& dragLock() { return dragLock_; }
    // Forgets the dragged clip when it is `item` (the clip views found it removed). The caller holds the drag lock.
    void forgetDragItem(prisk::timeline::TimelineItem* item);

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

  private:
    void startAnimation();
    void setZoomTarget(double zoom);
    void changed();
    [[nodiscard]] double millisecondsSince(const HighResolutionTimestamp& then) const;
    // One edge-scroll step for a tick of `tick` ms; true when something moved. Drag lock held.
    bool edgeScroll(double tick);
    void publishZoom() { liveZoom_.store(viewport_->zoom()); }

    TimelineControllerCallbackIf* callbacks_;
    TimelineControllerNotificationIf* notifications_;
    QQuickItem* timeline_;
    TimelineViewport* viewport_;
    std::atomic<prisk::timeline::TimelineContainer*> container_{nullptr};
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

    os::thread::WindowsCriticalSection dragLock_;
    prisk::timeline::TimelineItem* dragItem_ = nullptr; // drag lock
    int dragMode_ = kNoDrag;                            // drag lock
    int64_t dragPosition_ = 0;                          // drag lock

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
