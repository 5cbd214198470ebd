// The GUI thread's cost of a busy mixer's frame. A page of 100 knobs, 8 level meters (200 px, squares of 3), 8 volume
// bars (152 px, blocks of 3) and 8 faders sits in a QQuickWidget (the program's host) on the offscreen platform with
// the software scene graph. Every frame writes new values into the controls as QML bindings would and waits until
// the widget has rendered and painted them. A frame's cost is the time of its work on the GUI thread: the writes with
// the controls' queued repaint requests, the scene graph's synchronisation and render (from beforeSynchronizing to
// afterRendering), and the widget's paint of the rendered image; the wait for the widget's update timer, which
// coalesces updates, is idle and not counted. Printed: median, 99th
// percentile and maximum over the frames, with every control changing, then with only the meters and volume bars
// changing (their 33 ms stream), with only the knobs and with only the faders changing, then the number of frames
// rendered while nothing changed.
//
// A 60 Hz frame is 16.7 ms on the GUI thread, which also runs QML, input and two to four deck waveform views; every
// control changing at once (a layout load, a controller snapshot) may take a quarter of it: 4 ms median and 8 ms
// 99th percentile, on one core (run it under `taskset -c 0`).
//
//   controls_frame [frames, default 600]
#include "Figures.h"
#include "controls/ControlsQmlTypes.h"
#include "controls/KestroKnob.h"
#include "controls/KestroSlider.h"
#include "controls/KestroVUMeter.h"
#include "controls/KestroVolume.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWidget>
#include <QQuickWindow>
#include <QResource>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

using sw::application::KestroKnob;
using sw::application::KestroSlider;
using sw::application::KestroVolume;

using kestro::bench::Figures;
using kestro::bench::figuresOf;

namespace
{

constexpr const char* kPage = R"(
import QtQuick
import IXO 1.0
Rectangle {
    width: 1366; height: 768
    color: "#1b1e23"
    Grid {
        x: 20; y: 20; columns: 10; spacing: 8
        Repeater { model: 100; KestroKnob { knobColor: "#0d9aac"; knobType: index % 2 } }
    }
    Row {
        x: 520; y: 20; spacing: 12
        Repeater {
            model: 8
            KestroVUMeter {
                width: 10; height: 200; squareHeight: 3
                foregroundColor: "#3ddc84"; backgroundColor: "#252a31"; peakColor: "#ff4d4d"
            }
        }
    }
    Row {
        x: 520; y: 260; spacing: 12
        Repeater { model: 8; KestroVolume { width: 8; height: 152; volumeColor: "#3ddc84"; peakColor: "#ff4d4d" } }
    }
    Row {
        x: 520; y: 440; spacing: 12
        Repeater { model: 8; KestroSlider { width: 28; height: 200; sliderColor: "#4a5360" } }
    }
}
)";

template <typename T> std::vector<T*> itemsOf(QQuickItem* item)
{
    std::vector<T*> found;
    std::function<void(QQuickItem*)> collect = [&](QQuickItem* i) {
        if (auto* t = qobject_cast<T*>(i))
            found.push_back(t);
        for (QQuickItem* child : i->childItems())
            collect(child);
    };
    collect(item);
    return found;
}

// The program's host, with its paint (the rendered image onto the widget) timed.
class TimedView : public QQuickWidget
{
  public:
    int paints = 0;
    double paintMilliseconds = 0;

  protected:
    void paintEvent(QPaintEvent* event) override
    {
        QElapsedTimer timer;
        timer.start();
        QQuickWidget::paintEvent(event);
        paintMilliseconds += static_cast<double>(timer.nsecsElapsed()) / 1e6;
        ++paints;
    }
};

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QApplication app(argc, argv);
    const int frames = argc > 1 ? std::max(10, std::atoi(argv[1])) : 600;
    if (!QResource::registerResource(QStringLiteral(KESTRO_RESOURCES_RCC))) {
        std::fprintf(stderr, "controls_frame: cannot read %s\n", KESTRO_RESOURCES_RCC);
        return 1;
    }
    sw::controls::registerControlsQmlTypes();

    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("Mixer.qml")));
    if (!file.open(QIODevice::WriteOnly) || file.write(kPage) < 0) {
        std::fprintf(stderr, "controls_frame: cannot write the page\n");
        return 1;
    }
    file.close();
    TimedView view;
    view.setResizeMode(QQuickWidget::SizeRootObjectToView);
    view.setSource(QUrl::fromLocalFile(file.fileName()));
    if (view.status() != QQuickWidget::Ready || view.rootObject() == nullptr) {
        for (const QQmlError& e : view.errors())
            std::fprintf(stderr, "controls_frame: %s\n", qPrintable(e.toString()));
        return 1;
    }
    view.resize(1366, 768);
    view.show();

    QQuickItem* root = view.rootObject();
    const auto knobs = itemsOf<KestroKnob>(root);
    const auto meters = itemsOf<KestroVUMeter>(root);
    const auto bars = itemsOf<KestroVolume>(root);
    const auto sliders = itemsOf<KestroSlider>(root);
    if (knobs.size() != 100 || meters.size() != 8 || bars.size() != 8 || sliders.size() != 8) {
        std::fprintf(stderr, "controls_frame: the page holds the wrong controls\n");
        return 1;
    }
    // The scene graph's frame: synchronising the items into their nodes, then rendering the changed region.
    int rendered = 0;
    double renderMilliseconds = 0;
    QElapsedTimer renderTimer;
    QObject::connect(
        view.quickWindow(), &QQuickWindow::beforeSynchronizing, view.quickWindow(),
        [&renderTimer] { renderTimer.start(); }, Qt::DirectConnection);
    QObject::connect(
        view.quickWindow(), &QQuickWindow::afterRendering, view.quickWindow(),
        [&] {
            renderMilliseconds += static_cast<double>(renderTimer.nsecsElapsed()) / 1e6;
            ++rendered;
        },
        Qt::DirectConnection);

    // Waits (idle, in an event loop) until a frame has been rendered, then lets the widget paint it; false when none
    // comes within a second.
    const auto awaitFrame = [&] {
        const int renderedBefore = rendered;
        QEventLoop loop;
        const QMetaObject::Connection done = QObject::connect(view.quickWindow(), &QQuickWindow::afterRendering, &loop,
                                                              &QEventLoop::quit, Qt::QueuedConnection);
        QTimer::singleShot(1000, &loop, &QEventLoop::quit);
        loop.exec();
        QObject::disconnect(done);
        const int paintsBefore = view.paints;
        for (int i = 0; i < 4 && view.paints == paintsBefore; ++i)
            QCoreApplication::processEvents();
        return rendered > renderedBefore;
    };
    const auto level = [](int frame, std::size_t i, double speed) {
        return 0.5 + 0.5 * std::sin(static_cast<double>(frame) * speed + static_cast<double>(i));
    };
    const auto writeMeters = [&](int frame) {
        for (std::size_t i = 0; i < meters.size(); ++i) {
            meters[i]->setCurrentValue(level(frame, i, 0.21));
            meters[i]->setPeakValue(std::min(1.0, level(frame, i, 0.21) + 0.15));
            bars[i]->setVolumeValue(level(frame, i, 0.17));
            bars[i]->setPeakValue(std::min(1.0, level(frame, i, 0.17) + 0.1));
        }
    };
    const auto writeKnobs = [&](int frame) {
        for (std::size_t i = 0; i < knobs.size(); ++i)
            knobs[i]->setKnobValue(static_cast<float>(level(frame, i, 0.05)));
    };
    const auto writeFaders = [&](int frame) {
        for (std::size_t i = 0; i < sliders.size(); ++i)
            sliders[i]->setSliderValue(static_cast<float>(level(frame, i, 0.07)));
    };
    const auto writeAll = [&](int frame) {
        writeMeters(frame);
        writeKnobs(frame);
        writeFaders(frame);
    };
    const auto run = [&](const char* what, const std::function<void(int)>& write) {
        for (int i = 0; i < 20; ++i) { // warm-up: images, textures and caches
            write(i);
            (void)awaitFrame();
        }
        std::vector<double> costs;
        costs.reserve(static_cast<std::size_t>(frames));
        for (int i = 0; i < frames; ++i) {
            QElapsedTimer writeTimer;
            writeTimer.start();
            write(i + 20);
            QCoreApplication::sendPostedEvents(); // the controls' queued repaint requests
            const double writeMilliseconds = static_cast<double>(writeTimer.nsecsElapsed()) / 1e6;
            const double renderBefore = renderMilliseconds;
            const double paintBefore = view.paintMilliseconds;
            if (!awaitFrame()) {
                std::fprintf(stderr, "controls_frame: no frame rendered after the writes\n");
                std::exit(1);
            }
            costs.push_back(writeMilliseconds + (renderMilliseconds - renderBefore) +
                            (view.paintMilliseconds - paintBefore));
        }
        const Figures f = figuresOf(costs);
        std::printf("%-40s median %7.3f ms   p99 %7.3f ms   max %7.3f ms   (%d frames)\n", what, f.median, f.p99, f.max,
                    frames);
    };

    std::printf("100 knobs, 8 level meters, 8 volume bars, 8 faders in a QQuickWidget (software scene graph)\n");
    run("every control changes", writeAll);
    run("only meters and volume bars change", writeMeters);
    run("only knobs change", writeKnobs);
    run("only faders change", writeFaders);

    // The knobs' value-text periods end a second after their last write and repaint them once; then all is quiet.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 1500)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    const int renderedBefore = rendered;
    QElapsedTimer idle;
    idle.start();
    while (idle.elapsed() < 500)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    std::printf("frames rendered in 500 ms without a change: %d; widget paints in all: %d\n", rendered - renderedBefore,
                view.paints);
    return 0;
}
