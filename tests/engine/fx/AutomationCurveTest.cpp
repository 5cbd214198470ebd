/*
 * Checks how curve points become parameter values, from the search for the segment around a
 * position to the filled buffer and the single-value lookup. Points are edited through beginEdit
 * and commit, then a dirty flag says that the cached path is out of date. Straight segments are
 * filled from the points themselves, while curved segments and single lookups read the cached
 * path, which is built by a read off an audio thread. The Curve helper keeps the flag and the
 * cache between calls, so a test can see which state a read used.
 */
#include "engine/fx/AutomationCurve.h"
#include "engine/fx/AutomationPath.h"
#include "os/thread/AudioThreadScope.h"

#include <QPainterPath>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <vector>

namespace engine::fx::test
{
namespace
{

// Leaves the handle fields at CurvePoint's defaults; the straight-segment tests rely on two such
// points being joined by a line.
CurvePoint point(int64_t position, float value)
{
    CurvePoint p;
    p.position = position;
    p.value = value;
    return p;
}

// A curve with the path flag and cache its record would hand in.
struct Curve
{
    explicit Curve(std::vector<CurvePoint> points) { set(std::move(points)); }
    // The evaluation functions store the path they build in cache, so this struct has to free it.
    // The atomic member rules out copying, which keeps a second Curve from deleting the same path.
    ~Curve() { delete cache; }

    // The flag goes up after the commit, so the rebuild it asks for reads the new points. Without
    // it the next lookup would answer from the old path.
    void set(std::vector<CurvePoint> points)
    {
        curve.beginEdit() = std::move(points);
        curve.commit();
        dirty = true;
    }
    std::vector<float> fill(int64_t start, int count, double scale = 1.0)
    {
        // -99 lies outside what the tests expect, so a frame that the fill skipped shows up as a
        // wrong value.
        std::vector<float> values(static_cast<size_t>(count), -99.0f);
        EXPECT_TRUE(fillAutomationValues(curve, start, scale, values, dirty, cache));
        return values;
    }
    double at(int64_t position, double scale = 1.0)
    {
        const std::optional<double> value = automationValueAt(curve, position, scale, dirty, cache);
        EXPECT_TRUE(value.has_value());
        return value.value_or(-99.0);
    }

    AutomationCurve curve;
    std::atomic<bool> dirty{true};
    AutomationPath* cache = nullptr;
};

// The index is that of the last point at or before the position, or -1 in front of the first
// point, where the segment is flat from 0. After the last point the end comes from the request:
// position 400 with 64 frames ends at 464.
TEST(AutomationSegment, FindsThePointAtOrBeforeThePosition)
{
    const std::vector<CurvePoint> points = {point(100, 0.2f), point(200, 0.6f), point(400, 1.0f)};
    struct Case
    {
        int64_t position;
        int64_t frames;
        double scale;
        AutomationSegment expected;
    };
    // Point positions are divided by the time scale for the search. At scale 2 the points 100 and
    // 200 lie at 50 and 100, so position 60 falls in segment 0, though unscaled it would be in
    // front of the first point.
    const Case cases[] = {
        {50, 10, 1.0, {-1, 0.0, 0.2f, 100.0, 0.2f}},   // before the first point: flat
        {-30, 10, 1.0, {-1, 0.0, 0.2f, 100.0, 0.2f}},  // before the clip
        {100, 10, 1.0, {0, 100.0, 0.2f, 200.0, 0.6f}}, // exactly on a point
        {150, 10, 1.0, {0, 100.0, 0.2f, 200.0, 0.6f}},
        {200, 10, 1.0, {1, 200.0, 0.6f, 400.0, 1.0f}},
        {399, 10, 1.0, {1, 200.0, 0.6f, 400.0, 1.0f}},
        {400, 64, 1.0, {2, 400.0, 1.0f, 464.0, 1.0f}}, // the last point: flat to the buffer's end
        {1000, 16, 1.0, {2, 400.0, 1.0f, 1016.0, 1.0f}},
        {40, 10, 2.0, {-1, 0.0, 0.2f, 50.0, 0.2f}}, // time scale 2: point positions halved
        {60, 10, 2.0, {0, 50.0, 0.2f, 100.0, 0.6f}},
    };
    for (const Case& c : cases) {
        const AutomationSegment s = findAutomationSegment(points, c.position, c.frames, c.scale);
        EXPECT_EQ(s.index, c.expected.index) << "position " << c.position << " scale " << c.scale;
        EXPECT_EQ(s.startPosition, c.expected.startPosition) << "position " << c.position;
        EXPECT_EQ(s.startValue, c.expected.startValue) << "position " << c.position;
        EXPECT_EQ(s.endPosition, c.expected.endPosition) << "position " << c.position;
        EXPECT_EQ(s.endValue, c.expected.endValue) << "position " << c.position;
    }
    EXPECT_EQ(findAutomationSegment({}, 5, 5, 1.0).index, -1);

    // Positions past 2^31 frames (13.5 hours) are searched in full.
    const std::vector<CurvePoint> long_ = {point(0, 0.0f), point(3'000'000'000, 1.0f), point(3'000'001'000, 0.0f)};
    // In 32 signed bits 3,000,000,000 would wrap to -1,294,967,296 and the points would be out of
    // order. The two positions lie 500 frames after that point and one frame before it.
    EXPECT_EQ(findAutomationSegment(long_, 3'000'000'500, 1, 1.0).index, 1);
    EXPECT_EQ(findAutomationSegment(long_, 2'999'999'999, 1, 1.0).index, 0);
}

// Straight segments: exact linear interpolation per frame, limited to -1..1, flat before the first and after the
// last point; the values do not depend on how the frames are cut into buffers.
TEST(AutomationFill, StraightSegmentsInterpolateLinearly)
{
    struct Case
    {
        const char* what;
        std::vector<CurvePoint> points;
        int64_t start;
        int count;
        double scale;
        std::function<double(double)> expected; // value at frame f
    };
    // The limit applies to the interpolated value, not to the points: from 0 to 4 over 100 frames
    // the ramp reaches 1 at frame 25, where a point cut to 1 first would give 0.25. In the jump
    // case two points share position 100 and the later one decides that frame.
    const Case cases[] = {
        {"ramp", {point(0, 0.0f), point(1000, 1.0f)}, 0, 1001, 1.0, [](double f) { return f / 1000.0; }},
        {"flat outside the points",
         {point(100, 0.2f), point(200, 0.6f)},
         0,
         300,
         1.0,
         [](double f) { return f < 100   ? 0.2
                               : f > 200 ? 0.6
                                         : 0.2 + 0.4 * (f - 100) / 100; }},
        {"limited above",
         {point(0, 0.0f), point(100, 4.0f)},
         0,
         200,
         1.0,
         [](double f) { return std::min(1.0, f < 100 ? 0.04 * f : 4.0); }},
        {"limited below",
         {point(0, 0.0f), point(100, -4.0f)},
         0,
         200,
         1.0,
         [](double f) { return std::max(-1.0, f < 100 ? -0.04 * f : -4.0); }},
        {"a point on the buffer's first frame starts the segment there",
         {point(0, 0.0f), point(100, 1.0f), point(200, 0.0f)},
         100,
         100,
         1.0,
         [](double f) { return 1.0 - (f - 100) / 100; }},
        {"time scale 2: 0..1000 spans frames 0..500",
         {point(0, 0.0f), point(1000, 1.0f)},
         0,
         600,
         2.0,
         [](double f) { return std::min(1.0, f / 500.0); }},
        {"a jump (zero-length segment) gives its end value",
         {point(0, 0.0f), point(100, 0.0f), point(100, 1.0f), point(200, 1.0f)},
         0,
         201,
         1.0,
         [](double f) { return f < 100 ? 0.0 : 1.0; }},
    };
    for (const Case& c : cases) {
        Curve curve(c.points);
        const std::vector<float> whole = curve.fill(c.start, c.count, c.scale);
        for (int i = 0; i < c.count; ++i) {
            const double f = static_cast<double>(c.start + i);
            ASSERT_NEAR(whole[static_cast<size_t>(i)], c.expected(f), 1e-5) << c.what << ", frame " << f;
        }
        // The same frames in buffers of 37.
        for (int first = 0; first < c.count; first += 37) {
            // No case's count is a multiple of 37, so the last buffer is a short one: 1001 frames
            // make 27 full buffers and one of 2.
            const int n = std::min(37, c.count - first);
            const std::vector<float> part = curve.fill(c.start + first, n, c.scale);
            for (int i = 0; i < n; ++i)
                ASSERT_NEAR(part[static_cast<size_t>(i)], whole[static_cast<size_t>(first + i)], 1e-5)
                    << c.what << ", buffer at " << first;
        }
    }
}

TEST(AutomationFill, OnePointGivesItsValueEverywhere)
{
    for (int64_t at : {int64_t{0}, int64_t{500}}) {
        Curve curve({point(at, 0.3f)});
        // The buffer starting at 495 runs across a point at 500, with five frames in front of it,
        // so the value must hold on both sides.
        for (int64_t start : {int64_t{0}, int64_t{495}, int64_t{100000}}) {
            for (float v : curve.fill(start, 10))
                EXPECT_FLOAT_EQ(v, 0.3f) << "point at " << at << ", buffer at " << start;
        }
        for (int64_t position : {int64_t{0}, int64_t{500}, int64_t{1000000}})
            EXPECT_NEAR(curve.at(position), 0.3, 1e-6) << "point at " << at << ", position " << position;
    }
}

// Calls the functions directly because Curve's helpers expect a value. The fill returns false and
// must not touch the buffer, so a caller can put a fallback value there first.
TEST(AutomationFill, AnEmptyCurveLeavesTheValuesAndGivesNoValue)
{
    AutomationCurve curve;
    std::atomic<bool> dirty{true};
    AutomationPath* cache = nullptr;
    std::vector<float> values(8, 0.7f);
    EXPECT_FALSE(fillAutomationValues(curve, 0, 1.0, values, dirty, cache));
    EXPECT_EQ(values, std::vector<float>(8, 0.7f));
    EXPECT_FALSE(automationValueAt(curve, 0, 1.0, dirty, cache).has_value());
    EXPECT_TRUE(automationPath(curve, dirty, cache).isEmpty());
    delete cache;
}

// Handle types of the segment's two ends choose a line or a cubic and its control points; the run before the first
// point is a straight line whatever the first point's handles.
TEST(AutomationPath, HandleTypesChooseTheSegmentShape)
{
    struct Case
    {
        int32_t outType;
        int32_t inType;
        QPointF control1;
        QPointF control2;
    };
    // A side with type 0 puts its control point on its own end point, so {0, 1} has (200, 0) as
    // the first and {1, 0} has (1000, 1) as the second. With 0 on both sides there is no cubic and
    // the control points go unused.
    const Case cases[] = {
        {0, 0, {}, {}},
        {0, 1, {200, 0.0}, {700, 0.9}},
        {1, 0, {300, 0.1}, {1000, 1.0}},
        {1, 1, {300, 0.1}, {700, 0.9}},
    };
    for (const Case& c : cases) {
        CurvePoint a = point(200, 0.0f);
        a.outType = c.outType;
        a.outPosition = 300;
        a.outValue = 0.1f;
        a.inType = 1; // the first point's own in handle shapes nothing
        a.inPosition = 100;
        a.inValue = 0.5f;
        CurvePoint b = point(1000, 1.0f);
        b.inType = c.inType;
        b.inPosition = 700;
        b.inValue = 0.9f;
        Curve curve({a, b});
        const QPainterPath path = automationPath(curve.curve, curve.dirty, curve.cache);
        EXPECT_FALSE(curve.dirty);
        // A move, the line up to the first point and a line to the second make 3 elements.
        // QPainterPath stores a cubic as three elements (two controls and the end), which makes 5.
        ASSERT_GE(path.elementCount(), 3) << c.outType << "/" << c.inType;
        EXPECT_TRUE(path.elementAt(0).isMoveTo());
        EXPECT_EQ(QPointF(path.elementAt(0)), QPointF(0, 0));
        EXPECT_TRUE(path.elementAt(1).isLineTo());
        EXPECT_EQ(QPointF(path.elementAt(1)), QPointF(200, 0));
        if (c.outType == 0 && c.inType == 0) {
            ASSERT_EQ(path.elementCount(), 3);
            EXPECT_TRUE(path.elementAt(2).isLineTo());
        } else {
            ASSERT_EQ(path.elementCount(), 5) << c.outType << "/" << c.inType;
            EXPECT_TRUE(path.elementAt(2).isCurveTo());
            const QPointF c1(path.elementAt(2));
            const QPointF c2(path.elementAt(3));
            EXPECT_NEAR(c1.x(), c.control1.x(), 1e-9);
            // Wider than for x because the values are floats: 0.9f differs from 0.9 by about 2e-8,
            // more than 1e-9.
            EXPECT_NEAR(c1.y(), c.control1.y(), 1e-6);
            EXPECT_NEAR(c2.x(), c.control2.x(), 1e-9);
            EXPECT_NEAR(c2.y(), c.control2.y(), 1e-6);
        }
        EXPECT_EQ(QPointF(path.elementAt(path.elementCount() - 1)), QPointF(1000, 1));
    }
}

// An S-curve from (0, 0) to (1000, 1), symmetric around its middle. Curved segments take the path's value per frame,
// unlimited, and agree with the single-value lookup.
TEST(AutomationFill, CurvedSegmentsFollowThePath)
{
    // The cubic's control points are (500, 0) and (500, 1). Half way along, x = (0 + 3 x 500 + 3 x
    // 500 + 1000) / 8 = 500 and y = (0 + 0 + 3 + 1) / 8 = 0.5, the value expected at frame 500.
    CurvePoint a = point(0, 0.0f);
    a.outType = 1;
    a.outPosition = 500;
    a.outValue = 0.0f;
    CurvePoint b = point(1000, 1.0f);
    b.inType = 1;
    b.inPosition = 500;
    b.inValue = 1.0f;
    Curve curve({a, b});
    const std::vector<float> values = curve.fill(0, 1101);
    EXPECT_NEAR(values[0], 0.0, 1e-3);
    EXPECT_NEAR(values[500], 0.5, 1e-3) << "the middle of the symmetric curve";
    EXPECT_NEAR(values[1000], 1.0, 1e-3);
    EXPECT_FLOAT_EQ(values[1100], 1.0f) << "flat after the last point";
    for (int f = 1; f <= 1000; ++f)
        ASSERT_GE(values[static_cast<size_t>(f)], values[static_cast<size_t>(f - 1)]) << "frame " << f;
    // At t = 0.2 the cubic stands at x 248 with y 0.104, far below the 0.25 of a straight line.
    EXPECT_LT(values[250], 0.25f) << "slow start";
    EXPECT_GT(values[750], 0.75f) << "slow end";
    for (int f : {0, 123, 250, 500, 777, 1000})
        EXPECT_NEAR(values[static_cast<size_t>(f)], curve.at(f), 1e-6) << "frame " << f;

    // Time scale 2: the curve spans frames 0..500, as a straight segment would.
    const std::vector<float> scaled = curve.fill(0, 600, 2.0);
    EXPECT_NEAR(scaled[250], 0.5, 1e-3);
    EXPECT_NEAR(scaled[500], 1.0, 1e-3);
    EXPECT_FLOAT_EQ(scaled[599], 1.0f);

    // Handles above the top: the curve overshoots and is not limited.
    a.outValue = 3.0f;
    // With both control values at 3 and both ends at 0 the middle reaches (3 x 3 + 3 x 3) / 8 =
    // 2.25; a limit of 1, as on straight segments, would fail the check against 1.5.
    b.inValue = 3.0f;
    b.value = 0.0f;
    curve.set({a, b});
    const std::vector<float> bump = curve.fill(0, 1001);
    EXPECT_GT(*std::max_element(bump.begin(), bump.end()), 1.5f);
}

// The path is rebuilt when dirty, except on an audio thread, which uses the path it finds and leaves the flag set.
TEST(AutomationPath, IsNotRebuiltOnAnAudioThread)
{
    Curve curve({point(0, 0.0f), point(1000, 1.0f)});
    EXPECT_NEAR(curve.at(1000), 1.0, 1e-6);
    EXPECT_FALSE(curve.dirty);

    curve.set({point(0, 0.0f), point(1000, 0.5f)}); // marks dirty
    {
        os::thread::AudioThreadScope audio;
        EXPECT_NEAR(curve.at(1000), 1.0, 1e-6) << "the old path";
        EXPECT_TRUE(curve.dirty);
        // values[10] is frame 1000. The fill already gives the new 0.5 while the lookup above
        // still gives the old 1.0, because straight segments come from the committed points.
        const std::vector<float> values = curve.fill(990, 20);
        EXPECT_NEAR(values[10], 0.5, 1e-6) << "straight segments do not need the path";
    }
    EXPECT_NEAR(curve.at(1000), 0.5, 1e-6) << "rebuilt off the audio thread";
    EXPECT_FALSE(curve.dirty);

    // No path at all on an audio thread: curved segments are evaluated as lines.
    CurvePoint a = point(0, 0.0f);
    a.outType = 1;
    CurvePoint b = point(100, 1.0f);
    Curve fresh({a, b});
    // Declared after both curves, so it ends before they are destroyed and free their caches.
    os::thread::AudioThreadScope audio;
    const std::vector<float> values = fresh.fill(0, 101);
    EXPECT_EQ(fresh.cache, nullptr);
    EXPECT_NEAR(values[50], 0.5, 1e-5);
}

// The segment table gives what QPainterPath::pointAtPercent gives on the same path, without measuring the path again
// per lookup.
TEST(AutomationPath, ValuesMatchThePathsPointAtPercent)
{
    // Mixes the kinds of segment in one path: flat up to 300, a line to 1000, cubics shaped by one
    // handle or by both, and a vertical jump at 4000 that takes no time but still adds to the
    // length.
    std::vector<CurvePoint> points = {point(300, 0.2f),  point(1000, 0.9f), point(1500, 0.1f),
                                      point(4000, 0.6f), point(4000, 0.3f), point(6000, 0.8f)};
    points[1].outType = 1; // curved to the next point
    points[1].outPosition = 1400;
    points[1].outValue = 0.0f;
    points[3].inType = 1; // curved from the point before
    points[3].inPosition = 2000;
    points[3].inValue = 1.0f;
    points[5].inType = 1;
    points[5].inPosition = 4500;
    points[5].inValue = 0.3f;
    points[4].outType = 1;
    points[4].outPosition = 5000;
    points[4].outValue = 1.2f;
    AutomationPath path;
    path.build(points);
    const QPainterPath& drawn = path.path();
    EXPECT_DOUBLE_EQ(path.length(), drawn.length());
    for (int k = 0; k <= 2000; ++k) {
        const double fraction = k / 2000.0;
        ASSERT_NEAR(path.valueAtPercent(fraction), drawn.pointAtPercent(fraction).y(), 1e-9) << fraction;
    }
    // Compared with 0.8f, not 0.8: the stored float is about 1.2e-8 off, more than the tolerance.
    EXPECT_NEAR(path.valueAt(1e9), 0.8f, 1e-9) << "past the end: the last point";
    EXPECT_NEAR(path.valueAt(-5.0), 0.2f, 1e-9) << "before the start: the first point";

    AutomationPath empty;
    empty.build({});
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_EQ(empty.valueAt(10.0), 0.0);
}

// Frame 500 tells the scales apart: it gives 0.5 at scale 1 but would give 1 at scale 2, so taking
// -2 by its size would fail.
TEST(AutomationFill, InvalidTimeScalesCountAsOne)
{
    for (double scale :
         {0.0, -2.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        Curve curve({point(0, 0.0f), point(1000, 1.0f)});
        EXPECT_NEAR(curve.fill(500, 1, scale)[0], 0.5, 1e-6) << scale;
        EXPECT_NEAR(curve.at(500, scale), 0.5, 1e-3) << scale;
    }
}

} // namespace
} // namespace engine::fx::test
