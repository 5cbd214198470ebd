// The overview strip: its one scale from the first clip start to the last clip end (clicks seek to what is drawn
// under them, also before frame 0), the edit view's centring, rows, the thumbnails' requests (cut-in, row height,
// colour), an empty deck, and the repaint throttle.
#include "deck/timeline/TimelineOverview.h"
#include "TimelineFakes.h"
#include "TimelineTestSupport.h"
#include "deck/timeline/Timeline.h"
#include "engine/timeline/TimelineContainer.h"
#include "engine/timeline/TimelineItem.h"

#include <QCoreApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPixmap>
#include <QPainter>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace sw::application::test
{
namespace
{

// Records what the strip asks of the clips and of the deck instead of doing it.
class RecordingOverview : public TimelineOverview
{
  public:
    // What one thumbnail render was asked for: the columns it covers, its scale, colour and
    // waveform mode. The tests judge the strip by these values rather than by waveform pixels.
    struct ImageRequest
    {
        QRect columns;
        double framesPerColumn;
        QColor base;
        int mode;
    };
    explicit RecordingOverview(TimelineClock clock)
        : TimelineOverview(std::move(clock), nullptr)
    {}

    // Requests and seeks in the order they were made; tests clear them between steps.
    std::vector<ImageRequest> images;
    std::vector<std::pair<int64_t, float>> seeks;

  protected:
    void seek(int64_t position, float ramp) override { seeks.emplace_back(position, ramp); }
    QImage clipImage(const ClipView&, const QRect& columns, double framesPerColumn, const tools::IxoColor& base,
                     int mode, float, float) override
    {
        tools::IxoColor colour = base;
        images.push_back({columns, framesPerColumn, QColor(colour.red(), colour.green(), colour.blue()), mode});
        // A plain white picture of the requested size lets the strip compose its layers as usual,
        // and it is the same for every request, so two paints can be compared pixel by pixel.
        QImage image(columns.width(), columns.height(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        return image;
    }
};

// Puts a strip beside a Timeline on the same deck. The strip draws from the timeline's clip views,
// so the timeline must be attached to the deck for the strip to see a clip.
class TimelineOverviewTest : public engine::timeline::test::TimelineFixture
{
  protected:
    TimelineOverviewTest()
        : deck(&manager, cache.get())
        , timeline(clock.clock(), nullptr)
        , overview(clock.clock())
        , view(0, 441000, 441, 30, false, 150, 0, false, 0, 1.0, 0)
    {
        clock.set(1000);
        // Snapping is off so that clips stay at the exact frames the tests give them, such as
        // -13,000.
        deck.setSnapToGridEnabled(false);
        timeline.setContainer(&deck);
        overview.setContainer(&deck);
        overview.setClipViews(&timeline.clipViews());
        overview.setViewport(&view);
        // At 441 pixels, a clip of 441,000 frames filling the strip has 1,000 frames per pixel,
        // the scale behind most numbers below.
        overview.setSize(QSizeF(441, 30));
    }
    ~TimelineOverviewTest() override
    {
        // Order matters: the timeline lets go of the deck first, then each clip leaves the deck,
        // and then the clips are freed.
        timeline.setContainer(nullptr);
        for (auto& clip : clips)
            deck.removeItem(clip.get());
        clips.clear();
    }

    engine::timeline::TimelineItem& addClip(int64_t frames, int64_t position, int row = 0)
    {
        // Names the file after the number of clips held, which keeps the files of clips alive
        // together apart.
        const String path = writeTrack("track" + std::to_string(clips.size()), frames);
        clips.push_back(std::make_unique<engine::timeline::TimelineItem>(path, position, row, cache.get(), &manager));
        deck.addItem(clips.back().get(), false);
        return *clips.back();
    }
    void refresh()
    {
        // The views come first, so that the extent is taken from clips as they are now.
        timeline.clipViews().refresh(true);
        overview.refreshExtent();
    }
    QImage paint()
    {
        QImage image(static_cast<int>(overview.width()), static_cast<int>(overview.height()),
                     QImage::Format_ARGB32_Premultiplied);
        // Magenta marks pixels the strip did not touch; the test without a viewport looks for it.
        image.fill(QColor(255, 0, 255));
        QPainter painter(&image);
        overview.paint(&painter);
        return image;
    }
    void mouse(QEvent::Type type, Qt::MouseButton button, double x)
    {
        // The last button argument is the set still held down: none after a release, the given one
        // otherwise. That is how the strip can tell a drag from a plain move. sendEvent() delivers
        // at once, so checks can follow directly.
        QMouseEvent event(type, QPointF(x, 5), QPointF(x, 5), button,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : button, Qt::NoModifier);
        QCoreApplication::sendEvent(&overview, &event);
    }

    // The clock and the deck come before the timeline and the strip because those are built from
    // them and must be destroyed earlier.
    ManualClock clock;
    engine::timeline::TimelineContainer deck;
    std::vector<std::unique_ptr<engine::timeline::TimelineItem>> clips;
    Timeline timeline;
    RecordingOverview overview;
    TimelineViewport view;
};

TEST_F(TimelineOverviewTest, AClickSeeksToTheFrameDrawnUnderIt)
{
    struct Case
    {
        const char* name;
        int64_t clipPosition;
        double x;
        int64_t seekTo;
    };
    // A click at x seeks to the content's start plus x times 1,000 frames: with the clip at
    // -13,000, x = 13 gives -13,000 + 13,000 = 0, and x = 0 gives a negative frame that must not
    // be clamped.
    for (const Case c : {Case{"a clip from 0", 0, 100.0, 100000}, Case{"a clip from 0, left edge", 0, 0.0, 0},
                         Case{"a clip starting before 0, at its start", -13000, 0.0, -13000},
                         Case{"a clip starting before 0, at frame 0", -13000, 13.0, 0}}) {
        SCOPED_TRACE(c.name);
        addClip(441000, c.clipPosition);
        refresh();
        EXPECT_EQ(overview.contentStart(), c.clipPosition);
        EXPECT_EQ(overview.contentEnd(), c.clipPosition + 441000);
        overview.images.clear();
        paint();
        ASSERT_EQ(overview.images.size(), 2u) << "a coloured and a grey thumbnail";
        EXPECT_EQ(overview.images[0].columns, QRect(0, 0, 441, 30)) << "the clip covers the whole strip";
        EXPECT_DOUBLE_EQ(overview.images[0].framesPerColumn, 1000.0);

        overview.seeks.clear();
        mouse(QEvent::MouseButtonPress, Qt::LeftButton, c.x);
        ASSERT_EQ(overview.seeks.size(), 1u);
        EXPECT_EQ(overview.seeks[0].first, c.seekTo);
        EXPECT_FLOAT_EQ(overview.seeks[0].second, 50.0f);
        mouse(QEvent::MouseMove, Qt::LeftButton, c.x + 1.0);
        EXPECT_EQ(overview.seeks.size(), 2u) << "a drag seeks along";
        // Ends the drag. The move without a button and the right press that follow must add no
        // seek to the two already made.
        mouse(QEvent::MouseButtonRelease, Qt::LeftButton, c.x + 1.0);
        mouse(QEvent::MouseMove, Qt::NoButton, c.x + 2.0);
        mouse(QEvent::MouseButtonPress, Qt::RightButton, c.x);
        EXPECT_EQ(overview.seeks.size(), 2u) << "after the release, and with other buttons, nothing";

        // Empties the deck so that the next case's extent comes from its own clip alone.
        deck.removeItem(clips.back().get());
        clips.clear();
    }
}

TEST_F(TimelineOverviewTest, InTheEditViewAClickCentresTheTimelineView)
{
    addClip(441000, 0);
    refresh();
    std::vector<int64_t> centred;
    overview.setCentreViewHook([&](int64_t position) { centred.push_back(position); });
    // In this mode the same press and drag go to the hook instead of the deck: x = 200 and 300 at
    // 1,000 frames per pixel give 200,000 and 300,000.
    view.setEditMode(true);
    mouse(QEvent::MouseButtonPress, Qt::LeftButton, 200.0);
    mouse(QEvent::MouseMove, Qt::LeftButton, 300.0);
    EXPECT_EQ(centred, (std::vector<int64_t>{200000, 300000}));
    EXPECT_TRUE(overview.seeks.empty());
}

TEST_F(TimelineOverviewTest, TwoRowsHalveTheHeightAndTheCutInMovesTheFirstColumn)
{
    addClip(441000, 0, 0);
    engine::timeline::TimelineItem& second = addClip(441000, 0, 1);
    refresh();
    EXPECT_EQ(overview.rowCount(), 2);
    EXPECT_TRUE(overview.multiRow());
    paint();
    // Two clips with a coloured and a grey picture each; the requests come clip by clip, so index
    // 2 is the second clip's first. The 30 pixels are shared by two rows, giving 15 each.
    ASSERT_EQ(overview.images.size(), 4u);
    for (const auto& request : overview.images)
        EXPECT_EQ(request.columns.height(), 15);

    // 44,100 frames cut off the second clip's start; at 100 frames per pixel its images start at column 441.
    second.setCutIn(44100);
    refresh();
    // Ten times the width makes it 441,000 / 4,410 = 100 frames per pixel. The first clip still
    // starts at 0, so the cut moves the second clip's column and not the strip's scale.
    overview.setSize(QSizeF(4410, 30));
    overview.images.clear();
    paint();
    ASSERT_EQ(overview.images.size(), 4u);
    EXPECT_DOUBLE_EQ(overview.images[2].framesPerColumn, 100.0);
    EXPECT_EQ(overview.images[2].columns.left(), 441);
}

TEST_F(TimelineOverviewTest, AnEmptyDeckDrawsNoThumbnailAndIgnoresClicks)
{
    // With no clips the extent is 0 to 0, which offers no scale to turn a click or a play position
    // into a column; the strip still counts one row.
    refresh();
    EXPECT_EQ(overview.contentStart(), 0);
    EXPECT_EQ(overview.contentEnd(), 0);
    EXPECT_EQ(overview.rowCount(), 1);
    paint();
    EXPECT_TRUE(overview.images.empty());
    mouse(QEvent::MouseButtonPress, Qt::LeftButton, 100.0);
    EXPECT_TRUE(overview.seeks.empty());
    QSignalSpy repaints(&overview, &TimelineOverview::needUpdateSignal);
    // Long enough after any earlier repaint that the throttle cannot be what keeps the count at 0.
    clock.advance(500);
    view.setPlayPosition(50000, false);
    overview.playPositionChanged();
    EXPECT_EQ(repaints.count(), 0) << "no content: the position repaints nothing";

    // Without a viewport nothing is painted at all.
    overview.setViewport(nullptr);
    // The fill colour is still there, so paint() returned without drawing even a background.
    EXPECT_EQ(paint().pixel(5, 5), QColor(255, 0, 255).rgba());
}

// The thumbnails are kept in two rendered layers. A new colour waits for the next render, while a
// new mode forces one, and that render picks up the waiting colour as well.
TEST_F(TimelineOverviewTest, ColourAndModeShowAtTheNextRenderOfTheLayers)
{
    addClip(441000, 0);
    overview.setDeckColor(QColor(10, 20, 30));
    refresh();
    paint();
    ASSERT_EQ(overview.images.size(), 2u);
    EXPECT_EQ(overview.images[0].base, QColor(10, 20, 30));
    EXPECT_EQ(overview.images[1].base, QColor(102, 102, 102)) << "the grey layer";

    overview.setDeckColor(QColor(200, 0, 0));
    paint();
    EXPECT_EQ(overview.images.size(), 2u) << "a colour change alone renders nothing";
    overview.setWaveformMode(2);
    paint();
    ASSERT_EQ(overview.images.size(), 4u) << "a mode change renders the layers again";
    EXPECT_EQ(overview.images[2].base, QColor(200, 0, 0));
    EXPECT_EQ(overview.images[2].mode, 2);
    paint();
    EXPECT_EQ(overview.images.size(), 4u) << "and a plain repaint only composes them";
}

TEST_F(TimelineOverviewTest, ACueMarkerStandsAtItsPositionFromTheClipsOrigin)
{
    const QPixmap marker(QStringLiteral(":/data/materials/textures/skin/cuemarker_timeline.png"));
    if (marker.isNull())
        GTEST_SKIP() << "the skin has no cue marker image";
    // Drawn from 44,100 (its cut-in) to 441,000 on 441 pixels: 900 frames per pixel.
    engine::timeline::TimelineItem& clip = addClip(441000, 0);
    clip.setCutIn(44100);
    refresh();
    view.setStart(441000); // the whole strip in the deck's colour
    const QImage without = paint();
    clip.setCuePosition(220500, true);
    // Makes the next paint render afresh, so the new cue position shows.
    overview.refreshExtent();
    const QImage with = paint();
    int first = -1;
    // Searches column by column from the left, so the first difference found is the marker's
    // leftmost visible pixel.
    for (int x = 0; x < with.width() && first < 0; ++x) {
        for (int y = 0; y < with.height(); ++y) {
            if (with.pixel(x, y) != without.pixel(x, y)) {
                first = x;
                break;
            }
        }
    }
    // (220,500 - 44,100) / 900 = 196. The range below allows for transparent columns at the left
    // of the marker image.
    const int expected = (220500 - 44100) / 900;
    EXPECT_GE(first, expected);
    EXPECT_LT(first, expected + marker.width());
}

// A clip whose waveform grew has only its own thumbnails rendered again, and such changes repaint at most every 100 ms;
// what the strip shows is what a full render shows.
TEST_F(TimelineOverviewTest, AGrownWaveformRendersOnlyItsClipAtMostEveryHundredMilliseconds)
{
    // Two clips of 220,500 frames end to end, in different rows, so each has its own columns and a
    // render of the wrong clip would show in the request.
    engine::timeline::TimelineItem& first = addClip(220500, 0);
    engine::timeline::TimelineItem& second = addClip(220500, 220500, 1);
    refresh();
    paint();
    ASSERT_EQ(overview.images.size(), 4u) << "both clips, both layers";
    const QRect firstColumns = overview.images[0].columns;

    QSignalSpy repaints(&overview, &TimelineOverview::needUpdateSignal);
    clock.advance(200);
    overview.clipWaveformChanged(&first);
    EXPECT_EQ(repaints.count(), 1);
    clock.advance(10);
    overview.clipWaveformChanged(&first);
    // The same clip reported again is still one entry in the set of grown clips.
    overview.clipWaveformChanged(&first);
    EXPECT_EQ(repaints.count(), 1) << "10 ms later: held back";
    EXPECT_TRUE(overview.repaintHeldBack());
    EXPECT_EQ(overview.grownClips(), 1u);
    overview.images.clear();
    // Painting renders whatever has grown, even while the repaint request is held back, and
    // empties the set.
    const QImage partial = paint();
    ASSERT_EQ(overview.images.size(), 2u) << "only the grown clip, in both layers";
    EXPECT_EQ(overview.images[0].columns, firstColumns);
    EXPECT_EQ(overview.grownClips(), 0u);
    overview.images.clear();
    paint();
    EXPECT_TRUE(overview.images.empty()) << "a plain repaint renders nothing";

    overview.clipWaveformChanged(&second);
    overview.images.clear();
    paint();
    EXPECT_EQ(overview.images.size(), 2u);
    // Forces a full render, whose picture must equal the one put together from partial renders.
    overview.refreshExtent();
    EXPECT_EQ(paint(), partial) << "the partial renders leave the picture a full render gives";
}

// A repaint needs both a new column and more than 100 ms since the last request. A column that
// comes too early is remembered as held back, and flushHeldRepaint() delivers it once the time has
// passed.
TEST_F(TimelineOverviewTest, PlayPositionRepaintsPerColumnAtMostEveryHundredMilliseconds)
{
    addClip(441000, 0);
    refresh();
    QSignalSpy repaints(&overview, &TimelineOverview::needUpdateSignal);
    clock.advance(200);
    const auto play = [&](int64_t position) {
        view.setPlayPosition(position, false);
        overview.playPositionChanged();
    };
    play(5000); // column 5, 200 ms after the last request
    EXPECT_EQ(repaints.count(), 1);
    clock.advance(10);
    play(5900); // the same column
    EXPECT_EQ(repaints.count(), 1);
    clock.advance(40);
    play(6000); // the next column, 50 ms after the request: held back
    EXPECT_EQ(repaints.count(), 1);
    EXPECT_TRUE(overview.repaintHeldBack());
    overview.flushHeldRepaint(); // the timer fires early: still held
    EXPECT_EQ(repaints.count(), 1);
    // 10 + 40 + 51 = 101 ms since the request, just past the limit.
    clock.advance(51);
    overview.flushHeldRepaint(); // the deck stopped meanwhile: the held column is painted
    EXPECT_EQ(repaints.count(), 2);
    EXPECT_FALSE(overview.repaintHeldBack());
    clock.advance(101);
    play(7000);
    EXPECT_EQ(repaints.count(), 3) << "a column change more than 100 ms later repaints at once";
    EXPECT_EQ(overview.lastPlayColumn(), 7);

    // A strip without width has no columns, so even a late, new position must be dropped before
    // any column is worked out.
    overview.setSize(QSizeF(0, 30));
    clock.advance(500);
    play(9000);
    EXPECT_EQ(repaints.count(), 3) << "no width: nothing";
}

} // namespace
} // namespace sw::application::test
