// kestro_gear_utility_demo: a test deck in its gear window on the workspace, with one of its utility windows open:
// the output window ("output", the default: two sound devices by "Master", the first playing the deck on its channels
// 1 and 2, and a mixer as the internal output), the options window ("options") or the controller window
// ("control"). The deck's source and the devices are registered with a connection manager of the tool's own, so the
// windows show and change real routing. Runs on the xcb platform when a display is there; draws with the software
// scene graph.
//
//   kestro_gear_utility_demo [--size WxH] [output|options|control]
#include "DemoGear.h"
#include "DemoHome.h"
#include "OutputModelTestSupport.h"
#include "SineGear.h"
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
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QApplication app(argc, argv);
    QTemporaryDir home;
    if (!kestro::test::prepareDemoHome(home, "kestro_gear_utility_demo"))
        return 1;

    QSize size(1366, 768);
    QString page = QStringLiteral("output");
    if (const int status = kestro::test::startUiTool("kestro_gear_utility_demo", &size, &page); status != 0)
        return status;
    const QHash<QString, QString> actions = {{QStringLiteral("output"), QStringLiteral("ACTION_OUTPUT")},
                                             {QStringLiteral("options"), QStringLiteral("ACTION_OPTIONS")},
                                             {QStringLiteral("control"), QStringLiteral("ACTION_CONTROL")}};
    if (!actions.contains(page)) {
        std::fprintf(stderr, "kestro_gear_utility_demo: the page is output, options or control\n");
        return 2;
    }
    workspace::registerQmlTypes();

    // The audio world: two sound devices and a mixer that takes other gears' sound.
    ConnectionManager connections;
    SourceGearRegistry gears;
    kestro::test::SilentNode speakers;
    kestro::test::SilentNode usb;
    kestro::test::SilentNode mixer;
    kestro::test::TestGear mixerGear(GEARTYPE_MIXER, 0, nullptr);
    connections.registerItem(nullptr, &speakers, true, false, "ALSA: Built-in Audio Analog Stereo",
                             kOutputDevice | kTopLevelNode, 2, 0);
    connections.registerItem(nullptr, &usb, true, false, "JACK: USB Audio Interface", kOutputDevice | kTopLevelNode,
                             8, 0);
    gears[&mixer] = &mixerGear;
    connections.registerItem(&mixerGear, &mixer, true, true, "Mixer", kInternalOutput | kTopLevelNode, 2, 2);

    WorkspaceView view;
    kestro::test::setUpApplicationEngine(*view.engine());
    view.engine()->addImageProvider(QStringLiteral("geariconprovider"), new GearIconProvider());
    view.engine()->rootContext()->setContextProperty(QStringLiteral("playerColors"), WindowManager::playerColors());
    view.setWindowTitle(QStringLiteral("Kestro gear utility windows"));
    view.resize(size);
    view.move(0, 0);
    GearFactory factory(nullptr);
    factory.setGearMaker(GEARTYPE_PLAYER, [&](int typeIndex, GearFactory* owner, QQmlContext*) {
        return new kestro::test::SineGear(typeIndex, owner, &connections, &gears);
    });
    LayoutItem item;
    int status = 0;
    {
        WindowManager windowManager(view.engine(), nullptr);
        view.engine()->rootContext()->setContextProperty(QStringLiteral("windowManager"), &windowManager);
        view.setWindowManager(&windowManager);
        windowManager.setSceneSize(size);
        windowManager.setGearFactory(&factory);
        kestro::test::addTestWindowMakers(*windowManager.windowCache());

        GearWindow* window = kestro::test::placeDeck(windowManager, factory, item, QRectF(0.03, 0.04, 0.55, 0.6),
                                                     "kestro_gear_utility_demo");
        if (window == nullptr)
            return 1;
        Gear* gear = window->gear();
        gear->setRoutingText(QString()); // the first device on its channels 1 and 2

        view.show();
        const QString action = actions.value(page);
        QTimer::singleShot(200, window, [window, action] { window->handleAction(action, QVariant()); });
        status = QApplication::exec();
        view.setWindowManager(nullptr);
    }
    connections.unregisterItem(&mixer);
    connections.unregisterItem(&usb);
    connections.unregisterItem(&speakers);
    return status;
}
