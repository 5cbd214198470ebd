#pragma once

#include <QQuickPaintedItem>

namespace sw::application
{

// A four-cornered shape with a light vertical gradient and a thin black outline, for the skin's controller
// (MIDI) pictures (QML type "KestroMidiPoly", IXO 1.0). Its top edge runs between the x positions `topLeft` and
// `topRight`, its bottom edge between `bottomLeft` and `bottomRight` (item pixels), over the item's height.
//
// A corner written from QML (or through its setter) is stored and repainted on the next turn of the event loop
// (`invalidateSignal`, queued to `invalidateSlot`); its notify signal is not emitted. Each notify signal, when
// emitted, reaches the corner's ChangeSlot, which asks for a repaint the same way. GUI thread only.
class KestroMidiPoly : public QQuickPaintedItem
{
    Q_OBJECT
    Q_PROPERTY(float topLeft READ topLeft WRITE setTopLeft NOTIFY topLeftChanged)
    Q_PROPERTY(float topRight READ topRight WRITE setTopRight NOTIFY topRightChanged)
    Q_PROPERTY(float bottomLeft READ bottomLeft WRITE setBottomLeft NOTIFY bottomLeftChanged)
    Q_PROPERTY(float bottomRight READ bottomRight WRITE setBottomRight NOTIFY bottomRightChanged)

  public:
    explicit KestroMidiPoly(QQuickItem* parent = nullptr);

    [[nodiscard]] float topLeft() const { return topLeft_; }
    [[nodiscard]] float topRight() const { return topRight_; }
    [[nodiscard]] float bottomLeft() const { return bottomLeft_; }
    [[nodiscard]] float bottomRight() const { return bottomRight_; }
    void setTopLeft(float x);
    void setTopRight(float x);
    void setBottomLeft(float x);
    void setBottomRight(float x);

    void paint(QPainter* painter) override;

  public slots:
    // Repaints the whole item.
    void invalidateSlot();
    // Each ignores its argument and asks for a repaint.
    void topLeftChangeSlot(float x);
    void topRightChangeSlot(float x);
    void bottomLeftChangeSlot(float x);
    void bottomRightChangeSlot(float x);

  signals:
    void invalidateSignal();
    void topLeftChanged(float x);
    void topRightChanged(float x);
    void bottomLeftChanged(float x);
    void bottomRightChanged(float x);

  private:
    void store(float& corner, float x);

    float topLeft_ = 0.0F;
    float topRight_ = 0.0F;
    float bottomLeft_ = 0.0F;
    float bottomRight_ = 0.0F;
};

} // namespace sw::application
