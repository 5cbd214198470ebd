/*
 * Draws a bordered image so that its corners keep their size while the edges and the middle
 * stretch to fill a target. drawBorderPixmap and drawBorderImage differ only in the final painter
 * call and share drawNineSlice, which gets the source and target pairs from nineSlicePieces, cuts
 * each pair with clipRectPair and passes on those that isDrawablePiece accepts. Empty and inverted
 * rectangles are a normal result of the first two steps, so the last check has to come after
 * clipping. Nothing is kept between calls.
 */
#include "controls/PaintRoutines.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace sw::tools
{

namespace
{
// How far the source edge moves when `cut` of `targetExtent` target pixels are cut: the same fraction of the source,
// computed in double precision and truncated toward zero.
int sourceShift(int sourceExtent, int cut, int targetExtent)
{
    // Needs a targetExtent other than 0, which the width and height checks in clipRectPair ensure.
    // Truncation lets a thin source survive a partial cut: 1 column with 5 of 20 target pixels cut
    // moves by 0 and stays drawable.
    const double fraction = static_cast<double>(cut) / static_cast<double>(targetExtent);
    return static_cast<int>(std::trunc(static_cast<double>(sourceExtent) * fraction));
}

template <class Image, class Draw>
void drawNineSlice(const Image& image, const QRect& inner, const QRect& target, const QRect& clip, QPainter* painter,
                   Draw draw)
{
    if (painter == nullptr || image.isNull())
        return;
    // Each piece is a copy, because clipRectPair changes both rectangles in place.
    for (NineSlicePiece piece : nineSlicePieces(image.width(), image.height(), inner, target)) {
        clipRectPair(piece.source, piece.target, clip);
        if (isDrawablePiece(piece.source, piece.target))
            draw(*painter, piece);
    }
}
} // namespace

void clipRectPair(QRect& source, QRect& target, const QRect& clip)
{
    if (target.width() <= 0 || target.height() <= 0)
        return;
    if (target.left() < clip.left()) {
        const int w = target.width();
        // The cut stops at the full width, so a target wholly left of the clip ends at width 0 and
        // not inverted. With source 0..9, target 0..19 and clip.left() 5, a is 5 and w is 20: the
        // source moves by 10 * 0.25, truncated to 2, giving source 2..9 and target 5..19.
        const int a = std::min(clip.left() - target.left(), w);
        source.setLeft(source.left() + sourceShift(source.width(), a, w));
        target.setLeft(target.left() + a);
    }
    if (target.top() < clip.top()) {
        const int h = target.height();
        const int a = std::min(clip.top() - target.top(), h);
        source.setTop(source.top() + sourceShift(source.height(), a, h));
        target.setTop(target.top() + a);
    }
    // The left step may have used up the width, which would make this division one by 0. Both
    // widths are measured again after that cut: source 2..9 and target 5..19 with clip.right() 14
    // give a shift of 8 * 5 / 15, truncated to 2, so the source ends at 7 and the target at 14.
    if (clip.right() < target.right() && target.width() > 0) {
        const int w = target.width();
        const int a = std::min(target.right() - clip.right(), w);
        source.setRight(source.right() - sourceShift(source.width(), a, w));
        target.setRight(target.right() - a);
    }
    if (clip.bottom() < target.bottom() && target.height() > 0) {
        const int h = target.height();
        const int a = std::min(target.bottom() - clip.bottom(), h);
        source.setBottom(source.bottom() - sourceShift(source.height(), a, h));
        target.setBottom(target.bottom() - a);
    }
}

std::array<NineSlicePiece, 9> nineSlicePieces(int width, int height, const QRect& inner, const QRect& target)
{
    // The right edge of inner is inclusive: width 10 with inner columns 3..6 leaves 10 - 1 - 6 = 3
    // border columns.
    const int right = width - 1 - inner.right();    // right border, columns
    const int bottom = height - 1 - inner.bottom(); // bottom border, rows
    // Source and target spans of the three columns and rows, as (first, last).
    const std::array<std::pair<int, int>, 3> sourceColumns{
        {{0, inner.left() - 1}, {inner.left(), inner.right()}, {inner.right() + 1, width - 1}}};
    // With inner.top() 0 the first span is 0..-1, of height 0, so the pieces of a missing top
    // border are not drawn.
    const std::array<std::pair<int, int>, 3> sourceRows{
        {{0, inner.top() - 1}, {inner.top(), inner.bottom()}, {inner.bottom() + 1, height - 1}}};
    // The borders keep their source size and the middle takes the rest: borders of 3 in a target
    // 0..19 give 0..2, 3..16 and 17..19. In a target 0..3 the middle becomes 3..0, an inverted
    // span that isDrawablePiece rejects.
    const std::array<std::pair<int, int>, 3> targetColumns{{{target.left(), target.left() + inner.left() - 1},
                                                            {target.left() + inner.left(), target.right() - right},
                                                            {target.right() - right + 1, target.right()}}};
    const std::array<std::pair<int, int>, 3> targetRows{{{target.top(), target.top() + inner.top() - 1},
                                                         {target.top() + inner.top(), target.bottom() - bottom},
                                                         {target.bottom() - bottom + 1, target.bottom()}}};
    std::array<NineSlicePiece, 9> pieces;
    std::size_t next = 0;
    for (std::size_t column = 0; column < 3; ++column) {
        for (std::size_t row = 0; row < 3; ++row) {
            pieces[next++] = NineSlicePiece{QRect(QPoint(sourceColumns[column].first, sourceRows[row].first),
                                                  QPoint(sourceColumns[column].second, sourceRows[row].second)),
                                            QRect(QPoint(targetColumns[column].first, targetRows[row].first),
                                                  QPoint(targetColumns[column].second, targetRows[row].second))};
        }
    }
    return pieces;
}

bool isDrawablePiece(const QRect& source, const QRect& target)
{
    return source.width() >= 1 && source.height() >= 1 && target.width() >= 1 && target.height() >= 1;
}

void drawBorderPixmap(const QPixmap& image, const QRect& inner, const QRect& target, const QRect& clip,
                      QPainter* painter)
{
    drawNineSlice(image, inner, target, clip, painter, [&image](QPainter& p, const NineSlicePiece& piece) {
        p.drawPixmap(QRectF(piece.target), image, QRectF(piece.source));
    });
}

void drawBorderImage(const QImage& image, const QRect& inner, const QRect& target, const QRect& clip, QPainter* painter)
{
    drawNineSlice(image, inner, target, clip, painter, [&image](QPainter& p, const NineSlicePiece& piece) {
        p.drawImage(piece.target, image, piece.source);
    });
}

} // namespace sw::tools
