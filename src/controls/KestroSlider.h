#pragma once

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QQuickItem>
#include <QSize>

namespace sw::application
{

// The fader of the skin (QML type "KestroSlider", IXO 1.0): a wedge-shaped track in `sliderColor`, wide at the top
// (vertical) or at the right (horizontal), and a handle image at the value's place. It is vertical while its height is
// at least its width. Any mouse button sets the value from the pointer: a press moves the handle straight there, a
// drag follows the pointer and the release sets it once more; each of these emits `invalidateSignal` and then
// `sliderValueChangeSignal`. A wheel turn over it is taken and does nothing.
//
// A property written from QML is stored (the value is not clamped) but does not emit its notify signal, so a value
// that the engine sends never echoes back. `sliderValue` and `sliderColor` repaint through the queued
// `invalidateSignal`; the range and the track width take effect at the next repaint.
//
// A scene-graph item: the track is drawn once per size, orientation, colour and track width into a texture; a frame
// moves the handle's image node. GUI thread only.
class KestroSlider : public QQuickItem
{
    Q_OBJECT

    Q_PROPERTY(float sliderValue READ sliderValue WRITE setSliderValue NOTIFY sliderValueChangeSignal)
    Q_PROPERTY(
        float sliderBackgroundWidth READ sliderBackgroundWidth WRITE setSliderBackgroundWidth NOTIFY invalidateSignal)
    Q_PROPERTY(QColor sliderColor READ sliderColor WRITE setSliderColor NOTIFY sliderColorChangeSignal)
    Q_PROPERTY(float maximumValue READ maximumValue WRITE setMaximumValue NOTIFY maximumValueChanged)
    Q_PROPERTY(float minimumValue READ minimumValue WRITE setMinimumValue NOTIFY minimumValueChanged)

  public:
    // The handle images, in the UI resource file: a vertical fader's cap is wide and flat, a horizontal one's tall.
    static constexpr const char* kVerticalHandleImage = ":/data/materials/textures/skin/slider_knob_h.png";
    static constexpr const char* kHorizontalHandleImage = ":/data/materials/textures/skin/slider_knob_v.png";
    // How far the handle's edge may reach past either end of the track.
    static constexpr int kHandleOvershoot = 5;

    explicit KestroSlider(QQuickItem* parent = nullptr);

    [[nodiscard]] float sliderValue() const { return value_; }
    [[nodiscard]] float sliderBackgroundWidth() const { return backgroundWidth_; }
    [[nodiscard]] QColor sliderColor() const { return color_; }
    [[nodiscard]] float maximumValue() const { return maximum_; }
    [[nodiscard]] float minimumValue() const { return minimum_; }

    void setSliderValue(float value);
    void setSliderBackgroundWidth(float width);
    void setSliderColor(const QColor& color);
    void setMaximumValue(float value);
    void setMinimumValue(float value);

    [[nodiscard]] bool isVertical() const { return vertical_; }
    // The handle image of the current orientation.
    [[nodiscard]] const QImage& handleImage() const { return vertical_ ? verticalHandle_ : horizontalHandle_; }
    // Where the handle's top-left corner lies for the current size, range and value (item coordinates).
    [[nodiscard]] QPoint handlePosition() const;
    // How often the track has been drawn into its image (tests check that a frame reuses it).
    [[nodiscard]] int trackDrawings() const { return trackDrawings_; }

  signals:
    void invalidateSignal();
    void sliderValueChangeSignal();
    void sliderColorChangeSignal();
    void maximumValueChanged();
    void minimumValueChanged();

  public slots:
    // Repaints the whole item.
    void invalidateSlot();
    // Both ask for a repaint.
    void sliderValueChangeSlot();
    void sliderColorChangeSlot();

  protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

  private:
    void setFromPointer(QPointF at);
    [[nodiscard]] QImage drawTrack(QSize size) const;

    float value_ = 1.0F;
    float backgroundWidth_ = 9.0F;
    QColor color_{255, 255, 255, 255};
    float maximum_ = 1.0F;
    float minimum_ = 0.0F;
    bool vertical_ = true;
    QImage verticalHandle_;
    QImage horizontalHandle_;

    // What the track texture was drawn for; the node rebuilds its texture when this differs.
    struct TrackKey
    {
        QSize size;
        bool vertical = true;
        QColor color;
        float width = 0;
        bool operator==(const TrackKey&) const = default;
    };
    TrackKey trackKey_;
    bool handleChanged_ = true;
    int trackDrawings_ = 0;
};

} // namespace sw::application
