// Automation editing in a clip's lanes: the lane geometry and the curve path, the hit test, the curve edits (each a
// copy committed whole), the press and drag rules on a real clip's effect, the label and the cursors, and a reader
// on another thread while a point is dragged.
#include "deck/timeline/TimelineAutomation.h"
#include "ClipEffectsFixture.h"
#include "deck/timeline/TimelineAutomationEditor.h"
#include "engine/fx/AudioEffectIf.h"
#include "engine/fx/AutomationCurve.h"
#include "engine/fx/FxFactoryRegistry.h"

#include "common/TextHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace sw::application::test
{
namespace
{
using namespace automation;

CurvePoint at(int64_t position, float value)
{
    return CurvePoint{value, position, 0, 0.0f, 0, 0, 0.0f, 0};
}

std::vector<CurvePoint> points(AutomationCurve& curve)
{
    AutomationCurve::Reader reader(curve);
    return reader.list();
}

// A clip of 100,000 source frames at position 0, unstretched, seen from 0 at 100 frames per pixel in a view
// 1,000 pixels wide with a 200 pixel row: the lane spans columns 0..999, rows 21..199 (179 high).
LaneGeometry plainLane()
{
    return laneGeometry(LaneClip{0, 0, 100000, 100000, 1.0}, 0.0, 100.0, 1000.0, 0, 200);
}

// ---- geometry, path and hit test ------------------------------------------------------------------------------

TEST(TimelineAutomation, LaneGeometryFollowsTheClipAndTheView)
{
    struct Case
    {
        const char* what;
        LaneClip clip;
        double viewStart;
        int left, right, clipLeft;
        double offset;
    };
    const Case cases[] = {
        {"whole clip in view", {0, 0, 100000, 100000, 1.0}, 0.0, 0, 999, 0, 0.0},
        {"clip cut in by 10,000 frames", {0, 10000, 90000, 100000, 1.0}, 0.0, 100, 999, 100, 100.0},
        {"half out of view on the left", {0, 0, 100000, 100000, 1.0}, 50000.0, 0, 499, -500, 500.0},
        {"stretched to twice the length", {0, 0, 200000, 100000, 0.5}, 0.0, 0, 1000, 0, 0.0},
    };
    for (const Case& c : cases) {
        const LaneGeometry lane = laneGeometry(c.clip, c.viewStart, 100.0, 1000.0, 0, 200);
        EXPECT_EQ(lane.left, c.left) << c.what;
        EXPECT_EQ(lane.right, c.right) << c.what;
        EXPECT_EQ(lane.clipLeft, c.clipLeft) << c.what;
        EXPECT_DOUBLE_EQ(lane.offset, c.offset) << c.what;
        EXPECT_EQ(lane.top, 21) << c.what;
        EXPECT_EQ(lane.height, 179) << c.what;
    }
    // A point at source frame 60,000 of the half-hidden clip sits 100 columns into its lane.
    const LaneGeometry hidden = laneGeometry(cases[2].clip, 50000.0, 100.0, 1000.0, 0, 200);
    EXPECT_DOUBLE_EQ(hidden.xOf(60000.0), 100.0);
}

TEST(TimelineAutomation, PathRunsLevelFromTheLaneEdgeThroughThePointsToTheClipEnd)
{
    const LaneGeometry lane = plainLane();
    // One point: level from the lane's left edge to the clip's end.
    const QRectF single = curvePath({at(30000, 0.5f)}, lane, 0.0).boundingRect();
    EXPECT_DOUBLE_EQ(single.left(), 0.0);
    EXPECT_DOUBLE_EQ(single.right(), 1000.0);
    EXPECT_DOUBLE_EQ(single.height(), 0.0);
    EXPECT_DOUBLE_EQ(single.top(), 89.5);
    // No points: level at the parameter's value.
    EXPECT_DOUBLE_EQ(curvePath({}, lane, 1.0).boundingRect().top(), 0.0);
    // A handle bends the segment: the path leaves the straight line between the points.
    CurvePoint first = at(10000, 0.0f);
    first.outType = 1;
    first.outPosition = 10000;
    first.outValue = 1.0f;
    const QPainterPath curved = curvePath({first, at(50000, 0.0f)}, lane, 0.0);
    EXPECT_LT(curved.boundingRect().top(), lane.yOf(0.0) - 50.0);
    // The walk stops after the first point beyond the view: the third point is never reached.
    const QRectF stopped = curvePath({at(10000, 0.0f), at(150000, 0.0f), at(160000, 1.0f)}, lane, 0.0).boundingRect();
    EXPECT_DOUBLE_EQ(stopped.top(), lane.yOf(0.0));
}

TEST(TimelineAutomation, HitTestFindsPointsHandlesAndTheLine)
{
    const LaneGeometry lane = plainLane();
    CurvePoint middle = at(50000, 0.5f); // x 500, y 89.5
    middle.inType = 1;
    middle.inPosition = 40000; // x 400
    middle.inValue = 0.5f;
    middle.outType = 1;
    middle.outPosition = 60000; // x 600
    middle.outValue = 0.5f;
    const std::vector<CurvePoint> curve = {at(10000, 0.5f), middle};
    struct Case
    {
        const char* what;
        int lx, ly;
        int code;
        int index;
        bool in;
    };
    const Case cases[] = {
        {"on the point", 500, 89, kOnPoint, 1, false},
        {"4 px left of the point", 496, 89, kOnPoint, 1, false},
        {"5 px left of the point: the line", 495, 89, kOnCurve, 0, false},
        {"4 px below the point", 500, 93, kOnPoint, 1, false},
        {"on the in handle", 401, 90, kOnHandle, 1, true},
        {"on the out handle", 599, 88, kOnHandle, 1, false},
        {"on the line before the first point", 50, 92, kOnCurve, 0, false},
        {"6 px off the line", 300, 96, 0, 0, false},
    };
    for (const Case& c : cases) {
        const CurveHit hit = hitTestCurve(curve, lane, 0.0, c.lx, c.ly);
        EXPECT_EQ(hit.code, c.code) << c.what;
        if (c.code == kOnPoint || c.code == kOnHandle) {
            EXPECT_EQ(hit.index, c.index) << c.what;
            EXPECT_EQ(hit.handleIsIn, c.in) << c.what;
        }
    }
    EXPECT_NEAR(hitTestCurve(curve, lane, 0.0, 50, 92).value, 1.0 - 92.0 / 179.0, 1e-9);
}

TEST(TimelineAutomation, LaneButtonsSitCentredInTheTopStrip)
{
    const LaneGeometry lane = plainLane();
    // Span 16..983 (968 wide): offset 484 - 112 = 372, so the buttons start at 388, 465 and 542.
    struct Case
    {
        int x, y, code;
    };
    const Case cases[] = {{388, 1, kAddEffectsButton},  {460, 19, kAddEffectsButton}, {461, 10, 0},
                          {465, 10, kParameterMenuButton}, {542, 10, kCloseLanesButton}, {614, 10, kCloseLanesButton},
                          {615, 10, 0}, {388, 0, 0}, {388, 20, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(laneButtonAt(lane, c.x, c.y), c.code) << c.x << "," << c.y;
}

// ---- curve edits ----------------------------------------------------------------------------------------------

TEST(TimelineAutomation, EditsKeepThePointsInOrderAndCarryTheHandles)
{
    AutomationCurve curve;
    EXPECT_EQ(insertPoint(curve, at(1000, 0.1f)), 0);
    EXPECT_EQ(insertPoint(curve, at(3000, 0.3f)), 1);
    EXPECT_EQ(insertPoint(curve, at(2000, 0.2f)), 1) << "inserted before the first point lying after it";
    EXPECT_EQ(insertPoint(curve, at(9000, 0.9f)), 3) << "appended after the last";
    ASSERT_TRUE(setHandle(curve, 1, -1, 1500, 0.4f));
    ASSERT_TRUE(setHandle(curve, 1, 1, 2500, 0.6f));

    // Dragged past its right neighbour, the point stops on it; both handles move by what the point moved.
    ASSERT_TRUE(movePoint(curve, 1, 5000, 0.5f));
    std::vector<CurvePoint> now = points(curve);
    EXPECT_EQ(now[1].position, 3000);
    EXPECT_FLOAT_EQ(now[1].value, 0.5f);
    EXPECT_EQ(now[1].inPosition, 2500);
    EXPECT_FLOAT_EQ(now[1].inValue, 0.7f);
    EXPECT_EQ(now[1].outPosition, 3500);
    EXPECT_FLOAT_EQ(now[1].outValue, 0.9f);
    // And to the left it stops on the left neighbour.
    ASSERT_TRUE(movePoint(curve, 1, 0, 0.5f));
    EXPECT_EQ(points(curve)[1].position, 1000);

    ASSERT_TRUE(clearHandle(curve, 1, true));
    EXPECT_EQ(points(curve)[1].inType, 0);
    EXPECT_EQ(points(curve)[1].outType, 1);
    EXPECT_EQ(removePoint(curve, 0), 3);
    EXPECT_EQ(removePoint(curve, 7), -1);
    EXPECT_FALSE(movePoint(curve, 7, 0, 0.0f));
    EXPECT_FALSE(setHandle(curve, 0, 0, 0, 0.0f)) << "side 0 is no side";
}

TEST(TimelineAutomation, PointerValuesHandleSidesLabelAndCursors)
{
    const PointerValue inRow = valueAtRow(1.25);
    EXPECT_EQ(inRow.row, 1);
    EXPECT_DOUBLE_EQ(inRow.value, 0.75);
    EXPECT_DOUBLE_EQ(pinnedValue(inRow, 1), 0.75);
    EXPECT_DOUBLE_EQ(pinnedValue(inRow, 0), 0.0) << "a row lower on screen pins to the bottom";
    EXPECT_DOUBLE_EQ(pinnedValue(inRow, 2), 1.0) << "a row higher on screen pins to the top";
    // The value is read off the lane band: its top is 1, its bottom 0, the caption strip above it counts as 1.
    const LaneGeometry lane = plainLane();
    EXPECT_DOUBLE_EQ(valueInLane(lane, 0.5, 21.0).value, 1.0);
    EXPECT_DOUBLE_EQ(valueInLane(lane, 0.5, 5.0).value, 1.0);
    EXPECT_NEAR(valueInLane(lane, 0.5, 21.0 + 179.0 / 2).value, 0.5, 1e-9);

    EXPECT_EQ(decideHandleSide(110, 100, true), 1);
    EXPECT_EQ(decideHandleSide(90, 100, false), -1);
    EXPECT_EQ(decideHandleSide(90, 100, true), 0) << "the first point has no in handle";
    EXPECT_EQ(decideHandleSide(100, 100, false), 0);

    // The value is appended as String writes numbers.
    String expected("FX: Eq, PARAM: GainLow, VAL: ");
    expected += 0.25;
    EXPECT_EQ(labelText(String("Eq"), String("GainLow"), 0.25), expected);
    EXPECT_TRUE(common::stringToQString(expected).startsWith(QStringLiteral("FX: Eq, PARAM: GainLow, VAL: 0.25")))
        << common::stringToQString(expected).toStdString();

    struct Case
    {
        int code;
        bool alt, ctrl;
        int cursor;
    };
    const Case cases[] = {{kOnCurve, false, false, kAddPointCursor},    {kOnPoint, false, false, kArrowCursor},
                          {kOnPoint, true, false, kDeletePointCursor},   {kOnPoint, false, true, kHandleToolCursor},
                          {kOnPoint, true, true, kDeletePointCursor},    {kOnHandle, false, false, kHandleToolCursor},
                          {kOnHandle, true, false, kHandleToolCursor},   {7, true, true, kArrowCursor}};
    for (const Case& c : cases)
        EXPECT_EQ(cursorFor(c.code, c.alt, c.ctrl), c.cursor) << c.code << c.alt << c.ctrl;
}

// ---- pressing and dragging on a clip's Eq --------------------------------------------------------------------

class AutomationEditorTest : public ClipEffectsFixture
{
  protected:
    engine::fx::AudioEffectIf& eqOn(engine::timeline::TimelineItem& clip)
    {
        engine::fx::AudioEffectIf* eq = clip.addEffect("Eq");
        EXPECT_NE(eq, nullptr);
        return *eq;
    }
    static EffectParameter parameter(engine::fx::AudioEffectIf& effect, const char* name)
    {
        return effect.getParameter(String(name));
    }
    // GainLow's curve with points at columns 200 and 600, both at 0.5.
    static AutomationCurve* twoPoints(engine::fx::AudioEffectIf& eq, const EffectParameter& low)
    {
        AutomationCurve* curve = eq.automation(low);
        curve->beginEdit() = {at(20000, 0.5f), at(60000, 0.5f)};
        curve->commit();
        eq.markAutomationChanged(low);
        return curve;
    }
    // The lane of the clip in a 1,000 x 200 view from 0 at 100 frames per pixel.
    LaneGeometry laneOf(engine::timeline::TimelineItem& clip)
    {
        return laneGeometry(LaneClip{clip.position(), clip.timelineStart(), clip.timelineLength(),
                                     clip.sourceLength(), clip.stretchRatio()},
                            0.0, 100.0, 1000.0, 0, 200);
    }

    AutomationEditor editor;
};

TEST_F(AutomationEditorTest, BodyClickCreatesACurveAndGrabsItsPointThenTheLineTakesPointsInOrder)
{
    engine::timeline::TimelineItem& clip = addClip(0);
    engine::fx::AudioEffectIf& eq = eqOn(clip);
    EXPECT_EQ(editor.press(clip, 7, false, false, {0, 0.5}, 20000, 200, 110), kOnPoint);
    const EffectParameter low = parameter(eq, "GainLow");
    ASSERT_TRUE(eq.hasAutomation(low)) << "the first parameter without a curve takes one";
    EXPECT_FALSE(eq.hasAutomation(parameter(eq, "GainMid")));
    EXPECT_EQ(eq.getParameter(String("GainLow")).automationModeM.load(), AutomationFromCurve);
    AutomationCurve* curve = eq.automation(low);
    EXPECT_EQ(points(*curve), (std::vector<CurvePoint>{at(20000, 0.5f)}));
    EXPECT_EQ(editor.curve(), curve);
    EXPECT_TRUE(common::stringToQString(editor.label()).startsWith(QStringLiteral("FX: Eq, PARAM: GainLow, VAL: 0.5")))
        << common::stringToQString(editor.label()).toStdString();

    // A second body click curves the next parameter; with all three curved, a body click changes nothing.
    EXPECT_EQ(editor.press(clip, 7, false, false, {0, 0.2}, 1000, 10, 150), kOnPoint);
    EXPECT_EQ(editor.parameter().nameM, String("GainMid"));
    EXPECT_EQ(editor.press(clip, 7, false, false, {0, 0.2}, 1000, 10, 150), kOnPoint);
    EXPECT_EQ(editor.press(clip, 7, false, false, {0, 0.2}, 1000, 10, 150), 7);

    // GainLow's line at its value: a click there inserts a point in order and grabs it.
    const LaneGeometry lane = laneOf(clip);
    const int lineY = lane.top + static_cast<int>(lane.yOf(0.5));
    ASSERT_EQ(editor.hitTest(clip, lane, 400, lineY), kOnCurve);
    EXPECT_EQ(editor.parameter().nameM, String("GainLow"));
    EXPECT_EQ(editor.press(clip, kOnCurve, false, false, {0, 0.5}, 40000, 400, lineY), kOnPoint);
    EXPECT_EQ(editor.pointIndex(), 1);
    ASSERT_EQ(editor.hitTest(clip, lane, 100, lineY), kOnCurve);
    EXPECT_EQ(editor.press(clip, kOnCurve, false, false, {0, 0.5}, 10000, 100, lineY), kOnPoint);
    EXPECT_EQ(editor.pointIndex(), 0);
    const std::vector<CurvePoint> now = points(*curve);
    ASSERT_EQ(now.size(), 3u);
    EXPECT_EQ(now[0].position, 10000);
    EXPECT_EQ(now[1].position, 20000);
    EXPECT_EQ(now[2].position, 40000);
}

TEST_F(AutomationEditorTest, AltDeletesPointsAndTheLastOneTakesTheCurveAway)
{
    engine::timeline::TimelineItem& clip = addClip(0);
    engine::fx::AudioEffectIf& eq = eqOn(clip);
    const EffectParameter low = parameter(eq, "GainLow");
    AutomationCurve* curve = twoPoints(eq, low);
    const LaneGeometry lane = laneOf(clip);
    const int y = lane.top + static_cast<int>(lane.yOf(0.5));

    ASSERT_EQ(editor.hitTest(clip, lane, 600, y), kOnPoint);
    EXPECT_EQ(editor.press(clip, kOnPoint, true, false, {0, 0.5}, 60000, 600, y), kDone);
    EXPECT_EQ(points(*curve).size(), 1u);
    EXPECT_EQ(editor.curve(), nullptr);
    ASSERT_EQ(editor.hitTest(clip, lane, 200, y), kOnPoint);
    EXPECT_EQ(editor.press(clip, kOnPoint, true, false, {0, 0.5}, 20000, 200, y), kDone);
    EXPECT_FALSE(eq.hasAutomation(low)) << "the only point deleted takes the curve with it";
    EXPECT_FALSE(editor.drag(clip, kOnPoint, {0, 0.5}, 1000, 10)) << "nothing is grabbed any more";
}

TEST_F(AutomationEditorTest, CtrlPullsAHandleOutAndAltResetsIt)
{
    engine::timeline::TimelineItem& clip = addClip(0);
    engine::fx::AudioEffectIf& eq = eqOn(clip);
    const EffectParameter low = parameter(eq, "GainLow");
    AutomationCurve* curve = twoPoints(eq, low);
    const LaneGeometry lane = laneOf(clip);
    const int y = lane.top + static_cast<int>(lane.yOf(0.5));

    // On the first point, a pull to the left decides nothing and pulls nothing.
    ASSERT_EQ(editor.hitTest(clip, lane, 200, y), kOnPoint);
    ASSERT_EQ(editor.press(clip, kOnPoint, false, true, {0, 0.5}, 20000, 200, y), kOnHandle);
    EXPECT_TRUE(editor.drag(clip, kOnHandle, {0, 0.5}, 15000, 150));
    EXPECT_EQ(editor.handleSide(), 0);
    EXPECT_EQ(points(*curve)[0].inType, 0);
    // To the right it becomes the out handle, which then follows the pointer.
    EXPECT_TRUE(editor.drag(clip, kOnHandle, {0, 0.8}, 30000, 300));
    EXPECT_EQ(editor.handleSide(), 1);
    EXPECT_TRUE(editor.drag(clip, kOnHandle, {0, 0.8}, 30000, 300));
    CurvePoint first = points(*curve)[0];
    EXPECT_EQ(first.outType, 1);
    EXPECT_EQ(first.outPosition, 30000);
    EXPECT_FLOAT_EQ(first.outValue, 0.8f);
    EXPECT_EQ(first.inType, 0);

    // The handle is hit as a handle; Alt resets it.
    const int handleY = lane.top + static_cast<int>(lane.yOf(0.8));
    ASSERT_EQ(editor.hitTest(clip, lane, 300, handleY), kOnHandle);
    EXPECT_FALSE(editor.handleIsIn());
    EXPECT_EQ(editor.press(clip, kOnHandle, true, false, {0, 0.8}, 30000, 300, handleY), kDone);
    EXPECT_EQ(points(*curve)[0].outType, 0);
}

TEST_F(AutomationEditorTest, DraggedPointStopsAtItsNeighbourAndAnotherRowPinsTheValue)
{
    engine::timeline::TimelineItem& clip = addClip(0);
    engine::fx::AudioEffectIf& eq = eqOn(clip);
    const EffectParameter low = parameter(eq, "GainLow");
    AutomationCurve* curve = twoPoints(eq, low);
    const LaneGeometry lane = laneOf(clip);
    const int y = lane.top + static_cast<int>(lane.yOf(0.5));
    ASSERT_EQ(editor.hitTest(clip, lane, 200, y), kOnPoint);
    ASSERT_EQ(editor.press(clip, kOnPoint, false, false, {0, 0.5}, 20000, 200, y), kOnPoint);

    struct Step
    {
        PointerValue pointer;
        int64_t source;
        int64_t position;
        float value;
    };
    const Step steps[] = {
        {{0, 0.7}, 30000, 30000, 0.7f},
        {{0, 0.7}, 90000, 60000, 0.7f}, // stops on the right neighbour
        {{1, 0.3}, 40000, 40000, 0.0f}, // the row below pins it to the bottom
        {{-1, 0.3}, 40000, 40000, 1.0f}, // the row above to the top
    };
    for (const Step& step : steps) {
        ASSERT_TRUE(editor.drag(clip, kOnPoint, step.pointer, step.source, 0));
        const CurvePoint moved = points(*curve)[0];
        EXPECT_EQ(moved.position, step.position) << step.source;
        EXPECT_FLOAT_EQ(moved.value, step.value) << step.source;
        EXPECT_DOUBLE_EQ(editor.value(), step.value);
    }

    // The effect taken off the clip while its point is grabbed: the drag ends instead of using it.
    clip.removeEffect("Eq");
    EXPECT_FALSE(editor.drag(clip, kOnPoint, {0, 0.5}, 30000, 0));
}

// The engine's side: a reader on another thread evaluates the curve in a loop while the GUI thread drags a point.
// Every list it sees is one the drag committed (the dragged point's position and value belong to one step) and every
// value it reads lies on the grid of the steps: never a half-written point.
TEST(TimelineAutomationThreads, ReaderOnAnotherThreadSeesOnlyCommittedCurves)
{
    // A record that owns its curve, read with valueAt as the engine reads an effect's record.
    EffectParameter reader;
    reader.automationModeM = AutomationFromCurve;
    AutomationCurve* curve = reader.automation();
    curve->beginEdit() = {at(0, 0.0f), at(40000, 0.0f)};
    curve->commit();

    constexpr int kSteps = 400;
    std::atomic<bool> done{false};
    std::atomic<int> reads{0};
    std::atomic<int> strays{0};
    std::thread engine([&] {
        while (!done.load()) {
            {
                AutomationCurve::Reader list(*curve);
                const std::vector<CurvePoint>& seen = list.list();
                const double k = seen.size() == 2 ? std::round(seen[1].value * kSteps) : -1.0;
                if (k < 0.0 || seen[1].position != 40000 + static_cast<int64_t>(k))
                    strays.fetch_add(1);
            }
            reader.pathDirtyM = true;
            // Past the last point the curve holds the last point's value.
            const double k = reader.valueAt(90000) * kSteps;
            if (std::abs(k - std::round(k)) > 1e-3)
                strays.fetch_add(1);
            reads.fetch_add(1);
        }
    });
    for (int k = 1; k <= kSteps; ++k)
        EXPECT_TRUE(movePoint(*curve, 1, 40000 + k, static_cast<float>(k) / kSteps));
    while (reads.load() < 50)
        std::this_thread::yield();
    done = true;
    engine.join();
    EXPECT_EQ(strays.load(), 0);
    EXPECT_FLOAT_EQ(points(*curve)[1].value, 1.0f);
}

} // namespace
} // namespace sw::application::test
