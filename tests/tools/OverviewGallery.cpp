// kestro_overview_gallery: the routing overview's gallery page (tests/controls/gallery/OverviewGallery.qml) over the
// demo engine graph of tests/controls/OverviewDemoGraph.h, its virtual ALSA device pulled every 10 ms so that its
// wires are live, in a QQuickWidget set up as the application sets up its view. Runs on the xcb platform when a
// display is there; draws with the software scene graph.
//
// With --drag it re-routes as a user would: it rests the pointer on the ALSA device of the user view until the box
// expands, then drags the first deck's pre-listen wire from the ALSA device to the JACK device with mouse events;
// once the connection manager shows the new connection the window title becomes "Kestro overview gallery: moved"
// (scripts/screenshot waits for it).
//
//   kestro_overview_gallery [--drag] [--size WxH]
#include "../controls/OverviewDemoDrag.h"
#include "../controls/OverviewDemoGraph.h"
#include "controls/KestroOverview.h"
#include "engine/ConnectionManager.h"
#include "support/QmlHarness.h"
#include "support/UiSetup.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QQmlEngine>
#include <QQuickWidget>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

int main(int argc, char** argv)
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    bool scriptedDrag = false;
    std::vector<char*> arguments;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--drag") == 0)
            scriptedDrag = true;
        else
            arguments.push_back(argv[i]);
    }
    int count = static_cast<int>(arguments.size());
    arguments.push_back(nullptr);
    QApplication app(count, arguments.data());
    QApplication::setOrganizationName(QStringLiteral("Quintar"));
    QApplication::setApplicationName(QStringLiteral("Kestro"));

    QSize size(1366, 768);
    if (const int status = kestro::test::startUiTool("kestro_overview_gallery", &size); status != 0)
        return status;

    kestro::test::OverviewDemoGraph graph(ConnectionManager::instance());
    sw::application::KestroOverview::setDefaultGearLookup(&graph.gears());
    QTimer device;
    QObject::connect(&device, &QTimer::timeout, [&graph] { graph.pull(441); });
    device.start(10);

    int status = 0;
    {
        QQuickWidget view;
        kestro::test::setUpApplicationEngine(*view.engine());
        view.setResizeMode(QQuickWidget::SizeRootObjectToView);
        view.setClearColor(QColor(0x12, 0x14, 0x17));
        view.setSource(
            QUrl::fromLocalFile(QStringLiteral(KESTRO_SOURCE_DIR "/tests/controls/gallery/OverviewGallery.qml")));
        if (view.status() == QQuickWidget::Error) {
            for (const QQmlError& e : view.errors())
                std::fprintf(stderr, "kestro_overview_gallery: %s\n", qPrintable(e.toString()));
            return 1;
        }
        view.setWindowTitle(QStringLiteral("Kestro overview gallery"));
        view.setMouseTracking(true);
        view.resize(size);
        view.move(0, 0);
        view.show();
        auto* user = qobject_cast<sw::application::KestroOverview*>(
            kestro::test::findItem(view.rootObject(), QStringLiteral("userView")));
        if (scriptedDrag && user != nullptr) {
            // Rest on the ALSA device until it expands, then move the pre-listen to the JACK device.
            QTimer::singleShot(500, &view, [&view, user, &graph] {
                for (const auto& entry : user->graph().entries()) {
                    if (user->graph().nodes()[static_cast<size_t>(entry.node)].plainNode == graph.alsa())
                        QTest::mouseMove(&view, kestro::test::overviewScenePoint(*user, entry.rect.center()).toPoint());
                }
            });
            // From 3 s on, drag the wire once the ALSA box has expanded, then wait for the manager to move the
            // connection (each within 20 s: a loaded or sanitizer build draws, rests and connects late).
            auto* poll = new QTimer(&view);
            auto dragged = std::make_shared<bool>(false);
            auto since = std::make_shared<QElapsedTimer>();
            since->start();
            QObject::connect(poll, &QTimer::timeout, &view, [&view, user, &graph, poll, dragged, since] {
                if (!*dragged) {
                    if (kestro::test::dragPrelistenToJack(&view, *user, graph)) {
                        *dragged = true;
                        since->restart();
                    } else if (since->elapsed() > 20000) {
                        poll->stop();
                        std::fprintf(stderr,
                                     "kestro_overview_gallery: the pre-listen wire is not where it should be\n");
                    }
                    return;
                }
                if (graph.feeds(graph.deck(0), graph.jack()) && !graph.feeds(graph.deck(0), graph.alsa())) {
                    poll->stop();
                    view.setWindowTitle(QStringLiteral("Kestro overview gallery: moved"));
                } else if (since->elapsed() > 20000) {
                    poll->stop();
                    std::fprintf(stderr, "kestro_overview_gallery: the manager did not move the connection\n");
                }
            });
            QTimer::singleShot(3000, poll, [poll] { poll->start(250); });
        }
        status = QApplication::exec();
    }
    device.stop();
    sw::application::KestroOverview::setDefaultGearLookup(nullptr);
    return status;
}
