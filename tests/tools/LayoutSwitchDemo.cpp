// kestro_layout_switch_demo: the workspace after a layout switch, with test gears in gear windows built from two user
// layouts ("Club": two decks and the mixer; "Radio": one deck, the mixer and the browser), and a test list of the
// user layouts showing their miniatures through the image provider "layouticons", so that a person or a screenshot
// can judge both. Runs on the xcb platform when a display is there; draws with the software scene graph.
//
//   kestro_layout_switch_demo [--size WxH]
#include "DemoHome.h"
#include "LayoutWriting.h"
#include "TestGear.h"
#include "TestGearWindow.h"
#include "support/UiSetup.h"
#include "workspace/GearIconProvider.h"
#include "workspace/LayoutIconProvider.h"
#include "workspace/LayoutModel.h"
#include "workspace/UtilityWindow.h"
#include "workspace/WindowCache.h"
#include "workspace/WindowManager.h"
#include "workspace/WorkspaceQmlTypes.h"
#include "workspace/WorkspaceView.h"

#include <QApplication>
#include <QQmlContext>
#include <QQmlEngine>
#include <QTemporaryDir>

#include <cstdio>

namespace
{

// The test gear windows share one content: each gets its type's title and icon.
void nameWindows(WindowManager& windowManager)
{
    for (GearWindow* window : windowManager.gearWindows()) {
        window->setContentProperty(QStringLiteral("gearTitle"), gearTypeDisplayName(window->gearType()));
        window->setContentProperty(QStringLiteral("iconName"), gearTypeFolderName(window->gearType()));
    }
}

} // namespace

int main(int argc, char** argv)
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QApplication app(argc, argv);
    QTemporaryDir home;
    if (!kestro::test::prepareDemoHome(home, "kestro_layout_switch_demo"))
        return 1;

    QSize size(1366, 768);
    if (const int status = kestro::test::startUiTool("kestro_layout_switch_demo", &size); status != 0)
        return status;
    workspace::registerQmlTypes();

    using kestro::test::writeLayoutWithItems;
    const QString club =
        writeLayoutWithItems(QStringLiteral("UserLayout0001.lof"),
                             {{GEARTYPE_PLAYER, 0, QRectF(0.01, 0.02, 0.48, 0.46), false, "", "#0d9aac"},
                              {GEARTYPE_PLAYER, 1, QRectF(0.51, 0.02, 0.48, 0.46), false, "", "#b59200"},
                              {GEARTYPE_MIXER, 0, QRectF(0.3, 0.51, 0.4, 0.46), false, "", "#505050"}},
                             QStringLiteral("Club"));
    const QString radio =
        writeLayoutWithItems(QStringLiteral("UserLayout0002.lof"),
                             {{GEARTYPE_PLAYER, 0, QRectF(0.01, 0.02, 0.55, 0.46), false, "", "#0d9aac"},
                              {GEARTYPE_MIXER, 0, QRectF(0.57, 0.02, 0.2, 0.46), false, "", "#505050"},
                              {GEARTYPE_BROWSER, 0, QRectF(0.01, 0.51, 0.76, 0.47), false, "", "#505050"}},
                             QStringLiteral("Radio"));
    if (club.isEmpty() || radio.isEmpty()) {
        std::fprintf(stderr, "kestro_layout_switch_demo: the layout files could not be written\n");
        return 1;
    }

    WorkspaceView view;
    kestro::test::setUpApplicationEngine(*view.engine());
    view.engine()->addImageProvider(QStringLiteral("geariconprovider"), new GearIconProvider());
    view.setWindowTitle(QStringLiteral("Kestro layouts"));
    view.resize(size);
    view.move(0, 0);
    GearFactory factory(nullptr);
    kestro::test::addTestGearMakers(factory);
    {
        WindowManager windowManager(view.engine(), nullptr);
        view.engine()->addImageProvider(QStringLiteral("layouticons"), new LayoutIconProvider(&windowManager));
        view.engine()->rootContext()->setContextProperty(QStringLiteral("windowManager"), &windowManager);
        view.engine()->rootContext()->setContextProperty(QStringLiteral("layoutModel"), windowManager.layoutModel(1));
        view.setWindowManager(&windowManager);
        windowManager.setGearFactory(&factory);
        kestro::test::addTestWindowMakers(*windowManager.windowCache());

        windowManager.setUserLayout(club);
        windowManager.setUserLayout(radio);
        nameWindows(windowManager);
        if (windowManager.gearWindows().size() != 3) {
            std::fprintf(stderr, "kestro_layout_switch_demo: the layout switch built %d windows\n",
                         static_cast<int>(windowManager.gearWindows().size()));
            return 1;
        }

        UtilityWindow* menu =
            windowManager.createUtilityWindow(QUrl(QStringLiteral("qrc:/test/LayoutMenuDemo.qml")), size.width() - 300,
                                              size.height() - 260, QStringLiteral("DEMO_LAYOUTS"));
        if (menu == nullptr || menu->content() == nullptr) {
            std::fprintf(stderr, "kestro_layout_switch_demo: the layout list did not load\n");
            return 1;
        }
        windowManager.addUtilityWindow(menu);

        view.show();
        const int status = QApplication::exec();
        view.setWindowManager(nullptr);
        view.engine()->removeImageProvider(QStringLiteral("layouticons"));
        return status;
    }
}
