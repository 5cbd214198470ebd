#pragma once

#include <QPointF>
#include <QQuickPaintedItem>
#include <QVector>

// The mixer's crossfader-curve option as a picture (QML type "KestroCrossoverCurveWidget", IXO 1.0): a black plot in
// a grey frame with the crossfader's two gain curves for the curve setting `value` (0 the equal-power crossing, 1 the
// sharpest), in white with the area under each shaded. The curves are the engine's own crossfader law.
//
// `value` is limited to 0..1; a write that changes it repaints and emits `valueChanged` (a NaN is not a value and is
// ignored). A plot less than 4 pixels wide has no room for two columns and draws only its frame. GUI thread only.
class KestroCrossoverCurveWidget : public QQuickPaintedItem
{
    Q_OBJECT
    Q_PROPERTY(double value READ getValue WRITE setValue NOTIFY valueChanged)

  public:
    explicit KestroCrossoverCurveWidget(QQuickItem* parent = nullptr);

    void paint(QPainter* painter) override;

    // The two curves for a plot of `width` x `height` pixels (frame included) and curve setting `value`: the
    // fading-out curve A and the fading-in curve B (whole pixels), one point per column inside the frame; both
    // empty when the plot is less than 4 pixels wide.
    struct Curves
    {
        QVector<QPointF> a;
        QVector<QPointF> b;
    };
    [[nodiscard]] static Curves curves(qreal width, qreal height, double value);

  public slots:
    void setValue(double value);
    [[nodiscard]] double getValue() const { return value_; }

  signals:
    void valueChanged();

  private:
    double value_ = 0.0;
};
