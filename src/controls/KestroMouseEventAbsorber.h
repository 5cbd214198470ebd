#pragma once

#include <QQuickItem>
#include <QRectF>

namespace sw::application
{

// A click shield for modal popups and overlays (QML type "KestroMouseEventAbsorber", IXO 1.0). For the left and right
// buttons it takes each press, double click, release and move whose kind is set in `flags`, when the event lies in
// `blockArea` or that area is empty; it leaves every other one to the items below. A press it leaves goes to the
// items below with the rest of its gesture (moves and release).
//
// It reports the events it sees, taken or not: a press as `pressed`, a double click as `doubleClicked`, a release as
// `released` and then `clicked` (positions in item coordinates); a move gives no signal. Draws nothing. GUI thread
// only.
class KestroMouseEventAbsorber : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(int flags READ getFlags WRITE setFlags NOTIFY flagsChanged)
    Q_PROPERTY(QRectF blockArea READ blockArea WRITE setBlockArea NOTIFY blockAreaChanged)

  public:
    // Bits of `flags`. Its own underlying type, so that any number QML passes to hasFlag() is a value of it.
    enum EventTypeFlag : int
    {
        EventTypeFlagMove = 1,
        EventTypeFlagDoubleClick = 2,
        EventTypeFlagRelease = 4,
        EventTypeFlagPress = 8
    };
    Q_ENUM(EventTypeFlag)

    explicit KestroMouseEventAbsorber(QQuickItem* parent = nullptr);

    [[nodiscard]] QRectF blockArea() const { return blockArea_; }

    // True when `flags` and `flag` share a bit.
    Q_INVOKABLE [[nodiscard]] bool hasFlag(EventTypeFlag flag) const { return (flags_ & flag) != 0; }

  public slots:
    // Each stores its value and emits its notify signal when the value changes.
    void setFlags(int flags);
    [[nodiscard]] int getFlags() const { return flags_; }
    void setBlockArea(QRectF area);

  signals:
    void flagsChanged();
    void blockAreaChanged();
    void pressed(qreal x, qreal y);
    void released(qreal x, qreal y);
    void clicked(qreal x, qreal y);
    void doubleClicked(qreal x, qreal y);

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

  private:
    // Takes the event when its kind is set and it lies in the block area (or the area is empty); else leaves it.
    void absorbOrPass(QMouseEvent* event, EventTypeFlag kind) const;

    int flags_ = 0;
    QRectF blockArea_{0.0, 0.0, 0.0, 0.0};
};

} // namespace sw::application
