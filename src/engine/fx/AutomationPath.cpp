#include "engine/fx/AutomationPath.h"

#include <algorithm>
#include <cmath>

namespace
{

// De Casteljau, as QPainterPath evaluates its curves.
double cubicY(double y1, double y2, double y3, double y4, double t) noexcept
{
    const double m = 1.0 - t;
    double a = y1 * m + y2 * t;
    double b = y2 * m + y3 * t;
    const double c = y3 * m + y4 * t;
    a = a * m + b * t;
    b = b * m + c * t;
    return a * m + b * t;
}

// The length QPainterPath measures for one segment.
double segmentLength(const QPointF& from, const QPointF& c1, const QPointF& c2, const QPointF& to, bool line)
{
    QPainterPath one(from);
    if (line)
        one.lineTo(to);
    else
        one.cubicTo(c1, c2, to);
    return one.length();
}

} // namespace

void AutomationPath::build(const std::vector<CurvePoint>& points)
{
    pathM.clear();
    segmentsM.clear();
    lengthM = 0.0;
    if (points.empty())
        return;
    const CurvePoint& first = points.front();
    pathM.moveTo(0.0, first.value);
    // (A cubic from the first point to itself, shaped by its own handles, would add a loop whose length shifts every
    // later arc-length fraction: the run to the first point is always straight.)
    pathM.lineTo(static_cast<double>(first.position), first.value);
    for (size_t k = 1; k < points.size(); ++k) {
        const CurvePoint& previous = points[k - 1];
        const CurvePoint& point = points[k];
        const QPointF to(static_cast<double>(point.position), point.value);
        const QPointF previousOut(static_cast<double>(previous.outPosition), previous.outValue);
        const QPointF in(static_cast<double>(point.inPosition), point.inValue);
        if (previous.outType == 0 && point.inType == 0)
            pathM.lineTo(to);
        else if (previous.outType == 0 && point.inType == 1)
            pathM.cubicTo(QPointF(static_cast<double>(previous.position), previous.value), in, to);
        else if (previous.outType == 1 && point.inType == 0)
            pathM.cubicTo(previousOut, to, to);
        else
            pathM.cubicTo(previousOut, in, to);
    }

    // The segments as the path holds them (QPainterPath drops degenerate ones), measured in its order.
    const int count = pathM.elementCount();
    segmentsM.reserve(static_cast<size_t>(count));
    for (int i = 1; i < count; ++i) {
        const QPainterPath::Element& e = pathM.elementAt(i);
        const QPointF from = pathM.elementAt(i - 1);
        if (e.isLineTo()) {
            const QPointF to = e;
            const QPointF delta = to - from;
            const double length = segmentLength(from, {}, {}, to, true);
            const double start = lengthM;
            lengthM += length;
            segmentsM.push_back({start, lengthM, length, from, from + delta / 3, from + 2 * delta / 3, to});
        } else if (e.isCurveTo() && i + 2 < count) {
            const QPointF c1 = e;
            const QPointF c2 = pathM.elementAt(i + 1);
            const QPointF to = pathM.elementAt(i + 2);
            const double length = segmentLength(from, c1, c2, to, false);
            const double start = lengthM;
            lengthM += length;
            segmentsM.push_back({start, lengthM, length, from, c1, c2, to});
            i += 2;
        }
    }
}

double AutomationPath::valueAtPercent(double fraction) const noexcept
{
    if (segmentsM.empty())
        return pathM.isEmpty() ? 0.0 : pathM.currentPosition().y();
    if (!(fraction <= 1.0))
        fraction = 1.0;
    if (fraction < 0.0)
        fraction = 0.0;
    // The first segment whose end reaches the fraction (the last one at the latest).
    const auto found = std::partition_point(segmentsM.begin(), segmentsM.end() - 1, [this, fraction](const Segment& s) {
        return !(s.endLength / lengthM >= fraction);
    });
    const Segment& s = *found;
    double t = (lengthM * fraction - s.startLength) / s.length;
    if (!(t <= 1.0))
        t = 1.0; // a segment of no length included
    if (t < 0.0)
        t = 0.0;
    return cubicY(s.p0.y(), s.c1.y(), s.c2.y(), s.p3.y(), t);
}

double AutomationPath::valueAt(double x) const noexcept
{
    if (!(lengthM > 0.0))
        return pathM.isEmpty() ? 0.0 : pathM.currentPosition().y();
    return valueAtPercent(x / lengthM);
}
