// The timeline view's waveforms: the row surfaces used as rings of columns, the scroll tracker that says how many
// columns came into view, the clips' waveform strips and beat lines painted into the exposed columns, and the copy of
// the rings onto the item.
#include "deck/timeline/Timeline.h"

#include "engine/cache/BeatGenerator.h"
#include "engine/cache/WaveformGeneratorA.h"
#include "engine/timeline/TimelineItem.h"

#include <algorithm>
#include <cmath>

namespace sw::application
{

namespace
{
const char* const kTrackBackgroundImage = ":/data/materials/textures/skin/background_track.png";
const char* const kClipBackgroundImage = ":/data/materials/textures/skin/background_clip.png";

// The edit view keeps this many pixels at the top of each row free for the clip's caption.
constexpr int kCaptionPixels = 21;
constexpr double kMinBeatSpacing = 15.0;
// A lone beat has no neighbour to measure a spacing from; this value meets kMinBeatSpacing, so the
// beat gets step 1.
constexpr double kSingleBeatSpacing = 15.0;

bool sameColour(tools::IxoColor a, tools::IxoColor b)
{
    return a.red() == b.red() && a.green() == b.green() && a.blue() == b.blue() && a.alpha() == b.alpha();
}
} // namespace

// Renders the given columns through the clip's generator. The rectangle's right and bottom are
// inclusive, hence the + 1 in both sizes. An empty rectangle or a generator without columns yields
// a null image, and the alpha of the base colour is replaced by 255.
QImage ClipView::waveformImage(const QRect& columns, double framesPerColumn, const tools::IxoColor& base, int mode,
                               float saturation, float lightnessFactor) const
{
    if (columns.right() < columns.left() || columns.bottom() < columns.top())
        return QImage();
    engine::cache::GeneratorIf* generator = waveformGenerator();
    if (!hasWaveformColumns(generator))
        return QImage();
    tools::IxoColor colour = base;
    const QColor opaque(colour.red(), colour.green(), colour.blue(), 255);
    return renderWaveformColumns(generator, columns.left(), columns.right() - columns.left() + 1,
                                 columns.bottom() - columns.top() + 1, framesPerColumn, opaque, mode, saturation,
                                 lightnessFactor);
}

// Gives null for an index out of range. The surface stays owned by the timeline, and
// ensureRowSurfaces() may replace or drop it, so the pointer should not be kept across that call.
const KestroPixmap* Timeline::rowSurface(int index) const
{
    if (index < 0 || index >= static_cast<int>(rowSurfaces_.size()))
        return nullptr;
    return rowSurfaces_[static_cast<size_t>(index)].get();
}

// Keeps one surface for each row touching the view. Without a usable size or row count it returns
// early and leaves the old surfaces and sizes as they are.
void Timeline::ensureRowSurfaces(const TimelineViewport& frame)
{
    const int itemWidth = static_cast<int>(width());
    const int count = std::max(frame.visibleRowSpan(), 0);
    if (itemWidth <= 0 || static_cast<int>(height()) <= 0 || count == 0)
        return;
    // Divides by the touched rows, not by the visible ones: at height 400 with first row 1.5 and 3
    // rows visible, 4 surfaces of 100 pixels serve rows 133 pixels high. drawRowSurfaces() scales
    // between the two heights.
    const int surfaceHeight = static_cast<int>(frame.height() / count);
    if (surfaceHeight <= 0)
        return;
    bool replaced = false;
    const size_t kept = std::min(rowSurfaces_.size(), static_cast<size_t>(count));
    for (size_t i = 0; i < kept; ++i) {
        std::unique_ptr<KestroPixmap>& surface = rowSurfaces_[i];
        // A surface wider than the item is kept, since the ring uses only its first itemWidth
        // columns; any other height forces a new one.
        if (itemWidth > surface->width() || surface->height() != surfaceHeight) {
            surface = createPixmap(itemWidth, surfaceHeight);
            replaced = true;
        }
    }
    while (rowSurfaces_.size() < static_cast<size_t>(count)) {
        rowSurfaces_.push_back(createPixmap(itemWidth, surfaceHeight));
        replaced = true;
    }
    rowSurfaces_.resize(static_cast<size_t>(count));
    rowSurfaceWidth_ = itemWidth;
    rowSurfaceHeight_ = surfaceHeight;
    // A new surface holds none of the columns painted so far, so one more repaint is counted.
    // Merely dropping surfaces does not need it.
    if (replaced)
        viewport_.markChanged();
}

void Timeline::loadRowBackgrounds()
{
    if (trackBackgroundBlack_ == nullptr) {
        trackBackground_ = loadPixmap(String(kTrackBackgroundImage));
        // The follow view's background is the texture filled opaque black: a black column clears as well.
        trackBackgroundBlack_ = createPixmap(1, 1);
        trackBackgroundBlack_->fill(QColor(0, 0, 0, 255));
    }
    // Colorizing changes the pixmap itself, so a new deck colour starts again from the image
    // instead of tinting the tinted one.
    if (clipBackground_ == nullptr || !sameColour(clipBackgroundColour_, deckColor_)) {
        clipBackground_ = loadPixmap(String(kClipBackgroundImage));
        clipBackground_->colorize(deckColor_);
        clipBackgroundColour_ = deckColor_;
    }
}

// Returns how many whole columns the view moved since the last call, positive when it moved to the
// right, and the full width when everything has to be redrawn. It sets `dirty` itself when zoom or
// width changed, because the painted columns then no longer fit; the caller must read the flag
// after the call.
int Timeline::trackScroll(double viewStart, double zoom, bool& dirty, double itemWidth)
{
    if (zoom != trackedZoom_ || itemWidth != trackedWidth_) {
        trackedZoom_ = zoom;
        trackedWidth_ = itemWidth;
        dirty = true;
    }
    const double column = zoom != 0.0 ? viewStart / zoom : 0.0;
    if (dirty) {
        // A full redraw takes over the exact column with its fraction. Later steps are whole, so
        // new columns stay in line with those already on the surfaces.
        scrollColumn_ = column;
        scrollEndColumn_ = itemWidth + column;
        return static_cast<int>(itemWidth);
    }
    const double d = column - scrollColumn_;
    double r = 0.0;
    if (column > scrollColumn_) {
        // Only whole columns are taken; the rest stays in the difference for the next call. From
        // column 100 a move to 102.5 returns 2 and tracks 102, and a further move to 103 returns
        // 1.
        r = std::floor(d);
        if (r < 1.0)
            return 0;
    } else if (column < scrollColumn_) {
        // Rounds toward zero here too: a move of -0.4 gives no column, -1.4 gives -1.
        r = std::ceil(d);
        if (r >= 0.0)
            return 0;
    } else {
        return 0;
    }
    scrollColumn_ += r;
    // The clamp keeps the conversion to int defined, since casting a double outside the range of
    // int is undefined behaviour.
    scrollEndColumn_ = itemWidth + scrollColumn_;
    // A jump of more than the width redraws everything anyway.
    return static_cast<int>(std::clamp(r, -1e9, 1e9));
}

// Turns a scroll by m columns into the ring columns to repaint and advances ringOffset_, the ring
// column shown at the left edge of the view. Columns leaving on one side are reused for those
// entering on the other, so the rest of the surface needs no copying. The ranges are inclusive at
// both ends, and a wrap at the ring's end gives two of them.
void Timeline::computeDirtyColumns(int m, std::vector<DirtyColumns>& out)
{
    const int w = static_cast<int>(width());
    const int h = rowSurfaceHeight_;
    const int o = ringOffset_;
    const auto add = [&](int x1, int x2) {
        if (x2 >= x1)
            out.push_back(DirtyColumns{x1, 0, x2, h - 1});
    };
    if (w <= 0)
        return;
    // At a full width or more nothing on the ring survives, so it is repainted as one range and
    // starts at offset 0 again.
    if (std::abs(static_cast<int64_t>(m)) >= w) {
        add(0, w - 1);
        ringOffset_ = 0;
        return;
    }
    // Forward past the ring's end: with w 100, offset 90 and m 25 the ranges are 90 to 99 and 0 to
    // 14, and the new offset is 15.
    if (o + m >= w) {
        add(o, w - 1);
        if (m - (w - o) > 0)
            add(0, m - (w - o) - 1);
    } else if (o + m < 0) {
        // Backward past the ring's start: with w 100, offset 10 and m -25 the ranges are 85 to 99
        // and 0 to 9, and the new offset is 85.
        const int d = -(o + m);
        add(w - d, w - 1);
        if (o > 0)
            add(0, o - 1);
    } else if (m != 0) {
        // Without a wrap, a forward scroll repaints from the old offset and a backward one from
        // the new offset: offset 10 with m -5 gives 5 to 9.
        const int from = std::min(o, o + m);
        add(from, from + std::abs(m) - 1);
    }
    ringOffset_ = ((w + m + o) % w + w) % w;
}

// Finds the timeline column, counted in columns of the current zoom from position 0, that belongs
// at the start of a ring range. It reads the offset and scroll columns as they stand after the
// scroll, so trackScroll() and computeDirtyColumns() have to run first.
QRectF Timeline::ringRangeColumns(const DirtyColumns& range, int scrolledColumns) const
{
    const int r = ringOffset_;
    const int w = range.x2 - range.x1 + 1;
    const int h = range.y2 - range.y1 + 1;
    const double itemWidth = static_cast<int>(width());
    double column = 0.0;
    // Scrolling back, the new columns begin at the view's left edge. With width 100 and new offset
    // 85, range 85 to 99 starts at scrollColumn_ and range 0 to 9 starts 15 columns later.
    if (scrolledColumns < 0) {
        if (range.x1 < r)
            column = scrollColumn_ + itemWidth - r;
        else if (range.x1 == r)
            column = scrollColumn_;
        else
            return QRectF();
    } else {
        // Scrolling forward, the new columns end at the view's right edge. With new offset 15,
        // range 90 to 99 starts 25 columns before the end and range 0 to 14 starts 15 before it. A
        // full redraw also comes here and yields scrollColumn_.
        column = range.x1 < r ? scrollEndColumn_ - w : scrollEndColumn_ - (r + w);
    }
    return QRectF(column, 0.0, w, h);
}

// Wipes the ranges on every surface, also on rows without a clip, because a reused ring column
// still shows what scrolled out. loadRowBackgrounds() must have run, as the black pixmap is used
// without a null check.
void Timeline::clearDirtyColumns(const TimelineViewport& view, const std::vector<DirtyColumns>& ranges)
{
    const KestroPixmap* background = trackBackgroundBlack_.get();
    if (view.editMode() && trackBackground_ != nullptr && trackBackground_->width() > 0)
        background = trackBackground_.get();
    // One source column is stretched across the range, so the texture varies only from top to
    // bottom.
    const QRect source(0, 0, 1, background->height());
    for (const DirtyColumns& range : ranges) {
        const QRect target(QPoint(range.x1, range.y1), QPoint(range.x2, range.y2));
        for (auto& surface : rowSurfaces_)
            surface->drawPixmap(background, source, target);
    }
}

// Brings the surfaces up to date and draws them. The steps depend on their order: trackScroll()
// may raise frame.dirty, the ring offset must advance before ranges are mapped to timeline
// columns, and clearing must come before painting or it would wipe the new strips.
void Timeline::updateRowSurfaces(FrameContext& frame)
{
    loadRowBackgrounds();
    const int scrolled = trackScroll(frame.start, frame.zoom, frame.dirty, static_cast<int>(width()));
    if (scrolled != 0 || frame.dirty) {
        std::vector<DirtyColumns> ranges;
        computeDirtyColumns(frame.dirty ? static_cast<int>(width()) : scrolled, ranges);
        clearDirtyColumns(frame.view, ranges);
        std::vector<RingSegment> segments;
        for (const DirtyColumns& range : ranges) {
            const QRectF columns = ringRangeColumns(range, scrolled);
            if (!columns.isEmpty())
                segments.push_back(RingSegment{range, columns.x()});
        }
        paintClipStrips(frame.view, frame.zoom, segments);
    }
    // A full redraw has already covered any changed span. Otherwise the spans are mapped with the
    // scroll column and ring offset just updated, so this cannot move up.
    if (!frame.dirty)
        redrawChangedSpans(frame);
    drawRowSurfaces(frame.view);
}

// Collects the reported waveform changes and turns them into timeline spans for
// redrawChangedSpans(). A return of true means that spans are not enough and the whole view has to
// be redrawn.
bool Timeline::takeWaveformChanges(const FrameContext& frame)
{
    takenChanges_.clear();
    changedSpans_.clear();
    refreshedColumns_.clear();
    bool overflow = false;
    {
        std::lock_guard<std::mutex> lock(waveformChangesLock_);
        // Swapping with the emptied vector keeps the time under the lock short and leaves an empty
        // list for new changes.
        takenChanges_.swap(waveformChanges_);
        overflow = waveformChangesOverflow_;
        waveformChangesOverflow_ = false;
    }
    if (overflow)
        return true;
    const double zoom = frame.view.zoom();
    // With a redraw of everything already due, or no zoom to map with, the taken changes are
    // dropped.
    if (takenChanges_.empty() || frame.dirty || !(zoom > 0.0))
        return false;
    bool whole = false;
    // The loops below leave by break, not by return, so that the matching endAccess() is reached.
    ClipViewList::List& views = clipViews_.beginAccess(false);
    for (const WaveformChange& change : takenChanges_) {
        if (change.frames <= 0) {
            whole = true;
            break;
        }
        // Only the clip the change was heard for is looked at: a change for a clip without a view is drawn when its
        // view comes (a contents change draws the whole view).
        for (ClipView* clip : views) {
            engine::timeline::TimelineItem* item = clip->item();
            if (item == nullptr || item != change.item)
                continue;
            // A clip with repeats shows its source in more places than its own.
            if (item->repeatSource() != nullptr || !item->leftRepeats().empty() || !item->rightRepeats().empty()) {
                whole = true;
                break;
            }
            // The columns whose drawing reads the changed frames: a column reads a little past its own frames.
            const double perColumn = clip->stretchRatio() * zoom;
            double behind = 0.0;
            double ahead = 0.0;
            engine::cache::WaveformGeneratorA::drawingReach(perColumn, behind, ahead);
            const refresh::ClipPlacement placement{clip->position(), clip->stretchRatio(), clip->timelineStart(),
                                                   clip->timelineLength()};
            // A column is affected if its reading range touches the change, so the start moves
            // back by the reach ahead plus one column and the end moves on by the reach behind.
            // With 100 frames per column and a reach of 50 both ways, a change of 1000 to 1200
            // gives 850 to 1250.
            const double first = static_cast<double>(change.position) - ahead - perColumn;
            const double end = static_cast<double>(change.position) + static_cast<double>(change.frames) + behind;
            const refresh::Span span = refresh::sourceOnTimeline(placement, first, end);
            if (!span.empty())
                changedSpans_.push_back(span);
        }
        if (whole)
            break;
    }
    clipViews_.endAccess(false, false, false);
    if (whole)
        changedSpans_.clear();
    return whole;
}

// Repaints only the columns whose waveform data changed, without moving the ring. The spans become
// view columns and are merged before painting, so that overlapping changes are not drawn twice.
void Timeline::redrawChangedSpans(const FrameContext& frame)
{
    const int w = static_cast<int>(width());
    if (changedSpans_.empty() || w <= 0 || rowSurfaceHeight_ <= 0)
        return;
    for (const refresh::Span& span : changedSpans_) {
        refresh::Columns columns;
        if (refresh::viewColumns(span, frame.zoom, scrollColumn_, w, columns))
            refreshedColumns_.push_back(columns);
    }
    refresh::mergeColumns(refreshedColumns_);
    std::vector<DirtyColumns> ranges;
    std::vector<RingSegment> segments;
    for (const refresh::Columns& columns : refreshedColumns_) {
        // A stretch of view columns can cross the ring's end and then needs two runs: with width
        // 100 and offset 90, view columns 5 to 14 lie in ring columns 95 to 99 and 0 to 4.
        refresh::RingRun runs[2];
        const int count = refresh::ringRuns(columns, ringOffset_, w, runs);
        for (int i = 0; i < count; ++i) {
            const DirtyColumns range{runs[i].x1, 0, runs[i].x2, rowSurfaceHeight_ - 1};
            ranges.push_back(range);
            segments.push_back(RingSegment{range, scrollColumn_ + runs[i].viewColumn});
        }
    }
    clearDirtyColumns(frame.view, ranges);
    paintClipStrips(frame.view, frame.zoom, segments);
}

// Draws the part of each clip that falls into the given segments. A segment pairs a ring range,
// where to paint, with a timeline column, what to paint there. The ranges must have been cleared
// before, as nothing here removes old contents.
void Timeline::paintClipStrips(const TimelineViewport& view, double zoom, const std::vector<RingSegment>& segments)
{
    if (zoom <= 0.0 || segments.empty())
        return;
    ClipViewList::List& views = clipViews_.beginAccess(false);
    for (ClipView* clip : views) {
        engine::timeline::TimelineItem* item = clip->item();
        if (item != nullptr && item->isPreview() && dropInsideClip_)
            continue;
        const double c = static_cast<double>(clip->timelineStart()) / zoom;
        const double w = static_cast<double>(clip->timelineLength()) / zoom;
        const int row = clip->row();
        if (!view.isRowVisible(view.collapsedRows() ? 0.0 : row))
            continue;
        // Surface 0 belongs to the topmost touched row: with first row 1.5, row 3 is drawn on
        // surface 2.
        const int index = view.collapsedRows() ? 0 : row - static_cast<int>(std::floor(view.firstRow()));
        if (index < 0 || index >= static_cast<int>(rowSurfaces_.size()))
            continue;
        KestroPixmap* surface = rowSurfaces_[static_cast<size_t>(index)].get();
        const double framesPerColumn = clip->stretchRatio() * zoom;
        for (const RingSegment& segment : segments) {
            const DirtyColumns& range = segment.range;
            const double s = segment.column;
            const double n = range.x2 - range.x1 + 1;
            // The clip either began before the segment and reaches into it, or begins inside it. A
            // clip ending exactly at the segment's start does not count.
            if (!((c < s && c + w > s) || (c >= s && c < s + n)))
                continue;
            // A clip starting at column 105 in a segment of 10 columns from 100 gets a left trim
            // of 5. Truncating the trims keeps columns that the clip covers only in part.
            const int leftTrim = c > s ? static_cast<int>(c - s) : 0;
            const int rightTrim = s + n > c + w ? static_cast<int>(s + n - (c + w)) : 0;
            const int columns = static_cast<int>(n) - leftTrim - rightTrim;
            if (columns <= 0)
                continue;
            const QRect target(range.x1 + leftTrim, range.y1, columns, range.y2 - range.y1 + 1);
            StripRequest request;
            // Counted from the clip's position and not from its visible start, so that a strip
            // painted piece by piece reads consecutive columns.
            request.first = s + leftTrim - static_cast<double>(clip->position()) / zoom;
            request.count = columns;
            request.height = target.height();
            request.framesPerColumn = framesPerColumn;
            if (view.editMode() && clipBackground_ != nullptr && clipBackground_->width() > 0)
                surface->drawPixmap(clipBackground_.get(),
                                    QRect(0, 0, std::min(clipBackground_->width(), target.width()),
                                          clipBackground_->height()),
                                    target);
            // In any other mode no waveform is drawn, but the beat lines still are.
            if (waveformMode_ == WAVEFORM_MODE_COLOR || waveformMode_ == WAVEFORM_MODE_THEME)
                drawClipStrip(clip, surface, target.topLeft(), request);
            else if (waveformMode_ == WAVEFORM_MODE_FILLED)
                drawFilledClipStrip(clip, surface, target.topLeft(), request);
            paintBeatLines(clip, surface, target, request, framesPerColumn);
        }
    }
    clipViews_.endAccess(false, false, false);
}

void Timeline::paintBeatLines(ClipView* view, KestroPixmap* surface, const QRect& target, const StripRequest& segment,
                              double framesPerColumn)
{
    // The cast gives null for a missing generator as well as for one of another type.
    auto* beats = dynamic_cast<engine::cache::BeatGenerator*>(view->beatGenerator());
    if (beats == nullptr || framesPerColumn >= 6000.0)
        return;
    int32_t firstIndex = 0;
    const int32_t count = beats->beatsInRange(segment.first, segment.count, framesPerColumn, view->beatColumns,
                                              firstIndex);
    if (count <= 0)
        return;
    const std::vector<double>& columns = view->beatColumns;
    // The mean distance between neighbouring beats: columns 10, 30 and 50 give 40 / 2 = 20, wide
    // enough for a line at each beat.
    const double spacing = count > 1 ? (columns[static_cast<size_t>(count - 1)] - columns[0]) / (count - 1)
                                     : kSingleBeatSpacing;
    const int step = spacing >= kMinBeatSpacing ? 1 : beatLineStep(spacing);
    engine::timeline::TimelineItem* item = view->item();
    const int alpha = beatLineAlpha(item != nullptr && item->isAlignedToGrid(), framesPerColumn);
    if (alpha < 0)
        return;
    std::vector<QLine>& lines = view->beatLines;
    int used = 0;
    // Rounds up to a multiple of step, so the choice of beats depends on their index and not on
    // where a segment begins; otherwise separately painted segments would pick different beats.
    // First index 5 with step 4 starts at 8. The step is a divisor and must not be 0.
    const int firstDrawn = (firstIndex + step - 1) / step * step;
    for (int index = firstDrawn; index < firstIndex + count; index += step) {
        const int x = static_cast<int>(columns[static_cast<size_t>(index - firstIndex)]);
        // The vector is kept in the clip view and only grows, so entries from `used` on may be
        // left from an earlier call; drawLines() is therefore given the count.
        if (used >= static_cast<int>(lines.size()))
            lines.resize(static_cast<size_t>(used) * 2 + 16);
        lines[static_cast<size_t>(used++)] = QLine(x, 0, x, static_cast<int>(segment.height));
    }
    if (used > 0)
        surface->drawLines(target.topLeft(), QPen(QColor(255, 255, 255, alpha), 1), lines, used);
}

// Draws a strip in one of two ways: from one frame per column upward as a line strip, below that
// as a sample strip whose neighbouring columns are joined.
void Timeline::drawClipStrip(ClipView* view, KestroPixmap* surface, const QPoint& target,
                             const StripRequest& request)
{
    const int height = static_cast<int>(request.height);
    const double f = request.framesPerColumn;
    const uint32_t* values = nullptr;
    if (f >= 1.0) {
        const int32_t n = fetchWaveformColumns(view->waveformGenerator(), request.first,
                                               static_cast<int32_t>(request.count), f, &values);
        const QImage image = renderLineStrip(values, n, height, f, waveformMode_, waveformSaturation_, deckColor_);
        if (!image.isNull())
            surface->drawImage(image, image.rect(), QRect(target, image.size()));
        return;
    }
    // Zoomed in past one frame per column: two extra columns on the left and three on the right feed the joins.
    const int32_t n = fetchWaveformColumns(view->waveformGenerator(), request.first - 2.0,
                                           static_cast<int32_t>(request.count + 5.0), f, &values);
    if (n <= 5 - request.count || n <= 5)
        return;
    const QImage image = renderSampleStrip(values, n, height, request.first - 2.0, f, waveformMode_,
                                           waveformSaturation_, deckColor_);
    // Leaves out the extra columns again: a request for 40 columns fetches 45, and the 40 starting
    // at image column 2 are drawn. If fewer come back, the strip gets shorter.
    if (!image.isNull())
        surface->drawImage(image, QRect(2, 0, n - 5, height), QRect(target.x(), target.y(), n - 5, height));
}

void Timeline::drawFilledClipStrip(ClipView* view, KestroPixmap* surface, const QPoint& target,
                                   const StripRequest& request)
{
    // The palette depends only on the deck colour, so it is kept between strips and rebuilt when
    // that colour changes.
    if (filledPalette_ == nullptr || !sameColour(filledPaletteColour_, deckColor_)) {
        filledPalette_ = std::make_unique<FilledPalette>();
        buildFilledPalette(deckColor_, *filledPalette_);
        filledPaletteColour_ = deckColor_;
    }
    const uint32_t* values = nullptr;
    const int32_t n = fetchWaveformColumns(view->waveformGenerator(), request.first,
                                           static_cast<int32_t>(request.count), request.framesPerColumn, &values);
    if (n < 1)
        return;
    const QImage image = renderFilledStrip(values, n, static_cast<int>(request.height), request.first,
                                           request.framesPerColumn, *filledPalette_);
    if (!image.isNull())
        surface->drawImage(image, image.rect(), QRect(target, image.size()));
}

// Copies the rings onto the item, undoing the ring order across and scaling surface height to row
// height down.
void Timeline::drawRowSurfaces(const TimelineViewport& view)
{
    const int itemWidth = static_cast<int>(width());
    const int itemHeight = static_cast<int>(height());
    if (!(view.rowsVisible() > 0.0) || rowSurfaceHeight_ <= 0 || itemWidth <= 0)
        return;
    const int rh = static_cast<int>(height() / view.rowsVisible());
    if (rh <= 0)
        return;
    const int count = view.collapsedRows() ? 1 : static_cast<int>(rowSurfaces_.size());
    const double s = static_cast<double>(rowSurfaceHeight_) / rh;
    // The ring's oldest part comes first on screen: with width 100 and offset 15, ring columns 15
    // to 99 go to 0 to 84 and 0 to 14 go to 85 to 99.
    const int split = itemWidth - ringOffset_;
    for (int i = 0; i < count && i < static_cast<int>(rowSurfaces_.size()); ++i) {
        const KestroPixmap* surface = rowSurfaces_[static_cast<size_t>(i)].get();
        if (surface == nullptr)
            continue;
        // With first row 1.5 and rows of 133 pixels the first surface starts at 133 - 199 = -66,
        // so its upper 66 pixels are cut off below.
        const int y = (view.collapsedRows() ? 0 : static_cast<int>(std::floor(view.firstRow()) + i) * rh) -
                      static_cast<int>(view.firstRow() * rh);
        int targetTop = y;
        int targetBottom = y + rh - 1;
        int sourceTop = 0;
        int sourceBottom = rowSurfaceHeight_ - 1;
        int u = 0;
        if (y < 0) {
            targetTop = 0;
            // Converts the hidden row pixels into surface pixels: 66 at a scale of 100 / 133 skip
            // the first 49 source lines.
            u = static_cast<int>(-y * s);
            sourceTop = u;
        }
        if (y + rh > itemHeight) {
            const int o = y + rh - itemHeight;
            targetBottom -= o;
            sourceBottom -= static_cast<int>(o * s);
        }
        // Only the target moves down, not the source, so a row fully in view has its whole surface
        // squeezed in below the caption. What has scrolled off the top counts against the caption:
        // at scale 1 with 8 pixels hidden, 13 are kept free.
        if (view.editMode() && u < kCaptionPixels)
            targetTop = static_cast<int>(kCaptionPixels - u / s + targetTop);
        // A row cut to a sliver can have nothing left below its caption.
        if (targetBottom < targetTop || sourceBottom < sourceTop)
            continue;
        if (split > 0)
            drawPixmap(surface, QRect(QPoint(ringOffset_, sourceTop), QPoint(ringOffset_ + split - 1, sourceBottom)),
                       QRect(QPoint(0, targetTop), QPoint(split - 1, targetBottom)));
        if (ringOffset_ > 0)
            drawPixmap(surface, QRect(QPoint(0, sourceTop), QPoint(ringOffset_ - 1, sourceBottom)),
                       QRect(QPoint(split, targetTop), QPoint(itemWidth - 1, targetBottom)));
    }
}

} // namespace sw::application
