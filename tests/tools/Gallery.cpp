// kestro_gallery: shows qrc:/data/components/gallery/Gallery.qml, or the gallery page PAGE (a QML file, such as
// tests/controls/gallery/KnobGallery.qml), in a QQuickWidget, set up as the application sets up its view (context
// properties, image providers, IXO types), so that a person or a screenshot can judge the skin. Runs on the xcb
// platform when a display is there; draws with the software scene graph.
//
//   kestro_gallery [--size WxH] [PAGE]
#include "controls/ControlsQmlTypes.h"
#include "support/UiSetup.h"

#include <QApplication>
#include <QFileInfo>
#include <QQmlEngine>
#include <QQuickWidget>
#include <QRegularExpression>

#include <cstdio>

int main(int argc, char** argv)
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Quintar"));
    QApplication::setApplicationName(QStringLiteral("Kestro"));

    QSize size(1366, 768);
    QUrl page(QStringLiteral("qrc:/data/components/gallery/Gallery.qml"));
    bool pageGiven = false;
    const QStringList args = QApplication::arguments();
    for (int i = 1; i < args.size(); ++i) {
        static const QRegularExpression sizePattern(QStringLiteral("^([1-9][0-9]{1,4})x([1-9][0-9]{1,4})$"));
        const QRegularExpressionMatch match = sizePattern.match(args.value(i + 1));
        if (args.at(i) == QLatin1String("--size") && match.hasMatch()) {
            size = QSize(match.captured(1).toInt(), match.captured(2).toInt());
            ++i;
        } else if (!pageGiven && !args.at(i).startsWith(QLatin1Char('-'))) {
            page = QUrl::fromLocalFile(QFileInfo(args.at(i)).absoluteFilePath());
            pageGiven = true;
        } else {
            std::fprintf(stderr, "usage: kestro_gallery [--size WxH] [PAGE.qml]\n");
            return 2;
        }
    }

    QString error;
    if (!kestro::test::registerUiResources(&error)) {
        std::fprintf(stderr, "kestro_gallery: %s\n", qPrintable(error));
        return 1;
    }
    sw::controls::registerControlsQmlTypes();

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
