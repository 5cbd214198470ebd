#pragma once

#include "skin/IxoColor.h"

#include <QColor>
#include <QImage>
#include <QString>

#include <array>
#include <cstdint>

namespace engine::cache
{
class GeneratorIf;
}

namespace sw::application
{

// How waveforms are drawn: coloured lines from the analysis colour, lines in shades of the deck colour, or the
// filled, mirrored shape in shades of the deck colour.
enum WaveformMode : int
{
    WAVEFORM_MODE_COLOR = 0,
    WAVEFORM_MODE_THEME = 1,
    WAVEFORM_MODE_FILLED = 2,
};

// "WAVEFORM_MODE_COLOR", "WAVEFORM_MODE_THEME", "WAVEFORM_MODE_FILLED"; any other mode gives the colour mode's name.
[[nodiscard]] QString waveformModeName(int mode);
// 1 for "WAVEFORM_MODE_THEME", 2 for "WAVEFORM_MODE_FILLED", 0 for any other text.
[[nodiscard]] int waveformModeFromName(const QString& name);

// A source of waveform columns other than the track generator (the drawing tests' fakes).
class WaveformColumnsIf
{
  public:
    virtual ~WaveformColumnsIf() = default;
    // As WaveformGeneratorA::waveformForRange.
    virtual int32_t waveformForRange(double start, int32_t count, double framesPerUnit, const uint32_t** values) = 0;
};

// Whether the generator can answer drawing requests (a track's waveform generator or a WaveformColumnsIf).
[[nodiscard]] bool hasWaveformColumns(engine::cache::GeneratorIf* generator);
// Asks the generator for `count` columns from column `first`, each `framesPerColumn` source frames; the number of
// entries filled (0 without data). The entries stay valid until the generator's next request.
int32_t fetchWaveformColumns(engine::cache::GeneratorIf* generator, double first, int32_t count, double framesPerColumn,
                             const uint32_t** values);

// One column entry: the 5-6-5 colour in bytes 0-1, the upper edge (0 top .. 255 bottom) in byte 2, the lower in 3.
struct WaveformEntry
{
    uint16_t colour = 0;
    uint8_t upper = 0;
    uint8_t lower = 0;
};
[[nodiscard]] inline WaveformEntry decodeWaveformEntry(uint32_t value)
{
    return WaveformEntry{static_cast<uint16_t>(value & 0xFFFFu), static_cast<uint8_t>((value >> 16) & 0xFFu),
                         static_cast<uint8_t>((value >> 24) & 0xFFu)};
}
[[nodiscard]] inline uint32_t encodeWaveformEntry(uint16_t colour, uint8_t upper, uint8_t lower)
{
    return static_cast<uint32_t>(lower) << 24 | static_cast<uint32_t>(upper) << 16 | colour;
}

// The colour of a column in the line modes: mode 0 takes the entry colour's hue and lightness (scaled by the
// factor) at the given saturation; mode 1 the base colour's shade of the entry's lightness. Other modes: invalid.
[[nodiscard]] QColor waveformColumnColor(uint16_t colour, int mode, float saturation, float lightnessFactor,
                                         const tools::IxoColor& base);

// The overview's images of `count` entries, `height` pixels high, transparent where nothing is drawn.
// Line modes: every column joins its neighbour and is at least one pixel high.
[[nodiscard]] QImage renderColumnImage(const uint32_t* values, int count, int height, int mode, float saturation,
                                       float lightnessFactor, const tools::IxoColor& base);
// Filled mode: mirrored about the centre keeping the larger half; a column with an edge on the centre keeps one side.
[[nodiscard]] QImage renderFilledImage(const uint32_t* values, int count, int height, const tools::IxoColor& base);
// Asks the generator for the columns and renders them in the mode (null image for other modes or without data).
[[nodiscard]] QImage renderWaveformColumns(engine::cache::GeneratorIf* generator, double first, int count, int height,
                                           double framesPerColumn, const QColor& base, int mode, float saturation,
                                           float lightnessFactor);

// The timeline's strips.
using FilledPalette = std::array<QRgb, 256>;
// Entry i: the base colour's shade i, premultiplied.
void buildFilledPalette(const tools::IxoColor& base, FilledPalette& palette);
// Line modes, at least one source frame per column: `count` columns with soft ends that overlap their neighbours.
[[nodiscard]] QImage renderLineStrip(const uint32_t* values, int count, int height, double framesPerColumn, int mode,
                                     float saturation, const tools::IxoColor& base);
// Line modes, less than one source frame per column: `count` entries asked from `first` (the strip's first column
// minus 2) joined by antialiased lines, with dots on the sample points when zoomed in far enough. The caller draws
// image columns 2 to count - 4.
[[nodiscard]] QImage renderSampleStrip(const uint32_t* values, int count, int height, double first,
                                       double framesPerColumn, int mode, float saturation,
                                       const tools::IxoColor& base);
// Filled mode: always mirrored about the centre, shades from the palette; dots when zoomed in far enough.
[[nodiscard]] QImage renderFilledStrip(const uint32_t* values, int count, int height, double first,
                                       double framesPerColumn, const FilledPalette& palette);

// The alpha of the sample dots at `framesPerColumn`, or -1 when no dots are drawn.
[[nodiscard]] int waveformDotAlpha(double framesPerColumn);
// Every how many beats a line is drawn for beats `spacing` columns apart (lines at least 15 columns apart).
[[nodiscard]] int beatLineStep(double spacing);
// The alpha of a clip's beat lines at `framesPerColumn` source frames per column, or -1 when none are drawn.
[[nodiscard]] int beatLineAlpha(bool alignedToGrid, double framesPerColumn);

} // namespace sw::application
