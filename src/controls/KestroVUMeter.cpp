#include "controls/KestroVUMeter.h"

#include <QQuickWindow>
#include <QSGRectangleNode>

#include <algorithm>
#include <cmath>

std::vector<KestroVUMeter::Square> KestroVUMeter::squares(double height, int squareHeight, double currentValue,
                                                          double peakValue, const Colors& colors)
{
    // A square height below 1 would never reach the top.
    const int sq = std::max(1, squareHeight);
    std::vector<Square> result;
    if (!(height >= 1.0))
        return result;
    result.reserve(static_cast<std::size_t>(height / (sq + 1)) + 1);
    QColor brush = colors.foreground;
    bool peakPlaced = false;
    for (int d = static_cast<int>(height); d > 0; d -= sq + 1) {
        const double f = 1.0 - d / height; // the square's lower edge above the bottom, as a fraction
        if (f > currentValue && brush != colors.background) {
            brush = colors.background;
        } else if (f > peakValue && !peakPlaced) {
            brush = colors.peak;
            peakPlaced = true;
        }
        result.push_back({d - sq, d - 1, brush});
    }
    return result;
}

KestroVUMeter::KestroVUMeter(QQuickItem* parent)
    : QQuickItem(parent)
{
    setFlag(ItemHasContents, true);
}

void KestroVUMeter::setForegroundColor(QColor color)
{
    colors_.foreground = color;
    emit foregroundColorChanged();
    update();
}

void KestroVUMeter::setBackgroundColor(QColor color)
{
    colors_.background = color;
    emit backgroundColorChanged();
    update();
}

void KestroVUMeter::setPeakColor(QColor color)
{
    colors_.peak = color;
    emit peakColorChanged();
    update();
}

void KestroVUMeter::setSquareHeight(int height)
{
    squareHeight_ = height;
    emit squareHeightChanged();
    update();
}

void KestroVUMeter::setCurrentValue(double value)
{
    currentValue_ = value;
    emit currentValueChanged();
    update();
}

void KestroVUMeter::setPeakValue(double value)
{
    peakValue_ = value;
    emit peakValueChanged();
    update();
}

QSGNode* KestroVUMeter::updatePaintNode(QSGNode* old, UpdatePaintNodeData* /*data*/)
{
    const std::vector<Square> list = squares(height(), squareHeight_, currentValue_, peakValue_, colors_);
    const int w = static_cast<int>(width());
    if (list.empty() || w <= 0 || window() == nullptr) {
        delete old;
        return nullptr;
    }
    QSGNode* node = old != nullptr ? old : new QSGNode;
    // One rectangle node per square, reused from frame to frame; only a change of size or square height changes
    // their number.
    while (node->childCount() > static_cast<int>(list.size())) {
        QSGNode* last = node->lastChild();
        node->removeChildNode(last);
        delete last;
    }
    while (node->childCount() < static_cast<int>(list.size()))
        node->appendChildNode(window()->createRectangleNode());
    QSGNode* child = node->firstChild();
    for (const Square& s : list) {
        auto* rect = static_cast<QSGRectangleNode*>(child);
        // A square that reaches above the item is cut at its top edge.
        const int top = std::max(0, s.top);
        // Only what changed is set, so that the renderer repaints only the squares that changed.
        if (const QRectF r(0, top, w, s.bottom - top + 1); rect->rect() != r)
            rect->setRect(r);
        if (rect->color() != s.color)
            rect->setColor(s.color);
        child = child->nextSibling();
    }
    return node;
}
