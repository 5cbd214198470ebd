/*
 * Turns cursor moves on the GUI thread into counts for a polling reader: eventFilter() adds to two
 * atomics and read() swaps each for zero, so a move that lands during a read is counted in that
 * read or the next.
 */
#include "platform/input/ToolkitMouseSource.h"

#include <QMouseEvent>

#include <cmath>

namespace platform::input
{

ToolkitMouseSource::ToolkitMouseSource(QWindow* window)
    : window_(window)
{
    if (window_)
        window_->installEventFilter(this);
}

ToolkitMouseSource::~ToolkitMouseSource()
{
    // The QPointer is null when the window was deleted first.
    if (window_)
        window_->removeEventFilter(this);
}

bool ToolkitMouseSource::read(int32_t& dx, int32_t& dy)
{
    dx = dx_.exchange(0);
    dy = dy_.exchange(0);
    return true;
}

bool ToolkitMouseSource::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseMove: {
        const QPointF position = static_cast<QMouseEvent*>(event)->globalPosition();
        if (haveLast_) {
            dx_.fetch_add(static_cast<int32_t>(std::lround(position.x() - last_.x())));
            dy_.fetch_add(static_cast<int32_t>(std::lround(position.y() - last_.y())));
        }
        last_ = position;
        haveLast_ = true;
        break;
    }
    case QEvent::Leave:
    case QEvent::Enter:
        haveLast_ = false;
        break;
    default:
        break;
    }
    // QObject's filter returns false, so the window still receives its events.
    return QObject::eventFilter(watched, event);
}

} // namespace platform::input
