#pragma once

// A timeline controller over a deck's clips in the edit view, with the Timeline's faces stood in for: the popup and
// the grid hit tests answer what the test sets, the clip views are rebuilt from the deck on request, and the pointer
// warp is recorded.

#include "DeckFixture.h"
#include "TimelineFakes.h"
#include "deck/timeline/TimelineController.h"

#include <vector>

namespace sw::application::test
{

// Records the popup requests and answers the grid hit tests with what the test set.
class EditCallbacks : public FakeControllerCallbacks
{
  public:
    struct Menu
    {
        bool open = false;
        int x = 0;
        int y = 0;
    };
    void showContextMenu(int, bool open, int x, int y) override
    {
        menus.push_back({open, x, y});
        popupShown = popupShown || open;
    }
    bool askWindow(int) override { return popupShown; }
    bool hitTestClip(engine::timeline::TimelineItem*, int*, int*, ClipHit* out) override
    {
        *out = clipHit;
        return clipHit.kind != ClipHit::kNothing;
    }
    bool hitTestGridButtons(ClipView* view, int*, int*, int* button) override
    {
        if (buttonClip == nullptr || view->item() != buttonClip)
            return false;
        *button = buttonCode;
        return true;
    }
    void showBpmTextBox(const GridMarkerRef& marker) override { bpmBox = marker; }

    std::vector<Menu> menus;
    bool popupShown = false;
    ClipHit clipHit;
    engine::timeline::TimelineItem* buttonClip = nullptr;
    int buttonCode = 0;
    GridMarkerRef bpmBox;
};

class EditNotifications : public FakeNotifications
{
  public:
    void setBpmText(float bpm) override { bpmTexts.push_back(bpm); }
    void stopPointerTracking() override { tracking = false; }
    void startPointerTracking() override { tracking = true; }
    std::vector<float> bpmTexts;
    bool tracking = true;
};

// The edit view 1,000 x 300 pixels with three rows of 100, from 0 at 100 frames per pixel.
class EditFixture : public DeckFixture
{
  protected:
    EditFixture()
        : live(0, 100000, 1000, 300, true, 150, 0, false, 0, 3.0, 0)
        , controller(&callbacks, &live, nullptr, &notifications, clock.clock())
    {
        clock.set(1000);
        controller.setWidth(1000);
        controller.setHeight(300);
        controller.setContainer(&deck);
        controller.setPointerWarp([this](int dy) { warps.push_back(dy); });
        showAt(0, 100);
    }
    ~EditFixture() override
    {
        controller.setContainer(nullptr);
        removeAll();
    }

    void showAt(double start, double zoom)
    {
        live.setLength(zoom * live.width());
        live.setStart(start);
    }
    // The clip views as a refresh would make them, one per clip of the deck in its order.
    void refreshViews()
    {
        ClipViewList::List& views = notifications.list.beginEdit();
        for (ClipView* view : views)
            delete view;
        views.clear();
        std::vector<engine::timeline::TimelineClipRecord> records;
        deck.clipRecords(records);
        for (const auto& record : records)
            views.push_back(new ClipView(record));
        notifications.list.commit();
    }
    ClipView* viewOf(const engine::timeline::TimelineItem& item)
    {
        for (ClipView* view : *notifications.list.pin()) {
            if (view->item() == &item) {
                notifications.list.unpin();
                return view;
            }
        }
        notifications.list.unpin();
        return nullptr;
    }
    // A clip the deck owns: the controller's delete destroys it.
    engine::timeline::TimelineItem* addLooseClip(int64_t position, int row = 0)
    {
        addClip(position, row);
        engine::timeline::TimelineItem* clip = clips.back().release();
        clips.pop_back();
        return clip;
    }
    void press(double x, double y, Qt::KeyboardModifiers modifiers = {})
    {
        controller.mousePress(Qt::LeftButton, x, y, modifiers);
    }
    void move(double x, double y, Qt::KeyboardModifiers modifiers = {}) { controller.mouseMove(x, y, modifiers); }
    void release(double x, double y) { controller.mouseRelease(Qt::LeftButton, x, y, {}); }
    void click(double x, double y)
    {
        press(x, y);
        release(x, y);
    }
    [[nodiscard]] size_t deckClipCount() const
    {
        DoubleBufferedList<engine::timeline::TimelineItem*>::Reader reader(deck.items());
        return reader.list().size();
    }

    ManualClock clock;
    EditCallbacks callbacks;
    EditNotifications notifications;
    TimelineViewport live;
    TimelineController controller;
    std::vector<int> warps;
};

} // namespace sw::application::test
