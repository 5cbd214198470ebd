#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <functional>
#include <optional>

// Where a context menu goes beside its anchor, as one pure function of the anchor, the content's size, the view and
// the arrow types; the context menu applies the result.
//
// Arrow types (also the content's "arrowType"): 0 none, 1 the menu below the anchor, 2 above it, 3 to its right,
// 4 to its left.
namespace menu_placement
{

enum ArrowType
{
    NoArrow = 0,
    Below = 1,
    Above = 2,
    RightOf = 3,
    LeftOf = 4,
};

struct Input
{
    // The area the menu points at, in view coordinates.
    QRectF anchor;
    // The content's size. A content whose size depends on its arrow type (the frame's arrow takes room on its
    // edge) gives sizeFor, which then replaces contentSize.
    QSizeF contentSize;
    std::function<QSizeF(int arrowType)> sizeFor;
    // The visible scene. An empty view constrains nothing.
    QRectF view;
    int preferred = Below;
    int current = Below;
    // Start again from the preferred type; without it a menu whose type is the preferred one stays where it is.
    bool resetArrow = true;
    // Whether the menu may flip to the other side of the anchor first.
    bool allowFlip = true;
    // Without content the arrow type never changes.
    bool hasContent = true;
    // Where the menu is now and its arrow position: the result when nothing moves.
    QPointF currentPosition;
    double currentArrowPosition = 0.5;
};

struct Result
{
    QPointF position;
    int arrowType = Below;
    // 0 to 1 along the arrow's edge.
    double arrowPosition = 0.5;
    // The size the menu takes: the content's, limited to the view's.
    QSizeF menuSize;
    bool moved = false;
};

// Places the menu beside the anchor, centred on it along the arrow's edge. A menu that leaves the view flips to the
// other side when it crosses the view on the anchor's side, turns to the next side when it is too large for its
// axis (half the view or more), and is otherwise pushed back inside the view. Each arrow type is tried at most once:
// when the next one was tried already, the menu is pushed inside the view with the last type.
[[nodiscard]] Result place(const Input& input);

// Where along its edge the arrow sits, so that it points at the anchor's centre: (centre - 20) / (length - 42) along
// the content's width (types 1 and 2) or height, clamped to 0 ... 1; 0.5 for a length of exactly 42.
[[nodiscard]] double arrowPosition(int arrowType, const QRectF& anchor, const QPointF& menuPosition,
                                   const QSizeF& contentSize);

// The anchor text of a popup, "x, y, widthxheight", each number as QString::number writes it ('g', 6 digits).
[[nodiscard]] QString anchorText(const QRectF& rect);
// Reads an anchor text back: four numbers (decimals, exponents and spaces allowed) in the form "x,y,wxh". Nothing
// for an empty or malformed text.
[[nodiscard]] std::optional<QRectF> parseAnchor(const QString& text);

} // namespace menu_placement
