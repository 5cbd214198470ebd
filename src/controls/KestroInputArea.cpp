/*
 * Compares the magnitudes of a wheel event's two angles and emits the larger, sign kept, as a
 * single scroll signal.
 */
#include "controls/KestroInputArea.h"

#include <QWheelEvent>

#include <cstdlib>

KestroInputArea::KestroInputArea(QQuickItem* parent)
    : QQuickItem(parent)
{}

void KestroInputArea::wheelEvent(QWheelEvent* event)
{
    const QPoint delta = event->angleDelta();
    if (std::abs(delta.x()) > std::abs(delta.y()))
        emit horizontalScroll(delta.x());
    else
        emit verticalScroll(delta.y());
    event->accept();
}
