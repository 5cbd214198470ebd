#pragma once

#include <QColor>
#include <QImage>
#include <QQuickItem>
#include <QSize>

namespace sw::application
{

// The volume bar of the skin (QML type "KestroVolume", IXO 1.0): a vertical bar of horizontal blocks, `blockHeight`
// pixels high with a 1 pixel gap, on black. The blocks below `volumeValue` (0 to 1 from the bottom, clamped when
// drawn) show `volumeColor`, those above a dark grey, and one block of `peakColor` marks `peakValue`. It only shows
// what QML writes into it.
//
// A property written from QML is stored and repainted (through the queued `invalidateSignal`) but does not emit its
// notify signal; `blockHeight` takes effect at the next repaint. A block height below 1 is drawn as 1; the property
// keeps what was written.
//
// A scene-graph item: the unlit blocks, the lit blocks and the peak block are images made into textures only when
// the size, the block height or their colour changes; a frame changes which part of each is shown and where the peak
// block lies. GUI thread only.
class KestroVolume : public QQuickItem
{
    Q_OBJECT

    Q_PROPERTY(double volumeValue READ volumeValue WRITE setVolumeValue NOTIFY volumeValueChangeSignal)
    Q_PROPERTY(double peakValue READ peakValue WRITE setPeakValue NOTIFY peakValueChanged)
    Q_PROPERTY(QColor volumeColor READ volumeColor WRITE setVolumeColor NOTIFY volumeColorChangeSignal)
    Q_PROPERTY(QColor peakColor READ peakColor WRITE setPeakColor NOTIFY peakColorChanged)
    Q_PROPERTY(float blockHeight READ blockHeight WRITE setBlockHeight NOTIFY invalidateSignal)

  public:
    // The unlit blocks' colour.
    static constexpr QRgb kUnlit = 0xff383838;
    // The size a bar takes without one from QML.
    static constexpr int kDefaultWidth = 4;
    static constexpr int kDefaultHeight = 152;

    explicit KestroVolume(QQuickItem* parent = nullptr);

    [[nodiscard]] double volumeValue() const { return volume_; }
    [[nodiscard]] double peakValue() const { return peak_; }
    [[nodiscard]] QColor volumeColor() const { return volumeColor_; }
    [[nodiscard]] QColor peakColor() const { return peakColor_; }
    [[nodiscard]] float blockHeight() const { return blockHeight_; }

    void setVolumeValue(double value);
    void setPeakValue(double value);
    void setVolumeColor(const QColor& color);
    void setPeakColor(const QColor& color);
    void setBlockHeight(float height);

    // The bar's layout for the current size and values, as a frame draws it (item coordinates): the number of
    // blocks, the rows that show lit blocks (empty when none), and the peak block (clipped to the item).
    struct Layout
    {
        int blocks = 0;
        int litTop = 0; // the lit part runs from here to the bottom
        QRect peak;     // empty when the peak block lies outside the item
    };
    [[nodiscard]] Layout layout() const;
    // How often each image has been made into a texture (tests check that a frame reuses them).
    struct Builds
    {
        int unlit = 0;
        int lit = 0;
        int peak = 0;
    };
    [[nodiscard]] Builds textureBuilds() const { return builds_; }

  signals:
    void invalidateSignal();
    void volumeValueChangeSignal();
    void volumeColorChangeSignal();
    void peakValueChanged();
    void peakColorChanged();

  public slots:
    // Repaints the whole item.
    void invalidateSlot();
    // Both ask for a repaint.
    void volumeValueChangeSlot();
    void volumeColorChangeSlot();

  protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;

  private:
    // The block height as drawn.
    [[nodiscard]] float drawnBlockHeight() const { return blockHeight_ >= 1.0F ? blockHeight_ : 1.0F; }
    [[nodiscard]] QImage blocks(QSize size, QColor color) const;

    double volume_ = 0.0;
    double peak_ = 0.0;
    QColor volumeColor_{255, 255, 255, 255};
    QColor peakColor_{255, 255, 255, 255};
    float blockHeight_ = 3.0F;

    // What each texture was made for; a texture is made again when its key differs.
    struct Key
    {
        QSize size;
        float blockHeight = 0;
        QColor color;
        bool operator==(const Key&) const = default;
    };
    Key unlitKey_;
    Key litKey_;
    Key peakKey_;
    Builds builds_;
};

} // namespace sw::application
