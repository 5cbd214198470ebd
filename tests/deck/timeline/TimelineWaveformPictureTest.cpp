// A deck's timeline view and overview strip drawn offscreen over a generated, analysed track (three seconds of a
// kick, snare and hi-hat pattern, then a second of silence) in the filled mode and the deck's colour. The picture is
// kept in the build's screenshot folder; its waveform columns are mirrored about the row's centre, the silence is a
// flat line and nothing is drawn before the clip.
#include "BeatTrack.h"
#include "TimelineFakes.h"
#include "TimelineTestSupport.h"
#include "controls/KestroQPixmap.h"
#include "deck/timeline/Timeline.h"
#include "deck/timeline/TimelineOverview.h"
#include "engine/cache/WaveformGeneratorA.h"
#include "engine/timeline/TimelineContainer.h"
#include "engine/timeline/TimelineItem.h"
#include "support/AudioFixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>

namespace sw::application::test
{
namespace
{

constexpr int64_t kBeatFrames = 3 * 44100;
constexpr int64_t kSilentFrames = 44100;

class TimelineWaveformPictureTest : public engine::timeline::test::TimelineFixture
{
  protected:
    TimelineWaveformPictureTest()
        : deck(&manager, cache.get())
        , timeline(clock.clock(), nullptr)
    {
        clock.set(1000);
        deck.setSnapToGridEnabled(false);
    }
    ~TimelineWaveformPictureTest() override
    {
        timeline.setContainer(nullptr);
        if (clip)
            deck.removeItem(clip.get());
        clip.reset();
    }

    ManualClock clock;
    engine::timeline::TimelineContainer deck;
    std::unique_ptr<engine::timeline::TimelineItem> clip;
    Timeline timeline;
};

// The rows of column x that differ from the opaque black row background.
std::vector<int> drawnRows(const QImage& image, int x)
{
    std::vector<int> rows;
    for (int y = 0; y < image.height(); ++y) {
        if (image.pixel(x, y) != qRgba(0, 0, 0, 255))
            rows.push_back(y);
    }
    return rows;
}

TEST_F(TimelineWaveformPictureTest, AnAnalysedTrackIsDrawnMirroredWithFlatSilence)
{
    std::vector<float> samples = kestro::test::beatTrackSignal(kBeatFrames);
    samples.resize(static_cast<size_t>((kBeatFrames + kSilentFrames) * 2), 0.0f);
    const std::string path = home.file("beat.wav");
    ASSERT_TRUE(kestro::test::writeAudio(path, samples, kestro::test::AudioSpec{}));
    clip = std::make_unique<engine::timeline::TimelineItem>(String(path.c_str()), 0, 0, cache.get(), &manager);
    deck.addItem(clip.get(), false);
    ASSERT_TRUE(engine::timeline::test::eventually(
        [&] {
            auto* wave = dynamic_cast<engine::cache::WaveformGeneratorA*>(clip->fetchWaveformGenerator());
            return wave != nullptr && wave->isFinished();
        },
        std::chrono::seconds(30)))
        << "the track is analysed";

    timeline.setSize(QSizeF(600, 120));
    timeline.setDeckColor(tools::IxoColor(13, 154, 172, 255));
    timeline.setWaveformMode(WAVEFORM_MODE_FILLED);
    timeline.setContainer(&deck);
    timeline.clipViews().refresh(true);
    QImage view(600, 120, QImage::Format_ARGB32_Premultiplied);
    view.fill(QColor(255, 0, 255));
    {
        QPainter painter(&view);
        timeline.paint(&painter);
    }

    TimelineOverview overview(clock.clock(), nullptr);
    overview.setSize(QSizeF(600, 30));
    overview.setContainer(&deck);
    overview.setClipViews(&timeline.clipViews());
    overview.setViewport(timeline.viewportRef());
    overview.setDeckColor(QColor(13, 154, 172));
    overview.setWaveformMode(WAVEFORM_MODE_FILLED);
    // This short track is drawn on the strip finer than the analysis tables, from audio decoded off this thread: the
    // thumbnails show silence until it is there (the deck window renders them again on every waveform change).
    ClipView* clipView = nullptr;
    {
        ClipViewList::List& views = timeline.clipViews().beginAccess(false);
        clipView = views.empty() ? nullptr : views.front();
        timeline.clipViews().endAccess(false, false, true);
    }
    ASSERT_NE(clipView, nullptr);
    const double stripFrames = static_cast<double>(kBeatFrames + kSilentFrames) / 600.0;
    const auto beatsDecoded = [&] {
        QCoreApplication::processEvents();
        const QImage thumbnail = clipView->waveformImage(QRect(0, 0, 600, 30), stripFrames,
                                                         tools::IxoColor(102, 102, 102, 255), WAVEFORM_MODE_FILLED,
                                                         0.7f, 1.0f);
        int tall = 0;
        for (int x = 0; x < thumbnail.width(); ++x) {
            int rows = 0;
            for (int y = 0; y < thumbnail.height(); ++y)
                rows += qAlpha(thumbnail.pixel(x, y)) > 0 ? 1 : 0;
            tall += rows > 6 ? 1 : 0;
        }
        return tall > 20;
    };
    EXPECT_TRUE(engine::timeline::test::eventually(beatsDecoded, std::chrono::seconds(20))) << "the kicks are decoded";
    overview.refreshExtent();
    QImage strip(600, 30, QImage::Format_ARGB32_Premultiplied);
    strip.fill(QColor(0, 0, 0));
    {
        QPainter painter(&strip);
        overview.paint(&painter);
    }

    QImage picture(600, 154, QImage::Format_ARGB32_Premultiplied);
    picture.fill(QColor(30, 32, 36));
    {
        QPainter painter(&picture);
        painter.drawImage(0, 0, strip);
        painter.drawImage(0, 34, view);
    }
    QDir().mkpath(QStringLiteral(KESTRO_SCREENSHOT_DIR));
    EXPECT_TRUE(picture.save(QStringLiteral(KESTRO_SCREENSHOT_DIR "/timeline-waveform.png")));

    const TimelineViewport& shown = *timeline.viewportRef();
    const double zoom = shown.zoom();
    ASSERT_GT(zoom, 0.0);
    const auto columnOf = [&](int64_t frame) { return static_cast<int>((frame - shown.start()) / zoom); };
    const int clipStart = columnOf(0);
    const int silenceStart = columnOf(kBeatFrames);
    const int clipEnd = std::min(columnOf(kBeatFrames + kSilentFrames), 600);
    ASSERT_GT(clipStart, 3);
    ASSERT_LT(silenceStart + 10, clipEnd) << "the silence is in view";
    const int centre = timeline.rowSurfaceHeight() / 2;
    // The waveform's own pixels: the row surface of the fresh frame (ring offset 0, so its columns are the view's),
    // without the grid, ruler, markers and shades drawn over it on the item.
    ASSERT_EQ(timeline.ringOffset(), 0);
    ASSERT_NE(timeline.rowSurface(0), nullptr);
    const QImage rows = dynamic_cast<const KestroQPixmap&>(*timeline.rowSurface(0))
                            .pixmap()
                            .toImage()
                            .convertToFormat(QImage::Format_ARGB32_Premultiplied);

    for (int x = 0; x < clipStart - 1; ++x)
        ASSERT_TRUE(drawnRows(rows, x).empty()) << "before the clip, column " << x;
    int tall = 0;
    for (int x = clipStart + 2; x < silenceStart - 2; ++x) {
        const std::vector<int> drawn = drawnRows(rows, x);
        ASSERT_FALSE(drawn.empty()) << "column " << x;
        EXPECT_NEAR(drawn.front() + drawn.back(), 2 * centre - 1, 1) << "mirrored, column " << x;
        tall += drawn.back() - drawn.front() > 60 ? 1 : 0;
    }
    EXPECT_GT(tall, 5) << "the kicks stand out";
    for (int x = silenceStart + 3; x < clipEnd - 1; ++x) {
        const std::vector<int> drawn = drawnRows(rows, x);
        ASSERT_FALSE(drawn.empty()) << "silence is a line, column " << x;
        EXPECT_GE(drawn.front(), centre - 2) << "column " << x;
        EXPECT_LE(drawn.back(), centre + 1) << "column " << x;
    }

    // Scrolling draws only the columns that came into view; the ring then shows what a fresh frame shows.
    const auto frame = [&] {
        QImage image(600, 120, QImage::Format_ARGB32_Premultiplied);
        image.fill(QColor(255, 0, 255));
        QPainter painter(&image);
        timeline.paint(&painter);
        return image;
    };
    // The view starts inside a column, as a playing deck's does (the geometry change put the play position on the
    // anchor, a whole column, where the ring and a fresh frame may round a column apart).
    timeline.viewportRef()->setStart((std::floor(timeline.viewportRef()->start() / zoom) + 0.3) * zoom);
    timeline.viewportRef()->markChanged();
    QImage before;
    for (int i = 0; i < 6; ++i)
        before = frame(); // the repaint count runs out: clean frames
    ASSERT_FALSE(timeline.lastFrameDirty());
    for (const int columns : {37, -52, 3}) {
        SCOPED_TRACE(columns);
        timeline.viewportRef()->setStart(timeline.viewportRef()->start() + columns * zoom);
        const QImage scrolled = frame();
        ASSERT_FALSE(timeline.lastFrameDirty()) << "a scroll alone redraws only the new columns";
        timeline.viewportRef()->markChanged();
        const QImage fresh = frame();
        ASSERT_TRUE(timeline.lastFrameDirty());
        EXPECT_EQ(scrolled, fresh);
        EXPECT_NE(scrolled, before) << "the view moved";
        before = fresh;
    }

    // Zoomed in past the analysis tables: the audio is opened and decoded off this thread, and the view fills in
    // once it is there (line mode at 4 frames per pixel, then sample points at a quarter frame per pixel).
    QImage zoomed(600, 250, QImage::Format_ARGB32_Premultiplied);
    zoomed.fill(QColor(30, 32, 36));
    timeline.setWaveformMode(WAVEFORM_MODE_COLOR);
    int band = 0;
    for (const double framesPerPixel : {4.0, 0.25}) {
        SCOPED_TRACE(framesPerPixel);
        timeline.viewportRef()->setLength(600 * framesPerPixel);
        // The second kick at column 100.
        timeline.viewportRef()->setStart(60.0 / kestro::test::kBeatTrackBpm * 44100.0 - 100 * framesPerPixel);
        QImage fine;
        const auto filled = [&] {
            QCoreApplication::processEvents();
            timeline.viewportRef()->markChanged();
            frame();
            // The row surface of a fresh frame (ring offset 0): the waveform without the layers drawn over it.
            fine = dynamic_cast<const KestroQPixmap&>(*timeline.rowSurface(0))
                       .pixmap()
                       .toImage()
                       .convertToFormat(QImage::Format_ARGB32_Premultiplied);
            int columns = 0;
            for (int x = 0; x < 600; ++x)
                columns += drawnRows(fine, x).empty() ? 0 : 1;
            return columns == 600;
        };
        const bool complete = engine::timeline::test::eventually(filled, std::chrono::seconds(20));
        std::vector<int> empty;
        for (int x = 0; x < 600; ++x) {
            if (drawnRows(fine, x).empty())
                empty.push_back(x);
        }
        EXPECT_TRUE(complete) << "every column drawn; empty: " << ::testing::PrintToString(empty);
        int top = 120;
        int bottom = 0;
        for (int x = 100; x < 600; ++x) {
            const std::vector<int> rows = drawnRows(fine, x);
            if (rows.empty()) {
                ADD_FAILURE() << "column " << x;
                continue;
            }
            top = std::min(top, rows.front());
            bottom = std::max(bottom, rows.back());
        }
        EXPECT_GT(bottom - top, 20) << "the kick's swing is drawn";
        QPainter painter(&zoomed);
        painter.drawImage(0, band, fine);
        band += 125;
    }
    EXPECT_TRUE(zoomed.save(QStringLiteral(KESTRO_SCREENSHOT_DIR "/timeline-waveform-zoomed.png")));

    int stripPixels = 0;
    for (int x = 0; x < 600; ++x)
        stripPixels += drawnRows(strip, x).empty() ? 0 : 1;
    EXPECT_GT(stripPixels, 500) << "the strip shows the whole clip";
}

} // namespace
} // namespace sw::application::test
