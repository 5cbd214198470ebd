#pragma once

#include "base/primitives/String.h"
#include "controls/KestroPixmap.h"

#include <QPainter>
#include <QPixmap>
#include <QQuickPaintedItem>
#include <QRect>

#include <cstdint>
#include <memory>
#include <vector>

namespace sw::application
{

// Base of the QML items that draw themselves with KestroPixmap surfaces (the deck's timeline view).
//
// A subclass draws in render(), which paint() calls with the toolkit's painter stored, through drawPixmap(),
// drawBorderPixmap() and clipRects() and with the surfaces it made with loadPixmap() and createPixmap(). It asks
// for a repaint by emitting updateGraphicsSignal(), from any thread; the signal reaches updateGraphicsCall() on the
// GUI thread through a queued connection, and requests made before the next paint lead to one paint.
//
// Paints into an image (the render target of the software scene graph) on the GUI thread; render() never waits for
// another thread. Everything but updateGraphicsSignal() runs on the GUI thread. Not a QML type itself: its
// subclasses are.
class KestroAcceleratedItem : public QQuickPaintedItem
{
    Q_OBJECT

  public:
    explicit KestroAcceleratedItem(QQuickItem* parent = nullptr);
    ~KestroAcceleratedItem() override;

    // The mode taken from KestroPixmap::accelerationMode() at construction: always 1.
    [[nodiscard]] int accelerationMode() const { return accelerationMode_; }

    // Stores the painter, calls render(), forgets the painter.
    void paint(QPainter* painter) override;

    // The subclass's drawing; called only from paint(). Does nothing by default.
    virtual void render();

    // Draws the source rectangle of the surface into the target rectangle (inclusive edges, scaled) with the painter
    // of the paint under way; nothing outside a paint.
    void drawPixmap(const KestroPixmap* surface, const QRect& source, const QRect& target);
    // Cuts the target to the clip rectangle and moves the source edges in proportion (sw::tools::clipRectPair).
    static void clipRects(QRect& source, QRect& target, const QRect& clip);
    // Nine-slice drawing of the surface (drawBorderKestroPixmap) with the painter of the paint under way.
    void drawBorderPixmap(const KestroPixmap* surface, const QRect& inner, const QRect& target, const QRect& clip);

    // How often the kept layers (beginKeptLayers) were drawn, on the item or into their picture, rather than copied.
    [[nodiscard]] int keptLayerDraws() const { return keptLayerDraws_; }

    // A surface with the image file at the path (0 x 0 when it cannot be read), owned by the caller.
    [[nodiscard]] std::unique_ptr<KestroPixmap> loadPixmap(const String& path) const;
    // A transparent surface of the size, owned by the caller.
    [[nodiscard]] std::unique_ptr<KestroPixmap> createPixmap(int width, int height) const;

  signals:
    // Asks for a repaint of the whole item; any thread.
    void updateGraphicsSignal();

  public slots:
    // Schedules a repaint of the whole item. GUI thread (the queued end of updateGraphicsSignal()).
    void updateGraphicsCall();

  protected:
    // The painter of the paint under way: set only while render() runs, else null.
    [[nodiscard]] QPainter* painter() const { return painter_; }

    // Layers kept as one picture between paints. From beginKeptLayers() to endKeptLayers() drawPixmap() and
    // drawBorderPixmap() only note their calls; endKeptLayers() then draws them. When the calls are the same as the
    // last paint's and so is every surface they read (KestroPixmap::revision), the second such paint draws them into a
    // picture of the item and the ones after it copy that picture instead of drawing again. A surface drawn in those
    // layers must not be drawn into again before endKeptLayers() (its calls are drawn there). The picture is used only
    // where it gives the same pixels: in a paint of the scene graph (whose target is cleared to the fill colour just
    // before), with a transparent fill colour and an untransformed painter; a paint() called otherwise draws them.
    void beginKeptLayers();
    void endKeptLayers();

    // Whether a geometry change is worth reacting to: false when the new width or height is 0 or less, or when
    // neither the width nor the height moved by more than 1e-12 of the smaller of its old and new values. A subclass
    // that overrides geometryChange() calls the base implementation first (the toolkit's size signals and anchors
    // need it) and then asks this before rebuilding its surfaces.
    [[nodiscard]] static bool isSizeChange(const QRectF& newGeometry, const QRectF& oldGeometry);

    // Notes that the paints it makes are the scene graph's.
    QSGNode* updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData* data) override;

  private:
    // One noted drawPixmap() (border false) or drawBorderPixmap() call with the state of the surface it reads.
    struct KeptDraw
    {
        const KestroPixmap* surface = nullptr;
        uint64_t revision = 0;
        QRect source; // the inner rectangle of a border drawing
        QRect target;
        QRect clip;
        bool border = false;
        bool operator==(const KeptDraw&) const = default;
    };
    void drawKept(const std::vector<KeptDraw>& draws, QPainter* painter) const;

    int accelerationMode_;
    QPainter* painter_ = nullptr;
    bool keeping_ = false;
    bool scenePaint_ = false;             // within updatePaintNode()
    std::vector<KeptDraw> keptDraws_;     // this paint's
    std::vector<KeptDraw> lastKeptDraws_; // the last paint's
    QPixmap keptPicture_;                 // what lastKeptDraws_ draw, when keptPictureValid_
    bool keptPictureValid_ = false;
    QPainter::RenderHints keptHints_; // the painter's hints the picture was drawn with
    int keptLayerDraws_ = 0;
};

} // namespace sw::application
