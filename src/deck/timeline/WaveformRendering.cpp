/*
 * Turns packed waveform entries, each a 5-6-5 colour with an upper and a lower edge, into
 * premultiplied ARGB images one pixel wide per entry. renderWaveformColumns() does the whole path
 * for the overview: it fetches entries from a generator and passes them to renderColumnImage() or
 * renderFilledImage(). The strip functions take entries the caller already has. Both filled paths
 * meet in renderFilledColumns(), while the line paths get their colours from waveformColumnColor()
 * through a ColumnColours cache. Nothing is kept between calls, and the entries are only read. The
 * remaining functions work out mode names, dot opacity and beat line spacing and opacity.
 */
#include "deck/timeline/WaveformRendering.h"

#include "engine/cache/GeneratorIf.h"
#include "engine/cache/WaveformGeneratorA.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace sw::application
{

namespace
{

// Largest share of a half column that the green and blue components can claim, measured from the
// centre outwards. Green sets where the mid shade lies and blue how far the solid inner band
// reaches.
constexpr float kGreenBand = 0.9f;
constexpr float kBlueBand = 0.25f;
constexpr int kInnerShade = 204;
constexpr int kMidShade = 133;
constexpr int kOuterShade = 64;

int expandedRed(uint16_t colour)
{
    // The five red bits land in the top of the byte and the low three stay zero, so full red is
    // 248, not 255. Green likewise tops out at 252 and blue at 248.
    return (colour >> 8) & 0xF8;
}
int expandedGreen(uint16_t colour)
{
    return (colour >> 3) & 0xFC;
}
int expandedBlue(uint16_t colour)
{
    return (colour << 3) & 0xFF;
}

// The shade of row y of a filled column from `top` to `bottom` (exclusive) about the centre `c`: 64 at the outer
// edges rising to 133 at the mid band and 204 in the solid inner band; the bands' widths come from the entry's green
// and blue components.
void fillFilledColumn(QImage& image, int x, int top, int bottom, int c, uint16_t colour, const FilledPalette& palette)
{
    // For colour 0xFFFF green is 252/255 * 0.9 = 0.889 and blue is 248/255 * 0.25 = 0.243. With c
    // = 50 and top = 0 this gives d = 5 and g = 37: rows 0 to 4 climb from 64, rows 5 to 36 from
    // 133, and rows 37 to 49 are solid 204.
    const float green = static_cast<float>(expandedGreen(colour)) / 255.0f * kGreenBand;
    const float blue = static_cast<float>(expandedBlue(colour)) / 255.0f * kBlueBand;
    // Rows are addressed in whole pixels, so the byte stride is divided by the four bytes of an
    // ARGB pixel.
    const int stride = static_cast<int>(image.bytesPerLine() / 4);
    auto* pixels = reinterpret_cast<QRgb*>(image.bits());
    if (top < c) {
        const int d = static_cast<int>(static_cast<float>(c) - static_cast<float>(c - top) * green);
        const int g = static_cast<int>(static_cast<float>(c) - static_cast<float>(c - top) * blue);
        // When blue reaches further out than green, g lies above d and the mid ramp vanishes: the
        // outer ramp then ends at g and meets the solid band directly.
        const int outerEnd = std::min(d, g);
        for (int y = top; y < c && y < bottom; ++y) {
            int shade;
            // The order of these tests also guards the divisions: the mid ramp runs only for d <=
            // y < g, so g - d is positive, and the outer ramp only for top <= y < outerEnd.
            if (y >= g)
                shade = kInnerShade;
            else if (y >= d)
                shade = kMidShade + (y - d) * (kInnerShade - kMidShade) / (g - d);
            else
                shade = kOuterShade + (y - top) * (kMidShade - kOuterShade) / (outerEnd - top);
            pixels[y * stride + x] = palette[static_cast<size_t>(std::clamp(shade, 0, 255))];
        }
    }
    if (bottom > c) {
        const int e = static_cast<int>(static_cast<float>(c) + static_cast<float>(bottom - c) * green);
        const int h = static_cast<int>(static_cast<float>(c) + static_cast<float>(bottom - c) * blue);
        // The lower half mirrors the upper one with the ramps falling. f is the further of the two
        // band ends, and since the last branch runs only for f <= y < bottom, its divisor is at
        // least 1.
        const int f = h >= e ? h : e;
        // Starting no higher than `top` keeps a column that lies wholly below the centre from
        // being filled up to it.
        for (int y = std::max(c, top); y < bottom; ++y) {
            int shade;
            if (y < h)
                shade = kInnerShade;
            else if (y < e)
                shade = kInnerShade - (y - h) * (kInnerShade - kMidShade) / (e - h);
            else
                shade = kMidShade - (y - f) * (kMidShade - kOuterShade) / (bottom - f);
            pixels[y * stride + x] = palette[static_cast<size_t>(std::clamp(shade, 0, 255))];
        }
    }
}

QImage transparentImage(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, and the renderers write only the rows a column covers, so
    // the rest must be cleared first.
    image.fill(Qt::transparent);
    return image;
}

QRgb premultipliedScaled(QRgb colour, float factor)
{
    // Alpha is scaled together with the colour parts, which keeps each part no larger than alpha,
    // as the premultiplied format requires.
    factor = std::clamp(factor, 0.0f, 1.0f);
    return qRgba(static_cast<int>(static_cast<float>(qRed(colour)) * factor),
                 static_cast<int>(static_cast<float>(qGreen(colour)) * factor),
                 static_cast<int>(static_cast<float>(qBlue(colour)) * factor),
                 static_cast<int>(static_cast<float>(qAlpha(colour)) * factor));
}

// The filled columns, shaded from the palette. Each column is made symmetric about the centre keeping its larger
// half; `mirrorCentreEdges` also mirrors a column with an edge exactly on the centre (the timeline's strips), which the
// overview draws on its one side.
QImage renderFilledColumns(const uint32_t* values, int count, int height, const FilledPalette& palette,
                           bool mirrorCentreEdges)
{
    QImage image = transparentImage(count, height);
    // The centre row belongs to the lower half. Mirroring maps row y to 2 * c - y.
    const int c = height / 2;
    for (int x = 0; x < count; ++x) {
        const WaveformEntry entry = decodeWaveformEntry(values[x]);
        int lower = static_cast<int>(entry.lower * height / 255);
        int upper = static_cast<int>(entry.upper * height / 255);
        // Example for height 100, c = 50: edges 40 and 80 leave halves of 10 and 30 rows, so the
        // lower half wins in either mode and upper becomes 20. Edges 50 and 80 become 20 and 80
        // when centre edges are mirrored, and stay 50 and 80 otherwise.
        if (mirrorCentreEdges) {
            if (upper >= c) {
                if (lower < c)
                    lower = 2 * c - upper;
                else
                    upper = 2 * c - lower;
            } else if (lower < c || lower - c < c - upper) {
                lower = 2 * c - upper;
            } else {
                upper = 2 * c - lower;
            }
        } else if (upper < c && c < lower) {
            if (lower - c < c - upper)
                lower = 2 * c - upper;
            else
                upper = 2 * c - lower;
        } else if (lower < c) {
            lower = 2 * c - upper;
        } else if (upper > c) {
            upper = 2 * c - lower;
        }
        // fillFilledColumn() writes without checking the image bounds, so both edges are limited
        // here. Mirroring can overshoot at the top: with height 101 and c = 50, a lower edge of
        // 101 gives upper = -1.
        lower = std::min(lower, height - 1);
        fillFilledColumn(image, x, std::max(upper, 0), lower, c, entry.colour, palette);
    }
    return image;
}

// The colour of an entry, worked out again only when the colour word changes.
class ColumnColours
{
  public:
    ColumnColours(int mode, float saturation, float lightnessFactor, const tools::IxoColor& base)
        : mode_(mode)
        , saturation_(saturation)
        , lightness_(lightnessFactor)
        , base_(base)
    {}
    // The returned reference points at the cached colour, which the next call with a different
    // word overwrites. Copy it to keep or change it.
    const QColor& colour(uint16_t word)
    {
        // valid_ is needed because 0 is a possible colour word and equals the initial word_;
        // without it a first entry of 0 would get the default colour.
        if (!valid_ || word != word_) {
            word_ = word;
            valid_ = true;
            colour_ = waveformColumnColor(word, mode_, saturation_, lightness_, base_);
            premultiplied_ = qPremultiply(colour_.rgba());
        }
        return colour_;
    }
    QRgb premultiplied(uint16_t word)
    {
        // Called for its side effect: it brings premultiplied_ up to date for this word.
        colour(word);
        return premultiplied_;
    }

  private:
    int mode_;
    float saturation_;
    float lightness_;
    tools::IxoColor base_;
    bool valid_ = false;
    uint16_t word_ = 0;
    QColor colour_;
    QRgb premultiplied_ = 0;
};

// The sample points of a strip that is zoomed in past one frame per column: per entry its lower, then its upper edge.
struct SamplePoint
{
    // Position in image pixels. y is not limited to the last row, so an edge of 255 lies exactly
    // at the image height.
    double x;
    double y;
    // Index into the entries the point came from, used to look up its colour.
    int entry;
};

// Each entry gives two points at the same x, so even indices are lower edges and odd ones upper
// edges. The loops that walk the points rely on this order to tell when a column is finished.
std::vector<SamplePoint> samplePoints(const uint32_t* values, int count, int height)
{
    const double s = static_cast<double>(height) / 255.0;
    std::vector<SamplePoint> points;
    points.reserve(static_cast<size_t>(count) * 2);
    for (int k = 0; k < count; ++k) {
        const WaveformEntry entry = decodeWaveformEntry(values[k]);
        points.push_back({static_cast<double>(k), entry.lower * s, k});
        points.push_back({static_cast<double>(k), entry.upper * s, k});
    }
    return points;
}

// Draws a 4 x 4 dot with `draw` at every point whose value differs from the previous dot's or where the running
// source position passes a whole frame.
template <class Draw>
void forEachDot(const std::vector<SamplePoint>& points, double start, double framesPerColumn, Draw draw)
{
    // Only the fraction of the source position matters. For a whole start and 0.3 frames per
    // column, p reads 0, 0.3, 0.6, 0.9 and 1.2 at columns 0 to 4, so column 4 gets a frame dot and
    // p goes back to 0.2.
    double p = start - std::floor(start);
    // NaN compares unequal to every number, so the first point always gets a dot.
    double previous = std::nan("");
    for (size_t i = 0; i < points.size(); ++i) {
        bool frame = false;
        if (p > 1.0) {
            p -= 1.0;
            frame = true;
        }
        if (frame || points[i].y != previous) {
            draw(points[i]);
            previous = points[i].y;
        }
        // The position moves on only after an entry's second point, since both points share one
        // column.
        if (i % 2 == 1)
            p += framesPerColumn;
    }
}

} // namespace

QString waveformModeName(int mode)
{
    switch (mode) {
    case WAVEFORM_MODE_THEME:
        return QStringLiteral("WAVEFORM_MODE_THEME");
    case WAVEFORM_MODE_FILLED:
        return QStringLiteral("WAVEFORM_MODE_FILLED");
    default:
        return QStringLiteral("WAVEFORM_MODE_COLOR");
    }
}

int waveformModeFromName(const QString& name)
{
    if (name == QLatin1String("WAVEFORM_MODE_THEME"))
        return WAVEFORM_MODE_THEME;
    if (name == QLatin1String("WAVEFORM_MODE_FILLED"))
        return WAVEFORM_MODE_FILLED;
    return WAVEFORM_MODE_COLOR;
}

bool hasWaveformColumns(engine::cache::GeneratorIf* generator)
{
    // dynamic_cast of a null pointer yields null, so a null generator gives false. The second cast
    // works for an object that inherits both interfaces, although they are unrelated to each
    // other.
    return dynamic_cast<engine::cache::WaveformGeneratorA*>(generator) != nullptr ||
           dynamic_cast<WaveformColumnsIf*>(generator) != nullptr;
}

int32_t fetchWaveformColumns(engine::cache::GeneratorIf* generator, double first, int32_t count, double framesPerColumn,
                             const uint32_t** values)
{
    *values = nullptr;
    if (generator == nullptr || count < 1)
        return 0;
    int32_t filled = 0;
    if (auto* wave = dynamic_cast<engine::cache::WaveformGeneratorA*>(generator))
        filled = wave->waveformForRange(first, count, framesPerColumn, values);
    else if (auto* columns = dynamic_cast<WaveformColumnsIf*>(generator))
        filled = columns->waveformForRange(first, count, framesPerColumn, values);
    // A count without a buffer is treated as no data, so a result above 0 guarantees that *values
    // can be read.
    if (*values == nullptr)
        return 0;
    // Callers use the result as a loop bound over the entries, so it may be neither negative nor
    // more than was asked for.
    return std::clamp(filled, 0, count);
}

QColor waveformColumnColor(uint16_t colour, int mode, float saturation, float lightnessFactor,
                           const tools::IxoColor& base)
{
    if (mode != WAVEFORM_MODE_COLOR && mode != WAVEFORM_MODE_THEME)
        return QColor();
    const QColor expanded(expandedRed(colour), expandedGreen(colour), expandedBlue(colour), 255);
    const float hue = expanded.hslHueF();
    const float lightness = expanded.lightnessF();
    const float alpha = expanded.alphaF();
    // A grey entry has no hue and Qt reports -1, which fromHslF() accepts. Saturation and
    // lightness are limited because values outside 0 to 1 would give an invalid colour.
    if (mode == WAVEFORM_MODE_COLOR)
        return QColor::fromHslF(hue, std::clamp(saturation, 0.0f, 1.0f),
                                std::clamp(lightnessFactor * lightness, 0.0f, 1.0f), alpha)
            .toRgb();
    // With zero saturation the hue has no effect, so any RGB part of the result is the lightness
    // on a scale of 0 to 255.
    const int grey = QColor::fromHsvF(hue, 0.0f, lightness, 1.0f).red();
    // Stretches greys 40 to 255 over shades 0 to 255: grey 147 gives 126. Darker greys go below
    // zero, down to -47 for black.
    return base.shade(static_cast<int>((grey - 40) / 215.0 * 255.0));
}

QImage renderColumnImage(const uint32_t* values, int count, int height, int mode, float saturation,
                         float lightnessFactor, const tools::IxoColor& base)
{
    if (values == nullptr || count < 1 || height < 1)
        return QImage();
    QImage image = transparentImage(count, height);
    const int stride = static_cast<int>(image.bytesPerLine() / 4);
    auto* pixels = reinterpret_cast<QRgb*>(image.bits());
    const double s = static_cast<double>(height) / 255.0;
    const WaveformEntry head = decodeWaveformEntry(values[0]);
    // lower and upper carry the rows painted for the previous column, lower being exclusive.
    // Seeding them from the first entry makes that column join itself.
    int lower = std::min(static_cast<int>(head.lower * s), height - 1);
    int upper = std::min(static_cast<int>(head.upper * s), height - 1);
    ColumnColours colours(mode, saturation, lightnessFactor, base);
    for (int i = 0; i < count; ++i) {
        const WaveformEntry entry = decodeWaveformEntry(values[i]);
        // An edge at 255 lands below the image: it takes the last row, so that a full-scale column still shows.
        int t = std::min(static_cast<int>(entry.upper * s), height - 1);
        const int b = std::min(static_cast<int>(entry.lower * s), height - 1);
        // With height 255 an edge equals its row. After a column painted from 50 to 60, an entry
        // from 80 to 90 is painted from 60 to 90. A next entry from 10 to 20 lies above that, so
        // it is stretched down to the previous top and painted from 10 to 60.
        if (lower < t) {
            // A gap below the previous column: start where it ended.
            t = lower;
            lower = b;
        } else {
            lower = std::max(b, upper);
        }
        // An empty column grows by one row: downwards where there is room, upwards at the bottom
        // of the image.
        if (lower == t) {
            if (t <= height - 2)
                ++lower;
            else
                --t;
        }
        lower = std::min(lower, height - 1);
        upper = std::max(t, 0);
        const QRgb colour = colours.premultiplied(entry.colour);
        for (int y = upper; y < lower; ++y)
            pixels[y * stride + i] = colour;
    }
    return image;
}

QImage renderFilledImage(const uint32_t* values, int count, int height, const tools::IxoColor& base)
{
    if (values == nullptr || count < 1 || height < 1)
        return QImage();
    FilledPalette palette;
    buildFilledPalette(base, palette);
    return renderFilledColumns(values, count, height, palette, false);
}

QImage renderWaveformColumns(engine::cache::GeneratorIf* generator, double first, int count, int height,
                             double framesPerColumn, const QColor& base, int mode, float saturation,
                             float lightnessFactor)
{
    // Checked before the generator is asked, so an unusable mode or height costs no request.
    if (mode < WAVEFORM_MODE_COLOR || mode > WAVEFORM_MODE_FILLED || height < 1)
        return QImage();
    const uint32_t* values = nullptr;
    const int32_t filled = fetchWaveformColumns(generator, first, count, framesPerColumn, &values);
    if (filled < 1)
        return QImage();
    const tools::IxoColor colour(static_cast<uint8_t>(base.red()), static_cast<uint8_t>(base.green()),
                                 static_cast<uint8_t>(base.blue()), 255);
    // The image is as wide as the number of entries filled, which may be less than `count`. The
    // entries are drawn before returning, while the generator's buffer is still valid.
    if (mode == WAVEFORM_MODE_FILLED)
        return renderFilledImage(values, filled, height, colour);
    return renderColumnImage(values, filled, height, mode, saturation, lightnessFactor, colour);
}

void buildFilledPalette(const tools::IxoColor& base, FilledPalette& palette)
{
    // Premultiplied here once so that the fill loops can store palette entries straight into the
    // image.
    for (int i = 0; i < 256; ++i)
        palette[static_cast<size_t>(i)] = qPremultiply(base.shade(i).rgba());
}

QImage renderLineStrip(const uint32_t* values, int count, int height, double framesPerColumn, int mode,
                       float saturation, const tools::IxoColor& base)
{
    if (values == nullptr || count < 1 || height < 1)
        return QImage();
    QImage image = transparentImage(count, height);
    const int stride = static_cast<int>(image.bytesPerLine() / 4);
    auto* pixels = reinterpret_cast<QRgb*>(image.bits());
    const double f = std::clamp(framesPerColumn, 10.0, 1000.0);
    // The soft ends shrink as the zoom goes out: 0.23 of the column's height at 10 or fewer frames
    // per column, falling evenly to 0.03 at 1000 or more.
    const double fade = (1.0 - (f - 10.0) / 990.0) * 0.2 + 0.03;
    const double s = static_cast<double>(height) / 255.0;
    const WaveformEntry head = decodeWaveformEntry(values[0]);
    int previousTop = std::min(static_cast<int>(head.upper * s), height - 1);
    int previousBottom = std::min(static_cast<int>(head.lower * s), height - 1);
    ColumnColours colours(mode, saturation, 1.0f, base);
    for (int x = 0; x < count; ++x) {
        const WaveformEntry entry = decodeWaveformEntry(values[x]);
        int j = std::min(static_cast<int>(entry.upper * s), height - 1);
        int e = std::min(static_cast<int>(entry.lower * s), height - 1);
        // Rounding up gives any column with a height at least one fading row: 20 rows make 5 at 10
        // frames per column and 1 at 1000. Edges in reverse order give 0, meaning no fade. The
        // length is not worked out again when the column is stretched below.
        const int length = std::max(0, static_cast<int>(std::ceil(static_cast<float>((e - j) * fade))));
        // Overlap the neighbour by the fade length, so that the soft ends join.
        if (previousBottom < j + length)
            j = previousBottom - length;
        else if (e - length < previousTop)
            e = previousTop + length;
        if (j == e) {
            if (j > height - 2)
                --j;
            else
                ++e;
        }
        const int top = std::max(j, 0);
        e = std::min(e, height - 1);
        const QRgb colour = colours.premultiplied(entry.colour);
        // Fade in, solid, fade out, in this order: where the ends overlap (a short column) the fade-out wins, so
        // that the column's last row is never transparent.
        for (int y = top; y < e; ++y) {
            // With length 5 the fade-in runs 0, 0.2, 0.4, 0.6, 0.8 and the fade-out 1, 0.8, 0.6,
            // 0.4, 0.2.
            QRgb pixel = colour;
            if (length > 0 && y >= e - length)
                pixel = premultipliedScaled(colour,
                                            1.0f - static_cast<float>(y - (e - length)) / static_cast<float>(length));
            else if (length > 0 && y < top + length)
                pixel = premultipliedScaled(colour, static_cast<float>(y - top) / static_cast<float>(length));
            pixels[y * stride + x] = pixel;
        }
        // The stretched and limited edges are kept, not the entry's own, so the next column joins
        // what was really painted.
        previousTop = top;
        previousBottom = e;
    }
    return image;
}

QImage renderSampleStrip(const uint32_t* values, int count, int height, double first, double framesPerColumn,
                         int mode, float saturation, const tools::IxoColor& base)
{
    if (values == nullptr || count < 1 || height < 1)
        return QImage();
    QImage image = transparentImage(count, height);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setBrush(Qt::NoBrush);
    ColumnColours colours(mode, saturation, 1.0f, base);
    const std::vector<SamplePoint> points = samplePoints(values, count, height);

    // The outline: a line to every point whose value changes (and to the last one), passing through the point where
    // the running source position last crossed a frame when no line was drawn there.
    const auto pointF = [](const SamplePoint& point) { return QPointF(point.x, point.y); };
    QPointF anchor = pointF(points[0]);
    bool hasCorner = false;
    QPointF corner;
    // `first` counts columns, so this is the strip's start in source frames. The dots below use
    // the same start, which keeps them in step with the outline's corners.
    const double start = (first)*framesPerColumn;
    double p = start - std::floor(start);
    for (size_t i = 1; i < points.size(); ++i) {
        const SamplePoint& point = points[i];
        bool drawn = false;
        // Points on a flat stretch are skipped, so one line covers it. The last point is always
        // drawn, or a flat end would be missing.
        if (point.y != points[i - 1].y || i + 1 == points.size()) {
            QPen pen(colours.colour(decodeWaveformEntry(values[point.entry]).colour));
            pen.setWidthF(1.0);
            painter.setPen(pen);
            // Without the corner, a flat stretch followed by a change would become one long slope.
            // Example: at 0.3 frames per column from a whole start, with a change at column 9,
            // frames are crossed at columns 4 and 7; the later one replaces the earlier, so the
            // line stays flat to column 7 and slopes only from there.
            if (hasCorner) {
                painter.drawLine(anchor, corner);
                painter.drawLine(corner, pointF(point));
                hasCorner = false;
            } else {
                painter.drawLine(anchor, pointF(point));
            }
            anchor = pointF(point);
            drawn = true;
        }
        if (p > 1.0) {
            // One subtraction is enough because p grows by less than 1 per column at this zoom.
            p -= 1.0;
            if (!drawn) {
                corner = pointF(point);
                hasCorner = true;
            }
        }
        if (i % 2 == 1)
            p += framesPerColumn;
    }

    const int alpha = waveformDotAlpha(framesPerColumn);
    if (alpha >= 0) {
        QPen pen(QColor(255, 255, 255, alpha));
        pen.setWidthF(0.5);
        painter.setPen(pen);
        forEachDot(points, start, framesPerColumn, [&](const SamplePoint& point) {
            // A copy, so that setting its alpha leaves the cached colour unchanged.
            QColor fill = colours.colour(decodeWaveformEntry(values[point.entry]).colour);
            fill.setAlpha(alpha);
            painter.setBrush(fill);
            painter.drawEllipse(QRectF(point.x - 2.0, point.y - 2.0, 4.0, 4.0));
        });
    }
    return image;
}

QImage renderFilledStrip(const uint32_t* values, int count, int height, double first, double framesPerColumn,
                         const FilledPalette& palette)
{
    if (values == nullptr || count < 1 || height < 1)
        return QImage();
    QImage image = renderFilledColumns(values, count, height, palette, true);
    const int c = height / 2;
    const int alpha = waveformDotAlpha(framesPerColumn);
    if (alpha >= 0) {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing, true);
        // The palette is premultiplied while QColor holds plain colour parts, so the entries are
        // converted back before the dots' alpha is applied.
        QColor penColour = QColor::fromRgba(qUnpremultiply(palette[kInnerShade]));
        QColor brushColour = QColor::fromRgba(qUnpremultiply(palette[kOuterShade]));
        penColour.setAlpha(alpha);
        brushColour.setAlpha(alpha);
        QPen pen(penColour);
        pen.setWidthF(0.5);
        painter.setPen(pen);
        painter.setBrush(brushColour);
        const std::vector<SamplePoint> points = samplePoints(values, count, height);
        forEachDot(points, first * framesPerColumn, framesPerColumn, [&](const SamplePoint& point) {
            painter.drawEllipse(QRectF(point.x - 2.0, point.y - 2.0, 4.0, 4.0));
            // The same dot mirrored about the centre: with c = 50, a point at y = 30 also gets one
            // at 70. The points come from the entry's own edges, not from the mirrored column.
            painter.drawEllipse(QRectF(point.x - 2.0, 2.0 * c - point.y - 2.0, 4.0, 4.0));
        });
    }
    return image;
}

int waveformDotAlpha(double framesPerColumn)
{
    // Written as a negated comparison so that NaN also means no dots.
    if (!(framesPerColumn < 0.4))
        return -1;
    if (framesPerColumn < 0.1)
        return 255;
    // Fades the dots in while zooming: 0.25 frames per column gives 127, and the value meets 255
    // at 0.1 and 0 at 0.4.
    return static_cast<int>((1.0 - (framesPerColumn - 0.1) / 0.3) * 255.0);
}

int beatLineStep(double spacing)
{
    if (spacing >= 15.0)
        return 1;
    // Doubling until the lines are wide enough apart: spacing 3 goes through 6 and 12 to 24,
    // giving step 8. A spacing of 0 never grows, so there the step limit ends the loop.
    int step = 1;
    // Beats on one column: the largest step ends the doubling.
    while (spacing < 15.0 && step < (1 << 20)) {
        step *= 2;
        spacing *= 2.0;
    }
    return step == 2 ? 4 : step;
}

int beatLineAlpha(bool alignedToGrid, double framesPerColumn)
{
    if (!(framesPerColumn < 6000.0))
        return -1;
    int alpha = alignedToGrid ? 100 : 250;
    // Fades the lines out between 3000 and 6000 frames per column: at 4500 the alpha is 50 when
    // aligned to the grid and 125 otherwise.
    if (framesPerColumn >= 3000.0)
        alpha = static_cast<uint8_t>(alpha * (6000.0 - framesPerColumn) / 3000.0);
    return alpha;
}

} // namespace sw::application
