/*
 * Draws a four-sided shape from four stored x positions and repaints it through queued signals. A
 * setter goes through store to invalidateSignal, whose queued slot calls update, and Qt calls
 * paint later. An emitted corner signal takes two queued hops, as its slot emits invalidateSignal
 * in turn.
 */
#include "controls/KestroMidiPoly.h"

#include "os/file/LogFile.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPen>

namespace sw::application
{

KestroMidiPoly::KestroMidiPoly(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    setFlag(ItemHasContents, true);
    setAntialiasing(true);
    // A failed connection is only logged: construction goes on, but that signal then leads to no
    // repaint.
    const auto queued = [this](auto signal, auto slot, const char* failure) {
        if (!connect(this, signal, this, slot, Qt::QueuedConnection))
            debugMessage("", "%s", failure);
    };
    queued(&KestroMidiPoly::invalidateSignal, &KestroMidiPoly::invalidateSlot,
           "Could not connect midi poly invalidate signal");
    queued(&KestroMidiPoly::topLeftChanged, &KestroMidiPoly::topLeftChangeSlot,
           "Could not connect midi poly top left signal");
    queued(&KestroMidiPoly::topRightChanged, &KestroMidiPoly::topRightChangeSlot,
           "Could not connect midi poly top right signal");
    queued(&KestroMidiPoly::bottomLeftChanged, &KestroMidiPoly::bottomLeftChangeSlot,
           "Could not connect midi poly bottom left signal");
    queued(&KestroMidiPoly::bottomRightChanged, &KestroMidiPoly::bottomRightChangeSlot,
           "Could not connect midi poly bottom right signal");
}

void KestroMidiPoly::store(float& corner, float x)
{
    // There is no test for equality, so writing the value a corner already has asks for a repaint
    // too.
    corner = x;
    emit invalidateSignal();
}

void KestroMidiPoly::setTopLeft(float x)
{
    store(topLeft_, x);
}

void KestroMidiPoly::setTopRight(float x)
{
    store(topRight_, x);
}

void KestroMidiPoly::setBottomLeft(float x)
{
    store(bottomLeft_, x);
}

void KestroMidiPoly::setBottomRight(float x)
{
    store(bottomRight_, x);
}

void KestroMidiPoly::invalidateSlot()
{
    update();
}

void KestroMidiPoly::topLeftChangeSlot(float)
{
    emit invalidateSignal();
}

void KestroMidiPoly::topRightChangeSlot(float)
{
    emit invalidateSignal();
}

void KestroMidiPoly::bottomLeftChangeSlot(float)
{
    emit invalidateSignal();
}

void KestroMidiPoly::bottomRightChangeSlot(float)
{
    emit invalidateSignal();
}

void KestroMidiPoly::paint(QPainter* painter)
{
    const qreal h = height();
    QPainterPath outline;
    // The horizontal edges lie half a pixel inside the item, so the 0.8 px pen fits: at y 0.5 it
    // covers 0.1 to 0.9. Corners at x 10 are drawn at 9.5 on the top edge and at 10.5 on the
    // bottom one.
    outline.moveTo(topLeft_ - 0.5, 0.5);
    outline.lineTo(topRight_ - 0.5, 0.5);
    outline.lineTo(bottomRight_ + 0.5, h - 0.5);
    outline.lineTo(bottomLeft_ + 0.5, h - 0.5);
    outline.closeSubpath();

    QLinearGradient gradient(0.0, 0.0, 0.0, h);
    gradient.setColorAt(0.0, QColor(240, 240, 240, 255));
    gradient.setColorAt(1.0, QColor(220, 220, 220, 255));

    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setPen(QPen(QColor(0, 0, 0, 255), 0.8));
    painter->setBrush(gradient);
    painter->drawPath(outline);
}

} // namespace sw::application
