/*
 * Lets a test drive the controller on time it sets itself and observe the outcome through counters
 * and a clip-view list it fills. The callbacks fake answers each query with false and counts only
 * repaints and refreshes. The notifications fake owns its clip views and lends the list out in
 * begin/end pairs.
 */
#pragma once

// Stand-ins for the Timeline item's faces, so that the controller can be driven alone, and a clock the test moves.

#include "deck/timeline/TimelineClock.h"
#include "deck/timeline/TimelineInterfaces.h"

#include <cstdint>

namespace sw::application::test
{

// A clock at a time the test sets, in milliseconds.
class ManualClock
{
  public:
    void set(double milliseconds) { now_ = milliseconds; }
    void advance(double milliseconds) { now_ += milliseconds; }
    [[nodiscard]] TimelineClock clock()
    {
        // Reads now_ through this on each call, so clocks already handed out follow later changes
        // and the ManualClock must outlive them. 1.5 ms becomes 1,500,000 billionths of a second.
        return [this] { return HighResolutionTimestamp{static_cast<int64_t>(now_ * 1e6), 1000000000}; };
    }

  private:
    double now_ = 0.0;
};

// Counts the controller's requests.
class FakeControllerCallbacks : public TimelineControllerCallbackIf
{
  public:
    void requestRepaint() override { ++repaints; }
    void requestClipViewRefresh() override { ++refreshes; }
    void showContextMenu(int, bool, int, int) override {}
    bool askWindow(int) override { return false; }
    // The out pointers stay unwritten when this returns false.
    bool hitTestClip(engine::timeline::TimelineItem*, int*, int*, ClipHit*) override { return false; }
    bool hitTestGridButtons(ClipView*, int*, int*, int*) override { return false; }
    void showBpmTextBox(const GridMarkerRef&) override {}
    void toggleEffectsPanel(ClipView*) override {}
    void onEffectsViewToggle(ClipView*, int*, int*) override {}
    void addEffectToClip(ClipView*, const String&) override {}

    int repaints = 0;
    int refreshes = 0;
};

// Serves a clip-view list of the test's own.
class FakeNotifications : public TimelineControllerNotificationIf
{
  public:
    ~FakeNotifications() override
    {
        // The list holds the raw pointers that add allocated, so they are deleted here.
        ClipViewList::List& views = list.beginEdit();
        for (ClipView* view : views)
            delete view;
        views.clear();
        list.commit();
    }
    void add(const engine::timeline::TimelineClipRecord& record)
    {
        list.beginEdit().push_back(new ClipView(record));
        list.commit();
    }
    void pointerMoved(float, float) override {}
    void setBpmText(float) override {}
    void stopPointerTracking() override {}
    void startPointerTracking() override {}
    ClipViewList::List& beginClipViewAccess(bool forWrite) override
    {
        ++accesses;
        // A write opens an edit and a read pins the list, so endClipViewAccess must get the same
        // flag. The cast only fits the return type: readers must not modify the list.
        return forWrite ? list.beginEdit() : const_cast<ClipViewList::List&>(*list.pin());
    }
    void endClipViewAccess(bool wasWrite, bool, bool) override
    {
        if (wasWrite)
            list.commit();
        else
            list.unpin();
    }
    void showHoverText(const String&) override {}
    void hideHoverText() override {}

    ClipViewList list;
    int accesses = 0;
};

} // namespace sw::application::test
