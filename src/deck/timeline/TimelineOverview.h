#pragma once

#include "skin/IxoColor.h"
#include "deck/timeline/ClipView.h"
#include "deck/timeline/TimelineClock.h"

#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QQuickPaintedItem>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

class QTimer;

namespace engine::timeline
{
class TimelineContainer;
class TimelineItem;
} // namespace engine::timeline

namespace sw::application
{

class TimelineClipViews;
class TimelineViewport;

// The drawn QML item "TimelineOverview": the thin strip of a deck window that shows the deck's whole timeline, every
// clip as a waveform thumbnail in its row with its cue and hot-cue markers, and a frame around the part the timeline
// view shows. Left of the frame the waveforms are in the deck's colour, from the frame on in grey. A click or drag
// seeks the deck there, or in the edit view centres the timeline view there.
//
// One scale runs across the strip, from the earliest clip start to the latest clip end; clips, the frame, the colour
// split and the pointer all use it, so a click lands on what is drawn under it.
//
// The thumbnails are rendered into two layers (grey and coloured) only when the content, the mode, the saturation or
// the size changed; a clip whose waveform grew (its analysis going on) has only its own area rendered again, at most
// every 100 ms like the play position; an ordinary repaint copies the two parts of the layers and draws the frame.
//
// Threads: everything runs on the GUI thread (the deck window hands refreshExtent and playPositionChanged over to
// it); the clip views are read through their reader protocol.
class TimelineOverview : public QQuickPaintedItem
{
    Q_OBJECT
    Q_PROPERTY(QColor deckColor READ deckColor WRITE setDeckColor NOTIFY deckColorChanged)
    Q_PROPERTY(int waveformMode READ waveformMode WRITE setWaveformMode NOTIFY waveformModeChanged)
    Q_PROPERTY(float waveformSaturation READ waveformSaturation WRITE setWaveformSaturation NOTIFY
                   waveformSaturationChanged)
    Q_PROPERTY(bool showAddHint READ showAddHint WRITE setShowAddHint NOTIFY showAddHintChanged)

  public:
    static constexpr double kRepaintMilliseconds = 100.0;
    static constexpr float kSeekRampMilliseconds = 50.0f;
    static constexpr int kHotcues = 10;

    explicit TimelineOverview(QQuickItem* parent = nullptr);
    // For tests: the clock of the repaint throttle.
    TimelineOverview(TimelineClock clock, QQuickItem* parent);
    ~TimelineOverview() override;

    // ---- links set by the deck window ------------------------------------------------------------------------------
    void setContainer(engine::timeline::TimelineContainer* container) { container_ = container; }
    void setClipViews(TimelineClipViews* clipViews) { clipViews_ = clipViews; }
    // Nothing is painted before the viewport is linked.
    void setViewport(const TimelineViewport* viewport) { viewport_ = viewport; }
    void setCentreViewHook(std::function<void(int64_t)> hook) { centreViewHook_ = std::move(hook); }

    // ---- settings --------------------------------------------------------------------------------------------------
    // The new colour shows at the next render of the layers.
    void setDeckColor(const QColor& colour);
    [[nodiscard]] QColor deckColor() const;
    void setWaveformMode(int mode);
    [[nodiscard]] int waveformMode() const { return waveformMode_; }
    [[nodiscard]] int* waveformModeRef() { return &waveformMode_; }
    void setWaveformSaturation(float saturation);
    [[nodiscard]] float waveformSaturation() const { return waveformSaturation_; }
    void setShowAddHint(bool show);
    [[nodiscard]] bool showAddHint() const { return showAddHint_; }

    // ---- the timeline view's hooks (GUI thread) --------------------------------------------------------------------
    // Recomputes the extent and rows from the clip views; the layers are rendered again at the next paint.
    Q_INVOKABLE void refreshExtent();
    // Asks for a repaint when the play position reached another pixel column, at most every 100 ms; a change held
    // back is painted once the 100 ms have passed.
    Q_INVOKABLE void playPositionChanged();
    // The clip's waveform grew: its thumbnails are rendered again at the next paint, which is asked for at most every
    // 100 ms. The clip is only compared with the views' clips, never used otherwise.
    void clipWaveformChanged(const engine::timeline::TimelineItem* item);

    // ---- inspection ------------------------------------------------------------------------------------------------
    [[nodiscard]] int64_t contentStart() const { return contentStart_; }
    [[nodiscard]] int64_t contentEnd() const { return contentEnd_; }
    [[nodiscard]] int rowCount() const { return rowCount_; }
    [[nodiscard]] bool multiRow() const { return multiRow_; }
    [[nodiscard]] bool layersDirty() const { return layersDirty_; }
    [[nodiscard]] size_t grownClips() const { return grownClips_.size(); }
    [[nodiscard]] int lastPlayColumn() const { return lastPlayColumn_; }
    [[nodiscard]] bool repaintHeldBack() const { return heldBack_; }
    // The timeline position under pixel column x (the pointer's target); false without content.
    [[nodiscard]] bool positionAt(double x, int64_t& position) const;

    void paint(QPainter* painter) override;

  signals:
    void needUpdateSignal();
    void deckColorChanged();
    void waveformModeChanged();
    void waveformSaturationChanged();
    void showAddHintChanged();

  public slots:
    void needUpdateSlot();
    // The throttle's timer: paints a column change that was held back, once allowed.
    void flushHeldRepaint();

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

    // Seams for tests: the seek of a click (the deck's requestSeek) and the thumbnail of one clip (the clip view's
    // waveform image).
    virtual void seek(int64_t position, float rampMilliseconds);
    virtual QImage clipImage(const ClipView& view, const QRect& columns, double framesPerColumn,
                             const tools::IxoColor& base, int mode, float saturation, float lightnessFactor);

  private:
    void requestRepaint();
    // Asks for a repaint when the last one is more than 100 ms ago, else holds it back until then.
    void repaintWhenAllowed();
    void pointerAction(double x);
    void renderLayers(int w, int h, double d);
    // Renders again the areas of the clips whose waveform grew, in both layers.
    void renderGrownClips(int w, int h, double d);
    // Clears `area` (the whole strip when null) of both layers to the background and draws the clips and markers in
    // it.
    void renderArea(QPainter& colour, QPainter& grey, int w, int h, double d, const QRect& area);
    [[nodiscard]] QRect clipArea(const ClipView& view, int h, double d) const;
    void drawMarkers(QPainter& painter, engine::timeline::TimelineItem* item, double origin, double d, int h);
    [[nodiscard]] double framesPerPixel() const;

    TimelineClock clock_;
    QPixmap clipBackground_;
    QPixmap greyLayer_;
    QPixmap colourLayer_;
    QPixmap viewportFrame_;
    QPixmap addHintImage_;
    QPixmap clipCueMarker_;
    QPixmap timelineCueMarker_;
    std::array<QPixmap, kHotcues> clipHotcueMarkers_;
    std::array<QPixmap, kHotcues> timelineHotcueMarkers_;
    int waveformMode_ = 0;
    float waveformSaturation_ = 0.7f;
    tools::IxoColor deckColor_{0, 0, 0, 0};
    TimelineClipViews* clipViews_ = nullptr;
    const TimelineViewport* viewport_ = nullptr;
    engine::timeline::TimelineContainer* container_ = nullptr;
    int rowCount_ = 0;
    int64_t contentStart_ = 0;
    int64_t contentEnd_ = 0;
    int lastPlayColumn_ = 0;
    HighResolutionTimestamp lastUpdateRequest_;
    bool heldBack_ = false;
    QTimer* heldTimer_ = nullptr;
    bool layersDirty_ = false;
    std::vector<const engine::timeline::TimelineItem*> grownClips_; // waveforms grown since the last paint
    bool leftButtonDown_ = false;
    bool showAddHint_ = false;
    bool multiRow_ = false;
    std::function<void(int64_t)> centreViewHook_;
};

} // namespace sw::application
