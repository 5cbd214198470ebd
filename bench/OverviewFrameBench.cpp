// The GUI thread's cost of the routing overview's frames. A graph of 4 decks, a mixer, 4 effects units (one after
// each deck) and 2 output devices, every wire live, is laid out in a 1366 x 738 overview (the workspace below the top
// bar). Measured, each over the given number of frames:
//   - a full paint after a change: the cache of boxes and idle wires drawn anew, then the frame;
//   - a steady frame: the cache blitted, the live wires and their dots drawn;
//   - one animation tick: the tick itself and the partial repaint it asks for (painted with that clip, as the scene
//     graph paints an item's dirty rectangle).
// Printed: median, 99th percentile and maximum of each, in milliseconds.
//
// The tick runs every 33 ms; the overview should take at most a tenth of it, leaving the workspace beneath its own
// frame budget: a full paint 3 ms, a tick 1 ms (median), on one core (run it under `taskset -c 0`).
//
//   overview_frame [frames, default 300]
#include "Figures.h"
#include "controls/KestroOverview.h"
#include "controls/OverviewRouting.h"
#include "engine/ConnectionManager.h"
#include "engine/DataReadAbs.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QResource>
#include <QTimer>

#include <algorithm>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

using kestro::bench::Figures;
using kestro::bench::figuresOf;
using sw::application::KestroOverview;

namespace
{

class Node : public engine::DataReadAbs
{
  public:
    int process(float* buffer, int bytes) noexcept override { return read(buffer, bytes); }
};

// The overview's clock, moved by the frames.
int64_t clockNs = 1'000'000'000'000;

void advanceMs(int ms)
{
    clockNs += int64_t{ms} * 1'000'000;
}

// Every connection was read a moment ago.
class LiveRouting : public sw::application::OverviewRouting
{
  public:
    LiveRouting()
        : OverviewRouting(nullptr)
    {}
    bool findConnection(const void*, const void*, int64_t& lastRead) override
    {
        lastRead = clockNs - 5'000'000;
        return true;
    }
    bool isMasterClock(const void*, int32_t& isMaster) override
    {
        isMaster = 1;
        return true;
    }
};

// Every node's gear has this window.
class Gears : public sw::application::OverviewGearLookup
{
  public:
    int window = 0;

    sw::application::OverviewGearInfo find(const engine::DataReadAbs*) override
    {
        ++index_;
        return {index_ % 4, &window, QColor::fromHsv((index_ * 47) % 360, 200, 200)};
    }

  private:
    int index_ = 0;
};

double timeMs(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void print(const char* what, const std::vector<double>& values)
{
    const Figures f = figuresOf(values);
    std::printf("%-40s median %6.3f ms   p99 %6.3f ms   max %6.3f ms\n", what, f.median, f.p99, f.max);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int frames = argc > 1 ? std::max(10, std::atoi(argv[1])) : 300;
    if (!QResource::registerResource(QStringLiteral(KESTRO_RESOURCES_RCC))) {
        std::fprintf(stderr, "overview_frame: cannot read %s\n", KESTRO_RESOURCES_RCC);
        return 1;
    }

    ConnectionManager manager;
    Node decks[4];
    Node effects[4];
    Node mixer;
    Node devices[2];
    for (int i = 0; i < 4; ++i) {
        manager.registerItem(&decks[i], &decks[i], false, true, "Player", kTimelineStage | kTopLevelNode, 0, 2);
        manager.registerItem(&effects[i], &effects[i], true, true, "Effects", kInternalOutput | kTopLevelNode, 2, 2);
    }
    manager.registerItem(&mixer, &mixer, true, true, "Mixer", kInternalOutput | kTopLevelNode, 2, 2);
    manager.registerItem(&devices[0], &devices[0], true, false, "ALSA: Built-in Audio Analog Stereo",
                         kOutputDevice | kTopLevelNode, 2, 0);
    manager.registerItem(&devices[1], &devices[1], true, false, "JACK: system", kOutputDevice | kTopLevelNode, 8, 0);
    for (int i = 0; i < 4; ++i) {
        manager.connect(&decks[i], &effects[i]);
        manager.connect(&effects[i], &mixer);
    }
    manager.connect(&mixer, &devices[0]);
    manager.connect(&mixer, &devices[1]);
    manager.connectChannels(&decks[0], &devices[1], {0, 1}, {2, 3});

    Gears gears;
    LiveRouting routing;
    auto item = std::make_unique<KestroOverview>(&manager, &gears);
    item->dotTimer()->stop();
    item->setRouting(&routing);
    item->setClock([] { return HighResolutionTimestamp{clockNs, 1'000'000'000}; });
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(12);
    item->setFont(font);
    item->setSize(QSizeF(1366, 738));
    item->updateConnectionsSlot();
    item->layoutIfDirty();

    QImage target(1366, 738, QImage::Format_ARGB32_Premultiplied);
    QRectF repaint;
    QObject::connect(item.get(), &KestroOverview::graphicsUpdate, [&](const QRectF& rect) { repaint = rect; });
    const auto paint = [&](const QRectF& clip) {
        QPainter painter(&target);
        if (!clip.isNull())
            painter.setClipRect(clip);
        item->paint(&painter);
    };
    paint({});
    paint({});

    std::vector<double> full;
    std::vector<double> steady;
    std::vector<double> tick;
    const QColor colours[] = {QColor("#0d9aac"), QColor("#b59200")};
    for (int f = 0; f < frames; ++f) {
        // Any gear's new colour redraws the cache.
        item->updateGearColor(&gears.window, colours[f % 2]);
        advanceMs(16);
        full.push_back(timeMs([&] { paint({}); }));
        advanceMs(16);
        steady.push_back(timeMs([&] { paint({}); }));
    }
    // Ticks well after the last change: the partial repaint of the wire area.
    std::printf("overview_frame: %zu boxes, %zu wires, 1366 x 738, %d frames\n", item->graph().entries().size(),
                item->graph().wires().size(), frames);
    advanceMs(1000); // past the 200 ms of full repaints after a change
    item->dotTimerSlot();
    for (int f = 0; f < frames; ++f) {
        advanceMs(33);
        tick.push_back(timeMs([&] {
            item->dotTimerSlot();
            paint(repaint);
        }));
    }
    print("full paint (cache redrawn)", full);
    print("steady frame (live wires over the cache)", steady);
    print("tick (timer slot + partial repaint)", tick);
    std::printf("cache redrawn %d times\n", item->cacheRedraws());
    std::printf("last tick repainted %.0f x %.0f of 1366 x 738\n", repaint.width(), repaint.height());
    item.reset();
    return 0;
}
