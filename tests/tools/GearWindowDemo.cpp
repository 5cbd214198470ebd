// kestro_gear_window_demo: the workspace with two test decks in gear windows made as the window manager makes them
// (from the window cache, for layout items, in the first two deck colours), the first with its gear menu open under
// its menu button, so that a person or a screenshot can judge the gear window frame, its icon and the menu. Runs on
// the xcb platform when a display is there; draws with the software scene graph.
//
//   kestro_gear_window_demo [--size WxH]
#include "DemoGear.h"
#include "DemoHome.h"
#include "TestGear.h"
#include "TestGearWindow.h"
#include "support/UiSetup.h"
#include "workspace/GearFactory.h"
#include "workspace/GearIconProvider.h"
#include "workspace/LayoutItem.h"
#include "workspace/WindowCache.h"
#include "workspace/WindowManager.h"
#include "workspace/WorkspaceQmlTypes.h"
#include "workspace/WorkspaceView.h"

#include <QApplication>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <array>
#include <cstdio>

int main(int argc, char** argv)
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QApplication app(argc, argv);
    QTemporaryDir home;
    if (!kestro::test::prepareDemoHome(home, "kestro_gear_window_demo"))
        return 1;

    QSize size(1366, 768);
    if (const int status = kestro::test::startUiTool("kestro_gear_window_demo", &size); status != 0)
        return status;
    workspace::registerQmlTypes();

    WorkspaceView view;
    kestro::test::setUpApplicationEngine(*view.engine());
    view.engine()->addImageProvider(QStringLiteral("geariconprovider"), new GearIconProvider());
    view.setWindowTitle(QStringLiteral("Kestro gear windows"));
    view.resize(size);
    view.move(0, 0);
    GearFactory factory(nullptr);
    kestro::test::addTestGearMakers(factory);
    std::array<LayoutItem, 2> items;
    {
        WindowManager windowManager(view.engine(), nullptr);
        view.engine()->rootContext()->setContextProperty(QStringLiteral("windowManager"), &windowManager);
        view.setWindowManager(&windowManager);
        windowManager.setSceneSize(size);
        windowManager.setGearFactory(&factory);
        kestro::test::addTestWindowMakers(*windowManager.windowCache());

        GearWindow* first = nullptr;
        for (std::size_t i = 0; i < items.size(); ++i) {
            GearWindow* window = kestro::test::placeDeck(windowManager, factory, items.at(i),
                                                         QRectF(0.03 + 0.48 * static_cast<double>(i), 0.06, 0.44, 0.42),
                                                         "kestro_gear_window_demo");
            if (window == nullptr)
                return 1;
            if (first == nullptr)
                first = window;
        }

        QObject* menuButton = first->content()->findChild<QObject*>(QStringLiteral("titleButton"));
        if (menuButton == nullptr) {
            std::fprintf(stderr, "kestro_gear_window_demo: the gear window frame has no menu button\n");
            return 1;
        }
        view.show();
        QTimer::singleShot(200, first, [first, menuButton] {
            QMetaObject::invokeMethod(first->content(), "openGearMenu",
                                      Q_ARG(QVariant, QVariant::fromValue<QObject*>(menuButton)));
        });
        const int status = QApplication::exec();
        view.setWindowManager(nullptr);
        return status;
    }
}
