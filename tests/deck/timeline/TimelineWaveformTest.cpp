// The timeline's waveforms: the ring of row-surface columns and the scroll tracker, beat-line thinning and fading,
// mode names, column colours, and the rasterisers fed with known entries (line, sample and filled strips and the
// overview's images).
#include "TimelineFakes.h"
#include "WaveformFakes.h"
#include "controls/KestroQPixmap.h"
#include "deck/timeline/Timeline.h"
#include "deck/timeline/WaveformRendering.h"
#include "engine/cache/BeatGenerator.h"
#include "engine/cache/IxoFileBeat.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace sw::application::test
{
namespace
{

using Ranges = std::vector<std::pair<int, int>>;

// Reduces the ranges to their column pairs so that a whole list can be compared at once. The
// vertical extent is dropped here and has to be checked separately.
Ranges columnsOf(const std::vector<Timeline::DirtyColumns>& ranges)
{
    Ranges out;
    for (const Timeline::DirtyColumns& range : ranges)
        out.emplace_back(range.x1, range.x2);
    return out;
}

void renderFrame(Timeline& timeline, QImage* into = nullptr)
{
    // The image takes the item's size, with at least one pixel each way, because a QPainter cannot
    // paint on a null image.
    QImage image(qMax(1, static_cast<int>(timeline.width())), qMax(1, static_cast<int>(timeline.height())),
                 QImage::Format_ARGB32_Premultiplied);
    // Magenta marks the pixels that the paint leaves alone, and it cannot be mistaken for the
    // rows' opaque black.
    image.fill(QColor(255, 0, 255));
    QPainter painter(&image);
    timeline.paint(&painter);
    // Painting is ended before the copy, so the image handed out is not one that a painter still
    // holds.
    painter.end();
    if (into != nullptr)
        *into = image;
}

QImage surfaceImage(const KestroPixmap& surface)
{
    // The cast to a reference throws std::bad_cast if the surface is of another class, which fails
    // the test at once. The fixed format lets pixels be compared with qRgba values and palette
    // entries.
    return dynamic_cast<const KestroQPixmap&>(surface).pixmap().toImage().convertToFormat(
        QImage::Format_ARGB32_Premultiplied);
}

// Rows of column x that are drawn (alpha above 0).
std::vector<int> drawnRows(const QImage& image, int x)
{
    // The rows come out in ascending order, so front() is the top of the column and back() its
    // bottom. Both need a column with something drawn in it.
    std::vector<int> rows;
    for (int y = 0; y < image.height(); ++y) {
        if (qAlpha(image.pixel(x, y)) > 0)
            rows.push_back(y);
    }
    return rows;
}

// The colour words hold 5 bits of red, 6 of green and 5 of blue. Expansion shifts each part up and
// leaves the low bits 0, so full red is 31 * 8 = 248 and full green 63 * 4 = 252, not 255.
constexpr uint16_t kRed = 0xF800;        // expands to (248, 0, 0)
constexpr uint16_t kMidGrey = 0x8410;    // expands to (128, 128, 128)
constexpr uint16_t kFullBands = 0x07FF;  // green 252 and blue 248: the widest mid and inner bands

// A timeline 500 columns wide that has painted one frame before each test starts. The tests then
// call the scroll tracker and the ring directly; those two keep separate state, so a test that
// uses both has to pass the tracker's result on to the ring itself.
class TimelineRingTest : public ::testing::Test
{
  protected:
    TimelineRingTest()
        : timeline(clock.clock(), nullptr)
    {
        timeline.setSize(QSizeF(500, 100));
        renderFrame(timeline);
    }
    // The clock is declared first because the timeline is constructed from it and must be
    // destroyed before it.
    ManualClock clock;
    Timeline timeline;
};

TEST_F(TimelineRingTest, DirtyColumnsOfScrollsAroundTheRing)
{
    struct Case
    {
        const char* name;
        int offsetBefore;
        int scroll;
        Ranges ranges;
        int offsetAfter;
    };
    const Case cases[] = {
        {"back past the start", 10, -25, {{485, 499}, {0, 9}}, 485},
        {"forward past the end", 490, 25, {{490, 499}, {0, 14}}, 15},
        {"forward inside", 100, 5, {{100, 104}}, 105},
        {"back inside", 100, -5, {{95, 99}}, 95},
        {"forward to the end exactly", 490, 10, {{490, 499}}, 0},
        {"a whole width forward", 200, 500, {{0, 499}}, 0},
        {"a whole width back", 200, -500, {{0, 499}}, 0},
        {"no scroll", 200, 0, {}, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Timeline::DirtyColumns> ranges;
        // A scroll by the full width puts the ring offset back to 0 whatever it was, and a scroll
        // by offsetBefore from there sets up the case. This frees each case from the one before
        // it. The list is cleared between calls so that it holds the last call's ranges alone.
        timeline.computeDirtyColumns(500, ranges);
        ASSERT_EQ(timeline.ringOffset(), 0);
        ranges.clear();
        timeline.computeDirtyColumns(c.offsetBefore, ranges);
        ASSERT_EQ(timeline.ringOffset(), c.offsetBefore);
        ranges.clear();
        timeline.computeDirtyColumns(c.scroll, ranges);
        // The ranges are inclusive ring columns and together count the scroll: from offset 10,
        // going back 25 moves the offset to 485 and gives 485 to 499 (15 columns) plus 0 to 9 (10
        // columns). An offset that reaches 500 becomes 0, and then no empty second range is
        // reported.
        EXPECT_EQ(columnsOf(ranges), c.ranges);
        EXPECT_EQ(timeline.ringOffset(), c.offsetAfter);
        for (const Timeline::DirtyColumns& range : ranges) {
            EXPECT_EQ(range.y1, 0);
            EXPECT_EQ(range.y2, timeline.rowSurfaceHeight() - 1);
        }
    }
}

TEST_F(TimelineRingTest, TheScrollTrackerMovesInWholeColumnsAndCarriesTheFraction)
{
    bool dirty = false;
    // The arguments are the view's start in frames, the frames per column, the flag for a full
    // redraw and the width in columns. The result is the number of columns to scroll, or the whole
    // width when everything has to be drawn.
    EXPECT_EQ(timeline.trackScroll(0.0, 100.0, dirty, 500), 500) << "a new zoom redraws everything";
    EXPECT_TRUE(dirty);
    // The flag is cleared here by the caller, and the five scrolls that follow must leave it
    // alone.
    dirty = false;
    EXPECT_EQ(timeline.trackScroll(60.0, 100.0, dirty, 500), 0) << "0.6 columns: nothing yet";
    EXPECT_EQ(timeline.trackScroll(120.0, 100.0, dirty, 500), 1) << "1.2 columns: one, on the second frame";
    // What counts is the distance from the last whole column handed out, cut toward zero. After
    // the one column above, 180 is 0.8 columns on and gives 0, 40 is 0.6 back and gives 0, and -20
    // is 1.2 back and gives -1. Rounding, or dropping the fraction each time, would make the
    // picture drift from the start.
    EXPECT_EQ(timeline.trackScroll(180.0, 100.0, dirty, 500), 0);
    EXPECT_EQ(timeline.trackScroll(40.0, 100.0, dirty, 500), 0) << "-0.6 columns back: nothing yet";
    EXPECT_EQ(timeline.trackScroll(-20.0, 100.0, dirty, 500), -1);
    EXPECT_FALSE(dirty);
    EXPECT_EQ(timeline.trackScroll(-20.0, 100.0, dirty, 400), 400) << "a width change redraws everything";
    EXPECT_TRUE(dirty);
}

TEST_F(TimelineRingTest, RingRangesShowTheColumnsThatCameIntoView)
{
    // The view at column 1000 (zoom 100), drawn afresh.
    bool dirty = false;
    // Tracker and ring are moved by the same amounts throughout this test, because
    // ringRangeColumns combines the ring's offset with the view column the tracker has reached.
    ASSERT_EQ(timeline.trackScroll(100000.0, 100.0, dirty, 500), 500);
    std::vector<Timeline::DirtyColumns> ranges;
    timeline.computeDirtyColumns(500, ranges);
    EXPECT_EQ(timeline.ringRangeColumns(ranges[0], 500), QRectF(1000, 0, 500, timeline.rowSurfaceHeight()));

    // Four columns forward: the four on the right, held in ring columns 0 to 3.
    dirty = false;
    ASSERT_EQ(timeline.trackScroll(100400.0, 100.0, dirty, 500), 4);
    ranges.clear();
    timeline.computeDirtyColumns(4, ranges);
    ASSERT_EQ(columnsOf(ranges), (Ranges{{0, 3}}));
    // The view now covers columns 1004 to 1503, so the four new ones begin at 1500.
    EXPECT_EQ(timeline.ringRangeColumns(ranges[0], 4).x(), 1500.0);

    // Ten back: the ten on the left, the first in ring column 494.
    ASSERT_EQ(timeline.trackScroll(99400.0, 100.0, dirty, 500), -10);
    // The ring offset goes from 4 back to 494 and the view starts at column 994. The first range
    // holds columns 994 to 999 and the second continues with 1000 to 1003, so one scroll across
    // the seam needs two different view positions.
    ranges.clear();
    timeline.computeDirtyColumns(-10, ranges);
    ASSERT_EQ(columnsOf(ranges), (Ranges{{494, 499}, {0, 3}}));
    EXPECT_EQ(timeline.ringRangeColumns(ranges[0], -10).x(), 994.0);
    EXPECT_EQ(timeline.ringRangeColumns(ranges[1], -10).x(), 1000.0);
    const Timeline::DirtyColumns right{495, 0, 499, 0};
    EXPECT_TRUE(timeline.ringRangeColumns(right, -10).isEmpty()) << "a range right of the offset shows nothing";
}

TEST_F(TimelineRingTest, RowsTooSmallToDrawDrawNothing)
{
    // A thousand rows in 100 pixels leave a tenth of a pixel for each. The change is marked
    // because the fixture has already painted a frame with rows of normal size.
    timeline.viewportRef()->setRowsVisible(1000.0);
    timeline.viewportRef()->markChanged();
    QImage image;
    renderFrame(timeline, &image);
    // Nothing of the rows reaches the item: no pixel of their opaque black background (the grid, ruler and shades
    // drawn over the rows are translucent).
    int rowPixels = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            rowPixels += image.pixel(x, y) == qRgba(0, 0, 0, 255) ? 1 : 0;
    }
    EXPECT_EQ(rowPixels, 0);
}

TEST(WaveformRules, BeatLinesThinOutAndFade)
{
    // The argument is the distance between beats in columns. The step doubles until the drawn
    // lines are about 15 columns apart, as 1.0 shows: 8 columns are still too close and 16 are
    // enough. A distance of 0 would double for ever without its own way out.
    EXPECT_EQ(beatLineStep(15.0), 1);
    EXPECT_EQ(beatLineStep(6.0), 4) << "6, 12, 24: the step doubles twice";
    EXPECT_EQ(beatLineStep(7.5), 4) << "a step of 2 is taken as 4";
    EXPECT_EQ(beatLineStep(1.0), 16);
    EXPECT_GT(beatLineStep(0.0), 1) << "beats on one column end the doubling";

    struct Case
    {
        bool aligned;
        double framesPerColumn;
        int alpha;
    };
    // The alpha is full up to about 3,000 frames per column and falls to nothing at 6,000. At
    // 4,500 half is left, so 100 becomes 50 and 250 becomes 125. The -1 stands for no line, as
    // distinct from a faint one.
    for (const Case c : {Case{true, 1000.0, 100}, Case{false, 1000.0, 250}, Case{true, 2999.0, 100},
                         Case{true, 4500.0, 50}, Case{false, 4500.0, 125}, Case{true, 6000.0, -1}}) {
        SCOPED_TRACE(c.framesPerColumn);
        EXPECT_EQ(beatLineAlpha(c.aligned, c.framesPerColumn), c.alpha);
    }
}

TEST(WaveformRules, ModeNamesAndDotAlphas)
{
    for (int mode : {0, 1, 2})
        EXPECT_EQ(waveformModeFromName(waveformModeName(mode)), mode);
    EXPECT_EQ(waveformModeName(1), QStringLiteral("WAVEFORM_MODE_THEME"));
    // Text that is not a known name, the null string included, falls back to mode 0 instead of
    // reporting an error.
    EXPECT_EQ(waveformModeFromName(QStringLiteral("Filled")), 0) << "only the WAVEFORM_MODE_ texts count";
    EXPECT_EQ(waveformModeFromName(QString()), 0);

    // The argument is frames per column. Dots are solid when zoomed in far, dimmer at 0.25, and
    // from 0.4 on the answer is -1 instead of an alpha.
    EXPECT_EQ(waveformDotAlpha(0.25), 127);
    EXPECT_EQ(waveformDotAlpha(0.05), 255);
    EXPECT_EQ(waveformDotAlpha(0.5), -1);
    EXPECT_EQ(waveformDotAlpha(0.4), -1);
}

TEST(WaveformRules, ColumnColoursOfTheLineModes)
{
    const tools::IxoColor blue(0, 0, 200, 255);
    struct Case
    {
        const char* name;
        uint16_t word;
        int mode;
        float saturation;
        float lightness;
        QColor expected;
    };
    // Lightness is the mean of the largest and smallest channel, so red at 248 without saturation
    // turns into grey at (248 + 0) / 2 = 124. In theme mode the hue comes from the deck colour and
    // the word contributes just its lightness.
    const Case cases[] = {
        {"colour mode keeps the hue", kRed, 0, 1.0f, 1.0f, QColor(248, 0, 0)},
        {"colour mode scales the lightness", kRed, 0, 1.0f, 0.5f, QColor(124, 0, 0)},
        {"colour mode at saturation 0 is grey", kRed, 0, 0.0f, 1.0f, QColor(124, 124, 124)},
        {"theme mode shades the deck colour by the lightness", kMidGrey, 1, 0.7f, 1.0f, QColor(0, 0, 162)},
        {"theme mode below the darkest level is transparent", 0, 1, 0.7f, 1.0f, QColor(0, 0, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QColor got = waveformColumnColor(c.word, c.mode, c.saturation, c.lightness, blue);
        // Colour channels may differ by one through rounding between colour models, while alpha
        // must match exactly because it decides whether a column shows at all.
        EXPECT_NEAR(got.red(), c.expected.red(), 1);
        EXPECT_NEAR(got.green(), c.expected.green(), 1);
        EXPECT_NEAR(got.blue(), c.expected.blue(), 1);
        EXPECT_EQ(got.alpha(), c.expected.alpha());
    }
    // Mode 2 shades a column from a palette row by row, so there is no single colour for it and
    // the result is an invalid QColor.
    EXPECT_FALSE(waveformColumnColor(kRed, 2, 0.7f, 1.0f, blue).isValid());
}

TEST(WaveformRasterisers, EqualEdgesDrawOnePixel)
{
    const tools::IxoColor base(0, 200, 0, 255);
    // An entry holds a colour word and the upper and lower edge as bytes over the height: 127 of
    // about 255 falls at 49.8 in 100 rows, cut to row 49. With both edges equal the span is empty,
    // and a quiet column would vanish unless one pixel were forced.
    const uint32_t middle[] = {encodeWaveformEntry(kRed, 127, 127), encodeWaveformEntry(kRed, 127, 127)};
    const QImage image = renderColumnImage(middle, 2, 100, 0, 1.0f, 1.0f, base);
    EXPECT_EQ(drawnRows(image, 0), std::vector<int>{49}) << "downwards";
    EXPECT_EQ(drawnRows(image, 1), std::vector<int>{49});
    // At the bottom there is no room to extend downwards, so the forced pixel goes up to row 98.
    // The two highest byte values must both end there and not run off the image.
    for (uint8_t edge : {uint8_t{254}, uint8_t{255}}) {
        const uint32_t bottom[] = {encodeWaveformEntry(kRed, edge, edge)};
        EXPECT_EQ(drawnRows(renderColumnImage(bottom, 1, 100, 0, 1.0f, 1.0f, base), 0), std::vector<int>{98})
            << "upwards at the bottom, edge " << int(edge);
        EXPECT_EQ(drawnRows(renderLineStrip(bottom, 1, 100, 100.0, 0, 1.0f, base), 0).size(), 1u);
    }
    // A column one pixel high in the line strip: its fade-in and fade-out meet on one row, which stays visible.
    const uint32_t thin[] = {encodeWaveformEntry(kRed, 127, 128)};
    const QImage strip = renderLineStrip(thin, 1, 100, 100.0, 0, 1.0f, base);
    ASSERT_EQ(drawnRows(strip, 0), std::vector<int>{49});
    EXPECT_EQ(qAlpha(strip.pixel(0, 49)), 255);
}

TEST(WaveformRasterisers, FilledColumnsShadeFromTheOuterEdgeInwards)
{
    const tools::IxoColor base(0, 0, 200, 255);
    FilledPalette palette;
    buildFilledPalette(base, palette);
    // Green and blue 0: no mid or inner band, the outer gradient from 64 rises to 131 at the centre.
    const uint32_t plain[] = {encodeWaveformEntry(kRed, 0, 255)};
    const QImage outer = renderFilledImage(plain, 1, 100, base);
    EXPECT_EQ(outer.pixel(0, 0), palette[64]);
    EXPECT_EQ(outer.pixel(0, 49), palette[64 + 49 * 69 / 50]);
    for (int y = 0; y < 99; ++y)
        EXPECT_NE(outer.pixel(0, y), palette[204]) << "row " << y;
    // Widest bands: D = 5, G = 37 above the centre.
    const uint32_t banded[] = {encodeWaveformEntry(kFullBands, 0, 255)};
    const QImage bands = renderFilledImage(banded, 1, 100, base);
    // The outer band runs from 64 to 133 over 5 rows and the mid band from 133 to 204 over the 37
    // - 5 = 32 rows after it. Row 2 gives 64 + 27 = 91 and row 20 gives 133 + 15 * 71 / 32 = 166.
    // From row 37 inwards the index stays at 204, also just below the centre at row 55.
    EXPECT_EQ(bands.pixel(0, 2), palette[64 + 2 * 69 / 5]);
    EXPECT_EQ(bands.pixel(0, 20), palette[133 + 15 * 71 / 32]);
    EXPECT_EQ(bands.pixel(0, 40), palette[204]);
    EXPECT_EQ(bands.pixel(0, 55), palette[204]);
}

TEST(WaveformRasterisers, TheOverviewKeepsOneSideOfACentreColumnTheStripMirrorsIt)
{
    const tools::IxoColor base(0, 0, 200, 255);
    FilledPalette palette;
    buildFilledPalette(base, palette);
    // Upper edge at row 9, lower edge exactly on the centre (row 50 of 100).
    const uint32_t onCentre[] = {encodeWaveformEntry(kFullBands, 25, 128)};
    const QImage overview = renderFilledImage(onCentre, 1, 100, base);
    const QImage strip = renderFilledStrip(onCentre, 1, 100, 0.0, 100.0, palette);
    std::vector<int> expectedOverview;
    std::vector<int> expectedStrip;
    for (int y = 9; y < 50; ++y)
        expectedOverview.push_back(y);
    // The strip reflects the upper edge about the centre: 9 rows from the top become an end at 100
    // - 9 = 91, which is exclusive, so row 90 is the last one drawn.
    for (int y = 9; y < 91; ++y)
        expectedStrip.push_back(y);
    EXPECT_EQ(drawnRows(overview, 0), expectedOverview);
    EXPECT_EQ(drawnRows(strip, 0), expectedStrip);
    // Upper edge on the centre: the overview shows the lower half only, the strip both.
    const uint32_t fromCentre[] = {encodeWaveformEntry(kFullBands, 128, 230)};
    EXPECT_EQ(drawnRows(renderFilledImage(fromCentre, 1, 100, base), 0).front(), 50);
    // The lower edge, 230, falls on row 90, and its reflection puts the top at 100 - 90 = 10.
    EXPECT_EQ(drawnRows(renderFilledStrip(fromCentre, 1, 100, 0.0, 100.0, palette), 0).front(), 10);
}

TEST(WaveformRasterisers, OverviewImagesFromAGeneratorOfKnownEntries)
{
    // Columns alternate between a loud and a quiet entry.
    FakeWaveform fake([](int64_t column) {
        return column % 2 == 0 ? encodeWaveformEntry(kRed, 64, 191) : encodeWaveformEntry(kRed, 115, 140);
    });
    const QImage image =
        renderWaveformColumns(&fake, 440.0, 10, 100, 250.0, QColor(0, 0, 200), 0, 1.0f, 1.0f);
    // All ten columns must be fetched in one request, with the start and the frames per column
    // passed on unchanged.
    ASSERT_EQ(fake.requests.size(), 1u);
    EXPECT_EQ(fake.requests[0].start, 440.0);
    EXPECT_EQ(fake.requests[0].count, 10);
    EXPECT_EQ(fake.requests[0].framesPerUnit, 250.0);
    ASSERT_EQ(image.size(), QSize(10, 100));
    const QColor loud = QColor::fromRgba(image.pixel(2, 50));
    EXPECT_NEAR(loud.red(), 248, 1);
    EXPECT_EQ(loud.blue(), 0);
    EXPECT_EQ(qAlpha(image.pixel(2, 10)), 0) << "above the loud column";
    // Edges 64 and 191 fall on rows 25 and 74. The lower one is exclusive in this mode, which
    // makes 73 the last row.
    EXPECT_EQ(drawnRows(image, 2).front(), 25);
    EXPECT_EQ(drawnRows(image, 2).back(), 73);

    // Filled mode reflects the upper edge instead: 100 - 25 = 75 is the exclusive end, so the same
    // entry reaches one row further down, to 74.
    const QImage filled = renderWaveformColumns(&fake, 0.0, 10, 100, 250.0, QColor(0, 0, 200), 2, 0.7f, 1.0f);
    EXPECT_EQ(drawnRows(filled, 0).front(), 25);
    EXPECT_EQ(drawnRows(filled, 0).back(), 74) << "mirrored about row 50";
    // An unknown mode and a missing generator both give a null image, so a caller has to test for
    // that before using it.
    EXPECT_TRUE(renderWaveformColumns(&fake, 0.0, 10, 100, 250.0, QColor(0, 0, 200), 3, 0.7f, 1.0f).isNull());
    EXPECT_TRUE(renderWaveformColumns(nullptr, 0.0, 10, 100, 250.0, QColor(0, 0, 200), 0, 0.7f, 1.0f).isNull());
}

// Draws strips of a made-up clip straight onto a 200 by 100 surface, without painting the
// timeline. The fake supplies groups of four loud and four quiet columns, so column modulo 8 tells
// what to expect, and it records each request it gets.
class TimelineStripTest : public ::testing::Test
{
  protected:
    TimelineStripTest()
        : timeline(clock.clock(), nullptr)
        , fake([](int64_t column) {
            return column % 8 < 4 ? encodeWaveformEntry(kFullBands, 40, 215) : encodeWaveformEntry(kRed, 100, 155);
        })
    {
        timeline.setDeckColor(tools::IxoColor(0, 160, 220, 255));
        engine::timeline::TimelineClipRecord record;
        record.timelineLength = 44100;
        // The record takes a plain pointer to the fake. The fake is declared before the view, so
        // it is destroyed after it.
        record.waveformGenerator = &fake;
        view = std::make_unique<ClipView>(record);
        surface = timeline.createPixmap(200, 100);
    }

    ManualClock clock;
    Timeline timeline;
    FakeWaveform fake;
    std::unique_ptr<ClipView> view;
    std::unique_ptr<KestroPixmap> surface;
};

TEST_F(TimelineStripTest, FilledStripsAreDrawnAtTheTargetFromThePalette)
{
    // This must be the deck colour set in the fixture, since the strip's pixels are compared with
    // palette entries exactly.
    FilledPalette palette;
    buildFilledPalette(tools::IxoColor(0, 160, 220, 255), palette);
    // The braces hold the first column, the column count, the height and the frames per column.
    // Column 96 is a multiple of 8, so surface columns 20 to 23 are loud and the quiet group
    // starts at 24.
    timeline.drawFilledClipStrip(view.get(), surface.get(), QPoint(20, 0), {96.0, 40.0, 100.0, 450.0});
    ASSERT_EQ(fake.requests.size(), 1u);
    EXPECT_EQ(fake.requests[0].start, 96.0);
    EXPECT_EQ(fake.requests[0].count, 40);
    const QImage image = surfaceImage(*surface);
    EXPECT_EQ(qAlpha(image.pixel(19, 50)), 0) << "left of the target";
    EXPECT_EQ(image.pixel(20, 50), palette[204]) << "inner band of a loud column";
    // Edge 40 falls on row 15, and its reflection ends before row 85. The quiet edge, 100, falls
    // on row 39.
    EXPECT_EQ(drawnRows(image, 20).front(), 15);
    EXPECT_EQ(drawnRows(image, 20).back(), 84);
    EXPECT_EQ(drawnRows(image, 24).front(), 39) << "a quiet column";
    EXPECT_EQ(qAlpha(image.pixel(60, 50)), 0) << "right of the 40 columns";
}

TEST_F(TimelineStripTest, LineStripsDrawEveryColumnAtLeastOnePixelHigh)
{
    timeline.setWaveformMode(WAVEFORM_MODE_THEME);
    timeline.drawClipStrip(view.get(), surface.get(), QPoint(0, 0), {0.0, 40.0, 100.0, 450.0});
    const QImage image = surfaceImage(*surface);
    for (int x = 0; x < 40; ++x)
        EXPECT_FALSE(drawnRows(image, x).empty()) << "column " << x;
    EXPECT_EQ(qAlpha(image.pixel(41, 50)), 0);
    EXPECT_EQ(qAlpha(image.pixel(1, 50)), 255) << "the loud column is solid in its middle";
    EXPECT_LT(qAlpha(image.pixel(1, drawnRows(image, 1).front())), 255) << "and fades in at its top";
}

TEST_F(TimelineStripTest, ZoomedPastOneFramePerColumnTheStripJoinsSamplePointsWithDots)
{
    timeline.setWaveformMode(WAVEFORM_MODE_COLOR);
    timeline.drawClipStrip(view.get(), surface.get(), QPoint(10, 0), {50.0, 30.0, 100.0, 0.25});
    ASSERT_EQ(fake.requests.size(), 1u);
    // Neighbours on both sides are fetched so that the joining lines can run in and out at the
    // strip's ends: 50 - 2 = 48, and 2 + 30 + 3 = 35 columns. The five extra ones must not appear
    // on the surface, where the drawing covers columns 10 to 39.
    EXPECT_EQ(fake.requests[0].start, 48.0) << "two extra columns on the left";
    EXPECT_EQ(fake.requests[0].count, 35) << "and three on the right";
    const QImage image = surfaceImage(*surface);
    int drawnColumns = 0;
    for (int x = 0; x < 200; ++x)
        drawnColumns += drawnRows(image, x).empty() ? 0 : 1;
    EXPECT_EQ(drawnColumns, 30) << "the 30 columns asked for, from the target on";
    EXPECT_TRUE(drawnRows(image, 9).empty());
    EXPECT_FALSE(drawnRows(image, 10).empty());

    // Nothing decoded yet: nothing is drawn; the strip is drawn once the audio is there.
    auto blank = timeline.createPixmap(200, 100);
    // A decoded amount of 0 makes the fake hold nothing yet, and -1 below lifts that limit. Both
    // drawing paths use the same blank surface, so a pixel from either would show, and the last
    // call checks that the same view recovers without being rebuilt.
    fake.decoded = 0;
    timeline.drawClipStrip(view.get(), blank.get(), QPoint(10, 0), {50.0, 30.0, 100.0, 0.25});
    timeline.drawFilledClipStrip(view.get(), blank.get(), QPoint(10, 0), {50.0, 30.0, 100.0, 0.25});
    const QImage empty = surfaceImage(*blank);
    for (int x = 0; x < 200; ++x)
        ASSERT_TRUE(drawnRows(empty, x).empty()) << "column " << x;
    fake.decoded = -1;
    timeline.drawFilledClipStrip(view.get(), blank.get(), QPoint(10, 0), {50.0, 30.0, 100.0, 0.25});
    EXPECT_FALSE(drawnRows(surfaceImage(*blank), 10).empty());
}

TEST_F(TimelineStripTest, BeatLinesAreThinnedToBeatsWhoseIndexIsAMultipleOfTheStep)
{
    // A beat every 600 frames: 6 columns apart at 100 frames per column, so every fourth beat gets a line.
    engine::tools::IxoFileBeat block;
    {
        // The beats are written between beginEdit and commit, and the inner scope keeps the
        // reference from being used after the commit.
        std::vector<int64_t>& beats = block.beats().beginEdit();
        for (int64_t k = 0; k < 200; ++k)
            beats.push_back(k * 600);
        block.beats().commit();
    }
    engine::cache::BeatGenerator generator(&block, nullptr, platform::beats::BeatTrackerFactory{});
    engine::timeline::TimelineClipRecord record;
    record.beatGenerator = &generator;
    ClipView beats(record);
    const auto linesOf = [&](double first, double framesPerColumn) {
        // Each call gets a new surface, so no line is left over from the previous one. Row 25 is
        // the middle of the 50, and the alpha returned is that of the first line, or 0 when there
        // is none.
        auto target = timeline.createPixmap(200, 50);
        timeline.paintBeatLines(&beats, target.get(), QRect(0, 0, 200, 50), {first, 200.0, 50.0, framesPerColumn},
                                framesPerColumn);
        const QImage image = surfaceImage(*target);
        std::vector<int> columns;
        for (int x = 0; x < 200; ++x) {
            if (qAlpha(image.pixel(x, 25)) > 0)
                columns.push_back(x);
        }
        return std::make_pair(columns, columns.empty() ? 0 : qAlpha(image.pixel(columns[0], 25)));
    };
    const auto [fromStart, alpha] = linesOf(0.0, 100.0);
    // Three lines are required up front because the iterators below step three places into the
    // list.
    ASSERT_GE(fromStart.size(), 3u);
    EXPECT_EQ(std::vector<int>(fromStart.begin(), fromStart.begin() + 3), (std::vector<int>{0, 24, 48}));
    EXPECT_EQ(alpha, 250) << "a clip off the grid";
    // From column 13 the first beat in view is beat 3 (column 18); the first drawn is beat 4 (column 24).
    EXPECT_EQ(linesOf(13.0, 100.0).first.front(), 11);
    // 15 columns apart or more: every beat.
    EXPECT_EQ(linesOf(0.0, 40.0).first.front(), 0);
    EXPECT_EQ(linesOf(0.0, 40.0).first[1], 15);
    // The beats are a fraction of a column apart here, yet beat 0 is a multiple of any step and
    // keeps its line, at half of 250.
    EXPECT_EQ(linesOf(0.0, 4500.0).second, 125) << "fading towards 6,000 frames per column";
    EXPECT_TRUE(linesOf(0.0, 6000.0).first.empty());
}

} // namespace
} // namespace sw::application::test
