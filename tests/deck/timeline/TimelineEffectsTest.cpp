// Clip effects on the timeline view: the lanes as offscreen renders show them, the lane toggles of the deck
// window's actions, the effects panel (open, close, toggle effects) and the lane menu with its component.
#include "ClipEffectsFixture.h"
#include "deck/timeline/Timeline.h"
#include "deck/timeline/TimelineLaneEditing.h"
#include "engine/fx/AudioEffectIf.h"
#include "engine/fx/AutomationCurve.h"
#include "mixer/MixerEffect.h"
#include "mixer/MixerEffectParameter.h"
#include "mixer/MixerEffectParameterProperty.h"
#include "mixer/UiEffectModel.h"
#include "support/QmlHarness.h"
#include "workspace/UtilityWindow.h"

#include "common/TextHelpers.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QQmlContext>
#include <QQuickItem>
#include <QSignalSpy>
#include <QThread>
#include <QTest>

#include <gtest/gtest.h>

namespace sw::application::test
{
namespace
{

// The deck window's side: panels are ownerless utility windows; released ones are counted and deleted.
class FakePanelWindow : public TimelineCallbacksIf
{
  public:
    // Panels that are still open when a test ends are deleted here. Released ones have already
    // left the list, so no panel is deleted twice.
    ~FakePanelWindow() override { qDeleteAll(open); }
    void onDragEnter(QEvent*) override {}
    void onDragLeave(QEvent*) override {}
    void onDrop(QEvent*) override {}
    void onDragMove(QEvent*) override {}
    void setDragOverClips(bool) override {}
    void showContextMenu(int, bool, int, int) override {}
    bool windowQuery(int) override { return false; }
    QObject* openEffectPanel(const QString& name) override
    {
        opened.append(name);
        // No window manager is passed and the panel gets no owner, so the list below is what keeps
        // track of it until it is released.
        auto* panel = new UtilityWindow(QUrl(), static_cast<WindowManager*>(nullptr));
        open.append(panel);
        return panel;
    }
    void releaseEffectPanel(QObject* panel) override
    {
        ++released;
        // The panel leaves the list before it is deleted, otherwise the destructor would delete it
        // a second time. The cast relies on the object having come from openEffectPanel.
        open.removeAll(static_cast<UtilityWindow*>(panel));
        delete panel;
    }

    // The names passed to openEffectPanel in call order, so a test can check which action asked
    // for a panel.
    QStringList opened;
    QList<UtilityWindow*> open;
    int released = 0;
};

// A Timeline of 1,000 x 200 pixels over the fixture's deck, in the edit view from 0 at 100 frames per pixel.
class TimelineEffectsTest : public ClipEffectsFixture
{
  protected:
    TimelineEffectsTest()
    {
        // The size comes first because showEditView copies the timeline's width and height into
        // the viewport.
        timeline.setSize(QSizeF(1000, 200));
        timeline.setContainer(&deck);
        timeline.setCallbacks(&window);
        showEditView(0.0, 100.0);
    }
    ~TimelineEffectsTest() override
    {
        // The timeline lets go of the window and the deck while both still exist; the members are
        // destroyed only after this body.
        timeline.setCallbacks(nullptr);
        timeline.setContainer(nullptr);
    }

    // Puts the viewport directly into a known edit view, without the controller's animation. The
    // start is in frames and the zoom in frames per pixel. Call it again after a change of the
    // timeline's size, since the viewport keeps its own copy of width and height.
    void showEditView(double start, double zoom)
    {
        TimelineViewport& view = *timeline.viewportRef();
        view.setEditMode(true);
        view.setBounds(0, 0);
        view.setWidth(timeline.width());
        view.setHeight(timeline.height());
        view.setRowsVisible(1.0);
        view.setCollapsedRows(false);
        view.setFirstRow(0);
        // The visible length in frames: at zoom 100 and 1,000 pixels it is 100,000 frames, at zoom
        // 50 it is 50,000.
        view.setLength(zoom * timeline.width());
        view.setStart(start);
        view.markChanged();
    }
    // Paints the timeline straight into an image, with no window or scene. The image stays 1,000 x
    // 200 even when a test makes the timeline smaller.
    QImage render()
    {
        QImage image(1000, 200, QImage::Format_ARGB32_Premultiplied);
        // All three channels of this dark background lie far below 150, so laneColour reports '-'
        // wherever nothing is drawn.
        image.fill(QColor(0x12, 0x14, 0x17));
        QPainter painter(&image);
        timeline.paint(&painter);
        // The painter is ended before the image is returned, so that no active painter still
        // refers to it.
        painter.end();
        return image;
    }
    // A clip showing its lanes, with effects of those names.
    engine::timeline::TimelineItem& clipWith(int64_t position, std::initializer_list<const char*> effects)
    {
        engine::timeline::TimelineItem& clip = addClip(position);
        clip.setViewFlag(kFlagLanesShown, 1);
        for (const char* name : effects)
            EXPECT_NE(clip.addEffect(name), nullptr) << name;
        // The views are refreshed once the clip has its flag and effects; viewOf searches this
        // list for the clip.
        timeline.clipViews().refresh(true);
        return clip;
    }
    // Returns the first effect of the clip with that name, or null when the clip has none, so a
    // caller must check before using it.
    static engine::fx::AudioEffectIf* effect(engine::timeline::TimelineItem& clip, const char* name)
    {
        for (engine::fx::AudioEffectIf* each : clip.effects())
            if (each->name() == String(name))
                return each;
        return nullptr;
    }
    // Gives the parameter a curve with the points.
    static void curve(engine::timeline::TimelineItem& clip, const char* effectName, const char* parameter,
                      std::vector<CurvePoint> points)
    {
        engine::fx::AudioEffectIf* fx = effect(clip, effectName);
        // A failed ASSERT leaves only this helper, not the test that called it, and it compiles
        // only because the helper returns void.
        ASSERT_NE(fx, nullptr);
        const EffectParameter record = fx->getParameter(String(parameter));
        AutomationCurve* curve = fx->automation(record);
        ASSERT_NE(curve, nullptr);
        // The whole point list is replaced, not added to: the points go into the list that
        // beginEdit hands out, and commit ends the edit. The mode and the change mark follow once
        // the points are in place.
        curve->beginEdit() = std::move(points);
        curve->commit();
        fx->setAutomationMode(record, 2);
        fx->markAutomationChanged(record);
    }
    // Finds the view that belongs to the clip, or null when there is none. Several callers use the
    // result unchecked, so the clip must have been through clipWith or another refresh first.
    ClipView* viewOf(engine::timeline::TimelineItem& clip)
    {
        ClipView* found = nullptr;
        const ClipViewList::List& views = timeline.beginClipViewAccess(false);
        // The loop runs to its end instead of returning at the match, so that every begin of the
        // access is paired with the end below.
        for (ClipView* view : views)
            if (view->item() == &clip)
                found = view;
        timeline.endClipViewAccess(false, false, false);
        return found;
    }
    UiEffectModel* panelModel(engine::timeline::TimelineItem& clip)
    {
        // The cast gives null when no model is set, which is the case while the panel is closed,
        // so tests assert on the result before they use it.
        return qobject_cast<UiEffectModel*>(viewOf(clip)->effectsModel);
    }
    static bool rowOn(UiEffectModel* model, const char* effectName, const char* parameter)
    {
        // The effect itself must be in the model, as it is used unchecked. A parameter without a
        // row counts as off, just like a row that is switched off.
        MixerEffectParameter* row = model->getEffect(effectName)->getParameterByName(parameter);
        return row != nullptr && row->getGlobalPropertyValue(0).toBool();
    }
    static bool automated(engine::timeline::TimelineItem& clip, const char* parameter)
    {
        return clip.isParameterAutomated(String("Eq"), String(parameter));
    }
    // CurvePoint takes the value first, while this helper takes the position first. All the
    // remaining fields are zero; the render of curved lanes sets the in and out fields itself.
    static CurvePoint point(int64_t position, float value) { return {value, position, 0, 0.0f, 0, 0, 0.0f, 0}; }

    // The colour of a lane pixel: red, green, blue or none.
    static char laneColour(QRgb pixel)
    {
        // One channel must be above 150 and both others below 90. A pixel of (200, 60, 60) is red,
        // while white, grey and faint edge pixels blended into the dark background count as none.
        if (qRed(pixel) > 150 && qGreen(pixel) < 90 && qBlue(pixel) < 90)
            return 'r';
        if (qGreen(pixel) > 150 && qRed(pixel) < 90 && qBlue(pixel) < 90)
            return 'g';
        if (qBlue(pixel) > 150 && qRed(pixel) < 90 && qGreen(pixel) < 90)
            return 'b';
        return '-';
    }
    // The rows of column x where the colour shows.
    static std::vector<int> rowsOf(const QImage& image, int x, char colour)
    {
        // The rows come out in ascending order, and the list is empty when the colour does not
        // occur in the column.
        std::vector<int> rows;
        for (int y = 0; y < image.height(); ++y)
            if (laneColour(image.pixel(x, y)) == colour)
                rows.push_back(y);
        return rows;
    }
    static bool near(const std::vector<int>& rows, double y)
    {
        // The tolerance allows for fractional heights and the thickness of the line. For
        // laneY(0.5) = 110.5 the rows 109 to 112 match. An empty list matches nothing.
        for (int row : rows)
            if (std::abs(row - y) <= 1.5)
                return true;
        return false;
    }

    // Declared before the timeline, so it is destroyed after it: the timeline never outlives the
    // callbacks it was given.
    FakePanelWindow window;
    Timeline timeline;
    // The lane band of a clip in row 0: rows 21..199, 179 high.
    static constexpr double kLaneTop = 21.0;
    // The image height of 200 less the 21 rows of the caption strip.
    static constexpr double kLaneHeight = 179.0;
    // Maps a curve value to its height in the band, with 1 at the top. Value 1 gives 21, 0.5 gives
    // 21 + 89.5 = 110.5, and 0 gives 200, one past the last row.
    static double laneY(double value) { return kLaneTop + (1.0 - value) * kLaneHeight; }
};

// ---- lanes -----------------------------------------------------------------------------------------------------

TEST_F(TimelineEffectsTest, EqWithItsThreeGainsAutomatedDrawsRedGreenAndBlueInOneBand)
{
    engine::timeline::TimelineItem& clip = clipWith(0, {"Eq"});
    // Each curve has a single point at column 500, yet column 300 is probed: a lone point makes a
    // level line. The values 0.8, 0.5 and 0.2 lie at about rows 57, 110 and 164, too far apart for
    // the tolerance to mix them up.
    curve(clip, "Eq", "GainLow", {point(50000, 0.8f)});
    curve(clip, "Eq", "GainMid", {point(50000, 0.5f)});
    curve(clip, "Eq", "GainHigh", {point(50000, 0.2f)});
    const QImage image = render();
    EXPECT_TRUE(near(rowsOf(image, 300, 'r'), laneY(0.8)));
    EXPECT_TRUE(near(rowsOf(image, 300, 'g'), laneY(0.5)));
    EXPECT_TRUE(near(rowsOf(image, 300, 'b'), laneY(0.2)));
    for (char colour : {'r', 'g', 'b'})
        for (int y : rowsOf(image, 300, colour))
            EXPECT_GE(y, 21) << "under the caption strip";

    // A lane switched off is not drawn; the curve stays.
    clip.setParameterAutomated(String("Eq"), String("GainMid"), false);
    // The switch changed the clip and not the viewport, so the viewport is marked by hand before
    // the next render.
    timeline.viewportRef()->markChanged();
    EXPECT_TRUE(rowsOf(render(), 300, 'g').empty());
    // A clip that does not show its lanes draws none.
    clip.setViewFlag(kFlagLanesShown, 0);
    timeline.viewportRef()->markChanged();
    EXPECT_TRUE(rowsOf(render(), 300, 'r').empty());
}

// The lanes' picture is kept between frames and drawn afresh only when a curve (also a point moved in place), the zoom,
// the place or the size of the lane changed.
TEST_F(TimelineEffectsTest, LanesAreDrawnAfreshOnlyWhenACurveTheZoomOrTheSizeChanged)
{
    engine::timeline::TimelineItem& clip = clipWith(0, {"Eq"});
    // Two points of equal value make a flat line between columns 200 and 800, so column 300 reads
    // 0.8 until one of them moves.
    curve(clip, "Eq", "GainLow", {point(20000, 0.8f), point(80000, 0.8f)});
    curve(clip, "Eq", "GainMid", {point(50000, 0.5f)});
    // Marks the viewport changed for every frame, so each render is a real repaint. Only the
    // counter of lane renders then tells whether the lanes' picture was copied or drawn again.
    auto frame = [&] {
        timeline.viewportRef()->markChanged();
        return render();
    };
    EXPECT_TRUE(near(rowsOf(frame(), 300, 'r'), laneY(0.8)));
    // The number of renders up to here is left open; later counts are compared with this one, so
    // only the differences matter.
    const int first = timeline.laneRenders();
    EXPECT_GE(first, 1);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(near(rowsOf(frame(), 300, 'r'), laneY(0.8)));
    EXPECT_EQ(timeline.laneRenders(), first) << "nothing changed: the picture is copied";

    // A point moved in place, as a drag moves it.
    engine::fx::AudioEffectIf* eq = effect(clip, "Eq");
    ASSERT_NE(eq, nullptr);
    {
        // The value is written through the reader's list without commit or markAutomationChanged,
        // so the timeline has to notice the new value by itself. The block ends the reader before
        // the next render.
        AutomationCurve::Reader reader(*eq->automation(eq->getParameter(String("GainLow"))));
        reader.mutableList()[0].value = 0.2f;
    }
    const QImage moved = frame();
    EXPECT_EQ(timeline.laneRenders(), first + 1);
    // Column 200 is where the moved point lies. Column 300 would now be on the slope up to the
    // second point, which is still at 0.8.
    EXPECT_TRUE(near(rowsOf(moved, 200, 'r'), laneY(0.2))) << "the new curve is shown";

    showEditView(0.0, 50.0); // another zoom
    frame();
    EXPECT_EQ(timeline.laneRenders(), first + 2);
    // The viewport holds its own height, so showEditView has to follow the new size. The zoom
    // stays at 50, which leaves the height as the only change.
    timeline.setSize(QSizeF(1000, 150)); // another height
    showEditView(0.0, 50.0);
    frame();
    EXPECT_EQ(timeline.laneRenders(), first + 3);
    // A further frame with nothing changed must not raise the count, so the picture made for the
    // new size is kept as well.
    frame();
    EXPECT_EQ(timeline.laneRenders(), first + 3);
}

TEST_F(TimelineEffectsTest, SinglePointDrawsALevelLineFromTheClipsLeftEdgeToItsEnd)
{
    // At 200 frames per pixel the clip starts at column 10,000 / 200 = 50. Point positions count
    // from the start of the clip, so the point lies at (10,000 + 50,000) / 200 = column 300. The
    // probes at 52 and 546 sit just inside the two edges.
    showEditView(0.0, 200.0); // the clip's 100,000 frames span columns 50..549
    engine::timeline::TimelineItem& clip = clipWith(10000, {"Eq"});
    curve(clip, "Eq", "GainLow", {point(50000, 0.5f)});
    const QImage image = render();
    for (int x : {52, 300, 546})
        EXPECT_TRUE(near(rowsOf(image, x, 'r'), laneY(0.5))) << x;
    EXPECT_TRUE(rowsOf(image, 40, 'r').empty()) << "left of the clip";
    EXPECT_TRUE(rowsOf(image, 560, 'r').empty()) << "right of the clip";
}

TEST_F(TimelineEffectsTest, ClipHalfOutOfViewOnTheLeftDrawsFromColumnZeroWithTheCurveShifted)
{
    // The points fall on columns (60,000 - 50,000) / 100 = 100 and (80,000 - 50,000) / 100 = 300.
    // Column 200 lies midway between them, where a straight line from 0.9 to 0.1 passes 0.5.
    showEditView(50000.0, 100.0); // source frame 50,000 of a clip at 0 is column 0
    engine::timeline::TimelineItem& clip = clipWith(0, {"Eq"});
    curve(clip, "Eq", "GainLow", {point(60000, 0.9f), point(80000, 0.1f)});
    const QImage image = render();
    EXPECT_TRUE(near(rowsOf(image, 30, 'r'), laneY(0.9))) << "level with the first point from the left edge";
    EXPECT_TRUE(near(rowsOf(image, 100, 'r'), laneY(0.9))) << "the first point at column 100";
    EXPECT_TRUE(near(rowsOf(image, 200, 'r'), laneY(0.5))) << "halfway down to the second point";
    EXPECT_TRUE(near(rowsOf(image, 400, 'r'), laneY(0.1))) << "level after the last point";
    EXPECT_TRUE(rowsOf(image, 520, 'r').empty()) << "the clip ends at column 499";
}

TEST_F(TimelineEffectsTest, GroupMarkerGetsNoMenuRowButStillALaneWhenAutomated)
{
    engine::timeline::TimelineItem& clip = clipWith(0, {"SweepingFilter"});
    // The filter's parameters: Cutoff, Res, the "Mode" group marker, LPF and HPF (not automatable), its end marker.
    curve(clip, "SweepingFilter", "Mode", {point(30000, 0.25f)});
    EXPECT_TRUE(near(rowsOf(render(), 600, 'b'), laneY(0.25))) << "the third parameter's colour";
    timeline.toggleEffectsPanel(viewOf(clip));
    UiEffectModel* model = panelModel(clip);
    ASSERT_NE(model, nullptr);
    QStringList rows;
    // Names are collected in list order, so the comparison below checks the order of the rows as
    // well as which ones are missing.
    for (MixerEffectParameter* row : model->getEffect("SweepingFilter")->getParameterList())
        rows.append(row->getName());
    EXPECT_EQ(rows, (QStringList{"Cutoff", "Res"}));
}

TEST_F(TimelineEffectsTest, RenderOfCurvedLanesKeptForAPersonToLookAt)
{
    engine::timeline::TimelineItem& clip = clipWith(5000, {"Eq"});
    // The handles lie 10,000 frames before and 12,000 frames after the point, both at 0.95 and so
    // above its value of 0.8. The curve bends on both sides of the point.
    CurvePoint bent = point(40000, 0.8f);
    bent.inType = 1;
    bent.inPosition = 30000;
    bent.inValue = 0.95f;
    bent.outType = 1;
    bent.outPosition = 52000;
    bent.outValue = 0.95f;
    curve(clip, "Eq", "GainLow", {point(10000, 0.3f), bent, point(80000, 0.2f)});
    curve(clip, "Eq", "GainMid", {point(20000, 0.5f), point(70000, 0.6f)});
    curve(clip, "Eq", "GainHigh", {point(60000, 0.1f)});
    const QImage image = render();
    // Saving does not create missing directories, so the path is made first.
    QDir().mkpath(QStringLiteral(KESTRO_SCREENSHOT_DIR));
    EXPECT_TRUE(image.save(QStringLiteral(KESTRO_SCREENSHOT_DIR "/timeline-lanes.png")));
    // The bent point's dot sits at its column (50 + 400) and value, filled in the lane colour.
    EXPECT_EQ(laneColour(image.pixel(450, static_cast<int>(laneY(0.8)))), 'r');
}

// Scans one row of the caption strip and compares what the hit test reports with what was painted,
// so that the clickable areas and the drawn buttons cannot drift apart.
TEST_F(TimelineEffectsTest, LaneButtonsAreHitWhereTheToolbarIsDrawn)
{
    engine::timeline::TimelineItem& clip = clipWith(0, {"Eq"});
    const QImage image = render();
    std::vector<int> codes; // each code once, in the order met from left to right
    int hits = 0;
    for (int x = 0; x < 1000; ++x) {
        const int code = timeline.hitTestLaneButtons(viewOf(clip), x, 10);
        if (code == 0)
            continue;
        ++hits;
        // Only a change of code is recorded. If a button's area were split by another one, its
        // code would appear twice and the comparison with 14, 15, 16 would fail.
        if (codes.empty() || codes.back() != code)
            codes.push_back(code);
        // Column 100 serves as the sample of the bare strip, so it must stay free of buttons for
        // this check to mean anything.
        EXPECT_NE(image.pixel(x, 10), image.pixel(100, 10)) << "a button is drawn at column " << x;
    }
    EXPECT_EQ(codes, (std::vector<int>{14, 15, 16}));
    // Guards against areas of only a few columns: three buttons must together cover more than 30.
    EXPECT_GT(hits, 30);
    EXPECT_EQ(timeline.hitTestLaneButtons(viewOf(clip), 500, 100), 0) << "below the strip";
    clip.setViewFlag(kFlagLanesShown, 0);
    EXPECT_EQ(timeline.hitTestLaneButtons(viewOf(clip), codes.empty() ? 0 : 500, 10), 0) << "no lanes, no buttons";
}

// ---- lane toggles ----------------------------------------------------------------------------------------------

TEST_F(TimelineEffectsTest, EffectToggleSwitchesEveryLaneOfThePartlyAutomatedEffectOffThenOn)
{
    engine::timeline::TimelineItem& clip = clipWith(0, {"Eq"});
    // The lanes of a new effect start switched on, even without a curve. Switching two off leaves
    // GainLow as the only one on, the mixed state this test needs.
    clip.setParameterAutomated(String("Eq"), String("GainMid"), false);
    clip.setParameterAutomated(String("Eq"), String("GainHigh"), false);
    // The panel is opened only to get a model whose rows can be watched; the toggles below must
    // change the clip and these rows together.
    timeline.toggleEffectsPanel(viewOf(clip));
    UiEffectModel* model = panelModel(clip);
    ASSERT_NE(model, nullptr);
    EXPECT_FALSE(model->getEffect("Eq")->isBypassed());

    // An empty parameter name means the whole effect. As long as one lane is on, all go off;
    // flipping each lane separately would have turned GainMid on here. With none on, the second
    // call turns all of them on.
    timeline.toggleAutomationLane("Eq", QString());
    for (const char* gain : {"GainLow", "GainMid", "GainHigh"}) {
        EXPECT_FALSE(automated(clip, gain)) << gain;
        EXPECT_FALSE(rowOn(model, "Eq", gain)) << gain;
    }
    EXPECT_TRUE(model->getEffect("Eq")->isBypassed());

    timeline.toggleAutomationLane("Eq", QString());
    for (const char* gain : {"GainLow", "GainMid", "GainHigh"}) {
        EXPECT_TRUE(automated(clip, gain)) << gain;
        EXPECT_TRUE(rowOn(model, "Eq", gain)) << gain;
    }
    EXPECT_FALSE(model->getEffect("Eq")->isBypassed());

    // One parameter: only its lane flips; the effect is bypassed once none is left.
    timeline.toggleAutomationLane("Eq", "GainMid");
    EXPECT_FALSE(automated(clip, "GainMid"));
    EXPECT_TRUE(automated(clip, "GainLow"));
    EXPECT_FALSE(rowOn(model, "Eq", "GainMid"));
    EXPECT_FALSE(model->getEffect("Eq")->isBypassed());
    // GainMid is already off, so these two calls take away the last lanes, and the effect becomes
    // bypassed without a toggle of its own.
    timeline.toggleAutomationLane("Eq", "GainLow");
    timeline.toggleAutomationLane("Eq", "GainHigh");
    EXPECT_TRUE(model->getEffect("Eq")->isBypassed());
    timeline.toggleAutomationLane("Eq", "NoSuchGain");
    EXPECT_FALSE(automated(clip, "GainLow")) << "an unknown parameter changes nothing";
}

// The clips are 200,000 frames apart and 100,000 long, so they do not overlap. The view covers
// only the first 100,000 frames, which means the clip that changes is found although it is out of
// sight.
TEST_F(TimelineEffectsTest, OnlyTheFirstClipShowingLanesWithTheEffectChanges)
{
    engine::timeline::TimelineItem& hidden = clipWith(0, {"Eq"});
    hidden.setViewFlag(kFlagLanesShown, 0);
    engine::timeline::TimelineItem& volumeOnly = clipWith(200000, {"Volume"});
    engine::timeline::TimelineItem& first = clipWith(400000, {"Eq"});
    engine::timeline::TimelineItem& second = clipWith(600000, {"Eq"});
    timeline.toggleAutomationLane("Eq", "GainLow");
    EXPECT_TRUE(automated(hidden, "GainLow")) << "lanes not shown";
    EXPECT_FALSE(automated(first, "GainLow"));
    EXPECT_TRUE(automated(second, "GainLow"));
    // The clip shows its lanes but has no Eq. It is passed over, and the toggle does not add the
    // effect to it.
    EXPECT_EQ(volumeOnly.effects().size(), 1u);
}

// ---- the effects panel -----------------------------------------------------------------------------------------

TEST_F(TimelineEffectsTest, PanelListsTheClipEffectsOfTheRegistryAndOpeningOneClosesTheOthers)
{
    engine::timeline::TimelineItem& a = clipWith(0, {"Eq"});
    engine::timeline::TimelineItem& b = clipWith(200000, {});
    timeline.toggleEffectsPanel(viewOf(a));
    ASSERT_EQ(window.opened, QStringList{"ACTION_ADDEFFECTS"});
    UiEffectModel* model = panelModel(a);
    ASSERT_NE(model, nullptr);
    // SweepingFilter can be added to a clip by name, yet it is not among the names offered here.
    EXPECT_EQ(model->getAvailableEffectNames(), (QStringList{"Eq", "Volume"}));
    EXPECT_TRUE(model->hasEffectByName("Eq"));

    timeline.toggleEffectsPanel(viewOf(b));
    EXPECT_EQ(window.released, 1) << "a's panel closed";
    // Both pointers of the view are cleared when its panel closes; otherwise the next toggle could
    // mistake the clip for one with an open panel.
    EXPECT_EQ(viewOf(a)->effectsPanel, nullptr);
    EXPECT_EQ(viewOf(a)->effectsModel, nullptr);
    ASSERT_NE(viewOf(b)->effectsPanel, nullptr);

    timeline.closeEffectsPanelById(QStringLiteral("no-such-window"));
    EXPECT_EQ(window.released, 1) << "an unknown id closes nothing";
    const auto* panel = qobject_cast<KavelWindow*>(viewOf(b)->effectsPanel.data());
    // The id is read from the panel before the call. The fake window deletes the panel during it,
    // so the pointer must not be used afterwards.
    timeline.closeEffectsPanelById(panel->objectId());
    EXPECT_EQ(window.released, 2);
    EXPECT_EQ(viewOf(b)->effectsPanel, nullptr);

    // Toggled twice, a panel opens and closes.
    timeline.toggleEffectsPanel(viewOf(a));
    timeline.toggleEffectsPanel(viewOf(a));
    EXPECT_EQ(window.released, 3);
    // Every panel that was made has also been released, so none is left for the fake window's
    // destructor.
    EXPECT_TRUE(window.open.isEmpty());
}

TEST_F(TimelineEffectsTest, EffectTogglesReachOnlyClipsWithAnOpenPanel)
{
    engine::timeline::TimelineItem& open = clipWith(0, {});
    engine::timeline::TimelineItem& closed = clipWith(200000, {});
    // The effect's name is the part of the action after ACTION_TOGGLE_. The clips are found
    // through their open panels, so without one the action has no target.
    timeline.toggleEffectByAction("ACTION_TOGGLE_Volume");
    EXPECT_TRUE(open.effects().empty()) << "no panel is open: nothing changes";

    timeline.toggleEffectsPanel(viewOf(open));
    timeline.toggleEffectByAction("ACTION_TOGGLE_Volume");
    // This has to be fatal, because the next line reads the first element.
    ASSERT_EQ(open.effects().size(), 1u);
    EXPECT_EQ(open.effects()[0]->name(), String("Volume"));
    EXPECT_TRUE(panelModel(open)->hasEffectByName("Volume"));
    EXPECT_TRUE(closed.effects().empty());

    // The same action takes the effect away again, from the clip and from the panel's model alike.
    timeline.toggleEffectByAction("ACTION_TOGGLE_Volume");
    EXPECT_TRUE(open.effects().empty());
    EXPECT_FALSE(panelModel(open)->hasEffectByName("Volume"));
    timeline.toggleEffectByAction("ACTION_TOGGLE_NoSuchEffect");
    EXPECT_TRUE(open.effects().empty());
    EXPECT_FALSE(panelModel(open)->hasEffectByName("NoSuchEffect")) << "a name no factory makes lists nothing";
}

TEST_F(TimelineEffectsTest, WithoutAWindowThePanelDoesNotOpen)
{
    engine::timeline::TimelineItem& clip = clipWith(0, {"Eq"});
    // Without callbacks nobody can make the panel. The model must then stay unset too, so the view
    // is not left half open.
    timeline.setCallbacks(nullptr);
    timeline.toggleEffectsPanel(viewOf(clip));
    EXPECT_EQ(viewOf(clip)->effectsPanel, nullptr);
    EXPECT_EQ(viewOf(clip)->effectsModel, nullptr);
}

// ---- the lanes' press, drag and release steps ------------------------------------------------------------------

TEST_F(TimelineEffectsTest, LaneStepsCreateDragAndDeletePointsAndTheButtonsActOnRelease)
{
    engine::timeline::TimelineItem& clip = clipWith(0, {"Eq"});
    render(); // loads the skin the toolbar is measured by
    ClipView* view = viewOf(clip);
    TimelineLaneEditing lanes(&timeline, &timeline);
    // The lane editing asks the timeline for the button areas, so it works with the same toolbar
    // measurements as the drawing.
    lanes.setButtonHit([this](ClipView& v, int x, int y) { return timeline.hitTestLaneButtons(&v, x, y); });
    const TimelineViewport& viewport = *timeline.viewportRef();
    // Computes the timeline position for a pointer, which press and drag expect next to the raw
    // coordinates.
    auto pointerAt = [&](int x, int y) { return viewport.pointerToTimeline(x, y, false); };

    // A press on the body curves GainLow and grabs its point; the drag moves it and shows the label.
    const int y = static_cast<int>(laneY(0.5));
    EXPECT_EQ(lanes.hitTest(*view, viewport, 300, y), 0);
    // The press goes in with the code of the clip's body and comes back with the code of a point:
    // it made one at the pointer, and the drag can go on with it at once.
    ASSERT_EQ(lanes.press(*view, viewport, 7, Qt::NoModifier, 300, y, pointerAt(300, y)), automation::kOnPoint);
    ASSERT_TRUE(lanes.drag(*view, viewport, *timeline.viewportRef(), automation::kOnPoint, 400,
                           static_cast<int>(laneY(0.25)), pointerAt(400, static_cast<int>(laneY(0.25)))));
    engine::fx::AudioEffectIf* eq = effect(clip, "Eq");
    AutomationCurve* low = eq->automation(eq->getParameter(String("GainLow")));
    std::vector<CurvePoint> now;
    {
        // The points are copied while the reader exists, and the checks then work on the copy.
        AutomationCurve::Reader reader(*low);
        now = reader.list();
    }
    ASSERT_EQ(now.size(), 1u);
    // Column 400 at 100 frames per pixel. The drag ended on row 155, which stands for 1 - (155 -
    // 21) / 179 = 0.2514. One row is worth about 0.0056, so the tolerance of 0.01 covers the
    // rounding to whole pixels.
    EXPECT_EQ(now[0].position, 40000);
    EXPECT_NEAR(now[0].value, 0.25, 0.01);
    EXPECT_NE(timeline.hoverLabel(), nullptr);
    EXPECT_TRUE(near(rowsOf(render(), 400, 'r'), laneY(0.25))) << "drawn where it was dropped";

    // Hovering the point: the arrow, the delete cursor with Alt, the handle tool with Ctrl; the line adds points.
    const int pointY = static_cast<int>(laneY(now[0].value));
    // Column 402 is two pixels beside the point and still counts as on it.
    EXPECT_EQ(lanes.hover(*view, viewport, 402, pointY, Qt::NoModifier), automation::kArrowCursor);
    EXPECT_TRUE(lanes.overPoint());
    // No position is passed: cursorFor answers for the place of the last hover, which lets a
    // modifier key change the cursor while the pointer rests.
    EXPECT_EQ(lanes.cursorFor(Qt::AltModifier), automation::kDeletePointCursor);
    EXPECT_EQ(lanes.cursorFor(Qt::ControlModifier), automation::kHandleToolCursor);
    // Column 700 is right of the only point, where the line runs on at the same level, so the
    // pointer is on the line but on no point.
    EXPECT_EQ(lanes.hover(*view, viewport, 700, pointY, Qt::NoModifier), automation::kAddPointCursor);
    // Alt on the only point takes the curve away.
    ASSERT_EQ(lanes.hitTest(*view, viewport, 400, pointY), automation::kOnPoint);
    EXPECT_EQ(lanes.press(*view, viewport, automation::kOnPoint, Qt::AltModifier, 400, pointY, pointerAt(400, pointY)),
              automation::kDone);
    EXPECT_FALSE(eq->hasAutomation(eq->getParameter(String("GainLow"))));

    // The lane buttons: found where drawn, pressed, and acting on release.
    int addEffectsX = -1;
    int menuX = -1;
    int closeX = -1;
    for (int x = 0; x < 1000; ++x) {
        const int code = lanes.hitTest(*view, viewport, x, 10);
        // A code of 0 also selects closeX here, so the test for a code other than 0 below must
        // stay. The check for a negative slot keeps the first column found.
        int& slot = code == 14 ? addEffectsX : code == 15 ? menuX : closeX;
        if (code != 0 && slot < 0)
            slot = x;
    }
    ASSERT_GE(addEffectsX, 0);
    ASSERT_GE(menuX, 0);
    ASSERT_GE(closeX, 0);
    EXPECT_EQ(lanes.press(*view, viewport, 14, Qt::NoModifier, addEffectsX, 10, pointerAt(addEffectsX, 10)), 14);
    // The press only sets the flag that shows the button held down; the panel opens with the
    // release, which clears the flag.
    EXPECT_EQ(clip.viewFlag(kFlagAddEffectsPressed), 1);
    lanes.release(*view, addEffectsX, 10);
    EXPECT_EQ(clip.viewFlag(kFlagAddEffectsPressed), 0);
    EXPECT_NE(view->effectsPanel, nullptr) << "the effects panel opened";
    lanes.press(*view, viewport, 16, Qt::NoModifier, closeX, 10, pointerAt(closeX, 10));
    EXPECT_EQ(clip.viewFlag(kFlagLanesShown), 0) << "the lanes close at the press";
    // The release has to reach the button although the lanes are already hidden, otherwise its
    // pressed flag would stay set.
    lanes.release(*view, closeX, 10);
    EXPECT_EQ(clip.viewFlag(kFlagCloseLanesPressed), 0);
    EXPECT_EQ(lanes.hitTest(*view, viewport, 300, y), 0) << "no lanes, nothing to hit";
}

// Through the controller's own press, move and release: a body click curves a gain, a drag moves the point, Alt
// deletes it, and the add-effects button opens the panel on release.
TEST_F(TimelineEffectsTest, ControllerFlowEditsTheLanes)
{
    engine::timeline::TimelineItem& clip = clipWith(0, {"Eq"});
    render();
    TimelineController& controller = timeline.controller();
    controller.setWidth(1000);
    controller.setHeight(200);
    controller.setEditMode(true);
    // The switch to the edit view animates; the pointer maps through the view in effect, so let it end first.
    QThread::msleep(static_cast<unsigned long>(TimelineController::kAnimationMilliseconds) + 30);
    // The test runs no event loop that would fire the timer, so the last step of the animation is
    // triggered by hand.
    controller.animationTimerFired();
    ASSERT_FALSE(controller.isAnimating());
    // Sets the known view again once the switch is over, so that columns map to frames at 100 per
    // pixel as computed below.
    showEditView(0.0, 100.0);
    const int y = static_cast<int>(laneY(0.5));
    controller.mousePress(Qt::LeftButton, 300, y, Qt::NoModifier);
    // The first move is a step on the way; the point must end up under the second one, at column
    // 400 and so at frame 40,000.
    controller.mouseMove(350, static_cast<int>(laneY(0.75)), Qt::NoModifier);
    controller.mouseMove(400, static_cast<int>(laneY(0.75)), Qt::NoModifier);
    controller.mouseRelease(Qt::LeftButton, 400, static_cast<int>(laneY(0.75)), Qt::NoModifier);
    engine::fx::AudioEffectIf* eq = effect(clip, "Eq");
    const EffectParameter low = eq->getParameter(String("GainLow"));
    // This must be fatal, as the curve is read through the automation pointer right after it.
    ASSERT_TRUE(eq->hasAutomation(low));
    std::vector<CurvePoint> now;
    {
        AutomationCurve::Reader reader(*eq->automation(low));
        now = reader.list();
    }
    ASSERT_EQ(now.size(), 1u);
    EXPECT_EQ(now[0].position, 40000);
    EXPECT_NEAR(now[0].value, 0.75, 0.01);

    const int pointY = static_cast<int>(laneY(now[0].value));
    // Alt is part of both events. The curve's only point goes with the press, and with it the
    // whole automation of the parameter.
    controller.mousePress(Qt::LeftButton, 400, pointY, Qt::AltModifier);
    controller.mouseRelease(Qt::LeftButton, 400, pointY, Qt::AltModifier);
    EXPECT_FALSE(eq->hasAutomation(low));
}

// Ctrl and Alt over an automation point switch the cursor at once, whether they come as key events of the view or from
// the deck window; letting go brings the arrow back, and away from a point they change nothing.
TEST_F(TimelineEffectsTest, ModifierKeysOverAnAutomationPointSwitchTheCursorWithoutAMove)
{
    engine::timeline::TimelineItem& clip = clipWith(0, {"Eq"});
    curve(clip, "Eq", "GainLow", {point(40000, 0.5f)});
    render();
    TimelineController& controller = timeline.controller();
    const int y = static_cast<int>(laneY(0.5));
    // The one hover of the pointer before the keys. All cursor changes in the loop happen without
    // another move.
    controller.hoverMove(400, y, Qt::NoModifier);
    ASSERT_EQ(controller.hoverCode(), 18) << "on the point";
    ASSERT_EQ(controller.cursorKind(), TimelineController::kStandardCursor);

    struct Case
    {
        int key;
        Qt::KeyboardModifier modifier;
        int cursor;
    };
    for (const Case& c : {Case{Qt::Key_Control, Qt::ControlModifier, TimelineController::kCursorHandleTool},
                          Case{Qt::Key_Alt, Qt::AltModifier, TimelineController::kCursorDeletePoint}}) {
        // Adds the key to any failure message, since both cases run through the same lines.
        SCOPED_TRACE(c.key);
        timeline.keyPress(c.key); // the deck window's way
        EXPECT_EQ(controller.cursorKind(), c.cursor);
        EXPECT_EQ(controller.modifiers(), c.modifier);
        timeline.keyRelease(c.key);
        EXPECT_EQ(controller.cursorKind(), TimelineController::kStandardCursor);
        EXPECT_EQ(controller.modifiers(), Qt::NoModifier);

        // The view's own key events; a modifier key's event carries the state before it (Qt gives the state after).
        QKeyEvent press(QEvent::KeyPress, c.key, Qt::NoModifier);
        QCoreApplication::sendEvent(&timeline, &press);
        EXPECT_EQ(controller.cursorKind(), c.cursor);
        EXPECT_EQ(controller.modifiers(), c.modifier);
        QKeyEvent release(QEvent::KeyRelease, c.key, c.modifier);
        QCoreApplication::sendEvent(&timeline, &release);
        EXPECT_EQ(controller.cursorKind(), TimelineController::kStandardCursor);
        EXPECT_EQ(controller.modifiers(), Qt::NoModifier);
    }

    // Row 38 is far from the level line at row 110, so the pointer is on neither the point nor the
    // curve.
    controller.hoverMove(700, static_cast<int>(laneY(0.9)), Qt::NoModifier);
    ASSERT_NE(controller.hoverCode(), 18);
    timeline.keyPress(Qt::Key_Alt);
    EXPECT_EQ(controller.cursorKind(), TimelineController::kStandardCursor) << "away from a point";
    timeline.keyRelease(Qt::Key_Alt);
}

// With the grid on, a move that keeps the grid position repaints only for the automation: on a curve element (its label
// follows) and once when the pointer leaves it (the label goes).
TEST_F(TimelineEffectsTest, HoveringOnAndOffAnAutomationPointRepaintsForItsLabel)
{
    engine::timeline::TimelineItem& clip = clipWith(0, {"Eq"});
    curve(clip, "Eq", "GainLow", {point(44100, 0.5f)}); // on a beat of the 120 BPM grid: column 441
    render();
    deck.setSnapToGridEnabled(true);
    TimelineViewport& live = *timeline.viewportRef();
    // Turns a column into frames and snaps it. The last argument is 15 pixels expressed in frames,
    // 1,500 at this zoom.
    auto snapped = [&](int x) { return deck.quantizePosition(x * 100, live.length(), 15 * live.zoom()); };
    // If the columns snapped to different positions, a move could repaint for the grid as well,
    // and the counts below would no longer speak for the lanes alone.
    ASSERT_EQ(snapped(441), snapped(442)) << "both columns must keep one grid position";
    ASSERT_EQ(snapped(441), snapped(440));
    TimelineController& controller = timeline.controller();
    const int on = static_cast<int>(laneY(0.5));
    const int off = static_cast<int>(laneY(0.9));
    // Moves the pointer to its starting place before the spy exists, so that a repaint for this
    // first move is not counted.
    controller.hoverMove(442, off, Qt::NoModifier);
    QSignalSpy repaints(&timeline, SIGNAL(updateGraphicsSignal()));
    struct Step
    {
        int x, y, code;
        int repaints;
    };
    // The order matters, as each step starts where the one before it ended. Leaving the point
    // repaints once because the label must go; the next move, away from the lanes, has nothing to
    // clear.
    const Step steps[] = {
        {442, off + 1, TimelineController::kHitBody, 0}, // nothing of the lanes: no repaint
        {441, on, 18, 1},                                 // onto the point
        {442, on, 18, 1},                                 // along it
        {442, off, TimelineController::kHitBody, 1},      // off it: once
        {440, off, TimelineController::kHitBody, 0},
    };
    for (const Step& s : steps) {
        repaints.clear();
        controller.hoverMove(s.x, s.y, Qt::NoModifier);
        EXPECT_EQ(controller.hoverCode(), s.code) << s.x << "," << s.y;
        EXPECT_EQ(repaints.count(), s.repaints) << s.x << "," << s.y;
    }
}

// ---- the lane menu ---------------------------------------------------------------------------------------------

TEST_F(TimelineEffectsTest, LaneMenuTogglesLeaveNoMenuOrModelBehind)
{
    kestro::test::QmlHarness harness;
    // The timeline was made in C++ and has no QML context of its own; this one lets code find the
    // QML engine through the item.
    QQmlEngine::setContextForObject(&timeline, harness.engine().rootContext());
    engine::timeline::TimelineItem& clip = clipWith(0, {"Eq", "Volume"});
    ClipView* view = viewOf(clip);
    std::vector<QPointer<QObject>> made;
    for (int i = 0; i < 200; ++i) {
        int x = 100 + i;
        int y = 40;
        timeline.onEffectsViewToggle(view, &x, &y);
        QObject* model = view->laneMenuModel.data();
        ASSERT_NE(model, nullptr) << i;
        // The model is a child of the menu's content, so deleting the content deletes the model
        // with it.
        QObject* content = model->parent();
        ASSERT_NE(content, nullptr);
        // The anchor is five pixels right of the x passed in: the first round passes 100 and
        // expects "105,108,1x1".
        EXPECT_EQ(content->property("anchor").toString(), QStringLiteral("%1,108,1x1").arg(x + 5));
        EXPECT_EQ(content->property("model").value<QObject*>(), model);
        // A QPointer turns null when its object is deleted, so these can be counted at the end
        // without touching freed memory.
        made.emplace_back(model);
        made.emplace_back(content);
        if (i == 0) {
            auto* chain = qobject_cast<UiEffectModel*>(model);
            ASSERT_NE(chain, nullptr);
            ASSERT_EQ(chain->effects().size(), 2);
            EXPECT_EQ(chain->effects().at(1)->getName(), "Volume");
            EXPECT_EQ(chain->effects().at(1)->getParameterList().size(), 1) << "the meters are no lanes";
        }
        // Objects given to deleteLater go only when this event is handled, and no event loop runs
        // here. Handling it after the checks keeps the model and the content valid until then.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    int alive = 0;
    for (const QPointer<QObject>& object : made)
        alive += object != nullptr ? 1 : 0;
    // The 200 rounds recorded 400 objects, a model and its content each time, and all of them must
    // be gone.
    EXPECT_EQ(alive, 0);
    EXPECT_TRUE(harness.takeMessages().isEmpty());
}

TEST_F(TimelineEffectsTest, MenuComponentShowsTheChainAndSendsTheToggles)
{
    kestro::test::QmlHarness harness;
    auto* model = new UiEffectModel();
    auto* eq = new MixerEffect(model);
    eq->setName("Eq");
    for (const char* name : {"GainLow", "GainMid"}) {
        auto* row = new MixerEffectParameter(name, MixerEffectParameter::TypeToggleButton,
                                             MixerEffectParameter::ScopeGlobal);
        // One row on and one off, so the ticks must come from the model; a fixed default would
        // fail one of the two checks below.
        row->setGlobalPropertyValue(0, QString(name) == "GainLow", false);
        eq->addParameter(row);
    }
    model->addEffect(eq, -1);
    auto menu = harness.create(QUrl("qrc:/data/components/player/TimelineEffectParameterSelectionMenu.qml"),
                               {{"model", QVariant::fromValue(static_cast<QObject*>(model))},
                                {"anchor", QStringLiteral("10,10,1x1")}});
    ASSERT_NE(menu, nullptr);
    kestro::test::QmlHarness::expectContract(menu.get(), {{"anchor", "model"}, {}, {"actionPerformed(QString,QVariant)"}},
                                             "TimelineEffectParameterSelectionMenu.qml");
    const QImage shown = harness.grab(400, 300);
    QDir().mkpath(QStringLiteral(KESTRO_SCREENSHOT_DIR));
    EXPECT_TRUE(shown.save(QStringLiteral(KESTRO_SCREENSHOT_DIR "/timeline-lane-menu.png")));
    auto* root = qobject_cast<QQuickItem*>(menu.get());
    QQuickItem* low = kestro::test::findItem(root, "parameter_Eq_GainLow");
    QQuickItem* mid = kestro::test::findItem(root, "parameter_Eq_GainMid");
    QQuickItem* effectRow = kestro::test::findItem(root, "effect_Eq");
    ASSERT_NE(low, nullptr);
    ASSERT_NE(mid, nullptr);
    ASSERT_NE(effectRow, nullptr);
    EXPECT_TRUE(low->property("checked").toBool());
    EXPECT_FALSE(mid->property("checked").toBool());
    // The effect's tick is the opposite of its bypass: it is set now and must clear after
    // setBypass(true) below.
    EXPECT_TRUE(effectRow->property("checked").toBool());

    QSignalSpy actions(menu.get(), SIGNAL(actionPerformed(QString, QVariant)));
    // The click is aimed at a place inside the row, translated to the scene, so the test does not
    // depend on where the menu puts its rows.
    QTest::mouseClick(&harness.window(), Qt::LeftButton, {}, mid->mapToScene(QPointF(20, 10)).toPoint());
    QTest::mouseClick(&harness.window(), Qt::LeftButton, {}, effectRow->mapToScene(QPointF(20, 10)).toPoint());
    ASSERT_EQ(actions.count(), 2);
    // The action joins the prefix, the effect and the parameter with underscores. The effect's own
    // row sends a different prefix and only the effect's name.
    EXPECT_EQ(actions.at(0).at(0).toString(), "ACTION_TOGGLE_PARAMETER_ENABLED_Eq_GainMid");
    EXPECT_EQ(actions.at(1).at(0).toString(), "ACTION_TOGGLE_ENABLED_Eq");

    // The ticks follow the model.
    eq->getParameterByName("GainMid")->setGlobalPropertyValue(0, true, false);
    eq->setBypass(true);
    harness.settle();
    EXPECT_TRUE(mid->property("checked").toBool());
    EXPECT_FALSE(effectRow->property("checked").toBool());
    // The menu goes before the model it shows, and the items found in it must not be used after
    // this. The test made the model itself and deletes it last.
    menu.reset();
    delete model;
}

} // namespace
} // namespace sw::application::test
