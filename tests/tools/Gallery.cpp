// kestro_gallery: shows qrc:/data/components/gallery/Gallery.qml, or the gallery page PAGE (a QML file, such as
// tests/controls/gallery/KnobGallery.qml), in a QQuickWidget, set up as the application sets up its view (context
// properties, image providers, IXO types), so that a person or a screenshot can judge the skin. Runs on the xcb
// platform when a display is there; draws with the software scene graph.
//
//   kestro_gallery [--size WxH] [PAGE]
#include "support/UiSetup.h"

#include <QApplication>
#include <QFileInfo>
#include <QQmlEngine>
#include <QQuickWidget>

#include <cstdio>

int main(int argc, char** argv)
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Quintar"));
    QApplication::setApplicationName(QStringLiteral("Kestro"));

    QSize size(1366, 768);
    QString pagePath;
    if (const int status = kestro::test::startUiTool("kestro_gallery", &size, &pagePath); status != 0)
        return status;
    const QUrl page = pagePath.isEmpty() ? QUrl(QStringLiteral("qrc:/data/components/gallery/Gallery.qml"))
                                         : QUrl::fromLocalFile(QFileInfo(pagePath).absoluteFilePath());

    QQuickWidget view;
    kestro::test::setUpApplicationEngine(*view.engine());
    view.setResizeMode(QQuickWidget::SizeRootObjectToView);
    view.setClearColor(QColor(0x12, 0x14, 0x17));
    view.setSource(page);
    if (view.status() == QQuickWidget::Error) {
        for (const QQmlError& e : view.errors())
            std::fprintf(stderr, "kestro_gallery: %s\n", qPrintable(e.toString()));
        return 1;
    }
    view.setWindowTitle(QStringLiteral("Kestro gallery"));
    view.resize(size);
    view.move(0, 0);
    view.show();
    return QApplication::exec();
}
