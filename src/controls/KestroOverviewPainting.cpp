// The routing overview's painting: the frame, the cache of boxes and idle wires, boxes, wires and their dots, the
// hover ring. GUI thread.
#include "skin/IxoColor.h"
#include "controls/KestroOverview.h"
#include "controls/OverviewRouting.h"
#include "controls/PaintRoutines.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <algorithm>
#include <cmath>

namespace sw::application
{
namespace
{
// The middle of the box backgrounds for the nine-slice drawing.
const QRect kBackgroundInner(QPoint(35, 4), QPoint(123, 123));
// The spacing has to equal the wrap length in advanceDotPhase(); otherwise the dots would jump
// whenever the phase wraps.
constexpr double kDotSpacing = 20.0;
constexpr double kDotDiameter = 6.0;
constexpr double kMillisecondsPerPixel = 35.0;
// A wire counts as live until this long after its connection was last read.
constexpr double kActiveMilliseconds = 500.0;
constexpr double kHoverMilliseconds = 2000.0;

double millisecondsBetween(const HighResolutionTimestamp& earlier, const HighResolutionTimestamp& later)
{
    return HighResolutionTimestamp::elapsedMilliseconds(earlier, later);
}

// A new wire lacks one side while it is dragged; either kind of node is enough for a side to count
// as present.
bool hasSource(const OverviewWire& wire)
{
    return wire.plainSource != nullptr || wire.seekableSource != nullptr;
}

bool hasTarget(const OverviewWire& wire)
{
    return wire.plainTarget != nullptr || wire.seekableTarget != nullptr;
}
} // namespace

// Taking off 20 puts each dot where its neighbour was, so the wrap is not seen: 19.5 after 35 ms
// is 20.5 and becomes 0.5. After a long pause one subtraction would not be enough, so a phase
// above 40 restarts at 0.
float KestroOverview::advanceDotPhase(float phase, double milliseconds)
{
    phase += static_cast<float>(milliseconds / kMillisecondsPerPixel);
    if (phase > 20.0f)
        phase = phase > 40.0f ? 0.0f : phase - 20.0f;
    return phase;
}

// Ends 300 apart give 150, ends 50 apart are raised to 55, and a target 600 to the left gives 300,
// cut to 200. The absolute value keeps the bend positive for wires that run backwards.
double KestroOverview::wireBend(double dx)
{
    return std::clamp(std::abs(dx * 0.5), 55.0, 200.0);
}

QPainterPath KestroOverview::wirePath(QPointF start, QPointF end)
{
    // The bend is added at the start and taken off at the end, so the line leaves to the right and
    // arrives from the left even when the target lies to the left. From (0,0) to (100,50) the
    // control points are (55,0) and (45,50).
    const double bend = wireBend(end.x() - start.x());
    QPainterPath path(start);
    path.cubicTo(QPointF(start.x() + bend, start.y()), QPointF(end.x() - bend, end.y()), end);
    return path;
}

std::vector<QPointF> KestroOverview::wireDots(const QPainterPath& path, float phase)
{
    // One walk along the flattened line (measuring the curve for every dot costs far more).
    std::vector<QPointF> dots;
    const QList<QPolygonF> polygons = path.toSubpathPolygons();
    if (polygons.isEmpty() || polygons.front().size() < 2)
        return dots;
    const QPolygonF& line = polygons.front();
    // The running length up to each point of the flattened line; the last entry is the length of
    // the whole wire.
    std::vector<double> lengths(static_cast<size_t>(line.size()), 0.0);
    for (qsizetype i = 1; i < line.size(); ++i)
        lengths[static_cast<size_t>(i)] = lengths[static_cast<size_t>(i - 1)] + QLineF(line[i - 1], line[i]).length();
    const double length = lengths.back();
    dots.reserve(static_cast<size_t>(length / kDotSpacing) + 1);
    qsizetype segment = 1;
    // A length of 50 gives three dots: at 5, 25 and 45 for phase 5, and at 15, 35 and 50 for phase
    // 15, where the last is held at the end. A wire of no length gets none.
    for (int i = 0; i < length / kDotSpacing; ++i) {
        const double at = std::min(length, i * kDotSpacing + phase);
        // The positions grow from dot to dot, so the segment index never has to go back. Stopping
        // at the last segment keeps it in range when rounding puts a dot at the very end.
        while (segment < line.size() - 1 && lengths[static_cast<size_t>(segment)] < at)
            ++segment;
        const double from = lengths[static_cast<size_t>(segment - 1)];
        const double span = lengths[static_cast<size_t>(segment)] - from;
        // Repeated points make a segment of no length; its start is used then, which avoids
        // dividing by zero.
        const double t = span > 0 ? (at - from) / span : 0.0;
        dots.push_back(line[segment - 1] + (line[segment] - line[segment - 1]) * t);
    }
    return dots;
}

bool KestroOverview::freeEndIsStart(const OverviewDrag& drag, const OverviewWire& wire)
{
    // On a complete wire the grabbed end is free. On a new wire the pressed end is fixed: drawn
    // from an output, endIsSource is true but there is no target, so the free end is the end;
    // drawn from an input, it is the start.
    return (drag.endIsSource && hasTarget(wire)) || (!drag.endIsSource && !hasSource(wire));
}

void KestroOverview::setDrag(const OverviewDrag& drag)
{
    drag_ = drag;
    // The graph gets its own copy of which wire and which end is free. The index has to be valid
    // already, since the wire is read to work out the end.
    graph_.freeWire = drag.wire;
    if (drag.wire != -1)
        graph_.freeEndIsStart = freeEndIsStart(drag, graph_.wires()[static_cast<size_t>(drag.wire)]);
    // A dragged wire is left out of the cache and drawn over it, so starting or ending a drag
    // changes what the cache must hold.
    cacheDirty_ = true;
}

void KestroOverview::paint(QPainter* painter)
{
    layoutIfDirty();
    os::thread::ScopedCriticalSection outer(outerLock_);
    painter->fillRect(wholeItem(), QColor(0, 0, 0, 150));
    const HighResolutionTimestamp stamp = now();
    // The activity is sampled first so that it happens in every frame; with the operands swapped,
    // a stale cache would skip it. A wire that changed state moves between the cache and the live
    // layer, which needs a redraw.
    if (sampleActivity(stamp) || cacheDirty_)
        redrawCache();
    // The cache is centred and then panned: an 800 wide item with a 600 wide cache and a pan of 10
    // starts at 110. The content's centre therefore stays put while zooming.
    const int x = static_cast<int>(width() / 2 - cache_.width() / 2 + graph_.panX);
    const int y = static_cast<int>(height() / 2 - cache_.height() / 2 + graph_.panY);
    painter->drawImage(x, y, cache_);

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const float scale = graph_.scale;
    painter->scale(scale, scale);
    // The painter is scaled, so the cache's corner has to be divided by the scale for live wires
    // to meet the boxes: 110 at scale 2 becomes 55.
    const QPointF offset(static_cast<int>(x / scale), static_cast<int>(y / scale));
    const auto& wires = graph_.wires();
    for (int w = 0; w < static_cast<int>(wires.size()); ++w) {
        const OverviewWire& wire = wires[static_cast<size_t>(w)];
        // The dragged wire is drawn here even when idle, as the cache leaves it out. It gets a
        // solid line without dots.
        const bool dragged = w == drag_.wire;
        if (!wire.active && !dragged)
            continue;
        for (const WireLine& line : wireLines(w))
            drawWire(painter, line.from, line.to, true, wire.colour, dragged, offset);
    }
    painter->restore();

    drawHoverRing(painter, stamp);
    // The phase moves by the time since the last paint, so the speed of the dots does not depend
    // on how often the item is painted.
    dotPhase_ = advanceDotPhase(dotPhase_, millisecondsBetween(lastPaint_, stamp));
    lastPaint_ = stamp;
}

// Updates each wire's active flag from the time its connection was last read and tells whether one
// flipped. A wire whose connection is not found keeps its flag, and when both kinds are found the
// seekable answer wins.
bool KestroOverview::sampleActivity(const HighResolutionTimestamp& stamp)
{
    bool changed = false;
    for (int w = 0; w < static_cast<int>(graph_.wires().size()); ++w) {
        OverviewWire& wire = graph_.wire(w);
        const bool was = wire.active;
        int64_t lastRead = 0;
        if (wire.plainSource != nullptr && wire.plainTarget != nullptr &&
            routing_->findConnection(wire.plainSource, wire.plainTarget, lastRead))
            wire.active = millisecondsBetween({lastRead, stamp.frequency}, stamp) < kActiveMilliseconds;
        if (wire.seekableSource != nullptr && wire.seekableTarget != nullptr &&
            routing_->findSeekableConnection(wire.seekableSource, wire.seekableTarget, lastRead))
            wire.active = millisecondsBetween({lastRead, stamp.frequency}, stamp) < kActiveMilliseconds;
        changed = changed || was != wire.active;
    }
    return changed;
}

void KestroOverview::redrawCache()
{
    const float scale = graph_.scale;
    const QSize size(static_cast<int>(graph_.contentWidth() * scale), static_cast<int>(graph_.contentHeight() * scale));
    // The image is kept while size and scale are unchanged; it is cleared below before drawing
    // either way.
    if (cache_.size() != size || cacheScale_ != scale) {
        cache_ = QImage(size, QImage::Format_ARGB32_Premultiplied);
        cacheScale_ = scale;
    }
    cacheDirty_ = false;
    ++cacheRedraws_;
    // Content without an area gives a null image that cannot be painted on. The dirty flag is
    // already cleared, so this is not tried again in each frame.
    if (cache_.isNull())
        return;
    cache_.fill(Qt::transparent);
    QPainter painter(&cache_);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(scale, scale);
    graph_.refreshEntryColours();
    for (const OverviewEntry& entry : graph_.entries())
        drawEntry(entry, &painter, entry.rect);
    const auto& wires = graph_.wires();
    for (int w = 0; w < static_cast<int>(wires.size()); ++w) {
        const OverviewWire& wire = wires[static_cast<size_t>(w)];
        // Has to mirror the test in paint(): a wire is drawn either here or there, or it would
        // show twice or not at all.
        if (wire.active || w == drag_.wire)
            continue;
        for (const WireLine& line : wireLines(w))
            drawWire(&painter, line.from, line.to, false, wire.colour, true, QPointF(0, 0));
    }
}

// Fully transparent black stands for no colour and gives the plain image. The returned reference
// stays valid when more colours are added, because a std::map does not move its elements.
const QImage& KestroOverview::backgroundFor(int kind, const QColor& colour)
{
    const QImage& plain = kind == 1 ? backgroundIn_ : kind == 2 ? backgroundOut_ : backgroundInOut_;
    if (colour == QColor(0, 0, 0, 0))
        return plain;
    const auto key = std::make_pair(kind, colour.rgba());
    auto found = colouredBackgrounds_.find(key);
    if (found == colouredBackgrounds_.end()) {
        const sw::tools::IxoColor tint(colour);
        found = colouredBackgrounds_.emplace(key, tint.colorizeImage(plain)).first;
    }
    return found->second;
}

void KestroOverview::drawEntry(const OverviewEntry& entry, QPainter* painter, const QRect& rect)
{
    // Bit 1 of the kind stands for an input side and bit 2 for an output side, so 3 is both. Kind
    // 0 draws the label without background or connectors.
    if (entry.kind != 0)
        sw::tools::drawBorderImage(backgroundFor(entry.kind, entry.colour), kBackgroundInner, rect, rect, painter);
    const OverviewNode& node = graph_.nodes()[static_cast<size_t>(entry.node)];
    int32_t master = 0;
    const bool clock = node.hasPlainItem && (node.plainTypeFlags & kOutputDevice) != 0 &&
                       routing_->isMasterClock(node.plainNode, master);

    painter->setPen(QColor(255, 255, 255, 255));
    painter->setFont(font_);
    // A copy, because the full rectangle is still needed for the clock and the connectors. A box
    // with both sides loses 36 at each end of its label area.
    QRect text = rect;
    if ((entry.kind & 1) != 0)
        text.setLeft(text.left() + 36);
    // The clock sits in the right border of a device: the label keeps clear of it as of an output connector.
    if ((entry.kind & 2) != 0 || clock)
        text.setRight(text.right() - 36);
    if (developerMode_)
        text.setBottom(text.bottom() - 15);
    painter->drawText(text, Qt::AlignCenter, entry.text());
    if (clock)
        painter->drawImage(rect.right() - 28, rect.top() + 9, master != 0 ? masterClockIcon_ : masterClockIconFaint_);

    // An expanded box with a plain item gets one outline per channel, 36 apart and numbered from
    // 1, while channel indices elsewhere start at 0. Other boxes get a single outline without a
    // number.
    auto connectors = [&](int left, int channels) {
        if (entry.expanded && node.hasPlainItem) {
            for (int i = 0; i < channels; ++i) {
                const QRect outline(left, rect.top() + 6 + 36 * i, connectorOutline_.width(), connectorOutline_.height());
                painter->drawImage(outline.topLeft(), connectorOutline_);
                painter->drawText(outline, Qt::AlignCenter, QString::number(i + 1));
            }
        } else {
            painter->drawImage(left, rect.top() + 6, connectorOutline_);
        }
    };
    if ((entry.kind & 1) != 0)
        connectors(rect.left() + 6, node.plainInputChannels);
    if ((entry.kind & 2) != 0)
        connectors(rect.right() - connectorOutline_.width() - 4, node.plainOutputChannels);
}

// Works out the ends from the boxes as they are now, so wires follow a box that moved or expanded.
// The stored start or end is used for a side without a box.
std::vector<KestroOverview::WireLine> KestroOverview::wireLines(int index) const
{
    const OverviewWire& wire = graph_.wires()[static_cast<size_t>(index)];
    const OverviewEntry* source = graph_.entryOf(wire.sourceNode);
    const OverviewEntry* target = graph_.entryOf(wire.targetNode);
    const bool dragged = index == drag_.wire;
    const bool freeStart = dragged && freeEndIsStart(drag_, wire);
    // The free end of a dragged wire sits on the connector under it, or follows the mouse (the stored end).
    if (dragged) {
        const OverviewEntry* drop = drag_.dropNode != -1 ? graph_.entryOf(drag_.dropNode) : nullptr;
        (freeStart ? source : target) = drop;
    }
    // The free side counts up from the channel under the mouse, the other side reads the wire's
    // own points. A missing point falls back to channel 0.
    const auto channelOf = [&](const std::vector<OverviewChannelPoint>& points, bool freeSide, int k) {
        if (freeSide)
            return drag_.dropChannel + k;
        return k < static_cast<int>(points.size()) ? points[static_cast<size_t>(k)].channel : 0;
    };
    const auto sourceAt = [&](int k) {
        if (source == nullptr)
            return wire.start;
        const int row = source->expanded ? channelOf(wire.sourcePoints, dragged && freeStart, k) : 0;
        return QPoint(source->rect.right() - 16, source->rect.top() + 17 + 36 * row);
    };
    const auto targetAt = [&](int k) {
        if (target == nullptr)
            return wire.end;
        const int row = target->expanded ? channelOf(wire.targetPoints, dragged && !freeStart, k) : 0;
        return QPoint(target->rect.left() + 17, target->rect.top() + 17 + 36 * row);
    };
    // One expanded box is enough to split the wire into a line per channel. With the source
    // expanded on channels 2 and 3 and the target collapsed, two lines run from 89 and 125 below
    // the source's top to the same connector at 17.
    const bool perChannel = (source != nullptr && source->expanded) || (target != nullptr && target->expanded);
    const size_t count = !perChannel                  ? 1
                         : !wire.sourcePoints.empty() ? wire.sourcePoints.size()
                                                      : std::max<size_t>(1, wire.targetPoints.size());
    std::vector<WireLine> lines;
    lines.reserve(count);
    for (int k = 0; k < static_cast<int>(count); ++k)
        lines.push_back({sourceAt(k), targetAt(k)});
    return lines;
}

void KestroOverview::drawWire(QPainter* painter, QPointF start, QPointF end, bool active, const QColor& colour,
                              bool withoutDots, QPointF offset)
{
    start += offset;
    end += offset;
    // The dots of the previous wire leave a filled brush behind; with it the curve would be drawn
    // as a filled shape.
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(colour, 2, active ? Qt::SolidLine : Qt::DotLine, Qt::SquareCap, Qt::BevelJoin));
    const QPainterPath path = wirePath(start, end);
    painter->drawPath(path);
    // The connector centres are drawn after the line so that they cover its ends.
    const QPointF half(connectorCenter_.width() / 2.0, connectorCenter_.height() / 2.0);
    painter->drawImage(start - half, connectorCenter_);
    painter->drawImage(end - half, connectorCenter_);
    if (withoutDots)
        return;
    painter->setPen(Qt::NoPen);
    painter->setBrush(colour);
    for (const QPointF& dot : wireDots(path, dotPhase_))
        painter->drawEllipse(dot, kDotDiameter / 2, kDotDiameter / 2);
}

void KestroOverview::drawHoverRing(QPainter* painter, const HighResolutionTimestamp& stamp)
{
    const OverviewEntry* hovered = hoveredEntry();
    // hoverStart_ belongs to the box in lastHoveredForExpansion_. Over another box the elapsed
    // time would be wrong, so nothing is drawn until the two agree.
    if (hovered == nullptr || hovered->expanded || identityOf(hovered) != lastHoveredForExpansion_)
        return;
    if (!allExpandable_ && !graph_.nodes()[static_cast<size_t>(hovered->node)].isDevice())
        return;
    const double elapsed = millisecondsBetween(hoverStart_, stamp);
    if (elapsed >= kHoverMilliseconds)
        return;
    // The ring is drawn in item pixels, outside the scaled part of paint(), so its offsets, size
    // and pen width are multiplied by the scale here.
    const QRectF box = graph_.mapContentRectToItem(hovered->rect, itemSize());
    const float scale = graph_.scale;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(QColor(255, 255, 255, 255), scale * 4.0));
    const int size = static_cast<int>(scale * 20);
    // Qt counts arcs in sixteenths of a degree, so 5760 is a full circle. After 500 of the 2000 ms
    // the span is 1440, a quarter turn.
    painter->drawArc(QRectF(box.x() + scale * 8, box.y() + scale * 7, size, size), 0,
                     static_cast<int>(elapsed / kHoverMilliseconds * 5760));
    painter->restore();
}

} // namespace sw::application
