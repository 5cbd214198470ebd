/*
 * Maps the cursor numbers that QML writes to Qt cursor shapes through a table and applies them to
 * the item.
 */
#include "controls/CursorArea.h"

#include <QCursor>

#include <iterator>

namespace
{
// The Qt shape of each value, in the order of CursorArea::Cursor.
constexpr Qt::CursorShape kShapes[] = {Qt::ArrowCursor,     Qt::SizeHorCursor,   Qt::SizeVerCursor,
                                       Qt::SizeFDiagCursor, Qt::SizeBDiagCursor, Qt::SplitHCursor,
                                       Qt::SplitVCursor,    Qt::WaitCursor,      Qt::PointingHandCursor};
static_assert(std::size(kShapes) == CursorArea::PointingHandCursor + 1);
} // namespace

CursorArea::CursorArea(QQuickItem* parent)
    : QQuickItem(parent)
{}

void CursorArea::setCursorShape(int shape)
{
    // The range check also guards the table index below: -1 or 9 is dropped and the previous
    // cursor stays.
    if (shape == shape_ || shape < ArrowCursor || shape > PointingHandCursor)
        return;
    shape_ = static_cast<Cursor>(shape);
    setCursor(QCursor(kShapes[shape]));
    emit cursorChanged();
}
