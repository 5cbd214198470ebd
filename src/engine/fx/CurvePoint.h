#pragma once

#include <cstdint>

// One point of an automation curve. Positions are frames from the start of the clip's source, before the clip's
// time scale; values are normalised (0 at the bottom of a lane, 1 at the top). The eight fields, in this order, are
// what a saved timeline stores for each point.
//
// A handle type of 0 means no handle on that side; 1 means a control point at (position, value) shapes the segment on
// that side. Points of a curve lie in ascending position order; nothing here sorts them.
struct CurvePoint
{
    float value = 0.0f;
    int64_t position = 0;
    int32_t inType = 0;
    float inValue = 0.0f;
    int64_t inPosition = 0;
    int32_t outType = 0;
    float outValue = 0.0f;
    int64_t outPosition = 0;

    friend bool operator==(const CurvePoint&, const CurvePoint&) = default;
};
