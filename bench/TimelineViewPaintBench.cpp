// timeline_view_paint: the GUI thread's cost of drawing two decks' timeline views.
//
// Two "Timeline" items of 1,366 x 240 pixels in an offscreen window of the software scene graph, each on a deck with
// two analysed 5-minute generated tracks (beats at 128 bpm, a cue and four hot cues), in the follow view at 450
// frames per pixel, each with its overview strip of 1,366 x 30 pixels linked as the deck window links it. Prints the
// paint time of both items and both strips per frame (median, 99th percentile, largest) for
//   - steady playback: the play position moves 1/60 s per frame;
//   - a full redraw: the zoom changes every frame;
//   - the edit view with 8 clips on 3 rows while the position moves;
//   - the same with two automation lanes shown on each deck's first clip (an Eq's two gains, eight points each), and
//     how many of its paints drew the layers under the play marker rather than copying their kept picture;
// and the number of decoders opened on the GUI thread meanwhile (decoding and file access never belong to a frame).
// Each figure is given as wall time and as the GUI thread's CPU time: on a loaded machine the wall time also holds the
// time the thread waited for a processor.
//
//   timeline_view_paint [frames]
#include "Figures.h"
#include "TimelineBenchSupport.h"
#include "deck/timeline/ClipView.h"
#include "deck/timeline/Timeline.h"
#include "deck/timeline/TimelineOverview.h"
#include "engine/ConnectionManager.h"
#include "engine/cache/BlockSourceRegistry.h"
#include "engine/decoder/DecoderFactory.h"
#include "engine/fx/AudioEffectIf.h"
#include "engine/fx/AutomationCurve.h"
#include "engine/fx/FxFactoryRegistry.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPainter>
#include <QPointer>
#include <QQuickWindow>
#include <QResource>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace
{

using sw::application::Timeline;

constexpr int kWidth = 1366;
constexpr int kHeight = 240;
constexpr int kStripHeight = 30;
constexpr int64_t kTrackFrames = 300 * 44100;
constexpr double kFollowZoom = 450.0;

std::atomic<int> guiDecoderOpens{0};
QThread* guiThread = nullptr;

// The program's decoder factory, counting the decoders opened on the GUI thread.
std::unique_ptr<engine::decoder::DecoderIf> countingDecoder(const String& path,
                                                            engine::decoder::DecoderNotification* to)
{
    if (QThread::currentThread() == guiThread)
        ++guiDecoderOpens;
    return engine::decoder::createDecoder(path, to);
}

// A Timeline that times its own paints.
class TimedTimeline : public Timeline
{
  public:
    void render() override
    {
        QElapsedTimer timer;
        timer.start();
        const double cpu = kestro::bench::threadCpuMilliseconds();
        Timeline::render();
        lastCpuMilliseconds = kestro::bench::threadCpuMilliseconds() - cpu;
        lastMilliseconds = static_cast<double>(timer.nsecsElapsed()) / 1.0e6;
    }
    double lastMilliseconds = 0.0;
    double lastCpuMilliseconds = 0.0;
};

// An overview strip that times its own paints (zero for a frame it was not painted in).
class TimedOverview : public sw::application::TimelineOverview
{
  public:
    void paint(QPainter* painter) override
    {
        QElapsedTimer timer;
        timer.start();
        const double cpu = kestro::bench::threadCpuMilliseconds();
        TimelineOverview::paint(painter);
        lastCpuMilliseconds += kestro::bench::threadCpuMilliseconds() - cpu;
        lastMilliseconds += static_cast<double>(timer.nsecsElapsed()) / 1.0e6;
        ++paints;
    }
    double lastMilliseconds = 0.0;
    double lastCpuMilliseconds = 0.0;
    int paints = 0;
};

// Per frame, the sums over both decks.
struct Series
{
    std::vector<double> wall;
    std::vector<double> cpu;
    int dirtyPaints = 0; // paints that drew the whole view afresh
    int paints = 0;
    int stripPaints = 0; // paints of the overview strips
};

struct Deck
{
    std::unique_ptr<engine::timeline::TimelineContainer> container;
    std::vector<std::unique_ptr<engine::timeline::TimelineItem>> clips;
    TimedTimeline* view = nullptr;
    TimedOverview* strip = nullptr;
};

void addClip(Deck& deck, const std::string& track, int64_t position, int row, engine::cache::CacheSystem* cache,
             ConnectionManager* manager)
{
    deck.clips.push_back(
        std::make_unique<engine::timeline::TimelineItem>(String(track.c_str()), position, row, cache, manager));
    deck.container->addItem(deck.clips.back().get(), false);
}

// Gives an analysed clip its beats: 128 bpm from frame 0.
void giveBeats(engine::timeline::TimelineItem& clip)
{
    auto* beats = dynamic_cast<engine::cache::BeatGenerator*>(clip.fetchBeatGenerator());
    if (beats == nullptr)
        return;
    std::vector<int64_t>& list = beats->beats().beginEdit();
    list.clear();
    for (double t = 0.0; t < static_cast<double>(kTrackFrames); t += 44100.0 * 60.0 / 128.0)
        list.push_back(static_cast<int64_t>(t));
    beats->beats().commit();
    beats->setBpm(128.0f);
}

// Draws `frames` frames of both decks, `step` moving the decks before each; returns the sums of both paints.
template <class Step> Series measure(QQuickWindow& window, std::vector<Deck>& decks, int frames, Step step)
{
    Series sums;
    sums.wall.reserve(static_cast<size_t>(frames));
    sums.cpu.reserve(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i) {
        for (Deck& deck : decks) {
            step(deck, i);
            deck.view->update();
            deck.strip->lastMilliseconds = 0.0;
            deck.strip->lastCpuMilliseconds = 0.0;
            deck.strip->paints = 0;
        }
        QCoreApplication::processEvents();
        (void)window.grabWindow();
        double wall = 0.0;
        double cpu = 0.0;
        for (Deck& deck : decks) {
            wall += deck.view->lastMilliseconds + deck.strip->lastMilliseconds;
            cpu += deck.view->lastCpuMilliseconds + deck.strip->lastCpuMilliseconds;
            sums.dirtyPaints += deck.view->lastFrameDirty() ? 1 : 0;
            sums.stripPaints += deck.strip->paints;
            ++sums.paints;
        }
        sums.wall.push_back(wall);
        sums.cpu.push_back(cpu);
    }
    return sums;
}

std::string loadAverage()
{
    double loads[1] = {0.0};
    if (getloadavg(loads, 1) != 1)
        return "unknown";
    char text[48];
    std::snprintf(text, sizeof text, "%.1f on %d processors", loads[0], QThread::idealThreadCount());
    return text;
}

void print(const char* what, const std::vector<double>& values, double medianTarget, double p99Target)
{
    const kestro::bench::Figures f = kestro::bench::figuresOf(values);
    std::printf("  %-62s median %7.3f ms   p99 %7.3f ms   max %7.3f ms   (%zu frames)", what, f.median, f.p99, f.max,
                values.size());
    if (medianTarget > 0.0)
        std::printf("   target median <= %.1f ms: %s", medianTarget, f.median <= medianTarget ? "met" : "MISSED");
    if (p99Target > 0.0)
        std::printf(", p99 <= %.1f ms: %s", p99Target, f.p99 <= p99Target ? "met" : "MISSED");
    std::printf("\n");
}

// Shows two automation lanes on the clip: an Eq whose low and mid gains follow curves of eight points each.
void showTwoLanes(engine::timeline::TimelineItem& clip)
{
    engine::fx::AudioEffectIf* eq = clip.addEffect(String("Eq"));
    if (eq == nullptr) {
        std::fprintf(stderr, "timeline_view_paint: no Eq effect for the lanes\n");
        return;
    }
    int lane = 0;
    for (const char* name : {"GainLow", "GainMid"}) {
        const EffectParameter parameter = eq->getParameter(String(name));
        AutomationCurve* curve = eq->automation(parameter);
        std::vector<CurvePoint>& points = curve->beginEdit();
        points.clear();
        for (int i = 0; i < 8; ++i) {
            CurvePoint point{};
            point.position = static_cast<int64_t>(i) * kTrackFrames / 8;
            point.value = static_cast<float>(0.2 + 0.6 * ((i + lane) % 2));
            points.push_back(point);
        }
        curve->commit();
        eq->setAutomationMode(parameter, 2);
        eq->markAutomationChanged(parameter);
        ++lane;
    }
    clip.setViewFlag(sw::application::kFlagLanesShown, 1);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    guiThread = QThread::currentThread();
    const int frames = argc > 1 ? std::max(20, std::atoi(argv[1])) : 600;
    if (!QResource::registerResource(QStringLiteral(KESTRO_RESOURCES_RCC))) {
        std::fprintf(stderr, "timeline_view_paint: cannot read %s\n", KESTRO_RESOURCES_RCC);
        return 1;
    }

    QTemporaryDir folder;
    const std::string tracks[2] = {kestro::bench::writeTrack(folder.path().toStdString(), 0, kTrackFrames),
                                   kestro::bench::writeTrack(folder.path().toStdString(), 1, kTrackFrames)};

    engine::cache::BlockSourceRegistry registry(&countingDecoder);
    engine::cache::CacheSystem::Options cacheOptions;
    cacheOptions.processorCount = 2;
    cacheOptions.makeItem = [&registry](const String& path, engine::cache::CacheItemNotificationIf* owner) {
        engine::cache::CacheItem::Options item;
        item.beat = [](engine::tools::IxoFileBeat* block, engine::cache::GeneratorNotification* notify) {
            return std::make_unique<engine::cache::BeatGenerator>(block, notify, platform::beats::BeatTrackerFactory{});
        };
        item.decoder = &countingDecoder;
        item.registry = &registry;
        return new engine::cache::CacheItem(path, owner, item);
    };
    auto cache = std::make_unique<engine::cache::CacheSystem>(cacheOptions);
    // The process's connection manager: a clip's effects join it.
    ConnectionManager& manager = *ConnectionManager::instance();
    FxFactoryRegistry::instance()->addStandardFactories();

    QQuickWindow window;
    window.resize(kWidth, 2 * (kHeight + kStripHeight));
    std::vector<Deck> decks(2);
    for (int d = 0; d < 2; ++d) {
        Deck& deck = decks[static_cast<size_t>(d)];
        deck.container = std::make_unique<engine::timeline::TimelineContainer>(&manager, cache.get());
        deck.container->setSnapToGridEnabled(false);
        addClip(deck, tracks[0], 0, 0, cache.get(), &manager);
        addClip(deck, tracks[1], kTrackFrames, 0, cache.get(), &manager);
    }

    // The analysis: each track decoded once by the cache's workers.
    QElapsedTimer analysis;
    analysis.start();
    for (const std::string& track : tracks) {
        engine::cache::CacheItem* item = cache->acquireCacheItem(String(track.c_str()));
        while (item != nullptr && !(item->isOpened() && item->generatorsFinished()) && analysis.elapsed() < 120000)
            QThread::msleep(20);
        cache->releaseCacheItem(&item);
    }
    for (Deck& deck : decks) {
        for (auto& clip : deck.clips)
            giveBeats(*clip);
        engine::timeline::TimelineContainer& container = *deck.container;
        container.setCue(1, 44100 * 10);
        for (int i = 0; i < 4; ++i)
            container.setHotcue(1, i, 44100 * (30 + 20 * i));
    }
    std::printf("Two decks, each with two analysed 5-minute tracks (analysis took %.1f s)\n",
                static_cast<double>(analysis.elapsed()) / 1000.0);

    for (int d = 0; d < 2; ++d) {
        Deck& deck = decks[static_cast<size_t>(d)];
        deck.view = new TimedTimeline();
        deck.view->setParentItem(window.contentItem());
        deck.view->setPosition(QPointF(0, d * (kHeight + kStripHeight) + kStripHeight));
        deck.view->setSize(QSizeF(kWidth, kHeight));
        deck.view->setContainer(deck.container.get());
        deck.view->setDeckColor(d == 0 ? sw::tools::IxoColor(49, 184, 207, 255)
                                       : sw::tools::IxoColor(230, 120, 40, 255));
        deck.view->setShowCaption(true);
        deck.view->setTempo(128.0);
        deck.view->viewportRef()->setLength(kFollowZoom * kWidth);

        // The strip, linked as the deck window links it.
        deck.strip = new TimedOverview();
        deck.strip->setParentItem(window.contentItem());
        deck.strip->setPosition(QPointF(0, d * (kHeight + kStripHeight)));
        deck.strip->setSize(QSizeF(kWidth, kStripHeight));
        deck.strip->setContainer(deck.container.get());
        deck.strip->setClipViews(&deck.view->clipViews());
        deck.strip->setViewport(deck.view->viewportRef());
        deck.strip->setDeckColor(d == 0 ? QColor(49, 184, 207) : QColor(230, 120, 40));
        QPointer<TimedOverview> strip = deck.strip;
        deck.view->setContentsChangedHook([strip] {
            if (strip != nullptr)
                QMetaObject::invokeMethod(strip, "refreshExtent", Qt::QueuedConnection);
        });
        deck.view->setPositionChangedHook([strip] {
            if (strip != nullptr)
                QMetaObject::invokeMethod(strip, "playPositionChanged", Qt::QueuedConnection);
        });
        deck.view->setWaveformChangedHook([strip](engine::timeline::TimelineItem* item) {
            if (TimedOverview* target = strip.data())
                QMetaObject::invokeMethod(
                    target, [target, item] { target->clipWaveformChanged(item); }, Qt::QueuedConnection);
        });
        deck.strip->refreshExtent();
    }
    window.show();
    guiDecoderOpens.store(0);

    // Steady playback from one minute in.
    auto steady = [&](Deck& deck, int i) {
        const int64_t p = 60 * 44100 + static_cast<int64_t>(i) * 44100 / 60;
        deck.view->setPlayPosition(p);
        deck.view->applyPlayPosition();
    };
    measure(window, decks, 30, steady); // warm-up: surfaces, glyphs, captions
    const Series steadyMs = measure(window, decks, frames, steady);

    auto zoom = [&](Deck& deck, int i) {
        deck.view->viewportRef()->setLength((i % 2 == 0 ? 440.0 : kFollowZoom) * kWidth);
        deck.view->viewportRef()->setPlayPosition(deck.view->playPosition(), true);
        deck.view->viewportRef()->markChanged();
    };
    const Series redrawMs = measure(window, decks, std::max(20, frames / 3), zoom);

    // The edit view: six more clips on rows 1 and 2, eight in all, the whole timeline in view.
    for (Deck& deck : decks) {
        for (int i = 0; i < 6; ++i)
            addClip(deck, tracks[static_cast<size_t>(i % 2)], (i % 3) * kTrackFrames / 2, 1 + i / 3, cache.get(),
                    &manager);
        for (size_t i = 2; i < deck.clips.size(); ++i)
            giveBeats(*deck.clips[i]);
        deck.view->clipViews().refresh(true);
        {
            sw::application::TimelineViewport& view = *deck.view->viewportRef();
            view.setEditMode(true);
            view.setCollapsedRows(false);
            view.setRowsVisible(3.0);
            view.setFirstRow(0.0);
            view.setBounds(0, 0);
            view.setLength(2.2 * static_cast<double>(kTrackFrames));
            view.setStart(-0.05 * static_cast<double>(kTrackFrames));
            view.markChanged();
        }
    }
    measure(window, decks, 10, steady);
    const Series editMs = measure(window, decks, std::max(20, frames / 3), steady);

    // The same edit view with two automation lanes shown on each deck's first clip.
    for (Deck& deck : decks) {
        showTwoLanes(*deck.clips.front());
        deck.view->clipViews().refresh(true);
        deck.view->viewportRef()->markChanged();
    }
    measure(window, decks, 10, steady);
    const int lanesBefore = decks[0].view->laneRenders() + decks[1].view->laneRenders();
    const int keptBefore = decks[0].view->keptLayerDraws() + decks[1].view->keptLayerDraws();
    const Series lanesMs = measure(window, decks, std::max(20, frames / 3), steady);
    const int laneRenders = decks[0].view->laneRenders() + decks[1].view->laneRenders() - lanesBefore;
    const int keptDraws = decks[0].view->keptLayerDraws() + decks[1].view->keptLayerDraws() - keptBefore;

    std::printf("Paint time of both 1,366 x 240 views and both 1,366 x 30 strips per frame (software scene graph, "
                "offscreen):\n");
    print("steady playback, follow view, zoom 450 (wall)", steadyMs.wall, 4.0, 8.0);
    print("steady playback, follow view, zoom 450 (CPU)", steadyMs.cpu, 4.0, 8.0);
    std::printf("  %-62s %d of %d\n", "steady playback: paints drawn afresh", steadyMs.dirtyPaints, steadyMs.paints);
    std::printf("  %-62s %d in %d frames\n", "steady playback: strip paints", steadyMs.stripPaints,
                static_cast<int>(steadyMs.wall.size()));
    print("full redraw (zoom change), follow view (wall)", redrawMs.wall, 16.0, 0.0);
    print("full redraw (zoom change), follow view (CPU)", redrawMs.cpu, 16.0, 0.0);
    print("edit view, 8 clips on 3 rows, playing (wall)", editMs.wall, 0.0, 0.0);
    print("edit view, 8 clips on 3 rows, playing (CPU)", editMs.cpu, 0.0, 0.0);
    print("edit view, 8 clips, two automation lanes, playing (wall)", lanesMs.wall, 1.5, 4.0);
    print("edit view, 8 clips, two automation lanes, playing (CPU)", lanesMs.cpu, 1.5, 4.0);
    std::printf("  %-62s %d in %d frames\n", "edit view with lanes: lanes drawn afresh", laneRenders,
                static_cast<int>(lanesMs.wall.size()));
    std::printf("  %-62s %d of %d\n", "edit view with lanes: paints that drew the layers under the marker", keptDraws,
                lanesMs.paints);
    std::printf("  machine load (1-minute average): %s\n", loadAverage().c_str());
    std::printf("decoders opened on the GUI thread during the frames: %d\n", guiDecoderOpens.load());

    for (Deck& deck : decks) {
        delete deck.strip;
        deck.view->setContainer(nullptr);
        delete deck.view;
        for (auto& clip : deck.clips)
            deck.container->removeItem(clip.get());
        deck.clips.clear();
    }
    return guiDecoderOpens.load() == 0 ? 0 : 1;
}
