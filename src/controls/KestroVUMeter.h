#pragma once

#include <QColor>
#include <QQuickItem>

#include <vector>

// The level meter of the skin (QML type "KestroVUMeter", IXO 1.0): a column of squares `squareHeight` pixels high
// with a 1 pixel gap, laid from the bottom up. The squares up to `currentValue` (0 to 1 from the bottom) show
// `foregroundColor`, the rest `backgroundColor`, and one square `peakColor`: the first above both the level and
// `peakValue`, except that a square which is the first above the level stays unlit and hands the peak to the next
// one. With the peak below the level, the first square above the peak takes `peakColor`, and the lit squares after
// it keep that colour up to the level. It only shows what QML writes into it.
//
// Every setter (the property writers) stores the value, emits the property's notify signal even when the value is
// unchanged, and repaints. A square height below 1 is drawn as 1; the property keeps what was written.
// `squareWidthChanged` has no property and is never emitted.
//
// A scene-graph item: a rectangle node per square. GUI thread only.
class KestroVUMeter : public QQuickItem
{
    Q_OBJECT

    Q_PROPERTY(QColor foregroundColor READ getForegroundColor WRITE setForegroundColor NOTIFY foregroundColorChanged)
    Q_PROPERTY(QColor backgroundColor READ getBackgroundColor WRITE setBackgroundColor NOTIFY backgroundColorChanged)
    Q_PROPERTY(QColor peakColor READ getPeakColor WRITE setPeakColor NOTIFY peakColorChanged)
    Q_PROPERTY(int squareHeight READ getSquareHeight WRITE setSquareHeight NOTIFY squareHeightChanged)
    Q_PROPERTY(double currentValue READ getCurrentValue WRITE setCurrentValue NOTIFY currentValueChanged)
    Q_PROPERTY(double peakValue READ getPeakValue WRITE setPeakValue NOTIFY peakValueChanged)

  public:
    // One square: its first and last row (inclusive, item coordinates; the top may lie above the item) and colour.
    struct Square
    {
        int top;
        int bottom;
        QColor color;
        bool operator==(const Square&) const = default;
    };
    struct Colors
    {
        QColor foreground;
        QColor background;
        QColor peak;
    };
    // The squares of a meter `height` pixels high, from the bottom up.
    [[nodiscard]] static std::vector<Square> squares(double height, int squareHeight, double currentValue,
                                                     double peakValue, const Colors& colors);

    explicit KestroVUMeter(QQuickItem* parent = nullptr);

  signals:
    void foregroundColorChanged();
    void backgroundColorChanged();
    void peakColorChanged();
    void squareHeightChanged();
    void squareWidthChanged();
    void currentValueChanged();
    void peakValueChanged();

  public slots:
    QColor getForegroundColor() const { return colors_.foreground; }
    QColor getBackgroundColor() const { return colors_.background; }
    QColor getPeakColor() const { return colors_.peak; }
    void setForegroundColor(QColor color);
    void setBackgroundColor(QColor color);
    void setPeakColor(QColor color);
    int getSquareHeight() const { return squareHeight_; }
    void setSquareHeight(int height);
    double getCurrentValue() const { return currentValue_; }
    void setCurrentValue(double value);
    double getPeakValue() const { return peakValue_; }
    void setPeakValue(double value);

  protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;

  private:
    Colors colors_{{100, 100, 100, 255}, {56, 56, 56, 255}, {157, 27, 27, 255}};
    int squareHeight_ = 3;
    double currentValue_ = 0.5;
    double peakValue_ = 0.7;
};
