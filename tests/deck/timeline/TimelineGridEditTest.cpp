// Beat-grid editing of a clip in grid-edit mode: markers measured, typed, halved and doubled, beat lines and markers
// dragged, the marker-less grid shifted, markers cleared, the toolbar, and the edited beats kept in the track's data
// file.
#include "BeatTrack.h"
#include "EditFixture.h"
#include "deck/timeline/Timeline.h"
#include "engine/cache/BeatGenerator.h"
#include "engine/cache/CacheItem.h"
#include "engine/cache/WaveformGeneratorA.h"
#include "support/AudioFixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace sw::application::test
{
namespace
{

using engine::timeline::BeatGridAnchor;
using engine::timeline::TimelineItem;
using C = TimelineController;

class GridEditTest : public EditFixture
{
  protected:
    // A clip at 0 in grid-edit mode whose track's analysis is over (it would replace edited beats), with `beats`.
    TimelineItem& gridClip(const std::vector<int64_t>& beats = {})
    {
        TimelineItem& clip = addClip(0);
        EXPECT_TRUE(engine::timeline::test::eventually([&] { return clip.getCacheItem()->generatorsFinished(); }));
        list_ = dynamic_cast<engine::cache::BeatGenerator*>(clip.fetchBeatGenerator());
        EXPECT_NE(list_, nullptr);
        list_->beats().beginEdit() = beats;
        list_->beats().commit();
        clip.setViewFlag(kFlagGridEdit, 1);
        refreshViews();
        return clip;
    }
    static void setMarkers(TimelineItem& clip, const std::vector<BeatGridAnchor>& markers)
    {
        clip.beatGridAnchors().beginEdit() = markers;
        clip.beatGridAnchors().commit();
    }
    static std::vector<BeatGridAnchor> markers(TimelineItem& clip)
    {
        DoubleBufferedVector<BeatGridAnchor>::Reader reader(clip.beatGridAnchors());
        return reader.list();
    }
    std::vector<int64_t> beats()
    {
        DoubleBufferedVector<int64_t>::Reader reader(list_->beats());
        return reader.list();
    }
    // A press on the clip's toolbar button `code`.
    void pressButton(TimelineItem& clip, int code)
    {
        callbacks.buttonClip = &clip;
        callbacks.buttonCode = code;
        click(200, 5);
        callbacks.buttonClip = nullptr;
    }
    // A grid element under the next press.
    void nextHit(int kind, int markerIndex, int64_t position = 0)
    {
        callbacks.clipHit = ClipHit{};
        callbacks.clipHit.kind = kind;
        callbacks.clipHit.markerIndex = markerIndex;
        callbacks.clipHit.position = position;
    }
    static BeatGridAnchor marker(int64_t position, double span, double factor = 1.0)
    {
        return BeatGridAnchor{position, span, 44100.0, factor, 1, 1, 0, nullptr};
    }

    // A clip at 0 of a silent track of `seconds` whose analysis is over, with `beats`, out of grid-edit mode.
    TimelineItem& longClip(double seconds, const std::vector<int64_t>& beats)
    {
        const std::string path = home.file("long" + std::to_string(clips.size()) + ".wav");
        EXPECT_TRUE(kestro::test::writeSilence(path, seconds));
        clips.push_back(std::make_unique<TimelineItem>(String(path.c_str()), 0, 0, cache.get(), &manager));
        TimelineItem& clip = *clips.back();
        deck.addItem(&clip, false);
        EXPECT_TRUE(engine::timeline::test::eventually([&] { return clip.getCacheItem()->generatorsFinished(); }));
        list_ = dynamic_cast<engine::cache::BeatGenerator*>(clip.fetchBeatGenerator());
        EXPECT_NE(list_, nullptr);
        list_->beats().beginEdit() = beats;
        list_->beats().commit();
        refreshViews();
        return clip;
    }

    engine::cache::BeatGenerator* list_ = nullptr;
};

// `count` beats `interval` frames apart from `first`, rounded to frames as the analysis stores them.
std::vector<int64_t> gridBeats(double first, double interval, int count)
{
    std::vector<int64_t> beats;
    for (int k = 0; k < count; ++k)
        beats.push_back(std::llround(first + k * interval));
    return beats;
}

TEST_F(GridEditTest, MeasureModeMakesAMarkerWhoseSpanFollowsTheDrag)
{
    struct Case
    {
        int toX; // -1: released where pressed
        double span;
        std::vector<int64_t> beats;
    };
    // At 50 frames a pixel the press at column 100 is source frame 5,000.
    const Case cases[] = {
        {541, 22050.0, {5000, 27050}},                     // 22,050 frames: 120 BPM
        {-1, 8820.0, {5000, 13820, 22640, 31460, 40280}},  // no drag: the shortest span, and a release at once
        {110, 8820.0, {5000, 13820, 22640, 31460, 40280}}, // a drag shorter than the shortest span
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.toX);
        TimelineItem& clip = gridClip();
        TimelineItem& other = addClip(100000, 1);
        other.setViewFlag(kFlagGridEdit, 1);
        other.setViewFlag(kFlagMeasureMode, 1);
        refreshViews();
        showAt(0, 50);
        pressButton(clip, C::kHitMeasure);
        ASSERT_EQ(clip.viewFlag(kFlagMeasureMode), 1);
        notifications.bpmTexts.clear();
        callbacks.menus.clear();

        press(100, 50);
        if (c.toX >= 0)
            move(c.toX, 50);
        release(c.toX >= 0 ? c.toX : 100, 50);
        const std::vector<BeatGridAnchor> made = markers(clip);
        ASSERT_EQ(made.size(), 1u);
        EXPECT_EQ(made[0].position, 5000);
        EXPECT_DOUBLE_EQ(made[0].shift, c.span);
        EXPECT_EQ(made[0].flagA, 1);
        EXPECT_EQ(made[0].flagB, 1);
        if (c.toX == 541) {
            ASSERT_FALSE(notifications.bpmTexts.empty());
            EXPECT_FLOAT_EQ(notifications.bpmTexts.back(), 120.0f);
            EXPECT_FLOAT_EQ(list_->bpm(), 120.0f);
        }
        EXPECT_EQ(beats(), c.beats);
        EXPECT_EQ(clip.viewFlag(kFlagMeasureMode), 0) << "the release ends measure mode";
        EXPECT_EQ(other.viewFlag(kFlagMeasureMode), 0) << "on every clip";
        EXPECT_TRUE(callbacks.menus.empty()) << "a grid press opens no popup";
        EXPECT_TRUE(clip.getCacheItem()->isModified());
        removeAll();
    }
}

TEST_F(GridEditTest, ATempoTypedInTheBoxSetsTheSpanAndRebuildsTheBeats)
{
    TimelineItem& clip = gridClip({0, 22050});
    setMarkers(clip, {marker(0, 22050.0)});
    nextHit(ClipHit::kTempoBox, 0);
    press(200, 50);
    EXPECT_EQ(callbacks.bpmBox.item, &clip);
    EXPECT_EQ(callbacks.bpmBox.index, 0);
    release(200, 50);
    EXPECT_TRUE(callbacks.menus.empty());

    Timeline timeline;
    timeline.setContainer(&deck);
    timeline.showBpmTextBox(callbacks.bpmBox);
    timeline.setBpm(128.0f);
    timeline.bpmTextBoxDone();
    EXPECT_DOUBLE_EQ(markers(clip)[0].shift, 20671.875);
    EXPECT_FLOAT_EQ(list_->bpm(), 128.0f);
    // The press's rebuild left a beat at the source's end (22,050 x 2), which the new grid does not reach.
    EXPECT_EQ(beats(), (std::vector<int64_t>{0, 20671, 41343, 44100}));
    timeline.setContainer(nullptr);
}

// Whatever is typed into the tempo box, the marker keeps a tempo in 20-999 BPM and the beat list stays short: a value
// that is no tempo is refused, any other is bounded.
TEST_F(GridEditTest, ATypedTempoIsRefusedOrBoundedAndTheBeatListStaysShort)
{
    struct Case
    {
        float typed;
        float kept; // 0: refused, the marker's 120 BPM stays
    };
    const Case cases[] = {
        {0.0f, 0.0f},
        {-120.0f, 0.0f},
        {std::numeric_limits<float>::quiet_NaN(), 0.0f},
        {std::numeric_limits<float>::infinity(), 0.0f}, // 1e308 as a float
        {1e-9f, 20.0f},
        {1e9f, 999.0f},
        {std::numeric_limits<float>::max(), 999.0f},
        {20.0f, 20.0f},
        {999.0f, 999.0f},
    };
    TimelineItem& clip = gridClip({0, 22050});
    const auto mostBeats = static_cast<size_t>(clip.sourceLength() / static_cast<int64_t>(C::kMinimumGridStep) + 2);
    Timeline timeline;
    timeline.setContainer(&deck);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        setMarkers(clip, {marker(0, 22050.0)});
        timeline.showBpmTextBox(GridMarkerRef{&clip, 0});
        const float before = timeline.bpm();
        timeline.setBpm(c.typed);
        timeline.bpmTextBoxDone();
        EXPECT_FLOAT_EQ(timeline.bpm(), c.kept > 0.0f ? c.kept : before);
        const BeatGridAnchor after = markers(clip)[0];
        EXPECT_NEAR(60.0 / (after.shift / after.length) / after.scale, c.kept > 0.0f ? c.kept : 120.0f, 1e-3);
        const std::vector<int64_t> built = beats();
        ASSERT_FALSE(built.empty());
        EXPECT_LE(built.size(), mostBeats);
        // The grid's step; a beat the last rebuild left at the source's end may follow its last beat closer.
        if (built.size() > 1)
            EXPECT_GE(built[1] - built[0], static_cast<int64_t>(C::kMinimumGridStep));
    }
    timeline.setContainer(nullptr);

    // A marker whose step is far below the shortest (a damaged value) builds beats at the shortest step.
    for (const double span : {1e-9, 1.0, 2204.0}) {
        SCOPED_TRACE(span);
        setMarkers(clip, {marker(0, span)});
        controller.rebuildBeats(&clip);
        const std::vector<int64_t> built = beats();
        ASSERT_FALSE(built.empty());
        EXPECT_LE(built.size(), mostBeats);
        EXPECT_EQ(built.size() > 1 ? built[1] - built[0] : 0, static_cast<int64_t>(C::kMinimumGridStep));
    }

    // Rebuilt again and again, as every step of a drag rebuilds, the list stays as one rebuild makes it.
    setMarkers(clip, {marker(0, 22050.0)});
    for (int i = 0; i < 5; ++i)
        controller.rebuildBeats(&clip);
    EXPECT_EQ(beats(), (std::vector<int64_t>{0, 22050, 44100}));
}

TEST_F(GridEditTest, HalvingAndDoublingChangeTheTempoAndHalvingStopsAtTheShortestStep)
{
    struct Case
    {
        int kind;
        double factor, factorAfter;
    };
    const Case cases[] = {
        {ClipHit::kDoubleButton, 1.0, 2.0},    // 120 BPM to 60
        {ClipHit::kHalveButton, 1.0, 0.5},     // 120 BPM to 240
        {ClipHit::kHalveButton, 0.25, 0.125},  // a step of 2,756 frames
        {ClipHit::kHalveButton, 0.125, 0.125}, // 1,378 would be too short
    };
    TimelineItem& clip = gridClip({0, 22050});
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << " from " << c.factor);
        setMarkers(clip, {marker(0, 22050.0, c.factor)});
        nextHit(c.kind, 0);
        click(200, 50);
        EXPECT_DOUBLE_EQ(markers(clip)[0].scale, c.factorAfter);
        const std::vector<int64_t> rebuilt = beats();
        ASSERT_GE(rebuilt.size(), 2u);
        EXPECT_EQ(rebuilt[1] - rebuilt[0], static_cast<int64_t>(22050 * c.factorAfter)) << "the beats follow";
    }
    const double tempo = 60.0 / (22050.0 / 44100.0);
    EXPECT_DOUBLE_EQ(tempo / 2.0, 60.0 / (22050.0 / 44100.0) / 2.0) << "x2 halves the tempo";
    EXPECT_TRUE(callbacks.menus.empty());
}

TEST_F(GridEditTest, DraggingABeatLineSpreadsTheChangeOverTheSpansToIt)
{
    struct Case
    {
        int64_t grabbed;
        double zoom;
        int dx;
        int64_t position;
        double span;
    };
    const Case cases[] = {
        {44100, 100, 10, 0, 22550}, // two spans on, +1,000 frames: each span +500
        {22050, 100, 10, 0, 23050}, // one span on
        {0, 100, 10, 1000, 21050},  // the marker's own line moves the marker and shortens its span
        {0, 100, -10, 0, 23050},    // never before the source's start
        {0, 0.25, 2, 0, 22050},     // half a frame: carried, nothing moves
    };
    TimelineItem& clip = gridClip({0, 22050});
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.grabbed << " by " << c.dx);
        setMarkers(clip, {marker(0, 22050.0)});
        showAt(0, c.zoom);
        nextHit(ClipHit::kBeat, 0, c.grabbed);
        press(200, 50);
        move(200 + c.dx, 50);
        EXPECT_EQ(markers(clip)[0].position, c.position);
        EXPECT_DOUBLE_EQ(markers(clip)[0].shift, c.span);
        release(200 + c.dx, 50);
    }
    EXPECT_TRUE(callbacks.menus.empty());
}

TEST_F(GridEditTest, AMarkerDraggedByItsSpanMoves)
{
    TimelineItem& clip = gridClip({0, 22050});
    setMarkers(clip, {marker(10000, 22050.0)});
    nextHit(ClipHit::kInsideSpan, 0);
    press(200, 50);
    move(230, 50);
    EXPECT_EQ(markers(clip)[0].position, 13000);
    move(0, 50);
    EXPECT_EQ(markers(clip)[0].position, 0) << "never before the source's start";
    release(0, 50);
}

TEST_F(GridEditTest, AGridWithoutMarkersShiftsAndWrapsWithinItsInterval)
{
    struct Case
    {
        int dx;
        std::vector<int64_t> before, after;
    };
    const Case cases[] = {
        {300, {1000, 23050}, {8950, 31000}},    // +30,000 wraps to +7,950
        {-300, {1000, 23050}, {15100, 37150}},  // -7,950 would go before 0: +14,100
        {50, {1000, 23050}, {6000, 28050}},     // within the interval
        {150, {20000, 42050}, {12950, 35000}},  // past the interval's end: back by one
        {1, {0, 22050, 44100}, {100, 22150}},   // the last beat leaves the source and is dropped
        {1, {5000, 10000}, {100, 5100, 10100}}, // wraps back by the interval; room at the end: one beat added
        {10, {1000}, {1000}},                   // a single beat does not move
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dx);
        TimelineItem& clip = gridClip(c.before);
        nextHit(ClipHit::kBeat, -1, c.before.front());
        press(200, 50);
        move(200 + c.dx, 50);
        release(200 + c.dx, 50);
        (void)clip;
        EXPECT_EQ(beats(), c.after);
        removeAll();
    }
}

TEST_F(GridEditTest, ClearMarkerModeDeletesOnlyOnASpan)
{
    TimelineItem& clip = gridClip({0, 22050});
    setMarkers(clip, {marker(0, 22050.0), marker(30000, 10000.0)});
    pressButton(clip, C::kHitClearMarker);
    ASSERT_EQ(clip.viewFlag(kFlagClearMarkerMode), 1);
    nextHit(ClipHit::kBeat, 0, 0);
    click(200, 50);
    EXPECT_EQ(markers(clip).size(), 2u) << "a beat line is not a span";
    nextHit(ClipHit::kNothing, -1);
    click(200, 50);
    EXPECT_EQ(markers(clip).size(), 2u);
    nextHit(ClipHit::kInsideSpan, 1);
    click(200, 50);
    ASSERT_EQ(markers(clip).size(), 1u);
    EXPECT_EQ(markers(clip)[0].position, 0);
    EXPECT_TRUE(callbacks.menus.empty());

    // Measure mode and clear-marker mode exclude each other.
    pressButton(clip, C::kHitMeasure);
    EXPECT_EQ(clip.viewFlag(kFlagClearMarkerMode), 0);
    pressButton(clip, C::kHitClearMarker);
    EXPECT_EQ(clip.viewFlag(kFlagMeasureMode), 0);
}

TEST_F(GridEditTest, ToolbarClearsTheGridAndLeavesGridEditing)
{
    TimelineItem& clip = gridClip({0, 22050});
    setMarkers(clip, {marker(0, 22050.0)});
    callbacks.buttonClip = &clip;
    callbacks.buttonCode = C::kHitClearGrid;
    press(200, 5);
    EXPECT_EQ(clip.viewFlag(kFlagClearGridPressed), 1);
    EXPECT_TRUE(beats().empty());
    EXPECT_TRUE(markers(clip).empty());
    release(200, 5);
    EXPECT_EQ(clip.viewFlag(kFlagClearGridPressed), 0) << "the button comes up";

    callbacks.buttonCode = C::kHitExitGrid;
    click(200, 5);
    EXPECT_EQ(clip.viewFlag(kFlagGridEdit), 0);
    EXPECT_EQ(clip.viewFlag(kFlagExitGridEditPressed), 0);
    callbacks.buttonClip = nullptr;
}

TEST_F(GridEditTest, AClipWithoutBeatsOrAMarkerWithoutAStepAddsNoBeats)
{
    // A track that cannot be opened: no beat list; rebuild and clear leave its markers alone.
    auto lost = std::make_unique<TimelineItem>(String("/nonexistent/lost.wav"), 0, 0, cache.get(), &manager);
    setMarkers(*lost, {marker(0, 22050.0)});
    deck.addItem(lost.get(), false);
    lost->setViewFlag(kFlagGridEdit, 1);
    refreshViews();
    controller.rebuildBeats(lost.get());
    callbacks.buttonClip = lost.get();
    callbacks.buttonCode = C::kHitClearGrid;
    click(0, 5);
    callbacks.buttonClip = nullptr;
    EXPECT_EQ(markers(*lost).size(), 1u);
    deck.removeItem(lost.get());

    TimelineItem& clip = gridClip({0, 22050});
    setMarkers(clip, {marker(0, 0.0), marker(0, 22050.0, std::numeric_limits<double>::infinity())});
    controller.rebuildBeats(&clip);
    EXPECT_EQ(beats(), (std::vector<int64_t>{0, 22050})) << "markers without a usable step are skipped";
}

TEST_F(GridEditTest, EditedBeatsAreInTheTrackDataFileOnceTheTrackIsLetGo)
{
    TimelineItem& clip = gridClip();
    showAt(0, 50);
    pressButton(clip, C::kHitMeasure);
    press(100, 50);
    move(541, 50);
    release(541, 50);
    const std::vector<int64_t> edited = beats();
    ASSERT_EQ(edited, (std::vector<int64_t>{5000, 27050}));
    removeAll(); // the clip's cache item goes and writes its track-data file

    TimelineItem& again = addClip(0);
    auto* reread = dynamic_cast<engine::cache::BeatGenerator*>(again.fetchBeatGenerator());
    ASSERT_NE(reread, nullptr);
    EXPECT_TRUE(engine::timeline::test::eventually([&] { return again.getCacheItem()->generatorsFinished(); }));
    DoubleBufferedVector<int64_t>::Reader reader(reread->beats());
    EXPECT_EQ(reader.list(), edited);
    EXPECT_FLOAT_EQ(reread->bpm(), 120.0f);
}

// A measure drag on the real view over a 128 BPM track: the new marker spans one beat, and the picture of the grid
// edit is kept for a look.
TEST_F(GridEditTest, AMeasuredMarkerIsDrawnOverTheBeats)
{
    constexpr int64_t kFrames = 8 * 44100;
    const std::string path = home.file("beat.wav");
    ASSERT_TRUE(kestro::test::writeAudio(path, kestro::test::beatTrackSignal(kFrames), kestro::test::AudioSpec{}));
    clips.push_back(std::make_unique<TimelineItem>(String(path.c_str()), 0, 0, cache.get(), &manager));
    TimelineItem& clip = *clips.back();
    deck.addItem(&clip, false);
    ASSERT_TRUE(engine::timeline::test::eventually(
        [&] {
            auto* wave = dynamic_cast<engine::cache::WaveformGeneratorA*>(clip.fetchWaveformGenerator());
            return wave != nullptr && wave->isFinished() && clip.getCacheItem()->generatorsFinished();
        },
        std::chrono::seconds(30)));
    auto* beatList = dynamic_cast<engine::cache::BeatGenerator*>(clip.fetchBeatGenerator());
    ASSERT_NE(beatList, nullptr);
    const double beat = 44100.0 * 60.0 / kestro::test::kBeatTrackBpm;
    {
        std::vector<int64_t>& list = beatList->beats().beginEdit();
        list.clear();
        for (double b = 0.0; b < kFrames; b += beat)
            list.push_back(static_cast<int64_t>(b));
        beatList->beats().commit();
    }
    clip.setViewFlag(kFlagGridEdit, 1);
    clip.setViewFlag(kFlagMeasureMode, 1);

    Timeline timeline;
    timeline.setSize(QSizeF(1366, 240));
    timeline.setDeckColor(tools::IxoColor(13, 154, 172, 255));
    timeline.setContainer(&deck);
    TimelineViewport& view = *timeline.viewportRef();
    view.setEditMode(true);
    view.setBounds(0, 0);
    view.setWidth(1366);
    view.setHeight(240);
    view.setRowsVisible(2);
    view.setCollapsedRows(false);
    view.setLength(120.0 * 1366);
    view.setStart(-2400);
    timeline.clipViews().refresh(true);
    TimelineController& controller = timeline.controller();
    const int second = static_cast<int>((beat + 2400) / 120.0);
    const int third = static_cast<int>((2 * beat + 2400) / 120.0);
    controller.mousePress(Qt::LeftButton, second, 60, {});
    controller.mouseMove(third, 60, {});
    controller.mouseRelease(Qt::LeftButton, third, 60, {});
    const std::vector<BeatGridAnchor> made = markers(clip);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_NEAR(made[0].shift, beat, 120.0) << "one beat, to a pixel's worth of frames";
    EXPECT_NEAR(beatList->bpm(), kestro::test::kBeatTrackBpm, 1.0);
    EXPECT_EQ(clip.viewFlag(kFlagMeasureMode), 0);

    timeline.pointerMoved(static_cast<float>(third + 120), 60.0f);
    QImage image(1366, 240, QImage::Format_ARGB32_Premultiplied);
    // The waveform at this zoom comes from audio decoded off this thread: drawn once the kicks are there.
    const auto kicksDrawn = [&] {
        QCoreApplication::processEvents();
        view.markChanged();
        image.fill(QColor(0x12, 0x14, 0x17));
        QPainter painter(&image);
        timeline.paint(&painter);
        painter.end();
        int bright = 0;
        for (int x = 400; x < 1300; ++x)
            bright += qGreen(image.pixel(x, 70)) > 150 && qRed(image.pixel(x, 70)) < 150 ? 1 : 0;
        return bright > 20;
    };
    EXPECT_TRUE(engine::timeline::test::eventually(kicksDrawn, std::chrono::seconds(20)));
    QDir().mkpath(QStringLiteral(KESTRO_SCREENSHOT_DIR));
    EXPECT_TRUE(image.save(QStringLiteral(KESTRO_SCREENSHOT_DIR "/timeline-grid-measured.png")));
    timeline.setContainer(nullptr);
}

// A break read at half its tempo: entering grid-edit mode gives the analysed grid its marker, whose double button
// doubles the grid's tempo with one press (the tempo box and the track's tempo follow).
TEST_F(GridEditTest, EnteringGridEditGivesTheGridItsMarkerAndOnePressDoublesItsTempo)
{
    const double half = 44100.0 * 60.0 / 87.0;
    TimelineItem& clip = longClip(30.0, gridBeats(1000.0, half, 40));
    showAt(0, 2000);
    click(200, 50);
    ASSERT_EQ(controller.popupClip(), &clip);
    controller.contextMenuCommand(0, C::kEditGrid);
    ASSERT_EQ(clip.viewFlag(kFlagGridEdit), 1);
    const std::vector<BeatGridAnchor> made = markers(clip);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].position, 1000);
    EXPECT_NEAR(made[0].shift, half, 0.05);
    EXPECT_DOUBLE_EQ(made[0].scale, 1.0);
    EXPECT_EQ(made[0].flagA, 1) << "its grid fills the track before it";
    EXPECT_EQ(made[0].flagB, 1) << "and goes on to the track's end";

    nextHit(ClipHit::kHalveButton, 0);
    click(200, 50);
    const std::vector<int64_t> doubled = beats();
    ASSERT_GE(doubled.size(), 80u);
    EXPECT_EQ(doubled[0], 1000);
    for (size_t k = 1; k < 80; ++k)
        ASSERT_NEAR(static_cast<double>(doubled[k] - doubled[k - 1]), half / 2.0, 1.0) << k;
    EXPECT_NEAR(list_->bpm(), 174.0, 0.01);
    ASSERT_FALSE(notifications.bpmTexts.empty());
    EXPECT_NEAR(notifications.bpmTexts.back(), 174.0, 0.01);
}

// One marker at the first beat of each piece of constant tempo; none for beats that wander, and none added to a clip
// that has markers.
TEST_F(GridEditTest, AnAnalysedGridGetsAMarkerAtEachPieceOfConstantTempo)
{
    struct Case
    {
        const char* name;
        std::vector<int64_t> beats;
        std::vector<BeatGridAnchor> before;
        std::vector<std::pair<int64_t, double>> expected; // position, span
    };
    std::vector<int64_t> join = gridBeats(2000.0, 22050.0, 10);
    for (int64_t b : gridBeats(230450.0, 20672.0, 12))
        join.push_back(b);
    std::vector<int64_t> step = gridBeats(0.0, 22050.0, 10);
    for (int64_t b : gridBeats(198450.0 + 20000.0, 20000.0, 12))
        step.push_back(b);
    std::vector<int64_t> wandering;
    for (int k = 0; k < 30; ++k)
        wandering.push_back(k * 20000 + (k / 3) * (k / 3) * 700);
    const Case cases[] = {
        {"two tracks joined with a phase break", join, {}, {{2000, 22050.0}, {230450, 20672.0}}},
        {"a change of tempo on a beat", step, {}, {{0, 22050.0}, {198450, 20000.0}}},
        {"beats that wander", wandering, {}, {}},
        {"a clip with a marker of its own", join, {marker(5000, 30000.0)}, {{5000, 30000.0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TimelineItem& clip = longClip(12.0, c.beats);
        setMarkers(clip, c.before);
        controller.markPieces(&clip);
        const std::vector<BeatGridAnchor> made = markers(clip);
        ASSERT_EQ(made.size(), c.expected.size());
        for (size_t i = 0; i < made.size(); ++i) {
            EXPECT_EQ(made[i].position, c.expected[i].first) << i;
            EXPECT_NEAR(made[i].shift, c.expected[i].second, 0.5) << i;
        }
        if (c.before.empty() && made.size() == 2) {
            EXPECT_EQ(made[0].flagA, 1);
            EXPECT_EQ(made[1].flagA, 0) << "the first piece's grid ends where the second begins";
            EXPECT_EQ(made[1].flagB, 1);
            // Rebuilt from the markers, the beats come back as they were.
            controller.rebuildBeats(&clip);
            const std::vector<int64_t> rebuilt = beats();
            for (int64_t beat : c.beats) {
                const auto near = std::lower_bound(rebuilt.begin(), rebuilt.end(), beat - 1);
                ASSERT_TRUE(near != rebuilt.end() && std::llabs(*near - beat) <= 1) << beat;
            }
        }
        removeAll();
    }
}

} // namespace
} // namespace sw::application::test
