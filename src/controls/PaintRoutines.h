#pragma once

#include <QImage>
#include <QPixmap>
#include <QRect>

#include <array>

class QPainter;

namespace sw::tools
{

// Painting routines shared by the drawn controls. Every rectangle is a Qt integer rectangle with inclusive edges:
// (x1, y1, x2, y2), width x2 - x1 + 1. GUI thread (or the thread that owns the painter and the images).

// Cuts the target to the clip rectangle edge by edge (left, top, right, bottom) and moves the matching source edge by
// the same fraction of the source, so that the part of the source still shown maps onto what is left of the target.
// A target that lies wholly outside the clip ends with zero width or height. A target that is empty already (zero
// or negative width or height) is left as it is, and so is every edge whose target extent has become empty.
void clipRectPair(QRect& source, QRect& target, const QRect& clip);

// One piece of a nine-slice drawing: the part of the image and where it goes.
struct NineSlicePiece
{
    QRect source;
    QRect target;
};

// The nine pieces of an image of width x height drawn into `target`, with `inner` the image's middle area in image
// coordinates, in drawing order: top-left corner, left edge, bottom-left corner, top edge, middle, bottom edge,
// top-right corner, right edge, bottom-right corner. The corners keep their size, the edges stretch along one axis
// and the middle both ways. Pieces of a target smaller than the borders come out empty or inverted.
[[nodiscard]] std::array<NineSlicePiece, 9> nineSlicePieces(int width, int height, const QRect& inner,
                                                            const QRect& target);

// True when a clipped piece can be drawn: the source is at least one column wide and one row high and the target is
// not empty. (QPainter reads a source of zero width or height as "to the image's edge", so such a piece must not
// reach it.)
[[nodiscard]] bool isDrawablePiece(const QRect& source, const QRect& target);

// Nine-slice drawing of an image into `target`, each piece clipped to `clip` first (clipRectPair) and drawn only when
// something of it is left. The pixmap form draws with QPainter::drawPixmap, the image form with QPainter::drawImage.
void drawBorderPixmap(const QPixmap& image, const QRect& inner, const QRect& target, const QRect& clip,
                      QPainter* painter);
void drawBorderImage(const QImage& image, const QRect& inner, const QRect& target, const QRect& clip,
                     QPainter* painter);

} // namespace sw::tools
