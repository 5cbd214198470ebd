#pragma once

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSize>

namespace workspace
{

// What the snapping of one window rectangle looks at. Rectangles are in scene coordinates; every coordinate is
// truncated to whole pixels before use.
struct SnapRequest
{
    // The window's rectangle when the move or resize began, and the rectangle asked for now.
    QRectF start;
    QRectF requested;
    // The window's current position and content size.
    QPointF position;
    QSize size;
    // The other visible windows (position and content size) in stacking-list order: later ones win.
    QList<QRectF> others;
    // The whole scene; the windows stay inside it and below the top strip.
    QSize scene;
    int snapDistance = 10;
    int topStrip = 30;
    // The resize edge bits of the running resize (KavelWindow::ResizeEdge); 0 outside a resize.
    int edges = 0;
    // Returns the request unchanged (Shift held, or a layout being built).
    bool suppressed = false;
};

// The rectangle a window is to take. The case is read from start and request: a move (a coordinate changes with its
// size kept), a resize at the left or top (a coordinate and its size change), or a resize at the right or bottom
// (only a size changes). The moving edges snap to the other windows' edges within snapDistance (windows that overlap
// along the other axis, or miss it by less than snapDistance); then the rectangle is kept inside the scene and below
// the top strip. A moved window keeps snapping to an edge it sits on until the request leaves it by more than
// snapDistance. A scene without a size snaps nothing.
[[nodiscard]] QRectF snapWindowRect(const SnapRequest& request);

// How far two rectangles overlap inside the scene in each direction: positive for an overlap, negative for the gap
// between them.
struct Overlap
{
    int width = 0;
    int height = 0;
};
[[nodiscard]] Overlap windowOverlap(const QRect& requested, const QRect& other, const QSize& scene);

} // namespace workspace
