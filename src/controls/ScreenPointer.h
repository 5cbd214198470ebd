#pragma once

#include <QPoint>

namespace sw::application
{

// The system pointer as a control that holds it in place sees it: where it is on the screen and a warp to a screen
// position. The system one uses QCursor (a warp takes effect on xcb, X11 and XWayland; elsewhere it may be ignored,
// which position() then shows). Tests hand a control their own. GUI thread.
class ScreenPointer
{
  public:
    virtual ~ScreenPointer() = default;

    [[nodiscard]] virtual QPoint position() const;
    virtual void moveTo(const QPoint& screenPosition);

    // The process's system pointer.
    [[nodiscard]] static ScreenPointer& system();
};

} // namespace sw::application
