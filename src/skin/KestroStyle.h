#pragma once

#include <QProxyStyle>

// The widget style of the few toolkit widgets the program shows (file dialogs, the splash screen): Fusion with the
// skin's dark palette. Item views draw their drop indicator in the skin's amber (a rounded box over a row, a dot and
// a line between rows) and no widget draws a focus frame. GUI thread.
class KestroStyle : public QProxyStyle
{
    Q_OBJECT
  public:
    KestroStyle();
    ~KestroStyle() override;

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    [[nodiscard]] QPalette standardPalette() const override;
    void polish(QPalette& palette) override;
};
