// kestro_main_window_demo: the main window as the start routine makes it, on a fixture of two layouts (the supplied
// "Two decks" and the user's "Club night", which is shown) and three test gears in the gear model, so that a person
// or a screenshot can judge the top bar and its menus. With --menu the application, layout or gear menu opens under
// its button. Runs on the xcb platform when a display is there; draws with the software scene graph.
//
//   kestro_main_window_demo [--size WxH] [--menu app|layout|gear]
//
// The top bar shows the library at work (busy indicator) and a controller sending (the MIDI LED).
#include "DemoHome.h"
#include "TestGear.h"
#include "os/file/AppLocations.h"
#include "app/MainWindow.h"
#include "support/UiSetup.h"
#include "workspace/GearFactory.h"
#include "workspace/GearModel.h"
#include "workspace/Layout.h"
#include "workspace/LayoutFile.h"
#include "workspace/LayoutModel.h"
#include "workspace/WindowManager.h"
#include "workspace/WorkspaceQmlTypes.h"
#include "workspace/WorkspaceView.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>

#include <cstdio>
#include <cstring>
#include <memory>

namespace
{

const QString kSuppliedId = QStringLiteral("{2d5c8f0e-5a0b-4c1e-9f3e-4b8f1c2a7d10}");
const QString kUserId = QStringLiteral("{8a3e6b1f-0c7d-4e2a-b5f9-1d6c3e8a2b20}");

bool writeLayout(const QString& fileName, const QString& id, const QString& name)
{
    const QString folder = os::file::dataLocation() + QStringLiteral("/layouts/");
    QDir().mkpath(folder);
    Layout layout;
    layout.setId(QUuid::fromString(id));
    layout.setName(name);
    QFile file(folder + fileName);
    return file.open(QIODevice::WriteOnly) && file.write(layoutToBytes(layout)) > 0;
}

// The --menu argument, taken out of the arguments the UI tool start reads.
QString takeMenuArgument(int& argc, char** argv)
{
    QString menu;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--menu") != 0 || i + 1 >= argc)
            continue;
        menu = QString::fromLocal8Bit(argv[i + 1]);
        for (int j = i; j + 2 <= argc; ++j)
            argv[j] = argv[j + 2];
        argc -= 2;
        break;
    }
    return menu;
}

} // namespace

int main(int argc, char** argv)
{
    const QString menu = takeMenuArgument(argc, argv);
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QApplication app(argc, argv);
    QTemporaryDir home;
    if (!kestro::test::prepareDemoHome(home, "kestro_main_window_demo"))
        return 1;
    QSize size(1366, 768);
    if (const int status = kestro::test::startUiTool("kestro_main_window_demo", &size); status != 0)
        return status;
    const QString button = menu.isEmpty()                   ? QString()
                           : menu == QLatin1String("app") ? QStringLiteral("logoButton")
                                                          : menu + QStringLiteral("Button");
    if (!menu.isEmpty() && menu != QLatin1String("app") && menu != QLatin1String("layout") &&
        menu != QLatin1String("gear")) {
        std::fprintf(stderr, "usage: kestro_main_window_demo [--size WxH] [--menu app|layout|gear]\n");
        return 2;
    }
    workspace::registerQmlTypes();
    QApplication::setApplicationVersion(QStringLiteral("VERSION: 1.5"));

    if (!writeLayout(QStringLiteral("DefaultLayout0001.lof"), kSuppliedId, QStringLiteral("Two decks")) ||
        !writeLayout(QStringLiteral("UserLayout0001.lof"), kUserId, QStringLiteral("Club night"))) {
        std::fprintf(stderr, "kestro_main_window_demo: cannot write the layouts\n");
        return 1;
    }
    QSettings settings;
    settings.setValue(QStringLiteral("windowmanager/selectedlayout_type"), 1);
    settings.setValue(QStringLiteral("windowmanager/selectedlayout_id"), kUserId);

    auto* view = new WorkspaceView();
    kestro::test::setUpApplicationEngine(*view->engine());
    GearFactory factory(nullptr);
    kestro::test::addTestGearMakers(factory);
    for (GearType type : {GEARTYPE_PLAYER, GEARTYPE_PLAYER, GEARTYPE_MIXER})
        factory.publishGear(factory.createGear(type));
    view->engine()->rootContext()->setContextProperty(QStringLiteral("gearModel"), factory.model());

    auto window = std::make_unique<MainWindow>(view, false);
    window->windowManager()->layoutModel(1)->setSelectedId(kUserId);
    window->resize(size);
    window->move(0, 0);
    window->restoreLastLayout();
    window->show();
    // The library at work and a controller sending: the busy indicator turns and the MIDI LED flickers.
    window->setTopBarProperty(QStringLiteral("activityIndicatorOn"), true);
    QTimer controller;
    QObject::connect(&controller, &QTimer::timeout, window.get(),
                     [&window] { window->setTopBarProperty(QStringLiteral("midiActivity"), true); });
    controller.start(60);

    if (!button.isEmpty()) {
        QTimer::singleShot(300, window.get(), [&window, button] {
            if (auto* item = window->topBarItem()->findChild<QQuickItem*>(button))
                QMetaObject::invokeMethod(item, "clicked");
            else
                std::fprintf(stderr, "kestro_main_window_demo: the top bar has no %s\n", qPrintable(button));
        });
    }
    const int status = QApplication::exec();
    window.reset();
    return status;
}
