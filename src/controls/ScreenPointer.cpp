/*
 * Forwards to QCursor without caching, so position() after moveTo() reports where the pointer
 * really is.
 */
#include "controls/ScreenPointer.h"

#include <QCursor>

namespace sw::application
{

QPoint ScreenPointer::position() const
{
    return QCursor::pos();
}

void ScreenPointer::moveTo(const QPoint& screenPosition)
{
    QCursor::setPos(screenPosition);
}

ScreenPointer& ScreenPointer::system()
{
    static ScreenPointer pointer;
    return pointer;
}

} // namespace sw::application
