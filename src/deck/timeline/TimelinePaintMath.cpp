#include "deck/timeline/TimelinePaintMath.h"

#include "engine/SampleTime.h"

#include <QStringLiteral>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

namespace sw::application::paint
{

namespace
{
const QRect kEditCentre(QPoint(2, 21), QPoint(253, 253));
const QRect kFollowCentre(QPoint(4, 3), QPoint(251, 252));

// The ruler's steps, tried in this order: about 1 ms, 10 ms, 100 ms, 1, 2, 5, 10 and 30 s, 1, 2, 5 and 10 min, 1, 2, 5
// and 10 h, 1, 2, 5 and 10 days.
constexpr std::array<int64_t, 20> kRulerSteps{
    44,       441,      4410,      44100,     88200,     220500,     441000,     1323000,    2646000,     5292000,
    13230000, 26460000, 158760000, 317520000, 793800000, 1587600000, 3810240000, 7620480000, 19051200000, 38102400000};

QString padded(int value, int width)
{
    return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0'));
}
} // namespace

ClipFrame chooseClipFrame(bool editView, bool repeat, bool selected, bool hovered, bool onGrid)
{
    if (!editView)
        return repeat ? ClipFrame{TimelineSkin::PlayBordersRepeat, kEditCentre}
                      : ClipFrame{TimelineSkin::PlayBorders, kFollowCentre};
    if (repeat)
        return {TimelineSkin::ClipBordersPlain, kEditCentre};
    if (selected)
        return {TimelineSkin::ClipBordersSelected, kEditCentre};
    if (hovered)
        return {TimelineSkin::ClipBordersHover, kEditCentre};
    if (onGrid)
        return {TimelineSkin::ClipBorders, kEditCentre};
    return {TimelineSkin::ClipBordersSelected, kEditCentre};
}

QRect clipRect(int64_t timelineStart, int64_t timelineLength, double zoom, int64_t firstColumn, int top, int rowHeight)
{
    const auto c = static_cast<int64_t>(static_cast<double>(timelineStart) / zoom);
    const auto w = static_cast<int64_t>(static_cast<double>(timelineLength) / zoom);
    return QRect(QPoint(static_cast<int>(c - firstColumn), top),
                 QPoint(static_cast<int>(c + w - firstColumn - 1), top + rowHeight - 1));
}

bool isClipVisible(int64_t timelineStart, int64_t timelineLength, double zoom, int64_t firstColumn, int itemWidth)
{
    if (!(zoom > 0.0))
        return false;
    const auto c = static_cast<int64_t>(static_cast<double>(timelineStart) / zoom);
    const auto w = static_cast<int64_t>(static_cast<double>(timelineLength) / zoom);
    return c + w >= firstColumn && c < firstColumn + itemWidth;
}

QRect frameRect(const QRect& clip, int row)
{
    QRect rect = clip;
    if (row > 0)
        rect.setTop(rect.top() + 1);
    if (rect.height() < 23)
        rect.setBottom(rect.top() + 22);
    return rect;
}

ClipParts clipParts(bool editView, int frameWidth, bool repeat, bool outermostLeft, bool outermostRight, bool gridEdit,
                    bool effectsEdit)
{
    ClipParts parts;
    parts.frame = frameWidth >= 2;
    const bool plain = editView && !gridEdit && !effectsEdit;
    parts.leftRepeatButton = plain && outermostLeft;
    parts.rightRepeatButton = plain && outermostRight;
    if (repeat)
        return parts;
    parts.gridToolbar = gridEdit;
    parts.effectsToolbar = effectsEdit && !gridEdit;
    parts.stretchButtons = plain;
    parts.caption = plain;
    return parts;
}

std::vector<QRect> toolbarLayout(const QRect& clip, int itemWidth, int loopLeftWidth, const std::vector<QSize>& buttons,
                                 int toolbarWidth)
{
    const int inner = clip.left() + loopLeftWidth;
    const int a = std::max(inner, 0);
    const int b = std::min(clip.right() - loopLeftWidth, itemWidth - 1);
    int d = (b - a + 1) / 2 - toolbarWidth / 2;
    if (inner < 0)
        d -= inner;
    std::vector<QRect> rects;
    rects.reserve(buttons.size());
    int x = inner + d;
    for (const QSize& size : buttons) {
        rects.emplace_back(x, clip.top() + 1, size.width(), size.height());
        x += size.width() + 4;
    }
    return rects;
}

double captionRatio(double ratio)
{
    if (std::fabs(ratio) < 1e-6)
        return 0.0;
    if (std::fabs(ratio - 1.0) < 1e-6)
        return 1.0;
    return ratio;
}

QString captionText(const QString& title, double bpm, double ratio)
{
    return title + QStringLiteral(" (") + QString::number(bpm, 'g', 6) + QStringLiteral(" bpm) (pitch: ") +
           QString::number((captionRatio(ratio) - 1.0) * 100.0, 'g', 6) + QStringLiteral(" %)");
}

bool isCaptionStale(double builtBpm, double builtRatio, double bpm, double ratio)
{
    return builtBpm != bpm || builtRatio != captionRatio(ratio);
}

int centredLeft(int a, int b, int width)
{
    if (width > b - a + 1)
        return a;
    return a + (b - a + 1) / 2 - width / 2;
}

QRect fitCentred(const QSize& image, const QRect& box)
{
    if (image.width() <= 0 || image.height() <= 0 || box.width() <= 0 || box.height() <= 0)
        return QRect();
    int w = box.width();
    int h = static_cast<int>(static_cast<double>(image.height()) * w / image.width());
    if (h > box.height()) {
        h = box.height();
        w = static_cast<int>(static_cast<double>(image.width()) * h / image.height());
    }
    return QRect(box.left() + (box.width() - w) / 2, box.top() + (box.height() - h) / 2, w, h);
}

double markerTempo(const engine::timeline::BeatGridAnchor& marker)
{
    if (!(marker.shift > 0.0) || !(marker.length > 0.0) || !(marker.scale > 0.0))
        return 0.0;
    return 60.0 / (marker.shift / marker.length) / marker.scale;
}

CueMarkerPieces cueMarkerPieces(int x, int top, int bottom)
{
    return {QRect(QPoint(x - 1, top), QPoint(x + 11, top + 12)), QRect(QPoint(x - 1, top + 13), QPoint(x + 1, bottom)),
            QPoint(x + 1, top - 1)};
}

bool playMarkerColumn(bool editView, double playPosition, double start, double end, double zoom, double anchor,
                      int& column)
{
    column = -1;
    if (!editView) {
        column = static_cast<int>(anchor);
        return true;
    }
    if (!(zoom > 0.0) || playPosition < start || playPosition >= end)
        return false;
    column = static_cast<int>((playPosition - start) / zoom);
    return true;
}

std::vector<GridLine> beatGridLines(double bpm, double start, double length, double zoom)
{
    std::vector<GridLine> lines;
    if (!(bpm > 0.0) || !(zoom > 0.0) || !std::isfinite(start) || !std::isfinite(length))
        return lines;
    const double b = 44100.0 / (bpm / 60.0);
    const double d = std::ceil(start / b);
    double g = d * b - start;
    auto n = static_cast<int64_t>(std::floor((length - g) / b) + 1.0);
    double p = b / zoom;
    const int m = static_cast<int>(static_cast<int64_t>(d) % 4);
    int64_t o = 1;
    if (p <= 0.0) {
        o = 16;
    } else {
        while (p < 15.0) {
            p *= 2.0;
            o *= 2;
        }
    }
    int t = 4;
    double step = b;
    if (o > 1) {
        o = std::max<int64_t>(o, 4);
        t = 1;
        n = n / o;
        step = b * static_cast<double>(o);
        g = std::ceil(d * b / step) * step - start;
    }
    if (n <= 0)
        return lines;
    lines.reserve(static_cast<size_t>(n));
    for (int64_t i = 0; i < n; ++i) {
        GridLine line;
        line.x = static_cast<int>(g / zoom);
        line.bar = o > 2 || (m + i) % t == 0;
        line.arrow = line.bar && o < 4;
        lines.push_back(line);
        g += step;
    }
    return lines;
}

int64_t rulerStep(double length, int itemWidth)
{
    const int spans = itemWidth / 100;
    for (int64_t step : kRulerSteps) {
        if (length / static_cast<double>(step) < spans)
            return step;
    }
    return 0;
}

RulerLabel rulerLabel(int64_t t, int x)
{
    const SampleTime time(t < 0 ? -t : t);
    const int days = time.days();
    const int hours = time.hours();
    const QString minutes = padded(time.minutes(), 2);
    const QString seconds = padded(time.seconds(), 2);
    const QString millis = padded(time.milliseconds(), 3);
    const QString sign = t < 0 ? QStringLiteral("-") : QString();
    if (days == 0 && hours == 0)
        return {x - 29, sign + QStringLiteral("%1:%2:%3").arg(minutes, seconds, millis)};
    if (days > 0)
        return {x - 32, sign + QStringLiteral("%1:%2:%3:%4:%5")
                                   .arg(QString::number(days), QString::number(hours), minutes, seconds, millis)};
    return {x - 31, sign + QStringLiteral("%1:%2:%3:%4").arg(QString::number(hours), minutes, seconds, millis)};
}

std::vector<RulerLabel> rulerLabels(double start, double length, double zoom, int itemWidth)
{
    std::vector<RulerLabel> labels;
    const int64_t s = rulerStep(length, itemWidth);
    if (s == 0 || !(zoom > 0.0))
        return labels;
    const auto k = static_cast<int>(static_cast<double>(s) / zoom);
    if (k <= 0)
        return labels;
    const int64_t first = static_cast<int64_t>(start / static_cast<double>(s)) * s;
    auto h = static_cast<int64_t>(static_cast<double>(first) - start);
    auto x = static_cast<int>(static_cast<double>(h) / zoom);
    // A label names the step it stands for (first + n steps), so that a start between two frames does not make 5 s
    // read 00:04:999; its column is the one the truncated offsets give.
    for (int64_t t = first; start + static_cast<double>(h) < start + length; t += s) {
        labels.push_back(rulerLabel(t, x));
        x += k;
        h += s;
    }
    return labels;
}

QString tempoText(double tempo)
{
    const int whole = static_cast<int>(tempo);
    return QStringLiteral("%1.%2")
        .arg(whole, 3, 10, QLatin1Char('0'))
        .arg(static_cast<int>((tempo - whole) * 100.0), 2, 10, QLatin1Char('0'));
}

QString pitchText(double pitch)
{
    if (pitch == 0.0)
        return QStringLiteral("00.00");
    const double a = std::fabs(pitch);
    const int whole = static_cast<int>(a);
    const QString sign = pitch > 0.0 ? QStringLiteral("+") : QStringLiteral("-");
    return sign + QStringLiteral("%1.%2")
                      .arg(whole, 2, 10, QLatin1Char('0'))
                      .arg(static_cast<int>((a - whole) * 100.0), 2, 10, QLatin1Char('0'));
}

int overlayPointSize(double itemHeight)
{
    return static_cast<int>(std::min(itemHeight, 300.0) * 0.33);
}

} // namespace sw::application::paint
