#pragma once

#include <QColor>
#include <QQuickPaintedItem>

namespace sw::application
{

// A filled triangle for the skin's arrows (QML type "KestroTriangle", IXO 1.0): pointing up when `orientation` is
// Qt.Vertical (the default), pointing left otherwise; antialiased, outline and fill in `color` (white by default).
//
// The setters only store: they emit no notify signal and do not repaint, so a new orientation or colour shows at the
// item's next repaint (a resize, or a repaint asked for by someone else). GUI thread only.
class KestroTriangle : public QQuickPaintedItem
{
    Q_OBJECT
    Q_PROPERTY(Qt::Orientation orientation READ getOrientation WRITE setOrientation NOTIFY orientationChanged)
    Q_PROPERTY(QColor color READ getColor WRITE setColor NOTIFY colorChanged)

  public:
    explicit KestroTriangle(QQuickItem* parent = nullptr);

    void paint(QPainter* painter) override;

  public slots:
    void setOrientation(Qt::Orientation orientation);
    [[nodiscard]] Qt::Orientation getOrientation() const { return orientation_; }
    void setColor(const QColor& color);
    [[nodiscard]] QColor getColor() const { return color_; }

  signals:
    void orientationChanged();
    void colorChanged();

  private:
    Qt::Orientation orientation_ = Qt::Vertical;
    QColor color_{255, 255, 255, 255};
};

} // namespace sw::application
