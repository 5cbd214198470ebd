#pragma once

#include "deck/timeline/TimelineSkin.h"
#include "engine/timeline/BeatGridAnchor.h"

#include <QRect>
#include <QString>

#include <cstdint>
#include <vector>

namespace sw::application::paint
{

// The geometry and texts of the timeline view's painters, kept apart from the drawing so that they can be checked on
// their own. Positions are sample frames at 44,100 Hz, zoom is frames per pixel, rectangles are inclusive item pixels,
// and every real value becomes a pixel by truncation toward zero.

// Height of the caption strip at the top of a clip in the edit view.
constexpr int kCaptionStrip = 21;

// The frame of a clip: its image and the nine-slice centre rectangle.
struct ClipFrame
{
    TimelineSkin::Image image = TimelineSkin::ClipBorders;
    QRect centre;
};
[[nodiscard]] ClipFrame chooseClipFrame(bool editView, bool repeat, bool selected, bool hovered, bool onGrid);

// A clip's rectangle before the frame's adjustments: columns from int(start / zoom) for int(length / zoom) columns,
// relative to the first visible column; the row's top and height.
[[nodiscard]] QRect clipRect(int64_t timelineStart, int64_t timelineLength, double zoom, int64_t firstColumn, int top,
                             int rowHeight);
// Whether a clip of those columns touches the view of `itemWidth` columns from `firstColumn`.
[[nodiscard]] bool isClipVisible(int64_t timelineStart, int64_t timelineLength, double zoom, int64_t firstColumn,
                                 int itemWidth);
// The rectangle the frame is drawn into: one pixel lower on rows above 0, at least 23 pixels high.
[[nodiscard]] QRect frameRect(const QRect& clip, int row);

// What a clip shows besides its waveform.
struct ClipParts
{
    bool frame = false;
    bool leftRepeatButton = false;
    bool rightRepeatButton = false;
    bool stretchButtons = false;
    bool gridToolbar = false; // with the grid markers
    bool effectsToolbar = false;
    bool caption = false;
};
// `outermostLeft`/`outermostRight`: the clip is the last repeat on that side of its source, or a main clip without
// repeats on that side.
[[nodiscard]] ClipParts clipParts(bool editView, int frameWidth, bool repeat, bool outermostLeft, bool outermostRight,
                                  bool gridEdit, bool effectsEdit);

// The buttons of a clip toolbar, centred in the clip between the repeat buttons' room: each rectangle at its image's
// size, 4 pixels apart, the tops one pixel below the clip's top. `toolbarWidth` is the width the centring assumes:
// the down images' widths plus 12 for the grid toolbar, plus 6 for the effects toolbar.
[[nodiscard]] std::vector<QRect> toolbarLayout(const QRect& clip, int itemWidth, int loopLeftWidth,
                                               const std::vector<QSize>& buttons, int toolbarWidth);
// The grid toolbar's codes, in the order of its buttons: measure, clearmarker, cleargrid, detect, exitgridedit.
constexpr int kGridButtonCodes[5] = {8, 10, 11, 12, 13};

// The clip caption for a track the library does not know: " (<bpm> bpm) (pitch: <percent> %)", with the given title
// (artist " - " title) in front when there is one. The ratio is taken as 0 or 1 when within 1e-6 of them.
[[nodiscard]] double captionRatio(double ratio);
[[nodiscard]] QString captionText(const QString& title, double bpm, double ratio);

// Whether a caption built for (builtBpm, builtRatio) must be built again for the clip's (bpm, ratio).
[[nodiscard]] bool isCaptionStale(double builtBpm, double builtRatio, double bpm, double ratio);

// The left column of a text `width` wide centred between a and b (inclusive), or a when it does not fit.
[[nodiscard]] int centredLeft(int a, int b, int width);

// A rectangle of the image's aspect ratio fitted into the box (first to its width, then to its height), centred in it.
[[nodiscard]] QRect fitCentred(const QSize& image, const QRect& box);

// The tempo a grid marker shows: 60 / (span / sample rate) / factor; 0 for a marker without a span.
[[nodiscard]] double markerTempo(const engine::timeline::BeatGridAnchor& marker);

// A cue marker at column x from row `top` to row `bottom`: its head and its stem (before clipping) and where its label
// glyph's top-left corner goes.
struct CueMarkerPieces
{
    QRect head;
    QRect stem;
    QPoint label;
};
[[nodiscard]] CueMarkerPieces cueMarkerPieces(int x, int top, int bottom);
// The head and stem in the cue marker image.
constexpr QRect kCueHeadSource(QPoint(1, 0), QPoint(13, 12));
constexpr QRect kCueStemSource(QPoint(1, 13), QPoint(3, 31));

// The play marker's column: in the edit view that of the play position, or none (-1 in `column` and false) when the
// position lies outside [start, end); in the follow view the anchor.
[[nodiscard]] bool playMarkerColumn(bool editView, double playPosition, double start, double end, double zoom,
                                    double anchor, int& column);

// ---- beat grid ----------------------------------------------------------------------------------------------------
struct GridLine
{
    int x = 0;
    bool bar = false;   // drawn with the bar line image
    bool arrow = false; // with the bar arrow at the bottom
};
// The lines of the grid over the view [start, start + length) at `bpm` (beats counted from timeline position 0).
[[nodiscard]] std::vector<GridLine> beatGridLines(double bpm, double start, double length, double zoom);

// ---- ruler --------------------------------------------------------------------------------------------------------
// The step in frames of the ruler's labels for a view of `length` frames on `itemWidth` pixels; 0 when none fits.
[[nodiscard]] int64_t rulerStep(double length, int itemWidth);
struct RulerLabel
{
    int left = 0; // the label surface's left edge
    QString text;
};
// The label of timeline position t and its left edge for a label at column x.
[[nodiscard]] RulerLabel rulerLabel(int64_t t, int x);
// Every label of the view (the spacing truncated to whole pixels, added label after label); a label reads the whole
// step it stands for.
[[nodiscard]] std::vector<RulerLabel> rulerLabels(double start, double length, double zoom, int itemWidth);

// ---- tempo overlay ------------------------------------------------------------------------------------------------
[[nodiscard]] QString tempoText(double tempo);
[[nodiscard]] QString pitchText(double pitch);
// The point size of the overlay glyphs for an item `itemHeight` pixels high.
[[nodiscard]] int overlayPointSize(double itemHeight);

} // namespace sw::application::paint
