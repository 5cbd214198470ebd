#pragma once

#include "engine/fx/CurvePoint.h"

#include <QPainterPath>
#include <QPointF>

#include <vector>

// A curve drawn as a path (x = position in frames before the time scale, y = value), with what evaluating it per frame
// needs: the length of each segment, measured once when the path is built.
//
// valueAtPercent(f) is the y of QPainterPath::pointAtPercent(f) on the same path: the segment that holds the arc
// length f x length, and in it the Bezier parameter proportional to the length left over. QPainterPath measures every
// segment again on each call (milliseconds per buffer for a curve of a few dozen points); the table makes a lookup a
// binary search and one Bezier evaluation.
//
// Threads: built off the audio thread (build() allocates); the const operations allocate nothing and take no lock.
// The owner serialises build() with readers.
class AutomationPath
{
  public:
    // Rebuilds from the points: a straight run from (0, first value) to the first point, then one segment from each
    // point to the next, a line when neither end has a handle on the segment's side, else a cubic whose controls are
    // the handles (an end without a handle is its own control point).
    void build(const std::vector<CurvePoint>& points);

    [[nodiscard]] const QPainterPath& path() const noexcept { return pathM; }
    [[nodiscard]] bool isEmpty() const noexcept { return pathM.isEmpty(); }
    // The arc length, as QPainterPath::length.
    [[nodiscard]] double length() const noexcept { return lengthM; }
    // The y at an arc-length fraction (limited to 0..1; NaN counts as 1).
    [[nodiscard]] double valueAtPercent(double fraction) const noexcept;
    // The y at the fraction x / length(), limited to 0..1: positions at or past the end give the last point's value.
    [[nodiscard]] double valueAt(double x) const noexcept;

  private:
    struct Segment
    {
        double startLength; // arc length from the path's start to this segment's start
        double endLength;   // ... and to its end
        double length;
        QPointF p0, c1, c2, p3; // a line is the cubic with its controls at a third and two thirds
    };

    QPainterPath pathM;
    std::vector<Segment> segmentsM;
    double lengthM = 0.0;
};
