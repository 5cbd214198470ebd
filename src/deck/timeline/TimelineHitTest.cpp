/*
 * Finds which part of a clip's beat grid lies under the pointer, converting between source frames
 * for markers and beats, timeline frames for the clip and screen columns for the view. Markers are
 * tried in list order, beats only when no marker part matched, and the first match ends the
 * search. The ClipHit filled in is what TimelineController's gridPress and markerDragStep use to
 * choose and apply an edit.
 */
#include "deck/timeline/TimelineHitTest.h"

#include <cmath>
#include <cstdlib>

namespace sw::application
{

namespace
{
struct Region
{
    double from = 0.0;
    double to = 0.0;
    [[nodiscard]] bool holds(double value) const { return value >= from && value < to; }
};
} // namespace

// The pointer comes twice: p in timeline frames decides edges and spans, x in columns decides
// buttons, tempo box and beats, so both must describe the same point. On false, out is a default
// ClipHit.
bool hitTestGrid(const TimelineViewport& view, double itemHeight, const GridHitClip& clip, const GridHitSizes& sizes,
                 int x, int y, int64_t p, ClipHit& out)
{
    out = ClipHit{};
    const double zoom = view.zoom();
    if (zoom <= 0.0 || !(clip.stretchRatio > 0.0) || !(view.rowsVisible() > 0.0))
        return false;
    const double E = clip.stretchRatio;
    const double P = static_cast<double>(clip.position);
    const double s = view.start() / zoom;
    const double clipColumn = P / zoom;
    const double clipWidth = static_cast<double>(clip.sourceLength) / E / zoom;
    if (clipColumn + clipWidth <= s || clipColumn >= s + view.width() || !clip.gridEdit)
        return false;

    // With itemHeight 400, 4 visible rows, row 1 and firstRow 0: u = 100, t = 100, b = 199, h =
    // 39, m = 160, and the edges react for y from 147 to 172.
    const int u = static_cast<int>(itemHeight / view.rowsVisible());
    const int t = (view.collapsedRows() ? 0 : clip.row * u) - static_cast<int>(view.firstRow() * u);
    const int b = t + u - 1;
    const int bandTop = t + 21;
    const int h = (b - t - 20) / 2;
    const int bandBottom = t + h + 34;
    const int m = t + 21 + h;
    const double w = sizes.edgeWidth;
    const double pointer = static_cast<double>(p);
    const bool inEdgeBand = y >= bandTop + h - 13 && y < bandBottom;

    if (clip.markers != nullptr) {
        int index = 0;
        for (const engine::timeline::BeatGridAnchor& marker : *clip.markers) {
            const double start = static_cast<double>(marker.position) / E + P;
            const double end = (static_cast<double>(marker.position) + marker.shift) / E + P;
            // A set flag puts the handle mostly outside the span, a cleared one inside. Start
            // 1000, zoom 10 and w 8 give 920 to 1010 or 1010 to 1080.
            const Region startEdge = marker.flagA != 0 ? Region{start - w * zoom, start + zoom}
                                                       : Region{start + zoom, start + w * zoom};
            const Region endEdge = marker.flagB != 0 ? Region{end - zoom, end + w * zoom}
                                                     : Region{end - w * zoom, end + zoom};
            auto hit = [&](int kind, double regionEnd) {
                out.markerIndex = index;
                out.marker = marker;
                out.kind = kind;
                // Timeline frames times E give the source position plus P * E, the offset
                // markerDragStep subtracts again.
                out.position = static_cast<int64_t>(E * regionEnd);
                return true;
            };
            if (startEdge.holds(pointer) && inEdgeBand)
                return hit(ClipHit::kStartEdge, startEdge.to);
            if (endEdge.holds(pointer) && inEdgeBand)
                return hit(ClipHit::kEndEdge, endEdge.to);
            // The span's middle column. The width is cut to whole columns before halving, so 220.5
            // columns add 110.
            const double c = static_cast<int>(static_cast<double>(marker.position) / E / zoom) - s +
                             static_cast<int>(marker.shift / E / zoom) / 2 + P / zoom;
            if (x >= c - sizes.halveWidth - 6 && x < c - 6 && y > m + 15 && y < m + 15 + sizes.halveHeight)
                return hit(ClipHit::kHalveButton, endEdge.to);
            if (x >= c + 6 && x < c + 6 + sizes.doubleWidth && y > m + 15 && y < m + 15 + sizes.doubleHeight)
                return hit(ClipHit::kDoubleButton, endEdge.to);
            if (x >= c - 25 && x < c + 25 && y > m - sizes.tempoBoxHeight - 15 && y < m - 15)
                return hit(ClipHit::kTempoBox, endEdge.to);
            // Tried after the marker's own buttons and tempo box, which overlap the span and would
            // otherwise lose their presses to it.
            if (Region{start + zoom, end - zoom}.holds(pointer) && y >= bandTop && y < b)
                return hit(ClipHit::kInsideSpan, endEdge.to);
            ++index;
        }
    }

    if (clip.beatsInRange) {
        std::vector<double> columns;
        int first = 0;
        const double startColumn = (view.start() - P) / zoom;
        const int count =
            clip.beatsInRange(startColumn, static_cast<int>(view.width()), zoom * E, columns, first);
        for (int i = 0; i < count && i < static_cast<int>(columns.size()); ++i) {
            // The first beat within 3 columns wins, even if a later one is nearer.
            if (std::abs(columns[static_cast<size_t>(i)] - x) > 3.0)
                continue;
            // View start 5000, P 1000, zoom 100, E 2 and column 10 give (40 + 10) * 100 * 2 =
            // 10000 source frames, reported as position 12000.
            const double beatSource = (startColumn + columns[static_cast<size_t>(i)]) * zoom * E;
            out.kind = ClipHit::kBeat;
            out.position = static_cast<int64_t>(E * (P + beatSource / E));
            if (clip.markers != nullptr) {
                int index = 0;
                for (const engine::timeline::BeatGridAnchor& marker : *clip.markers) {
                    const auto markerStart = static_cast<double>(marker.position);
                    // The end is excluded, so a beat where two spans touch goes to the one that
                    // starts there.
                    if (beatSource >= markerStart && beatSource < markerStart + marker.shift) {
                        out.markerIndex = index;
                        out.marker = marker;
                        break;
                    }
                    ++index;
                }
            }
            return true;
        }
    }
    out = ClipHit{};
    return false;
}

} // namespace sw::application
