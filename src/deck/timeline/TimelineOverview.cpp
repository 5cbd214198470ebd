/*
 * Paints the whole timeline as one small strip, with the current view framed on it, and turns left
 * clicks and drags into seeks or, in edit mode, into moves of the view. refreshExtent measures the
 * clips and marks two cached layers, one in the deck colour and one grey, for redrawing; paint
 * then shows the coloured layer up to the view's start and the grey one after it. A clip whose
 * waveform changed is redrawn in its own area alone. Play position and waveform changes pass
 * through a time throttle, while settings and extent changes ask for a repaint directly.
 */
#include "deck/timeline/TimelineOverview.h"

#include "controls/PaintRoutines.h"
#include "deck/timeline/TimelineClipViews.h"
#include "deck/timeline/TimelineViewport.h"
#include "deck/timeline/WaveformRendering.h"
#include "engine/timeline/TimelineContainer.h"
#include "engine/timeline/TimelineItem.h"

#include <QFont>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>

namespace sw::application
{

namespace
{
const char* const kClipBackground = ":/data/materials/textures/skin/background_clip.png";
const char* const kViewportFrame = ":/data/materials/textures/skin/background_viewport.png";
const char* const kAddHint = ":/data/materials/textures/skin/placeholder_addtotimeline.png";
const char* const kClipCueMarker = ":/data/materials/textures/skin/cuemarker_clip.png";
const char* const kTimelineCueMarker = ":/data/materials/textures/skin/cuemarker_timeline.png";

const QColor kGrey(102, 102, 102, 255);
// The same grey as a factor: 102 / 255 = 0.4.
constexpr float kGreyLightness = 0.4f;

// A marker image with its label: loaded from the file, the text in black bold 9-point Arial at (4, -2).
QPixmap markerImage(const char* path, const QString& text)
{
    // A failed load gives a null pixmap, which is returned before a painter is opened on it;
    // drawMarkers skips such images.
    QPixmap image(QString::fromLatin1(path));
    if (image.isNull())
        return image;
    QPainter painter(&image);
    QFont font(QStringLiteral("Arial"), 9);
    font.setWeight(QFont::Bold);
    painter.setFont(font);
    painter.setPen(QColor(0, 0, 0));
    painter.drawText(QRectF(4.0, -2.0, image.width(), image.height()), text);
    return image;
}

// Reads the clip views through their reader protocol for the length of a scope.
class ClipViewReader
{
  public:
    // Without clip views the list is null and no access is opened, so users must test list()
    // first.
    explicit ClipViewReader(TimelineClipViews* clipViews)
        : clipViews_(clipViews)
        , list_(clipViews != nullptr ? &clipViews->beginAccess(false) : nullptr)
    {}
    ~ClipViewReader()
    {
        if (clipViews_ != nullptr)
            clipViews_->endAccess(false, false, false);
    }
    // Not copyable, since a second copy would end the same access twice.
    ClipViewReader(const ClipViewReader&) = delete;
    ClipViewReader& operator=(const ClipViewReader&) = delete;
    [[nodiscard]] const ClipViewList::List* list() const { return list_; }

  private:
    TimelineClipViews* clipViews_;
    ClipViewList::List* list_;
};

// Marks clips that are still being dragged in; they count neither for the extent nor for the
// drawing. A view without an item is not a preview.
bool isDragPreview(const ClipView& view)
{
    engine::timeline::TimelineItem* item = view.item();
    return item != nullptr && item->isPreview();
}
} // namespace

TimelineOverview::TimelineOverview(QQuickItem* parent)
    : TimelineOverview(TimelineClock{}, parent)
{}

// An empty clock is replaced by the system one, so clock_ can be called without a test. The images
// are loaded once here and kept for the item's life.
TimelineOverview::TimelineOverview(TimelineClock clock, QQuickItem* parent)
    : QQuickPaintedItem(parent)
    , clock_(clock ? std::move(clock) : systemTimelineClock())
    , clipBackground_(QString::fromLatin1(kClipBackground))
    , viewportFrame_(QString::fromLatin1(kViewportFrame))
    , addHintImage_(QString::fromLatin1(kAddHint))
    , clipCueMarker_(markerImage(kClipCueMarker, QStringLiteral("C")))
    , timelineCueMarker_(markerImage(kTimelineCueMarker, QStringLiteral("C")))
{
    // Hotcues are numbered from 0 in the code and from 1 on their labels.
    for (int i = 0; i < kHotcues; ++i) {
        clipHotcueMarkers_[static_cast<size_t>(i)] = markerImage(kClipCueMarker, QString::number(i + 1));
        timelineHotcueMarkers_[static_cast<size_t>(i)] = markerImage(kTimelineCueMarker, QString::number(i + 1));
    }
    setAcceptedMouseButtons(Qt::LeftButton | Qt::RightButton | Qt::MiddleButton);
    setFlag(ItemHasContents, true);
    // Starts the throttle's interval, so a play position change right after construction is held
    // back first.
    lastUpdateRequest_ = clock_();
    heldTimer_ = new QTimer(this);
    heldTimer_->setSingleShot(true);
    connect(heldTimer_, &QTimer::timeout, this, &TimelineOverview::flushHeldRepaint);
    // Queued, so the slot runs later from the event loop of the item's own thread, whichever
    // thread emitted the signal; update() has to be called there.
    connect(this, &TimelineOverview::needUpdateSignal, this, &TimelineOverview::needUpdateSlot,
            Qt::QueuedConnection);
}

TimelineOverview::~TimelineOverview() = default;

// ---- settings ------------------------------------------------------------------------------------------------------

void TimelineOverview::setDeckColor(const QColor& colour)
{
    // An invalid colour leaves the old one in place. Of a valid one red, green and blue are taken,
    // and the alpha becomes 255.
    if (!colour.isValid())
        return;
    const tools::IxoColor next(static_cast<uint8_t>(colour.red()), static_cast<uint8_t>(colour.green()),
                               static_cast<uint8_t>(colour.blue()), 255);
    const bool changed = deckColor() != QColor(colour.red(), colour.green(), colour.blue());
    deckColor_ = next;
    if (changed)
        emit deckColorChanged();
}

QColor TimelineOverview::deckColor() const
{
    tools::IxoColor colour = deckColor_;
    return QColor(colour.red(), colour.green(), colour.blue(), colour.alpha());
}

void TimelineOverview::setWaveformMode(int mode)
{
    const bool changed = mode != waveformMode_;
    waveformMode_ = mode;
    // The mode is painted into both layers, so they must be rendered again and not just copied to
    // the screen.
    layersDirty_ = true;
    requestRepaint();
    if (changed)
        emit waveformModeChanged();
}

void TimelineOverview::setWaveformSaturation(float saturation)
{
    const bool changed = saturation != waveformSaturation_;
    waveformSaturation_ = saturation;
    layersDirty_ = true;
    requestRepaint();
    if (changed)
        emit waveformSaturationChanged();
}

void TimelineOverview::setShowAddHint(bool show)
{
    // The hint is painted straight onto the strip and not into the layers, so they stay valid and
    // a plain repaint is enough.
    const bool changed = show != showAddHint_;
    showAddHint_ = show;
    requestRepaint();
    if (changed)
        emit showAddHintChanged();
}

void TimelineOverview::requestRepaint()
{
    emit needUpdateSignal();
}

void TimelineOverview::needUpdateSlot()
{
    update(QRect(0, 0, static_cast<int>(width()), static_cast<int>(height())));
}

// ---- extent and throttle -------------------------------------------------------------------------------------------

void TimelineOverview::refreshExtent()
{
    // The extremes let the first clip replace both bounds; with no clip counted they are set to 0
    // below, since their difference would overflow.
    int64_t start = std::numeric_limits<int64_t>::max();
    int64_t end = std::numeric_limits<int64_t>::min();
    int rows = 0;
    bool multi = false;
    bool counted = false;
    {
        // The reader lives only in this block, so the access has ended before the fields are set
        // and the repaint is asked for.
        ClipViewReader reader(clipViews_);
        if (reader.list() != nullptr) {
            for (const ClipView* view : *reader.list()) {
                if (isDragPreview(*view))
                    continue;
                counted = true;
                start = std::min(start, view->timelineStart());
                end = std::max(end, view->timelineStart() + view->timelineLength());
                rows = std::max(rows, view->row());
                multi = multi || view->row() > 0;
            }
        }
    }
    if (!counted) {
        start = 0;
        end = 0;
    }
    contentStart_ = start;
    contentEnd_ = end;
    // Rows count from 0, so the highest row plus one gives the count. It is at least 1, which
    // clipArea relies on when it divides by it.
    rowCount_ = rows + 1;
    multiRow_ = multi;
    layersDirty_ = true;
    requestRepaint();
}

void TimelineOverview::clipWaveformChanged(const engine::timeline::TimelineItem* item)
{
    if (item == nullptr)
        return;
    // Each clip is noted once, however often it reports before the next paint. The pointers are
    // only compared with those of the views, not followed.
    if (std::find(grownClips_.begin(), grownClips_.end(), item) == grownClips_.end())
        grownClips_.push_back(item);
    repaintWhenAllowed();
}

// Asks for a repaint only when the play position reaches another pixel column. With 8,000,000
// frames on 800 pixels a column holds 10,000 frames, so moving from 2,005,000 to 2,009,999 stays
// in column 200 and does nothing.
void TimelineOverview::playPositionChanged()
{
    const int w = static_cast<int>(width());
    if (w <= 0 || viewport_ == nullptr || contentEnd_ <= contentStart_)
        return;
    const int64_t spp = (contentEnd_ - contentStart_) / w;
    // Fewer frames than columns give 0 here, which must not reach the division below.
    if (spp == 0)
        return;
    const int column = static_cast<int>((viewport_->playPosition() - contentStart_) / spp);
    if (column == lastPlayColumn_)
        return;
    lastPlayColumn_ = column;
    repaintWhenAllowed();
}

void TimelineOverview::flushHeldRepaint()
{
    // A repaint may have gone through while the timer was running; heldBack_ is then false and
    // there is nothing left to do.
    if (heldBack_)
        repaintWhenAllowed();
}

// Lets a repaint through when more than the interval has passed since the last one let through
// here; otherwise it notes that one is owed and leaves it to the timer.
void TimelineOverview::repaintWhenAllowed()
{
    const HighResolutionTimestamp now = clock_();
    const double elapsed = HighResolutionTimestamp::elapsedMilliseconds(lastUpdateRequest_, now);
    if (elapsed > kRepaintMilliseconds) {
        heldBack_ = false;
        requestRepaint();
        lastUpdateRequest_ = now;
        return;
    }
    // Held back: painted once the interval has passed, also when the position stops moving meanwhile.
    heldBack_ = true;
    // A running timer is left alone, so a stream of changes cannot keep pushing the repaint back.
    // The wait is rounded up and given one more millisecond because the test above needs strictly
    // more than the interval: with an interval of 30 and 12.4 elapsed it is 18 + 1 = 19.
    if (!heldTimer_->isActive())
        heldTimer_->start(static_cast<int>(std::ceil(kRepaintMilliseconds - elapsed)) + 1);
}

// ---- painting ------------------------------------------------------------------------------------------------------

double TimelineOverview::framesPerPixel() const
{
    // A result of 0 stands for no width or no content; paint and positionAt test for it before
    // they divide or scale.
    const double w = width();
    if (w <= 0.0)
        return 0.0;
    return static_cast<double>(contentEnd_ - contentStart_) / w;
}

QImage TimelineOverview::clipImage(const ClipView& view, const QRect& columns, double framesPerColumn,
                                   const tools::IxoColor& base, int mode, float saturation, float lightnessFactor)
{
    return view.waveformImage(columns, framesPerColumn, base, mode, saturation, lightnessFactor);
}

void TimelineOverview::paint(QPainter* painter)
{
    const double w = width();
    const double h = height();
    const int iw = static_cast<int>(w);
    const int ih = static_cast<int>(h);
    if (iw <= 0 || ih <= 0 || viewport_ == nullptr || painter == nullptr)
        return;
    // New pixmaps start with undefined contents, so a resize forces a full render. If there is no
    // content yet, the dirty mark stays set until there is.
    if (colourLayer_.width() != iw || colourLayer_.height() != ih) {
        colourLayer_ = QPixmap(iw, ih);
        greyLayer_ = QPixmap(iw, ih);
        layersDirty_ = true;
    }
    const double d = framesPerPixel();
    if (d > 0.0) {
        // A full render covers the changed clips too, so their list is emptied with it. Otherwise
        // only their areas are redrawn, and the list is emptied afterwards because
        // renderGrownClips reads it.
        if (layersDirty_) {
            layersDirty_ = false;
            grownClips_.clear();
            renderLayers(iw, ih, d);
        } else if (!grownClips_.empty()) {
            renderGrownClips(iw, ih, d);
            grownClips_.clear();
        }
        const double span = static_cast<double>(contentEnd_ - contentStart_);
        // The view's start as a pixel column. With content from 0 to 8,000,000 on 800 pixels and a
        // view starting at 2,000,000, the split is at 200. The span is above 0 here because d is.
        const int split = static_cast<int>(w * (viewport_->start() - static_cast<double>(contentStart_)) / span);
        // A view starting before the content makes the whole strip grey, one starting past its end
        // makes it all coloured. The frame below uses the unclamped split, so it keeps its true
        // place.
        const int colourWidth = std::clamp(split, 0, iw);
        if (colourWidth > 0)
            painter->drawPixmap(QRect(0, 0, colourWidth, ih), colourLayer_, QRect(0, 0, colourWidth, ih));
        if (colourWidth < iw)
            painter->drawPixmap(QRect(colourWidth, 0, iw - colourWidth, ih), greyLayer_,
                                QRect(colourWidth, 0, iw - colourWidth, ih));
        if (!viewportFrame_.isNull()) {
            // At least 2 pixels wide, so that the frame of a short view on a long timeline can
            // still be seen.
            const int frameWidth = std::max(static_cast<int>(w * viewport_->length() / span), 2);
            const QRect inner(1, 1, viewportFrame_.width() - 2, viewportFrame_.height() - 2);
            tools::drawBorderPixmap(viewportFrame_, inner, QRect(split, 0, frameWidth, ih), QRect(0, 0, iw, ih),
                                    painter);
        }
    } else if (!clipBackground_.isNull()) {
        painter->drawPixmap(QRect(0, 0, iw, ih), clipBackground_);
    }
    if (showAddHint_ && !addHintImage_.isNull())
        painter->drawPixmap(static_cast<int>(w * 0.5 - addHintImage_.width() / 2), 0, addHintImage_);
}

// The clip's rectangle on the strip. The bottom is computed like the top of the next row, so rows
// meet without gap or overlap: 41 pixels and two rows give 0 to 20 and 20 to 41.
QRect TimelineOverview::clipArea(const ClipView& view, int h, double d) const
{
    const int x = static_cast<int>(static_cast<double>(view.timelineStart() - contentStart_) / d);
    const int columns = static_cast<int>(static_cast<double>(view.timelineLength()) / d);
    const int top = static_cast<int>(static_cast<double>(h) / rowCount_ * view.row());
    const int bottom = static_cast<int>(static_cast<double>(h) / rowCount_ * (view.row() + 1));
    return QRect(x, top, columns, bottom - top);
}

// The null rectangle tells renderArea to redraw the whole strip.
void TimelineOverview::renderLayers(int w, int h, double d)
{
    QPainter colour(&colourLayer_);
    QPainter grey(&greyLayer_);
    renderArea(colour, grey, w, h, d, QRect());
}

// Collects the areas of the changed clips under one reader and closes it before painting, as
// renderArea opens its own.
void TimelineOverview::renderGrownClips(int w, int h, double d)
{
    std::vector<QRect> areas;
    {
        ClipViewReader reader(clipViews_);
        if (reader.list() == nullptr)
            return;
        for (const ClipView* view : *reader.list()) {
            if (isDragPreview(*view) ||
                std::find(grownClips_.begin(), grownClips_.end(), view->item()) == grownClips_.end())
                continue;
            // Parts outside the strip are cut off and empty areas dropped; a null rectangle passed
            // on would mean the whole strip.
            const QRect area = clipArea(*view, h, d).intersected(QRect(0, 0, w, h));
            if (!area.isEmpty())
                areas.push_back(area);
        }
    }
    if (areas.empty())
        return;
    QPainter colour(&colourLayer_);
    QPainter grey(&greyLayer_);
    for (const QRect& area : areas)
        renderArea(colour, grey, w, h, d, area);
}

// Redraws the background, clips and markers inside the area, on both layers alike. Everything that
// reaches into the area is drawn again, not just the changed clip, because the background is
// painted over it first.
void TimelineOverview::renderArea(QPainter& colour, QPainter& grey, int w, int h, double d, const QRect& area)
{
    const bool whole = area.isNull();
    for (QPainter* layer : {&colour, &grey}) {
        // The painters are shared by several areas in turn, so the clipping is set anew on each
        // call.
        layer->setClipping(!whole);
        if (!whole)
            layer->setClipRect(area);
        layer->fillRect(QRect(0, 0, w, h), QColor(0, 0, 0, 255));
        if (!clipBackground_.isNull())
            layer->drawPixmap(QRect(0, 0, w, h), clipBackground_);
    }
    const tools::IxoColor greyBase(kGrey.red(), kGrey.green(), kGrey.blue(), 255);
    const QColor deck = deckColor();
    const QColor opaqueDeck(deck.red(), deck.green(), deck.blue(), 255);
    ClipViewReader reader(clipViews_);
    if (reader.list() == nullptr)
        return;
    // The clips first, then every clip's markers over them: a marker runs the strip's whole height, also over the
    // clips of other rows.
    for (const ClipView* view : *reader.list()) {
        if (isDragPreview(*view))
            continue;
        const QRect clip = clipArea(*view, h, d);
        if (!whole && !clip.intersects(area))
            continue;
        engine::timeline::TimelineItem* item = view->item();
        const int64_t cutIn = item != nullptr ? item->cutIn() : 0;
        // Image columns count from the clip's origin, so the request starts at the cut-in's column
        // and is as wide as the clip's rectangle. The corner points are inclusive, hence the two
        // -1.
        const int c0 = static_cast<int>(static_cast<double>(cutIn) / d);
        const QRect request(QPoint(c0, 0), QPoint(c0 + clip.width() - 1, clip.height() - 1));
        // Source frames for one strip column: at 10,000 timeline frames per pixel and a stretch
        // ratio of 1.25 it is 12,500.
        const double framesPerColumn = view->stretchRatio() * d;

        const QImage coloured = clipImage(*view, request, framesPerColumn, deckColor_, waveformMode_,
                                          waveformSaturation_, 1.0f);
        // A clip that gives no image leaves the background showing, without the fill used for
        // several rows.
        if (!coloured.isNull()) {
            if (multiRow_)
                colour.fillRect(clip, opaqueDeck);
            colour.drawImage(clip.topLeft(), coloured);
        }
        // In colour mode the grey layer keeps the saturation and is darkened to 0.4; in the other
        // modes it loses its saturation and keeps its lightness.
        const bool colourMode = waveformMode_ == WAVEFORM_MODE_COLOR;
        const QImage greyed = clipImage(*view, request, framesPerColumn, greyBase, waveformMode_,
                                        colourMode ? waveformSaturation_ : 0.0f, colourMode ? kGreyLightness : 1.0f);
        if (!greyed.isNull()) {
            if (multiRow_)
                grey.fillRect(clip, kGrey);
            grey.drawImage(clip.topLeft(), greyed);
        }
    }
    for (const ClipView* view : *reader.list()) {
        if (isDragPreview(*view))
            continue;
        // Cue positions count from the clip's origin (its start before the cut-in).
        const double origin = static_cast<double>(view->position() - contentStart_) / d;
        drawMarkers(colour, view->item(), origin, d, h);
        drawMarkers(grey, view->item(), origin, d, h);
    }
}

void TimelineOverview::drawMarkers(QPainter& painter, engine::timeline::TimelineItem* item, double origin, double d,
                                   int h)
{
    if (item == nullptr)
        return;
    // The marker is drawn at its own width, unscaled, with its left edge on the cue's column.
    // Position and origin are added before the cut to whole pixels: 25,000 frames at 10,000 per
    // pixel with an origin of 30.6 give 33, where cutting each first would give 32.
    const auto draw = [&](const QPixmap& marker, int64_t position) {
        if (marker.isNull())
            return;
        const int mx = static_cast<int>(static_cast<double>(position) / d + origin);
        painter.drawPixmap(QRect(mx, 0, marker.width(), h), marker, QRect(0, 0, marker.width(), h));
    };
    if (item->hasCue(false))
        draw(clipCueMarker_, item->cuePosition(false));
    if (item->hasCue(true))
        draw(timelineCueMarker_, item->cuePosition(true));
    for (int i = 0; i < kHotcues; ++i) {
        if (item->hasHotcue(i, false))
            draw(clipHotcueMarkers_[static_cast<size_t>(i)], item->hotcuePosition(i, false));
        if (item->hasHotcue(i, true))
            draw(timelineHotcueMarkers_[static_cast<size_t>(i)], item->hotcuePosition(i, true));
    }
}

// ---- pointer -------------------------------------------------------------------------------------------------------

bool TimelineOverview::positionAt(double x, int64_t& position) const
{
    const double d = framesPerPixel();
    // Also turns away a NaN; the position is then left as it was and the caller must not use it.
    if (!(d > 0.0))
        return false;
    // The pointer is cut to a whole pixel first, so every place within a column gives the same
    // position: with content from 5000 and 2.5 frames per pixel, x = 10.9 gives 5025. Nothing
    // clamps x, so a drag beyond the strip gives positions outside the content.
    position = contentStart_ + static_cast<int64_t>(static_cast<double>(static_cast<int>(x)) * d);
    return true;
}

void TimelineOverview::pointerAction(double x)
{
    int64_t position = 0;
    if (!positionAt(x, position))
        return;
    // In edit mode a click does not seek, even when no hook is set to move the view.
    if (viewport_ != nullptr && viewport_->editMode()) {
        if (centreViewHook_)
            centreViewHook_(position);
        return;
    }
    seek(position, kSeekRampMilliseconds);
}

void TimelineOverview::seek(int64_t position, float rampMilliseconds)
{
    if (container_ != nullptr)
        container_->requestSeek(position, rampMilliseconds);
}

void TimelineOverview::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        // Remembered so that mouseMoveEvent goes on acting while the button is held; dragging then
        // repeats the press action at each move.
        leftButtonDown_ = true;
        pointerAction(event->position().x());
    }
    // Accepted for the other buttons too, though they do nothing here: an ignored press would go
    // on to the items below, and this one would get no moves or release for it.
    event->accept();
}

void TimelineOverview::mouseMoveEvent(QMouseEvent* event)
{
    if (leftButtonDown_)
        pointerAction(event->position().x());
    event->accept();
}

void TimelineOverview::mouseReleaseEvent(QMouseEvent* event)
{
    // Letting go of another button does not end a drag with the left one.
    if (event->button() == Qt::LeftButton)
        leftButtonDown_ = false;
    event->accept();
}

} // namespace sw::application
