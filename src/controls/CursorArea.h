#pragma once

#include <QQuickItem>

// Sets the mouse cursor's shape over its area, such as the resize arrows along a window's edges (QML type
// "CursorArea", IXO 1.0). Until a value other than the stored one (`ArrowCursor` at first) is written, it sets no
// cursor of its own and the cursor of what lies below shows. Draws nothing. GUI thread only.
class CursorArea : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(Cursor cursor READ cursorShape WRITE setCursorShape NOTIFY cursorChanged)

  public:
    // Each stands for the Qt cursor shape of the same name. Its own underlying type, so that any number that QML
    // writes is a value of it (and is then ignored unless it is one of these).
    enum Cursor : int
    {
        ArrowCursor = 0,
        SizeHorCursor = 1,
        SizeVerCursor = 2,
        SizeFDiagCursor = 3,
        SizeBDiagCursor = 4,
        SplitHCursor = 5,
        SplitVCursor = 6,
        WaitCursor = 7,
        PointingHandCursor = 8
    };
    Q_ENUM(Cursor)

    explicit CursorArea(QQuickItem* parent = nullptr);

    [[nodiscard]] Cursor cursorShape() const { return shape_; }
    // A value equal to the stored one or outside 0..8 does nothing; any other sets the item's cursor, is stored and
    // emits cursorChanged.
    void setCursorShape(int shape);

  signals:
    void cursorChanged();

  private:
    Cursor shape_ = ArrowCursor;
};
