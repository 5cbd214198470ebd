#pragma once

#include <QQuickItem>

// Turns mouse-wheel turns over its area into scroll signals for the skin's scrolled views (QML type
// "KestroInputArea", IXO 1.0). A turn whose vertical part is at least as large as its horizontal one emits
// `verticalScroll` with the vertical angle (120 per notch, positive away from the user), any other turn
// `horizontalScroll` with the horizontal angle; either way the wheel event is taken. Draws nothing. GUI thread only.
class KestroInputArea : public QQuickItem
{
    Q_OBJECT

  public:
    explicit KestroInputArea(QQuickItem* parent = nullptr);

  signals:
    void verticalScroll(double amount);
    void horizontalScroll(double amount);

  protected:
    void wheelEvent(QWheelEvent* event) override;
};
