// The timeline view's waveform drawing in figures: a full redraw of one 1,366-column row surface 240 pixels high
// (the background cleared and one clip's strip drawn over the whole width) and a scroll by 4 columns (only the 4 new
// columns drawn), in the filled and the colour mode, at 450 frames per pixel (the reset zoom; the analysis tables) and
// at 8 (zoomed in; decoded audio). The clip is a generated minute, analysed by the cache first; at 8 frames per pixel
// the audio around the drawn range is decoded before measuring. Also a whole frame of a 1,366 x 240 timeline view
// drawn afresh. Target: a full 1,366-column redraw within 2 ms.
#include "BenchFolder.h"
#include "Figures.h"
#include "GuiWait.h"
#include "TimelineBenchSupport.h"
#include "controls/KestroPixmap.h"
#include "deck/timeline/Timeline.h"
#include "deck/timeline/WaveformRendering.h"
#include "engine/ConnectionManager.h"
#include "engine/cache/WaveformGeneratorA.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <chrono>
#include <cstdio>
#include <functional>

namespace
{

using Clock = std::chrono::steady_clock;
using sw::application::ClipView;
using sw::application::KestroPixmap;
using sw::application::Timeline;

constexpr int kWidth = 1366;
constexpr int kHeight = 240;
constexpr double kTargetMilliseconds = 2.0;

using kestro::bench::millisecondsSince;
using kestro::bench::waitFor;

void print(const char* what, const std::vector<double>& times, bool target)
{
    const kestro::bench::Figures f = kestro::bench::figuresOf(times);
    std::printf("%-58s median %6.3f ms  p99 %6.3f ms  max %6.3f ms%s\n", what, f.median, f.p99, f.max,
                target ? (f.median <= kTargetMilliseconds ? "  (target <= 2 ms: met)" : "  (target <= 2 ms: MISSED)")
                       : "");
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    kestro::bench::BenchFolder folder("kestro-timeline-waveform-bench");
    const String path(kestro::bench::writeTrack(folder.path(), 0, 60 * 44100).c_str());
    auto cache = kestro::bench::makeQuietCache();
    ConnectionManager manager;
    engine::timeline::TimelineContainer deck(&manager, cache.get());
    engine::timeline::TimelineItem clip(path, 0, 0, cache.get(), &manager);
    deck.addItem(&clip, false);
    if (!waitFor([&] {
            auto* wave = dynamic_cast<engine::cache::WaveformGeneratorA*>(clip.fetchWaveformGenerator());
            return wave != nullptr && wave->isFinished();
        })) {
        std::fprintf(stderr, "timeline_waveform: the track was not analysed\n");
        return 1;
    }

    int status = 0;
    {
        Timeline timeline(nullptr);
        timeline.setSize(QSizeF(kWidth, kHeight));
        timeline.setDeckColor(sw::tools::IxoColor(13, 154, 172, 255));
        timeline.setContainer(&deck);
        timeline.clipViews().refresh(true);
        ClipView* view = nullptr;
        {
            auto& views = timeline.clipViews().beginAccess(false);
            if (!views.empty())
                view = views.front();
            timeline.clipViews().endAccess(false, false, true);
        }
        if (view == nullptr) {
            std::fprintf(stderr, "timeline_waveform: no clip view\n");
            return 1;
        }
        std::unique_ptr<KestroPixmap> surface = timeline.createPixmap(kWidth, kHeight);
        std::unique_ptr<KestroPixmap> black = timeline.createPixmap(1, 1);
        black->fill(QColor(0, 0, 0, 255));

        std::printf("Timeline waveform drawing, one %d x %d row surface\n", kWidth, kHeight);
        for (const int mode : {sw::application::WAVEFORM_MODE_FILLED, sw::application::WAVEFORM_MODE_COLOR}) {
            timeline.setWaveformMode(mode);
            const char* modeName = mode == sw::application::WAVEFORM_MODE_FILLED ? "filled" : "colour";
            for (const double framesPerPixel : {450.0, 8.0}) {
                // Ten seconds into the track.
                const double first = 441000.0 / framesPerPixel;
                const auto draw = [&](double from, int columns, int x) {
                    surface->drawPixmap(black.get(), QRect(0, 0, 1, 1), QRect(x, 0, columns, kHeight));
                    const Timeline::StripRequest request{from, static_cast<double>(columns), kHeight, framesPerPixel};
                    if (mode == sw::application::WAVEFORM_MODE_FILLED)
                        timeline.drawFilledClipStrip(view, surface.get(), QPoint(x, 0), request);
                    else
                        timeline.drawClipStrip(view, surface.get(), QPoint(x, 0), request);
                };
                // Decoded audio for the fine zoom: draw until the whole range is there.
                if (!waitFor([&] {
                        const uint32_t* values = nullptr;
                        draw(first, kWidth, 0);
                        return sw::application::fetchWaveformColumns(view->waveformGenerator(), first, kWidth,
                                                                     framesPerPixel, &values) == kWidth;
                    })) {
                    std::fprintf(stderr, "timeline_waveform: the audio was not decoded\n");
                    status = 1;
                    continue;
                }
                std::vector<double> full;
                for (int i = 0; i < 200; ++i) {
                    const auto start = Clock::now();
                    draw(first, kWidth, 0);
                    full.push_back(millisecondsSince(start));
                }
                std::vector<double> scroll;
                double at = first;
                for (int i = 0; i < 500; ++i) {
                    at += 4.0;
                    const auto start = Clock::now();
                    draw(at + kWidth - 4.0, 4, (i * 4) % (kWidth - 4));
                    scroll.push_back(millisecondsSince(start));
                }
                char label[128];
                std::snprintf(label, sizeof label, "full redraw, %s, %.0f frames/px", modeName, framesPerPixel);
                print(label, full, true);
                std::snprintf(label, sizeof label, "4-column scroll, %s, %.0f frames/px", modeName, framesPerPixel);
                print(label, scroll, false);
            }
        }

        // A whole frame of the view drawn afresh (waveforms of every column, the copy of the ring to the item and
        // the layers above), filled mode at the view's own zoom.
        timeline.setWaveformMode(sw::application::WAVEFORM_MODE_FILLED);
        QImage target(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
        std::vector<double> frames;
        for (int i = 0; i < 100; ++i) {
            timeline.viewportRef()->markChanged();
            const auto start = Clock::now();
            QPainter painter(&target);
            timeline.paint(&painter);
            painter.end();
            frames.push_back(millisecondsSince(start));
        }
        print("whole view frame drawn afresh, filled", frames, false);
        timeline.setContainer(nullptr);
    }
    deck.removeItem(&clip);
    return status;
}
