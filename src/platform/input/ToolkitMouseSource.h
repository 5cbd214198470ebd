#pragma once

#include "platform/input/RawMouseSourceIf.h"

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QWindow>

#include <atomic>

namespace platform::input
{

// Mouse motion taken from the toolkit's own mouse moves over one window, for systems without raw motion.
//
// An event filter on the window adds the difference between consecutive global cursor positions into two atomics;
// the reader polls them. Its limit: this is cursor motion, not device motion, so it stops at the edge of the screen
// and is only seen while the cursor is over the window (or the window grabs the mouse). Leaving the window forgets
// the last position, so coming back in gives no jump.
//
// Created and deleted on the window's (GUI) thread; read() may run on any thread.
class ToolkitMouseSource : public QObject, public RawMouseSourceIf
{
  public:
    explicit ToolkitMouseSource(QWindow* window);
    ~ToolkitMouseSource() override;

    [[nodiscard]] bool eventDriven() const override { return false; }
    bool waitForMotion() override { return true; }
    void wake() override {}
    bool read(int32_t& dx, int32_t& dy) override;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QPointer<QWindow> window_;
    QPointF last_;
    bool haveLast_ = false;
    std::atomic<int32_t> dx_{0};
    std::atomic<int32_t> dy_{0};
};

} // namespace platform::input
