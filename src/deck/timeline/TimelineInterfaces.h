#pragma once

#include "base/primitives/String.h"
#include "deck/timeline/ClipView.h"
#include "engine/timeline/BeatGridAnchor.h"
#include "workspace/ClipDropTargetIf.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <cstdint>

class QEvent;
class QObject;

namespace engine::timeline
{
class TimelineItem;
}

namespace sw::application
{

class ClipView;

// What lies under the pointer on a clip in grid-edit mode (Timeline::hitTestClip).
struct ClipHit
{
    enum Kind : int
    {
        kStartEdge = 0,
        kEndEdge = 1,
        kHalveButton = 2,
        kDoubleButton = 3,
        kTempoBox = 4,
        kBeat = 5,
        kInsideSpan = 6,
        kNothing = 7,
    };
    // The grid marker concerned: its index in the clip's anchor list (-1 for none) and a copy of it as it was read.
    int markerIndex = -1;
    engine::timeline::BeatGridAnchor marker;
    int kind = kNothing;
    // A timeline position multiplied by the clip's stretch ratio (source terms).
    int64_t position = 0;
};

// The grid marker whose tempo the tempo box edits: the clip and the marker's index in its anchor list.
struct GridMarkerRef
{
    engine::timeline::TimelineItem* item = nullptr;
    int index = -1;
};

// The Timeline's face for its controller: pointer tracking, the tempo box's text, the clip views' access protocol and
// the hover label. GUI thread, except the clip-view access, which any thread may use.
class TimelineControllerNotificationIf
{
  public:
    virtual ~TimelineControllerNotificationIf() = default;
    virtual void pointerMoved(float x, float y) = 0;
    virtual void setBpmText(float bpm) = 0;
    virtual void stopPointerTracking() = 0;
    virtual void startPointerTracking() = 0;
    // Every use of the clip views outside a refresh is bracketed by these two. A read access returns the published
    // list (never null); a write access returns the list's edit copy and holds its writer lock until it ends.
    virtual ClipViewList::List& beginClipViewAccess(bool forWrite) = 0;
    virtual void endClipViewAccess(bool wasWrite, bool markChanged, bool skipDeferred) = 0;
    virtual void showHoverText(const String& text) = 0;
    virtual void hideHoverText() = 0;
};

// The Timeline's face for the controller's requests. GUI thread.
class TimelineControllerCallbackIf
{
  public:
    virtual ~TimelineControllerCallbackIf() = default;
    virtual void requestRepaint() = 0;
    virtual void requestClipViewRefresh() = 0;
    virtual void showContextMenu(int kind, bool onClip, int x, int y) = 0;
    virtual bool askWindow(int query) = 0;
    // What of the clip in grid-edit mode lies under (x, y); false (kind 7) when nothing does.
    virtual bool hitTestClip(engine::timeline::TimelineItem* item, int* x, int* y, ClipHit* out) = 0;
    virtual bool hitTestGridButtons(ClipView* view, int* x, int* y, int* button) = 0;
    virtual void showBpmTextBox(const GridMarkerRef& marker) = 0;
    virtual void toggleEffectsPanel(ClipView* view) = 0;
    virtual void onEffectsViewToggle(ClipView* view, int* x, int* y) = 0;
    virtual void addEffectToClip(ClipView* view, const String& name) = 0;
};

// The deck window's face for its timeline view; every call is made under the view's callbacks lock. GUI thread.
class TimelineCallbacksIf
{
  public:
    virtual ~TimelineCallbacksIf() = default;
    virtual void onDragEnter(QEvent* event) = 0;
    virtual void onDragLeave(QEvent* event) = 0;
    virtual void onDrop(QEvent* event) = 0;
    virtual void onDragMove(QEvent* event) = 0;
    virtual void setDragOverClips(bool over) = 0;
    virtual void showContextMenu(int kind, bool onClip, int x, int y) = 0;
    virtual bool windowQuery(int query) = 0;
    // Opens the window's utility window for the action id and returns it (null when none opens).
    virtual QObject* openEffectPanel(const QString& name) = 0;
    virtual void releaseEffectPanel(QObject* panel) = 0;
};

// Drag and drop delivered to the timeline view: files by the clip loader's worker (the four drag calls) and
// collections by the deck window.
class DragInterceptIf : public workspace::ClipDropTargetIf
{
  public:
    virtual void interceptDragEnter(int collectionId, int x, int y) = 0;
};

} // namespace sw::application
