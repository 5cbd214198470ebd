// The timeline view's painters of clips, markers, grid, ruler and tempo overlay: their geometry and texts, the grid
// toolbar's hit test, pixels of offscreen renders, the skin images in the resource file, and two renders kept for a
// person to look at.
#include "DeckFixture.h"
#include "deck/timeline/Timeline.h"
#include "deck/timeline/TimelinePaintMath.h"
#include "deck/timeline/TimelineSkin.h"
#include "engine/cache/BeatGenerator.h"
#include "engine/cache/CacheItem.h"

#include "common/TextHelpers.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QQuickWindow>
#include <QSet>

#include <gtest/gtest.h>

#include <functional>

#include <map>
#include <string>

namespace sw::application::test
{
namespace
{
using paint::GridLine;

// ---- geometry and texts -------------------------------------------------------------------------------------------

TEST(TimelinePaintMath, ClipFrameFollowsTheViewAndTheClipsState)
{
    // Both rectangles come from two corner points, and Qt counts the second corner in: edit is 252
    // x 233 px, follow 248 x 250. Edit starts at row 21 because the caption strip lies above it.
    const QRect edit(QPoint(2, 21), QPoint(253, 253));
    const QRect follow(QPoint(4, 3), QPoint(251, 252));
    struct Case
    {
        bool editView, repeat, selected, hovered, onGrid;
        TimelineSkin::Image image;
        QRect centre;
    };
    // The rows pin the order in which the states win. In the edit view a repeat beats selection
    // and hover, and selection beats hover. The grid flag only decides when none of these holds:
    // on the grid gives ClipBorders, off it gives the selected image.
    const Case cases[] = {
        {false, true, true, true, true, TimelineSkin::PlayBordersRepeat, edit},
        {false, false, true, true, true, TimelineSkin::PlayBorders, follow},
        {true, true, true, true, false, TimelineSkin::ClipBordersPlain, edit},
        {true, false, true, true, true, TimelineSkin::ClipBordersSelected, edit},
        {true, false, false, true, false, TimelineSkin::ClipBordersHover, edit},
        {true, false, false, false, true, TimelineSkin::ClipBorders, edit},
        {true, false, false, false, false, TimelineSkin::ClipBordersSelected, edit},
    };
    for (const Case& c : cases) {
        // The five flags go in by position and are all bools, so swapped arguments would still
        // compile. Keep this order the same as in Case and in the signature.
        const paint::ClipFrame frame = paint::chooseClipFrame(c.editView, c.repeat, c.selected, c.hovered, c.onGrid);
        // The flags are streamed without separators, so a failing row shows as five digits: 01111
        // is the first case.
        EXPECT_EQ(frame.image, c.image) << c.editView << c.repeat << c.selected << c.hovered << c.onGrid;
        EXPECT_EQ(frame.centre, c.centre) << c.editView << c.repeat << c.selected << c.hovered << c.onGrid;
    }
}

// Clip parts depend on several flags at once, so each row of the table names one situation and
// lists the whole expected set, including the parts that must stay off.
TEST(TimelinePaintMath, ClipPartsByViewModeAndKind)
{
    struct Case
    {
        const char* what;
        bool editView;
        int width;
        bool repeat, outerLeft, outerRight, gridEdit, effectsEdit;
        paint::ClipParts parts; // frame, left, right, stretch, grid toolbar, effects toolbar, caption
    };
    // Two rows settle conflicts. With both edit flags set the grid toolbar wins and the effects
    // toolbar stays away. A repeat in grid edit gets neither toolbar nor buttons, though it is
    // outermost on both sides.
    const Case cases[] = {
        {"main clip", true, 300, false, true, true, false, false, {true, true, true, true, false, false, true}},
        {"1 px clip: no frame, buttons",
         true,
         1,
         false,
         true,
         true,
         false,
         false,
         {false, true, true, true, false, false, true}},
        {"outermost right repeat",
         true,
         300,
         true,
         false,
         true,
         false,
         false,
         {true, false, true, false, false, false, false}},
        {"inner repeat", true, 300, true, false, false, false, false, {true, false, false, false, false, false, false}},
        {"main clip with repeats both sides",
         true,
         300,
         false,
         false,
         false,
         false,
         false,
         {true, false, false, true, false, false, true}},
        {"grid edit", true, 300, false, true, true, true, true, {true, false, false, false, true, false, false}},
        {"effects edit", true, 300, false, true, true, false, true, {true, false, false, false, false, true, false}},
        {"follow view", false, 300, false, true, true, false, false, {true, false, false, false, false, false, false}},
        {"repeat in grid edit",
         true,
         300,
         true,
         true,
         true,
         true,
         false,
         {true, false, false, false, false, false, false}},
    };
    for (const Case& c : cases) {
        const paint::ClipParts got =
            paint::clipParts(c.editView, c.width, c.repeat, c.outerLeft, c.outerRight, c.gridEdit, c.effectsEdit);
        // The fields are compared one at a time, so a failure names the part that is wrong. A part
        // added to ClipParts needs its own line here, or it goes unchecked.
        const paint::ClipParts& want = c.parts;
        EXPECT_EQ(got.frame, want.frame) << c.what;
        EXPECT_EQ(got.leftRepeatButton, want.leftRepeatButton) << c.what;
        EXPECT_EQ(got.rightRepeatButton, want.rightRepeatButton) << c.what;
        EXPECT_EQ(got.stretchButtons, want.stretchButtons) << c.what;
        EXPECT_EQ(got.gridToolbar, want.gridToolbar) << c.what;
        EXPECT_EQ(got.effectsToolbar, want.effectsToolbar) << c.what;
        EXPECT_EQ(got.caption, want.caption) << c.what;
    }
}

TEST(TimelinePaintMath, ClipRectanglesAndFrames)
{
    // 44,100 frames from 22,050 at 100 frames per pixel, the view starting at column 100.
    const QRect clip = paint::clipRect(22050, 44100, 100.0, 100, 40, 60);
    // The left edge is 22,050 / 100 - 100 = 120.5, cut to 120. The length gives 441 columns, so
    // the last one is 120 + 441 - 1 = 560, and 60 rows from row 40 end at row 99.
    EXPECT_EQ(clip, QRect(QPoint(120, 40), QPoint(560, 99)));
    // The last two arguments are the first visible column and the view's width in columns.
    EXPECT_TRUE(paint::isClipVisible(22050, 44100, 100.0, 100, 500));
    EXPECT_TRUE(paint::isClipVisible(0, 10000, 100.0, 100, 500)) << "its last column touches the first visible one";
    // One frame less than above ends in column 99, just left of the first visible column 100, so
    // the clip no longer counts.
    EXPECT_FALSE(paint::isClipVisible(0, 9999, 100.0, 100, 500));
    // The right side is strict: the clip starts in column 600, and a view of 600 columns from 0
    // ends at column 599.
    EXPECT_FALSE(paint::isClipVisible(60000, 100, 100.0, 0, 600));

    // The second argument is the row. Row 0 keeps its top and gets the minimum height; row 1
    // starts one pixel lower but keeps its bottom at 199, so the gap comes out of the frame's
    // height.
    EXPECT_EQ(paint::frameRect(QRect(0, 0, 50, 10), 0), QRect(QPoint(0, 0), QPoint(49, 22)))
        << "a 10 px row is framed 23 px high";
    EXPECT_EQ(paint::frameRect(QRect(0, 100, 50, 100), 1), QRect(QPoint(0, 101), QPoint(49, 199)))
        << "rows above 0 leave a 1 px gap";
}

TEST(TimelinePaintMath, ToolbarIsCentredBetweenTheRepeatButtons)
{
    const std::vector<QSize> five(5, QSize(24, 19));
    // The toolbar width is passed to the layout separately from the button sizes and decides where
    // the first button starts: 132 px here.
    const int gridWidth = 5 * 24 + 12;
    struct Case
    {
        const char* what;
        QRect clip;
        int itemWidth;
        int firstLeft;
    };
    // A repeat button's 16 px are kept free only at an end of the clip that is in view. Inside:
    // columns 116 to 383 are free, 268 px, so 116 + (268 - 132) / 2 = 184. Cut on the left:
    // columns 0 to 283, so (284 - 132) / 2 = 76. Cut on the right: columns 916 to 999 are too
    // narrow, so the toolbar starts before them, at 916 - 24 = 892.
    const Case cases[] = {
        {"inside the view", QRect(QPoint(100, 0), QPoint(399, 99)), 1000, 184},
        {"cut on the left: centred in the visible part", QRect(QPoint(-200, 0), QPoint(299, 99)), 1000, 76},
        {"cut on the right", QRect(QPoint(900, 0), QPoint(1299, 99)), 1000, 892},
    };
    for (const Case& c : cases) {
        // A size mismatch must stop the test here, since the loop below indexes five rectangles.
        const std::vector<QRect> rects = paint::toolbarLayout(c.clip, c.itemWidth, 16, five, gridWidth);
        ASSERT_EQ(rects.size(), 5u);
        // The step of 28 px is a 24 px button plus a 4 px gap, and the buttons sit one row below
        // the clip's top.
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(rects[static_cast<size_t>(i)], QRect(c.firstLeft + i * 28, c.clip.top() + 1, 24, 19))
                << c.what << " button " << i;
    }
}

TEST(TimelinePaintMath, CaptionTextsAndTheirRebuild)
{
    EXPECT_EQ(paint::captionText(QString(), 120.0, 1.0), QStringLiteral(" (120 bpm) (pitch: 0 %)"))
        << "a track the library lacks starts with \" (\"";
    // The pitch is the ratio's distance from 1 in per cent: 1.02 gives 2. Whole values lose their
    // decimals, while 121.5 keeps its own.
    EXPECT_EQ(paint::captionText(QStringLiteral("Kay - Tide"), 121.5, 1.02),
              QStringLiteral("Kay - Tide (121.5 bpm) (pitch: 2 %)"));
    EXPECT_EQ(paint::captionText(QString(), 120.0, 1.0000004), QStringLiteral(" (120 bpm) (pitch: 0 %)"));
    // Tiny deviations are snapped away, here to 0, so that they neither show in the text nor cause
    // a rebuild. A real change such as 0.98 passes through unchanged.
    EXPECT_EQ(paint::captionRatio(4e-7), 0.0);
    EXPECT_EQ(paint::captionRatio(0.98), 0.98);
    // The caption is stale when either the tempo or the ratio differs. A ratio off by 4e-7 must
    // not count, or rounding noise would rebuild the text surface again and again.
    EXPECT_TRUE(paint::isCaptionStale(120.0, 1.0, 121.5, 1.0));
    EXPECT_FALSE(paint::isCaptionStale(120.0, 1.0, 120.0, 1.0000004));
    EXPECT_TRUE(paint::isCaptionStale(120.0, 1.0, 120.0, 1.01));

    // The span's ends are both inclusive, so 10 to 109 is 100 px wide: 10 + (100 - 50) / 2 = 35.
    EXPECT_EQ(paint::centredLeft(10, 109, 50), 35);
    EXPECT_EQ(paint::centredLeft(10, 109, 120), 10) << "a caption wider than its span starts at the span's left";
    // The image keeps its 2:1 shape and fills the tighter side. Here the height limits it: 100 px
    // high makes it 200 wide, with 50 px left over on each side.
    EXPECT_EQ(paint::fitCentred(QSize(128, 64), QRect(0, 0, 300, 100)), QRect(50, 0, 200, 100));
    // Here the width limits it: 64 px wide makes it 32 high, and (100 - 32) / 2 = 34 rows stay
    // free above.
    EXPECT_EQ(paint::fitCentred(QSize(128, 64), QRect(10, 0, 64, 100)), QRect(10, 34, 64, 32));
}

TEST(TimelinePaintMath, CueMarkerAndPlayMarkerPlaces)
{
    // The arguments are the cue's column and the first and last row. The head is 13 x 13 px, and
    // the 3 px stem below it is centred on the cue's column.
    const paint::CueMarkerPieces cue = paint::cueMarkerPieces(0, 0, 199);
    EXPECT_EQ(cue.head, QRect(QPoint(-1, 0), QPoint(11, 12))) << "the cue at 0 has its head at column -1";
    EXPECT_EQ(cue.stem, QRect(QPoint(-1, 13), QPoint(1, 199)));
    EXPECT_EQ(cue.label, QPoint(1, -1));

    struct Case
    {
        bool editView;
        double position;
        bool drawn;
        int column;
    };
    // View from 10,000 to 110,000 frames at 100 frames per pixel, anchor 150.
    const Case cases[] = {
        {true, 9999.0, false, -1},   {true, 10000.0, true, 0},   {true, 60050.0, true, 500},
        {true, 110000.0, false, -1}, {false, 9999.0, true, 150}, {false, 5e9, true, 150},
    };
    for (const Case& c : cases) {
        // It starts at 0, a value the undrawn cases don't expect, so the -1 there proves that the
        // function sets the column even when it returns false.
        int column = 0;
        // In the edit view the range is half open: the start frame is drawn in column 0, the end
        // frame is not drawn. The cut column of 60,050 is (60,050 - 10,000) / 100 = 500.5, so 500.
        // The follow view ignores the position and gives the anchor.
        EXPECT_EQ(paint::playMarkerColumn(c.editView, c.position, 10000.0, 110000.0, 100.0, 150.0, column), c.drawn)
            << c.editView << " " << c.position;
        EXPECT_EQ(column, c.column) << c.editView << " " << c.position;
    }
}

// Beat lines are thinned when they would crowd. The zoom in frames per pixel decides this, so the
// same tempo is tried at 2,000 and at 1,000.
TEST(TimelinePaintMath, BeatGridSpacingBarsAndArrows)
{
    // 120 bpm: 22,050 frames per beat.
    const std::vector<GridLine> coarse = paint::beatGridLines(120.0, 0.0, 2000.0 * 800, 2000.0);
    // The checks that follow read the first three lines by index, so fewer must end the test.
    ASSERT_GE(coarse.size(), 3u);
    EXPECT_EQ(coarse[0].x, 0);
    EXPECT_EQ(coarse[1].x, 44) << "one line per bar (4 beats at 11.025 px)";
    EXPECT_EQ(coarse[2].x, 88);
    for (const GridLine& line : coarse) {
        // Thinned lines are bars without exception, and at this zoom even they carry no arrow.
        EXPECT_TRUE(line.bar);
        EXPECT_FALSE(line.arrow);
    }
    EXPECT_EQ(coarse.size(), 18u) << "73 beats in view make int(73 / 4) bar lines";

    // At 1,000 frames per pixel a beat is 22.05 px wide, enough for a line of its own. Bars then
    // stand out from the beats and also get the arrow.
    const std::vector<GridLine> fine = paint::beatGridLines(120.0, 0.0, 1000.0 * 800, 1000.0);
    ASSERT_GE(fine.size(), 9u);
    for (size_t i = 0; i < 9; ++i) {
        EXPECT_EQ(fine[i].x, static_cast<int>(i * 22050 / 1000.0)) << i;
        EXPECT_EQ(fine[i].bar, i % 4 == 0) << i;
        EXPECT_EQ(fine[i].arrow, i % 4 == 0) << i;
    }

    // A view starting before 0: bars are counted from timeline position 0.
    const std::vector<GridLine> early = paint::beatGridLines(120.0, -30000.0, 1000.0 * 800, 1000.0);
    ASSERT_GE(early.size(), 2u);
    // Beat -1 lies at -22,050, which is 7,950 frames into the view, so column 7. Beat 0 is 30,000
    // frames in, so column 30.
    EXPECT_EQ(early[0].x, 7);
    EXPECT_FALSE(early[0].bar) << "beat -1";
    EXPECT_EQ(early[1].x, 30);
    EXPECT_TRUE(early[1].bar) << "beat 0";
    // Without a tempo there is no beat length to step by, and the result has to be an empty list.
    EXPECT_TRUE(paint::beatGridLines(0.0, 0.0, 1000.0, 1.0).empty());
}

TEST(TimelinePaintMath, RulerStepsLabelsAndTheirDrift)
{
    // The arguments are the view's length in frames and its width in pixels. At 44,100 frames a
    // second the step of 88,200 is 2 s, or 160 px here.
    EXPECT_EQ(paint::rulerStep(441000.0, 800), 88200) << "10 s on 800 px: every 2 s";
    EXPECT_EQ(paint::rulerStep(441000.0, 99), 0) << "a view under 100 px has no labels";
    EXPECT_TRUE(paint::rulerLabels(0.0, 441000.0, 441000.0 / 99, 99).empty());

    const std::vector<paint::RulerLabel> labels = paint::rulerLabels(0.0, 441000.0, 441000.0 / 800, 800);
    // The mark at 10 s falls on the view's end and gets no label, so 0, 2, 4, 6 and 8 s remain.
    ASSERT_EQ(labels.size(), 5u);
    const char* const texts[] = {"00:00:000", "00:02:000", "00:04:000", "00:06:000", "00:08:000"};
    for (size_t i = 0; i < labels.size(); ++i) {
        EXPECT_EQ(labels[i].text, QString::fromLatin1(texts[i])) << i;
        // A label starts 29 px left of its mark, which puts the first one partly outside the view,
        // at -29.
        EXPECT_EQ(labels[i].left, static_cast<int>(i) * 160 - 29) << i;
    }

    struct Case
    {
        int64_t t;
        const char* text;
        int left;
    };
    // The offset follows the number of fields, not the sign: 29 px for minutes, 31 with hours, 32
    // with days. So -2 s starts at 71 just like 1 min. Hours and days are not padded. The long
    // case is 1 day + 1 h + 441 frames, which is 10 ms.
    const Case cases[] = {
        {2646000, "01:00:000", 71},       {161406000, "1:01:00:000", 69},
        {-88200, "-00:02:000", 71},       {3810240000 + 158760000 + 441, "1:1:00:00:010", 68},
        {-161406000, "-1:01:00:000", 69},
    };
    for (const Case& c : cases) {
        const paint::RulerLabel label = paint::rulerLabel(c.t, 100);
        EXPECT_EQ(label.text, QString::fromLatin1(c.text)) << c.t;
        EXPECT_EQ(label.left, c.left) << c.t;
    }

    // A spacing of 160.7 px is drawn as 160: the labels drift by the truncated part (kept as it is).
    const std::vector<paint::RulerLabel> drifting = paint::rulerLabels(0.0, 548.8 * 800, 548.8, 800);
    ASSERT_GE(drifting.size(), 3u);
    EXPECT_EQ(drifting[2].left, 320 - 29);
    // A start between two frames (the follow view's anchor makes one): the labels still name whole steps.
    for (const double start : {-66150.3, -66150.7, 12.6}) {
        // 20 s on 800 px give a step of 5 s, 220,500 frames. The start divided by the step is cut
        // toward zero, so -66,150.7 and 12.6 both begin at step 0. Working from the fractional
        // start itself would put stray milliseconds into the texts.
        const std::vector<paint::RulerLabel> fractional = paint::rulerLabels(start, 882000.0, 882000.0 / 800, 800);
        ASSERT_GE(fractional.size(), 2u) << start;
        EXPECT_EQ(fractional[0].text, QStringLiteral("00:00:000")) << start;
        EXPECT_EQ(fractional[1].text, QStringLiteral("00:05:000")) << start;
    }
    // A negative start: the first label at or after it.
    const std::vector<paint::RulerLabel> before = paint::rulerLabels(-100000.0, 441000.0, 441000.0 / 800, 800);
    ASSERT_FALSE(before.empty());
    // -100,000 / 88,200 is -1.13, cut to -1, so the first label stands for -88,200 frames.
    EXPECT_EQ(before[0].text, QStringLiteral("-00:02:000"));
}

TEST(TimelinePaintMath, TempoAndPitchTexts)
{
    // Tempo texts have three padded digits before the point and two after it, so their width stays
    // the same while the tempo changes.
    const std::map<double, const char*> tempos{{128.5, "128.50"}, {95.0, "095.00"}, {0.0, "000.00"}};
    for (const auto& [tempo, text] : tempos)
        EXPECT_EQ(paint::tempoText(tempo), QString::fromLatin1(text)) << tempo;
    // The sign is written for a pitch other than 0 only, so zero is one character shorter than the
    // rest.
    const std::map<double, const char*> pitches{{0.0, "00.00"}, {2.5, "+02.50"}, {-2.5, "-02.50"}, {12.25, "+12.25"}};
    for (const auto& [pitch, text] : pitches)
        EXPECT_EQ(paint::pitchText(pitch), QString::fromLatin1(text)) << pitch;
    // Both results are 0.33 of the height: 300 gives 99 and 200 gives 66.
    EXPECT_EQ(paint::overlayPointSize(600.0), 99) << "the height is capped at 300";
    EXPECT_EQ(paint::overlayPointSize(200.0), 66);
}

// ---- the skin ------------------------------------------------------------------------------------------------------

TEST(TimelineSkinImages, EveryDeckImageIsInTheResourceFileAtItsSize)
{
    const QString folder = QStringLiteral(":/data/materials/textures/skin/");
    // The names come from the skin itself, so an image added to its list is checked here without a
    // change to the test. QImage reports a failed load only by being null.
    for (const char* name : TimelineSkin::deckFileNames()) {
        const QImage image(folder + QString::fromLatin1(name));
        EXPECT_FALSE(image.isNull()) << name;
    }
    // The rectangles the painters cut from the images.
    struct Need
    {
        const char* name;
        int minWidth, minHeight;
        bool exact;
    };
    // The clip borders must match exactly because the centre rectangles of chooseClipFrame, which
    // reach to column and row 253, are positions in a 256 px image. For the others it is enough
    // that the cut rectangle fits inside.
    const Need needs[] = {
        {"borders_clip.png", 256, 256, true},
        {"borders_clip_selected.png", 256, 256, true},
        {"borders_clip_hover.png", 256, 256, true},
        {"borders_clip_playmode.png", 256, 256, true},
        {"background_timeline-loop.png", 256, 256, false},
        {"gridedit_beatmeasure_left_active.png", 1, 97, false},
        {"gridedit_beatmeasure_left_inactive.png", 1, 97, false},
        {"gridedit_beatmeasure_right_active.png", 1, 97, false},
        {"gridedit_beatmeasure_right_inactive.png", 1, 97, false},
        {"cuemarker_clip.png", 14, 32, false},
        {"cuemarker_timeline.png", 14, 32, false},
        {"background_gtextbox.png", 20, 20, false},
        {"background_viewport.png", 3, 3, false},
        {"placeholder_waveformposition.png", 5, 8, false},
    };
    for (const Need& need : needs) {
        // An image that fails to load has size 0 x 0 and so fails both kinds of check.
        const QImage image(folder + QString::fromLatin1(need.name));
        if (need.exact) {
            EXPECT_EQ(image.size(), QSize(need.minWidth, need.minHeight)) << need.name;
        } else {
            EXPECT_GE(image.width(), need.minWidth) << need.name;
            EXPECT_GE(image.height(), need.minHeight) << need.name;
        }
    }
    // The toolbars' up and down images of a button are the same size, and fit the 21 px caption strip.
    const char* const buttons[] = {"measure",      "clearmarker", "cleargrid", "detect",
                                   "exitgridedit", "manage",      "view",      "exitfxedit"};
    // The layout gives a button one rectangle whether it is pressed or not, so two sizes would
    // make it jump or stretch. Starting one row below the clip's top, 19 px end at row 19, inside
    // the strip.
    for (const char* button : buttons) {
        const QImage down(folder + QStringLiteral("placeholder_%1_button_down.png").arg(QLatin1String(button)));
        const QImage up(folder + QStringLiteral("placeholder_%1_button_up.png").arg(QLatin1String(button)));
        EXPECT_EQ(down.size(), up.size()) << button;
        EXPECT_LE(down.height(), 19) << button;
    }
}

TEST(TimelineSkinImages, TintedImagesTakeTheDeckColourAndMissingOnesDrawNothing)
{
    // The skin gets its pixmaps through the two functions passed to it, one taking a path and one
    // a size. That is what lets the second half of the test swap in a loader that finds nothing.
    auto loader = [](const QString& path) {
        return KestroPixmap::create(common::qStringToString(path), 0, 0, {}, false, 1);
    };
    auto maker = [](int w, int h) { return KestroPixmap::create(String(""), w, h, {}, false, 1); };
    TimelineSkin skin(loader, maker);
    skin.load(tools::IxoColor(200, 40, 40, 255));
    ASSERT_TRUE(skin.isLoaded());
    EXPECT_EQ(skin.width(TimelineSkin::ClipBorders), 256);
    EXPECT_EQ(skin.width(TimelineSkin::ClipBordersPlain), 256);
    // The pointer is checked before the glyphs are used. The numbered glyphs count from 0, so
    // index 9 holds the text "10".
    ASSERT_NE(skin.cueGlyph(TimelineSkin::kCueGlyphC), nullptr);
    EXPECT_GT(skin.cueGlyph(9)->width(), skin.cueGlyph(0)->width()) << "\"10\" is wider than \"1\"";
    EXPECT_EQ(skin.rulerLabel()->width(), 65);
    EXPECT_EQ(skin.rulerLabel()->height(), 12);

    // Count the warnings of a skin whose every image is missing: one per path, also across skins.
    static int warnings = 0;
    // The counter is static because a message handler is a plain function pointer: its lambda
    // cannot capture a local. A static keeps its value between runs in one process, hence the
    // reset.
    warnings = 0;
    // The handler replaces the global one and swallows each message while it is installed, so the
    // stretch up to its restoring should stay short.
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString&) {
            if (type == QtWarningMsg)
                ++warnings;
        });
    // The loader ignores the path it is asked for. The warnings can still be told apart, since the
    // skin counts by the path it requested.
    auto missing = [](const QString&) {
        return KestroPixmap::create(String(":/nothing/here.png"), 0, 0, {}, false, 1);
    };
    TimelineSkin broken(missing, maker);
    broken.load(tools::IxoColor(200, 40, 40, 255));
    // The first skin's count is taken before the second one loads, so that the later comparison
    // shows whether the second skin or the new tint added warnings.
    const int first = warnings;
    TimelineSkin again(missing, maker);
    again.load(tools::IxoColor(200, 40, 40, 255));
    again.loadTinted(tools::IxoColor(10, 40, 40, 255));
    qInstallMessageHandler(previous);
    // The set is needed because several Image values may share one file, and a shared file is
    // reported once.
    QSet<QString> paths;
    for (int i = 0; i < TimelineSkin::ImageCount; ++i)
        paths.insert(TimelineSkin::path(static_cast<TimelineSkin::Image>(i)));
    EXPECT_EQ(first, paths.size()) << "one warning per distinct path";
    EXPECT_EQ(warnings, first) << "a path is reported once";
    // A missing image still gives a pixmap object, of width 0, so painters may use the pointer
    // without a null check and simply draw nothing.
    ASSERT_NE(broken.image(TimelineSkin::LoopBand), nullptr);
    EXPECT_EQ(broken.width(TimelineSkin::LoopBand), 0);
}

// ---- the item ------------------------------------------------------------------------------------------------------

// A Timeline over the fixture's deck, 1,000 x 200 pixels, in the edit view from 0 at 100 frames per pixel.
class TimelinePaintTest : public DeckFixture
{
  protected:
    // The size is set before the deck is attached, so the view already has its width when the
    // first contents arrive.
    TimelinePaintTest()
    {
        timeline.setSize(QSizeF(1000, 200));
        timeline.setContainer(&deck);
    }
    // The view is detached before the clips are removed, so it isn't told of clips going away. The
    // timeline, a member of the derived class, is then destroyed before the fixture's own members.
    ~TimelinePaintTest() override
    {
        timeline.setContainer(nullptr);
        removeAll();
    }

    // The zoom is in frames per pixel. It is not set directly but follows from length and width:
    // 100 on 1,000 px is a length of 100,000 frames. Call this again after a resize, since both
    // sizes are copied into the viewport here.
    void showEditView(double start, double zoom, double rows = 1.0)
    {
        TimelineViewport& view = *timeline.viewportRef();
        view.setEditMode(true);
        view.setBounds(0, 0);
        view.setWidth(timeline.width());
        view.setHeight(timeline.height());
        view.setRowsVisible(rows);
        view.setCollapsedRows(false);
        view.setFirstRow(0);
        view.setLength(zoom * timeline.width());
        view.setStart(start);
        // The setters above are closed by one change mark, so that the next paint takes the new
        // bounds.
        view.markChanged();
    }

    // Calls paint() directly on an image, without a window or scene graph, so the result is there
    // at once and does not depend on an update being scheduled.
    QImage render()
    {
        QImage image(static_cast<int>(timeline.width()), static_cast<int>(timeline.height()),
                     QImage::Format_ARGB32_Premultiplied);
        // A new QImage has undefined pixels, so it needs a ground. This dark one has a brightness
        // of 18 + 20 + 23 = 61, far below the thresholds the tests use for marks.
        image.fill(QColor(0x12, 0x14, 0x17));
        QPainter painter(&image);
        timeline.paint(&painter);
        painter.end();
        return image;
    }

    static bool isAmber(QRgb pixel) { return qRed(pixel) > 200 && qGreen(pixel) > 140 && qBlue(pixel) < 120; }
    // The sum runs from 0 to 765, so a limit of 700 accepts only nearly white pixels.
    static int brightness(QRgb pixel) { return qRed(pixel) + qGreen(pixel) + qBlue(pixel); }

    Timeline timeline;
};

TEST_F(TimelinePaintTest, GridToolbarHitTestGivesTheButtonCodes)
{
    engine::timeline::TimelineItem& clip = addClip(0);
    // The view's ClipView objects are made by this refresh; without it the list read below would
    // not hold the new clip.
    timeline.clipViews().refresh(true);
    showEditView(0.0, 44100.0 / 400); // the clip fills columns 0 to 399
    ClipView* view = nullptr;
    {
        // The list is read between begin and end only. The pointer taken from it is used
        // afterwards, which works while no later refresh replaces the views.
        const ClipViewList::List& views = timeline.beginClipViewAccess(false);
        ASSERT_EQ(views.size(), 1u);
        view = views.front();
        timeline.endClipViewAccess(false, false, true);
    }
    int x = 145;
    int y = 10;
    int code = 0;
    EXPECT_FALSE(timeline.hitTestGridButtons(view, &x, &y, &code)) << "not in grid-edit mode";

    // The mode is switched on the clip alone, with no refresh or render in between, and the next
    // hit test has to follow it.
    clip.setViewFlag(kFlagGridEdit, 1);
    // Five 24 px buttons 4 px apart, centred between the repeat buttons' room: from column 134, rows 1 to 19.
    const std::pair<int, int> hits[] = {{134, 8}, {157, 8}, {162, 10}, {190, 11}, {218, 12}, {246, 13}, {269, 13}};
    for (const auto& [column, expected] : hits) {
        x = column;
        // The code is cleared for each column, so a value left by the previous hit cannot pass for
        // this one.
        code = 0;
        EXPECT_TRUE(timeline.hitTestGridButtons(view, &x, &y, &code)) << column;
        EXPECT_EQ(code, expected) << column;
    }
    // The misses surround the buttons: the gap between the first two (columns 158 to 161), one
    // column before and after the row, and one row below and above it.
    for (const QPoint miss : {QPoint(159, 10), QPoint(133, 10), QPoint(270, 10), QPoint(150, 20), QPoint(150, 0)}) {
        x = miss.x();
        y = miss.y();
        EXPECT_FALSE(timeline.hitTestGridButtons(view, &x, &y, &code)) << miss.x() << "," << miss.y();
    }
    // The clip ends at frame 44,100, well before the view's start at 500,000, although its
    // grid-edit flag is still set.
    showEditView(500000.0, 44100.0 / 400);
    x = 145;
    y = 10;
    EXPECT_FALSE(timeline.hitTestGridButtons(view, &x, &y, &code)) << "a clip out of view";
}

TEST_F(TimelinePaintTest, MarkersGridAndPlayMarkerAtTheirColumns)
{
    addClip(0);
    timeline.clipViews().refresh(true);
    deck.setCue(1, 20000);       // column 200
    deck.setHotcue(1, 2, 50000); // column 500
    showEditView(0.0, 100.0);
    // The clip ends at column 440, so the first cue lies over it while the hot cue and the play
    // marker stand on empty ground.
    timeline.viewportRef()->setPlayPosition(70050, false); // column 700
    const QImage image = render();

    // Cue heads: amber from their column - 1 to + 11 in rows 0 to 12, nothing amber just left of them.
    for (const int x : {200, 500}) {
        EXPECT_TRUE(isAmber(image.pixel(x + 4, 11))) << x;
        EXPECT_TRUE(isAmber(image.pixel(x, 100))) << "the stem at " << x;
        EXPECT_FALSE(isAmber(image.pixel(x - 3, 5))) << x;
    }
    // The label of hot cue 3 is black on the head.
    int dark = 0;
    // The scanned 10 x 12 px lie inside the head. An amber pixel sums to more than 340 by
    // isAmber's limits, so a sum below 120 can only come from the dark label.
    for (int x = 501; x < 511; ++x) {
        for (int y = 0; y < 12; ++y)
            dark += brightness(image.pixel(x, y)) < 120 ? 1 : 0;
    }
    EXPECT_GT(dark, 5) << "the hot cue carries its number";

    // The play marker: white at its column and the one left of it, below the top cap.
    EXPECT_GT(brightness(image.pixel(700, 100)), 700);
    EXPECT_GT(brightness(image.pixel(699, 100)), 700);
    // Column 703 is just beside the marker and must stay dark, which shows the marker is a thin
    // line and not a wide block.
    EXPECT_LT(brightness(image.pixel(703, 100)), 300);
}

TEST_F(TimelinePaintTest, WithoutATimelineTheGridIsAt120Bpm)
{
    // With the deck detached there is no tempo to read, and the grid falls back to a fixed one
    // instead of vanishing.
    timeline.setContainer(nullptr);
    showEditView(0.0, 100.0);
    const QImage empty = render();
    // 22,050 frames per beat, 220.5 px; the bar line of beat 4 at column 882.
    EXPECT_GT(brightness(empty.pixel(220, 120)), brightness(empty.pixel(223, 120)) + 20) << "a beat line";
    // The two checks together prove a ranking: the ground is darker than a beat line, and a beat
    // line is darker than a bar line.
    EXPECT_GT(brightness(empty.pixel(882, 120)), brightness(empty.pixel(220, 120)) + 20) << "a bar line";
    EXPECT_GT(brightness(empty.pixel(882, 197)), 200) << "the bar arrow";
}

TEST_F(TimelinePaintTest, LoopBandFillsItsColumns)
{
    showEditView(0.0, 100.0);
    // The loop is set after showEditView, in frames, and the view turns it into columns by its
    // zoom.
    timeline.viewportRef()->setLoop(true, 30000, 60000); // columns 300 to 599
    const QImage image = render();
    // The test is relative because the band is blended over the ground. The bare ground, with red
    // 18, green 20 and blue 23, does not pass.
    const auto green = [](QRgb p) { return qGreen(p) > qRed(p) + 15 && qGreen(p) > qBlue(p) + 5; };
    EXPECT_TRUE(green(image.pixel(301, 100)));
    EXPECT_TRUE(green(image.pixel(598, 100)));
    EXPECT_TRUE(green(image.pixel(450, 100)));
    EXPECT_FALSE(green(image.pixel(296, 100)));
    EXPECT_FALSE(green(image.pixel(602, 100)));
}

TEST_F(TimelinePaintTest, CaptionIsRebuiltWhenTheClipsTempoChanges)
{
    engine::timeline::TimelineItem& clip = addClip(0);
    auto* beats = dynamic_cast<engine::cache::BeatGenerator*>(clip.fetchBeatGenerator());
    // The clip hands out its beat generator by a base type. The cast must succeed, since the test
    // sets the tempo through the concrete class.
    ASSERT_NE(beats, nullptr);
    beats->setBpm(120.0f);
    timeline.clipViews().refresh(true);
    showEditView(0.0, 100.0);
    ClipView* view = nullptr;
    {
        const ClipViewList::List& views = timeline.beginClipViewAccess(false);
        ASSERT_EQ(views.size(), 1u);
        view = views.front();
        timeline.endClipViewAccess(false, false, true);
    }
    // The caption surface is made during painting, not by the refresh, so the view has none to
    // check before the first render.
    render();
    ASSERT_NE(view->captionSurface, nullptr);
    EXPECT_EQ(view->captionBpm, 120.0);
    const int width120 = view->captionSurface->width();
    // The address identifies the surface: the second render must leave the same object in place,
    // not make an equal one.
    const KestroPixmap* built = view->captionSurface.get();
    render();
    EXPECT_EQ(view->captionSurface.get(), built) << "kept while the tempo stays";

    // 120 and 121.5 are exact as float, so the comparisons with the double in the view need no
    // tolerance.
    beats->setBpm(121.5f);
    clip.setEffectiveRatio(1.0000004);
    render();
    EXPECT_EQ(view->captionBpm, 121.5);
    EXPECT_EQ(view->captionRatio, 1.0) << "a ratio within 1e-6 of 1 reads as 1";
    EXPECT_GT(view->captionSurface->width(), width120) << "\" (121.5 bpm)\" is wider than \" (120 bpm)\"";
}

// Everything under the play marker is kept as one picture while it stays the same: a frame after a change draws it,
// and once the view has settled the frames copy the picture, with the very pixels a drawn frame has, until the view, a
// clip, a waveform, the selection, the colours or a cue change. Moving the play position draws nothing afresh and
// moves the marker.
TEST_F(TimelinePaintTest, StillLayersAreDrawnAfreshOnlyWhenWhatTheyShowChanged)
{
    engine::timeline::TimelineItem& clip = addClip(0);
    addClip(60000, 1);
    // The generators work in the background and would change the waveform at their own time.
    // Waiting for them keeps the draw counts below exact.
    ASSERT_TRUE(engine::timeline::test::eventually([&] { return clip.getCacheItem()->generatorsFinished(); }));
    // The test tells the view of every change itself: no late word of the analysis draws a frame.
    deck.setVisualCallback(nullptr);
    deck.setCue(1, 20000);
    timeline.clipViews().refresh(true);
    showEditView(0.0, 100.0, 2.0);
    ClipView* view = nullptr;
    {
        const ClipViewList::List& views = timeline.beginClipViewAccess(false);
        ASSERT_EQ(views.size(), 2u);
        // The order of the views is not relied on: the one belonging to the moved clip is found by
        // its item.
        view = views.front()->item() == &clip ? views.front() : views.back();
        timeline.endClipViewAccess(false, false, true);
    }
    // Painted by the scene graph of a window, as the deck window paints it.
    QQuickWindow window;
    window.setColor(Qt::black);
    window.resize(1000, 200);
    // This puts the item into the window's scene only. The fixture still owns the timeline.
    timeline.setParentItem(window.contentItem());
    // The update call marks the item for painting; grabWindow then renders one frame and returns
    // its pixels.
    const auto frame = [&] {
        timeline.update();
        return window.grabWindow();
    };
    // Frames until one is not drawn afresh as a whole, and one more: the picture is kept by then.
    const auto settle = [&] {
        frame();
        // The limit of 8 keeps a view that never settles from hanging the test; the draw counts
        // checked afterwards would then fail.
        for (int i = 0; i < 8 && timeline.lastFrameDirty(); ++i)
            frame();
        frame();
    };
    int64_t play = 30000;
    const auto playOn = [&] {
        // At 100 frames per pixel, 735 frames are 7.35 columns, enough for the old and the new
        // marker not to overlap: 30,735 is column 307 and 31,470 is column 314.
        play += 735; // a 60th of a second
        timeline.setPlayPosition(play);
        timeline.applyPlayPosition();
    };
    playOn();
    settle();

    // Playing: the picture is copied, only the marker moves.
    int draws = timeline.keptLayerDraws();
    const QImage before = frame();
    playOn();
    const QImage played = frame();
    EXPECT_EQ(timeline.keptLayerDraws(), draws) << "nothing under the marker changed";
    // Row 150 lies in the lower of the two rows, where the clip begins only at column 600, so the
    // marker is seen against empty ground.
    EXPECT_GT(brightness(played.pixel(static_cast<int>(play / 100), 150)), 700) << "the marker at its new column";
    EXPECT_GT(brightness(before.pixel(static_cast<int>((play - 735) / 100), 150)), 700) << "at its old one before";
    EXPECT_LT(brightness(played.pixel(static_cast<int>((play - 735) / 100), 150)), 700) << "and not after";

    struct Change
    {
        const char* what;
        std::function<void()> make;
        bool shows; // whether the pixels change (a waveform change over the same data draws the same)
    };
    // The changes build on each other, since none is undone. Hover has to come before selection: a
    // selected clip's frame hides the hover, so in the other order the hover's pixels might not
    // change.
    const Change changes[] = {
        {"a clip moved",
         [&] {
             clip.setPosition(10000, true);
             // With the deck's callback removed, moving the clip alone says nothing to the view,
             // so the change is announced by hand.
             timeline.onContentsChanged(true);
         },
         true},
        {"another zoom", [&] { showEditView(0.0, 80.0, 2.0); }, true},
        {"the waveform grew", [&] { timeline.onItemWaveformChanged(&clip, 0, 44100); }, false},
        {"the pointer over the clip", [&] { view->hovered = 1; }, true},
        {"the clip selected", [&] { view->selected = 1; }, true},
        {"another deck colour", [&] { timeline.setDeckColor(tools::IxoColor(230, 120, 40, 255)); }, true},
        {"a cue set", [&] { deck.setCue(1, 40000); }, true},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        const QImage still = frame();
        draws = timeline.keptLayerDraws();
        change.make();
        const QImage drawn = frame();
        // The count must rise by exactly one: more would mean a layer drawn twice for one frame,
        // none that the old picture was shown.
        EXPECT_EQ(timeline.keptLayerDraws(), draws + 1) << "the frame after the change draws";
        settle();
        // The count is read again because settling may itself draw a few frames before the picture
        // is kept.
        draws = timeline.keptLayerDraws();
        const QImage copied = frame();
        EXPECT_EQ(timeline.keptLayerDraws(), draws) << "then the picture is copied";
        // The kept picture must match the drawn frame in each pixel, or the view would flicker
        // slightly when it changes from drawing to copying.
        EXPECT_EQ(copied, drawn);
        if (change.shows)
            EXPECT_NE(drawn, still) << "the change shows";
    }
    // The window is a local and goes at the end of the test, while the timeline lives on in the
    // fixture, so it is taken out of the scene first.
    timeline.setParentItem(nullptr);
}

TEST_F(TimelinePaintTest, PointerLineFollowsThePointerOverAClipBody)
{
    engine::timeline::TimelineItem& clip = addClip(0); // columns 0 to 440 at 100 frames per pixel
    timeline.clipViews().refresh(true);
    // With snapping on, the line could stand at a beat and not at the pointer, and the columns
    // checked below would be off.
    timeline.setSnapToGrid(false);
    showEditView(0.0, 100.0);
    // The clip's waveform fills in as its track is analysed, and its beat lines come with the analysis's end: wait
    // for that end.
    ASSERT_TRUE(engine::timeline::test::eventually([&] {
        // Events are processed while waiting, because word from other threads reaches this one
        // through its event loop.
        QCoreApplication::processEvents();
        return clip.isReady() && clip.getCacheItem() != nullptr && clip.getCacheItem()->generatorsFinished();
    }));
    // The last changes can still reach the view after that end: each picture with the pointer is compared with the
    // pictures without it taken right before and after, all three taken again until those two agree.
    const auto withAndWithout = [&](float x, float y, QImage& with, QImage& without) {
        return engine::timeline::test::eventually([&] {
            QCoreApplication::processEvents();
            timeline.pointerMoved(-100.0f, -100.0f); // outside every clip: no line
            const QImage before = render();
            timeline.pointerMoved(x, y);
            with = render();
            timeline.pointerMoved(-100.0f, -100.0f);
            without = render();
            return without == before;
        });
    };
    QImage over;
    QImage plain;
    ASSERT_TRUE(withAndWithout(300.0f, 120.0f, over, plain));
    // The three rows run from just below the caption strip to near the bottom, so the line is
    // shown to span the clip's body.
    for (const int y : {30, 120, 190})
        EXPECT_GT(brightness(over.pixel(300, y)), brightness(plain.pixel(300, y)) + 100) << "the line, row " << y;
    EXPECT_EQ(over.pixel(300, 10), plain.pixel(300, 10)) << "the caption strip stays clear";
    // The line covers columns 299 to 301, so 296 and 304 are untouched on either side.
    EXPECT_EQ(over.pixel(304, 120), plain.pixel(304, 120)) << "3 px wide, centred on the pointer";
    EXPECT_EQ(over.pixel(296, 120), plain.pixel(296, 120));

    ASSERT_TRUE(withAndWithout(300.0f, 10.0f, over, plain)); // over the caption strip: no line
    EXPECT_EQ(over.pixel(300, 120), plain.pixel(300, 120));
    ASSERT_TRUE(withAndWithout(600.0f, 120.0f, over, plain)); // beside the clip
    EXPECT_EQ(over.pixel(600, 120), plain.pixel(600, 120));
}

TEST_F(TimelinePaintTest, DropIndicatorsVeilTheViewOrMarkTheClip)
{
    engine::timeline::TimelineItem& clip = addClip(0);
    timeline.clipViews().refresh(true);
    showEditView(0.0, 100.0);
    const QImage plain = render();
    // The first argument says whether the whole timeline is the target, the second names the
    // single clip to be replaced.
    timeline.setDropTargets(false, &clip);
    const QImage marked = render();
    // The replace image is fitted into the clip (441 x 200) keeping its 2:1 shape: 400 x 200 from column 20.
    EXPECT_NE(marked.pixel(220, 100), plain.pixel(220, 100)) << "the replace mark in the clip's middle";
    EXPECT_EQ(marked.pixel(700, 100), plain.pixel(700, 100)) << "nothing beside the clip";

    // The clip target is cleared in the same call, so only the veil is left. Column 700 is beside
    // the clip and shows it.
    timeline.setDropTargets(true, nullptr);
    const QImage veiled = render();
    EXPECT_LT(brightness(veiled.pixel(700, 100)), brightness(plain.pixel(700, 100)))
        << "a drop that replaces the whole timeline dims the whole view";
}

TEST_F(TimelinePaintTest, ASizeChangeKeepsThePlayPositionAtTheAnchor)
{
    TimelineViewport& view = *timeline.viewportRef();
    // Only the follow view ties its start to the play position; in the edit view the start is set
    // on its own.
    view.setEditMode(false);
    view.setPlayPosition(441000, true);
    timeline.setSize(QSizeF(800, 200));
    // The start is worked out again with the zoom after the resize, so the expected value uses the
    // view's current anchor and zoom and not remembered ones.
    EXPECT_DOUBLE_EQ(view.start(), 441000.0 - view.anchor() * view.zoom());
    const int changes = view.changeCount();
    timeline.setSize(QSizeF(0, 200));
    EXPECT_EQ(view.changeCount(), changes) << "a size of 0 changes nothing";
}

// ---- renders kept for a person to look at ---------------------------------------------------------------------

void keep(const QImage& image, const char* name)
{
    // mkpath makes missing parent folders too and is content if the folder exists. The macro has
    // to be a string literal, as it is joined to another one below.
    QDir().mkpath(QStringLiteral(KESTRO_SCREENSHOT_DIR));
    // The image format follows from the file name's ending, so the name must carry one, such as
    // .png.
    EXPECT_TRUE(image.save(QStringLiteral(KESTRO_SCREENSHOT_DIR "/") + QString::fromLatin1(name)));
}

TEST_F(TimelinePaintTest, RendersOfTheFollowAndEditViews)
{
    timeline.setSize(QSizeF(1366, 240));
    engine::timeline::TimelineItem& first = addClip(0);
    engine::timeline::TimelineItem& second = addClip(66150);
    engine::timeline::TimelineItem& third = addClip(22050, 1);
    second.setStretchRatio(0.8);
    first.setRightRepeatLength(44100);
    // The repeats are rebuilt from the length set just before, so the two calls belong in this
    // order.
    first.updateRepeats(&deck);
    third.setViewFlag(kFlagGridEdit, 1);
    // The anchors are written into the list that beginEdit opens and handed over by commit. Each
    // of them points back to the clip it belongs to.
    third.beatGridAnchors().beginEdit() = {{0, 11025.0, 44100.0, 1.0, 1, 0, 0, &third},
                                           {22050, 16000.0, 44100.0, 1.0, 0, 1, 0, &third}};
    third.beatGridAnchors().commit();
    deck.setCue(1, 11025);
    for (int i = 0; i < 4; ++i)
        deck.setHotcue(1, i, 22050 + i * 11025);
    timeline.clipViews().refresh(true);
    timeline.setShowCaption(true);
    timeline.setTempo(128.0);
    timeline.setPitch(2.5);

    // The view starts 4,410 frames before 0, so position 0 stands at column 36 and the render also
    // shows the ground before the timeline begins.
    showEditView(-4410.0, 120.0, 2.0);
    timeline.viewportRef()->setLoop(true, 44100, 88200);
    timeline.viewportRef()->setPlayPosition(30000, false);
    const QImage edit = render();
    keep(edit, "timeline-edit.png");
    // The marker's column counts from the view's start: (30,000 + 4,410) / 120 = 286.75, cut to
    // 286.
    EXPECT_GT(brightness(edit.pixel(static_cast<int>((30000 + 4410) / 120.0), 150)), 700) << "the play marker";

    third.setViewFlag(kFlagGridEdit, 0); // leaving the edit view ends grid editing
    TimelineViewport& view = *timeline.viewportRef();
    view.setEditMode(false);
    view.setRowsVisible(1.0);
    view.setCollapsedRows(true);
    view.setLength(450.0 * 1366);
    // The position is set last, after the length, because the follow view's start depends on the
    // zoom. With 450 frames per pixel and the marker at column 150 it is 40,000 - 67,500 =
    // -27,500, so this render also starts before 0.
    view.setPlayPosition(40000, true);
    const QImage follow = render();
    keep(follow, "timeline-follow.png");
    EXPECT_GT(brightness(follow.pixel(150, 120)), 700) << "the play marker at the anchor";
}

} // namespace
} // namespace sw::application::test
