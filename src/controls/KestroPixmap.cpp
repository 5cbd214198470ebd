/*
 * Creates drawing surfaces, numbers their states and paints them with a caller's QPainter. Both
 * paint functions borrow the surface. The nine-slice one splits it into pieces and sends each
 * through drawKestroPixmap(), which does the type and emptiness checks.
 */
#include "controls/KestroPixmap.h"

#include "controls/KestroQPixmap.h"
#include "controls/PaintRoutines.h"

#include <QPainter>

#include <atomic>

namespace sw::application
{

// One counter serves all surfaces, and being atomic it hands out no number twice. The increment
// comes first, so the first revision is 1.
uint64_t KestroPixmap::nextRevision()
{
    static std::atomic<uint64_t> last{0};
    return ++last;
}

std::unique_ptr<KestroPixmap> KestroPixmap::create(const String& path, int width, int height,
                                                   const QColor& /*colorKey*/, bool /*useColorKey*/, int /*type*/,
                                                   void* /*nativeDevice*/)
{
    return std::make_unique<KestroQPixmap>(path, width, height);
}

void drawKestroPixmap(const KestroPixmap* surface, const QRect& source, const QRect& target,
                      KestroPixmap* /*targetSurface*/, QPainter* painter)
{
    if (surface == nullptr || painter == nullptr || surface->type() != KestroPixmap::kTypeQPixmap)
        return;
    if (!tools::isDrawablePiece(source, target))
        return;
    const auto* pixmapSurface = dynamic_cast<const KestroQPixmap*>(surface);
    if (pixmapSurface == nullptr || pixmapSurface->pixmap().isNull())
        return;
    painter->drawPixmap(QRectF(target), pixmapSurface->pixmap(), QRectF(source));
}

void drawBorderKestroPixmap(const KestroPixmap* surface, const QRect& inner, const QRect& target, const QRect& clip,
                            KestroPixmap* targetSurface, QPainter* painter)
{
    if (surface == nullptr || painter == nullptr)
        return;
    for (tools::NineSlicePiece piece : tools::nineSlicePieces(surface->width(), surface->height(), inner, target)) {
        // QRect's right edge is inclusive, hence the -1: a source at left 0, width 10, with a
        // target 6 wide gets right = 5. This precedes the clipping, which then starts from a pair
        // of equal width.
        if (piece.target.width() < piece.source.width())
            piece.source.setRight(piece.source.left() + piece.target.width() - 1);
        tools::clipRectPair(piece.source, piece.target, clip);
        drawKestroPixmap(surface, piece.source, piece.target, targetSurface, painter);
    }
}

} // namespace sw::application
