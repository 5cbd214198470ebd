/*
 * Decides for each mouse event whether this item keeps it, then reports it by signal. The press,
 * double-click and release handlers call absorbOrPass first and emit whatever it chose; the move
 * handler stops after the choice. With the initial flags of 0, each of these events is ignored.
 */
#include "controls/KestroMouseEventAbsorber.h"

#include <QMouseEvent>

namespace sw::application
{

KestroMouseEventAbsorber::KestroMouseEventAbsorber(QQuickItem* parent)
    : QQuickItem(parent)
{
    setAcceptedMouseButtons(Qt::LeftButton | Qt::RightButton);
}

void KestroMouseEventAbsorber::setFlags(int flags)
{
    if (flags == flags_)
        return;
    flags_ = flags;
    emit flagsChanged();
}

void KestroMouseEventAbsorber::setBlockArea(QRectF area)
{
    if (area == blockArea_)
        return;
    blockArea_ = area;
    emit blockAreaChanged();
}

void KestroMouseEventAbsorber::absorbOrPass(QMouseEvent* event, EventTypeFlag kind) const
{
    // The negated comparisons make a NaN size count as empty, like a zero or negative one; the
    // position is then not tested.
    const bool everywhere = !(blockArea_.width() > 0.0) || !(blockArea_.height() > 0.0);
    if (hasFlag(kind) && (everywhere || blockArea_.contains(event->position())))
        event->accept();
    else
        event->ignore();
}

void KestroMouseEventAbsorber::mousePressEvent(QMouseEvent* event)
{
    absorbOrPass(event, EventTypeFlagPress);
    emit pressed(event->position().x(), event->position().y());
}

void KestroMouseEventAbsorber::mouseDoubleClickEvent(QMouseEvent* event)
{
    absorbOrPass(event, EventTypeFlagDoubleClick);
    emit doubleClicked(event->position().x(), event->position().y());
}

void KestroMouseEventAbsorber::mouseReleaseEvent(QMouseEvent* event)
{
    absorbOrPass(event, EventTypeFlagRelease);
    const QPointF at = event->position();
    emit released(at.x(), at.y());
    emit clicked(at.x(), at.y());
}

void KestroMouseEventAbsorber::mouseMoveEvent(QMouseEvent* event)
{
    absorbOrPass(event, EventTypeFlagMove);
}

} // namespace sw::application
