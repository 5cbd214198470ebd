/*
 * Finds the place of a popup menu beside its anchor and converts anchors to and from text. place()
 * loops over arrow types: besideAnchor() proposes a position, overflow() tells which sides of the
 * view it crosses, and flipped() or rotated() names the next type to try. When no untried type is
 * left, pushedInside() shifts the menu into the view. The arrow is computed last, from the final
 * position, so that it still aims at the anchor after a shift.
 */
#include "workspace/MenuPlacement.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace menu_placement
{

namespace
{

// Single bits, because a menu can cross several sides at once: past the right and the bottom gives
// 6.
enum Overflow
{
    OverTop = 1,
    OverRight = 2,
    OverBottom = 4,
    OverLeft = 8,
};

// The comparisons are strict, so a menu that just touches an edge of the view does not overflow.
int overflow(const QRectF& menu, const QRectF& view)
{
    int mask = 0;
    if (view.y() > menu.y())
        mask |= OverTop;
    if (menu.x() + menu.width() > view.x() + view.width())
        mask |= OverRight;
    if (menu.y() + menu.height() > view.y() + view.height())
        mask |= OverBottom;
    if (view.x() > menu.x())
        mask |= OverLeft;
    return mask;
}

// The side of the view that a menu of this type crosses when the anchor is too close to it.
int anchorSide(int arrowType)
{
    switch (arrowType) {
    case Below:
        return OverBottom;
    case Above:
        return OverTop;
    case RightOf:
        return OverRight;
    case LeftOf:
        return OverLeft;
    // No bits, so place() never flips a menu without an arrow.
    default:
        return 0;
    }
}

int flipped(int arrowType)
{
    switch (arrowType) {
    case Below:
        return Above;
    case Above:
        return Below;
    case RightOf:
        return LeftOf;
    case LeftOf:
        return RightOf;
    default:
        return NoArrow;
    }
}

// Goes clockwise around the anchor: above, right, below, left, and above again. Each step changes
// the axis, so a menu too high for its place is next tried at the side.
int rotated(int arrowType)
{
    switch (arrowType) {
    case Above:
        return RightOf;
    case RightOf:
        return Below;
    case Below:
        return LeftOf;
    case LeftOf:
        return Above;
    default:
        return NoArrow;
    }
}

bool vertical(int arrowType)
{
    return arrowType == Below || arrowType == Above;
}

// Too large for its axis: half the view or more along the arrow's direction.
bool tooLarge(int arrowType, const QSizeF& content, const QRectF& view)
{
    // The content's fraction is dropped before comparing. In a view 600 high the limit is 300: a
    // height of 300.9 counts as 300 and is too large, 299.9 is not.
    if (vertical(arrowType))
        return static_cast<int>(content.height()) >= view.height() * 0.5;
    if (arrowType == RightOf || arrowType == LeftOf)
        return static_cast<int>(content.width()) >= view.width() * 0.5;
    return false;
}

// Beside the anchor, centred on it along the arrow's edge, in whole pixels.
QPointF besideAnchor(int arrowType, const QRectF& a, const QSizeF& content)
{
    // One coordinate comes from centring and the other from the switch. An anchor at x 100, 40
    // wide, with content 101 wide gives 100 + 20 - 50 = 70. Without an arrow both stay 0, the
    // origin of the view coordinates.
    const int cw = static_cast<int>(content.width());
    const int ch = static_cast<int>(content.height());
    int x = 0;
    int y = 0;
    if (vertical(arrowType))
        x = static_cast<int>(a.x() + a.width() * 0.5 - cw / 2);
    else if (arrowType == RightOf || arrowType == LeftOf)
        y = static_cast<int>(a.y() + a.height() * 0.5 - ch / 2);
    switch (arrowType) {
    case Above:
        y = static_cast<int>(a.y() - ch);
        break;
    case Below:
        y = static_cast<int>(a.y() + a.height());
        break;
    case LeftOf:
        x = static_cast<int>(a.x() - cw);
        break;
    case RightOf:
        x = static_cast<int>(a.x() + a.width());
        break;
    default:
        break;
    }
    return QPointF(x, y);
}

// Moves the menu back inside the view on each axis by the part of it outside.
QPointF pushedInside(const QRectF& menu, const QRectF& view)
{
    const int mask = overflow(menu, view);
    QPointF position = menu.topLeft();
    // Top wins over bottom and left over right. place() has already limited the menu to the view's
    // size, so one shift per axis is enough: y 550 with height 100 in a view from 0 to 600 sticks
    // out by 50 and moves to 500.
    if ((mask & OverTop) != 0)
        position.ry() += view.y() - menu.y();
    else if ((mask & OverBottom) != 0)
        position.ry() -= menu.y() + menu.height() - (view.y() + view.height());
    if ((mask & OverLeft) != 0)
        position.rx() += view.x() - menu.x();
    else if ((mask & OverRight) != 0)
        position.rx() -= menu.x() + menu.width() - (view.x() + view.width());
    return position;
}

} // namespace

double arrowPosition(int arrowType, const QRectF& anchor, const QPointF& menuPosition, const QSizeF& contentSize)
{
    // Measured from the menu's corner, so a menu pushed to the left gets its arrow further to the
    // right.
    const QPointF centre = anchor.center() - menuPosition;
    const double along = vertical(arrowType) ? centre.x() : centre.y();
    const double length = vertical(arrowType) ? contentSize.width() : contentSize.height();
    // The arrow keeps 20 px from the start of its edge and 22 px from its end; an edge of exactly 42 px leaves it
    // one place, the middle.
    if (std::abs(length - 42.0) < 1e-9)
        return 0.5;
    // For a width of 242 and a centre 120 px into the menu this is 100 / 200 = 0.5. A centre 10 px
    // in would give -0.05 and is held at 0.
    return std::clamp((along - 20.0) / (length - 42.0), 0.0, 1.0);
}

Result place(const Input& input)
{
    const auto sizeOf = [&input](int arrowType) {
        return input.sizeFor ? input.sizeFor(arrowType) : input.contentSize;
    };
    const bool hasView = !input.view.isEmpty();
    const auto menuSizeOf = [&](const QSizeF& content) {
        return hasView ? content.boundedTo(input.view.size()) : content;
    };

    Result result;
    // The menu already has its preferred type and no restart was asked for, so it stays, with
    // moved false. Only its size is worked out again, as the content or the view may have changed.
    if (!input.resetArrow && input.current == input.preferred) {
        result.position = input.currentPosition;
        result.arrowType = input.current;
        result.arrowPosition = input.currentArrowPosition;
        result.menuSize = menuSizeOf(sizeOf(input.current));
        return result;
    }

    int type = input.resetArrow && input.hasContent ? input.preferred : input.current;
    bool allowFlip = input.allowFlip;
    unsigned tried = 0;
    QSizeF content;
    QRectF menu;
    for (;;) {
        // One bit per type tried. The clamp keeps the shift within the width of the mask even for
        // a type outside the enum.
        tried |= 1U << static_cast<unsigned>(std::clamp(type, 0, 31));
        content = sizeOf(type);
        menu = QRectF(besideAnchor(type, input.anchor, content), menuSizeOf(content));
        if (!hasView || input.view.contains(menu))
            break;
        int next = -1;
        bool nextAllowsFlip = false;
        // An anchor at y 550, 20 high, in a view 600 high puts a menu 100 high at 570 to 670. It
        // crosses the bottom, the side of type Below, so it flips above the anchor to 450 and
        // fits.
        if (input.hasContent && allowFlip && (overflow(menu, input.view) & anchorSide(type)) != 0) {
            // nextAllowsFlip stays false here, so a flipped menu cannot flip straight back; if it
            // still does not fit, it can only turn or be pushed inside.
            next = flipped(type);
        } else if (input.hasContent && tooLarge(type, content, input.view)) {
            next = rotated(type);
            // After a turn the menu may flip on its new axis, even when the caller did not allow a
            // flip at first.
            nextAllowsFlip = true;
        }
        // A type tried already would start the chain over: the last one stays and the menu is pushed inside.
        if (next < 0 || (tried & (1U << static_cast<unsigned>(next))) != 0) {
            menu.moveTopLeft(pushedInside(menu, input.view));
            break;
        }
        type = next;
        allowFlip = nextAllowsFlip;
    }
    result.position = menu.topLeft();
    result.arrowType = type;
    result.menuSize = menu.size();
    // Uses the content of the last type tried, since sizeFor may give each type a different size.
    result.arrowPosition = arrowPosition(type, input.anchor, result.position, content);
    result.moved = true;
    return result;
}

QString anchorText(const QRectF& rect)
{
    // Six significant digits are kept, so a coordinate such as 1234567 becomes 1.23457e+06 and
    // does not read back exactly.
    return QStringLiteral("%1, %2, %3x%4")
        .arg(QString::number(rect.x()), QString::number(rect.y()), QString::number(rect.width()),
             QString::number(rect.height()));
}

std::optional<QRectF> parseAnchor(const QString& text)
{
    // The size shares the third part, so "10.5, 20, 30x40" splits into three parts and then
    // "30x40" into two. An empty text gives a single part and is refused.
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 3)
        return std::nullopt;
    const QStringList size = parts.at(2).split(QLatin1Char('x'));
    if (size.size() != 2)
        return std::nullopt;
    double values[4] = {};
    const QString pieces[4] = {parts.at(0), parts.at(1), size.at(0), size.at(1)};
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        values[i] = pieces[i].trimmed().toDouble(&ok);
        if (!ok || !std::isfinite(values[i]))
            return std::nullopt;
    }
    return QRectF(values[0], values[1], values[2], values[3]);
}

} // namespace menu_placement
