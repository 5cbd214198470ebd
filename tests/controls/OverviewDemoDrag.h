#pragma once

// The scripted re-routing on the overview gallery: the first deck's pre-listen wire, which ends on the ALSA device's
// second pair, is grabbed there and dropped on the JACK device, with real mouse events (QTest) on the window or widget
// that shows the view. The ALSA box must be expanded (one connector per channel), as resting on it for two seconds
// does, so that the wire's own end can be taken.

#include "OverviewDemoGraph.h"
#include "controls/KestroOverview.h"

#include <QTest>

namespace kestro::test
{

// The item point of a content point of the view.
inline QPointF overviewScenePoint(const sw::application::KestroOverview& view, QPoint content)
{
    const QRectF at = view.graph().mapContentRectToItem(QRectF(content, QSizeF(0, 0)), view.size());
    return view.mapToScene(at.topLeft());
}

// Drags the pre-listen wire from the ALSA device to the JACK device on `target` (a QWindow or a QWidget showing the
// view's scene at its own coordinates). False, with nothing sent, when the wire or a box is not where it should be:
// also while the ALSA box is not expanded. The wire's channel points are laid out as if it were, but a press there
// takes nothing until the expansion (a two-second rest that a slow or loaded machine starts late) has moved the box.
template <class Target>
bool dragPrelistenToJack(Target* target, sw::application::KestroOverview& view, const OverviewDemoGraph& graph)
{
    QPoint from;
    QPoint to;
    bool found = false;
    for (const auto& wire : view.graph().wires()) {
        if (wire.plainSource == graph.deck(0) && wire.plainTarget == graph.alsa() && wire.targetPoints.size() == 2) {
            const sw::application::OverviewEntry* alsa = view.graph().entryOf(wire.targetNode);
            from = wire.targetPoints[0].point;
            found = alsa != nullptr && alsa->expanded;
        }
    }
    for (const auto& entry : view.graph().entries()) {
        if (view.graph().nodes()[static_cast<size_t>(entry.node)].plainNode == graph.jack())
            to = entry.rect.topLeft() + QPoint(17, 17);
    }
    if (!found || to.isNull())
        return false;
    const QPoint start = overviewScenePoint(view, from).toPoint();
    const QPoint end = overviewScenePoint(view, to).toPoint();
    QTest::mouseMove(target, start);
    QTest::mousePress(target, Qt::LeftButton, Qt::NoModifier, start);
    for (int step = 1; step <= 10; ++step)
        QTest::mouseMove(target, start + (end - start) * step / 10, 10);
    QTest::mouseRelease(target, Qt::LeftButton, Qt::NoModifier, end, 10);
    return true;
}

} // namespace kestro::test
