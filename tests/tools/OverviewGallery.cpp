// kestro_overview_gallery: the routing overview's gallery page (tests/controls/gallery/OverviewGallery.qml) over the
// demo engine graph of tests/controls/OverviewDemoGraph.h, its virtual ALSA device pulled every 10 ms so that its
// wires are live, in a QQuickWidget set up as the application sets up its view. Runs on the xcb platform when a
// display is there; draws with the software scene graph.
//
//   kestro_overview_gallery [--size WxH]
#include "../controls/OverviewDemoGraph.h"
#include "controls/KestroOverview.h"
#include "prisk/ConnectionManager.h"
#include "support/UiSetup.h"

#include <QApplication>
#include <QQmlEngine>
#include <QQuickWidget>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QApplication app(argc, argv);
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
        view.setSource(QUrl::fromLocalFile(QStringLiteral(KESTRO_SOURCE_DIR "/tests/controls/gallery/OverviewGallery.qml")));
        if (view.status() == QQuickWidget::Error) {
            for (const QQmlError& e : view.errors())
                std::fprintf(stderr, "kestro_overview_gallery: %s\n", qPrintable(e.toString()));
            return 1;
        }
        view.setWindowTitle(QStringLiteral("Kestro overview gallery"));
        view.resize(size);
        view.move(0, 0);
        view.show();
        status = QApplication::exec();
    }
    device.stop();
    sw::application::KestroOverview::setDefaultGearLookup(nullptr);
    return status;
}
