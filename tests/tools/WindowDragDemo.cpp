// kestro_window_drag_demo: a user layout of two test decks, the second dragged by its title strip (real pointer
// events through the workspace view) to within a few pixels of the first; it snaps flush against it and shows its
// shape text, so that a person or a screenshot can judge both. Runs on the xcb platform when a display is there;
// draws with the software scene graph.
//
//   kestro_window_drag_demo [--size WxH]
#include "DemoHome.h"
#include "LayoutWriting.h"
#include "TestGear.h"
#include "TestGearWindow.h"
#include "support/UiSetup.h"
#include "workspace/GearIconProvider.h"
#include "workspace/WindowCache.h"
#include "workspace/WindowManager.h"
#include "workspace/WorkspaceQmlTypes.h"
#include "workspace/WorkspaceView.h"

#include <QApplication>
#include <QMouseEvent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QTemporaryDir>

#include <cstdio>

namespace
{

void sendMouse(WorkspaceView& view, QEvent::Type type, QPointF at, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, at, view.mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &event);
}

// Drags by the pointer from `from` to `to` in a few steps and lets go.
void drag(WorkspaceView& view, QPointF from, QPointF to)
{
    sendMouse(view, QEvent::MouseButtonPress, from, Qt::LeftButton);
    for (int step = 1; step <= 8; ++step)
        sendMouse(view, QEvent::MouseMove, from + (to - from) * step / 8, Qt::LeftButton);
    sendMouse(view, QEvent::MouseButtonRelease, to, Qt::NoButton);
}

} // namespace

int main(int argc, char** argv)
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QApplication app(argc, argv);
    QTemporaryDir home;
    if (!kestro::test::prepareDemoHome(home, "kestro_window_drag_demo"))
        return 1;

    QSize size(1366, 768);
    if (const int status = kestro::test::startUiTool("kestro_window_drag_demo", &size); status != 0)
        return status;
    workspace::registerQmlTypes();

    const QString id =
        kestro::test::writeLayoutWithItems(QStringLiteral("UserLayout0001.lof"),
                                           {{GEARTYPE_PLAYER, 0, QRectF(0.05, 0.1, 0.35, 0.4), false, "", "#0d9aac"},
                                            {GEARTYPE_PLAYER, 1, QRectF(0.55, 0.45, 0.35, 0.4), false, "", "#b59200"}},
                                           QStringLiteral("Drag"));
    if (id.isEmpty()) {
        std::fprintf(stderr, "kestro_window_drag_demo: the layout file could not be written\n");
        return 1;
    }

    WorkspaceView view;
    kestro::test::setUpApplicationEngine(*view.engine());
    view.engine()->addImageProvider(QStringLiteral("geariconprovider"), new GearIconProvider());
    view.setWindowTitle(QStringLiteral("Kestro window drag"));
    view.resize(size);
    view.move(0, 0);
    GearFactory factory(nullptr);
    kestro::test::addTestGearMakers(factory);
    WindowManager windowManager(view.engine(), nullptr);
    view.engine()->rootContext()->setContextProperty(QStringLiteral("windowManager"), &windowManager);
    view.setWindowManager(&windowManager);
    windowManager.setGearFactory(&factory);
    kestro::test::addTestWindowMakers(*windowManager.windowCache());
    windowManager.setUserLayout(id);
    if (windowManager.gearWindows().size() != 2) {
        std::fprintf(stderr, "kestro_window_drag_demo: the layout built %d windows\n",
                     static_cast<int>(windowManager.gearWindows().size()));
        return 1;
    }
    GearWindow* fixed = windowManager.gearWindows().at(0);
    GearWindow* dragged = windowManager.gearWindows().at(1);
    for (GearWindow* window : {fixed, dragged})
        window->setContentProperty(QStringLiteral("gearTitle"), gearTypeDisplayName(window->gearType()));

    view.show();
    // The dragged deck's title strip, pulled so that its left side comes 6 px right of the first deck's right side
    // and 7 px below its top: the snapping puts it flush against it and level with it.
    const QPointF grip = dragged->position() + QPointF(60, 12);
    const QPointF target(fixed->position().x() + fixed->contentWidth() + 6 + 60, fixed->position().y() + 7 + 12);
    drag(view, grip, target);
    if (dragged->position() != QPointF(fixed->position().x() + fixed->contentWidth(), fixed->position().y()))
        std::fprintf(stderr, "kestro_window_drag_demo: the dragged deck stands at %s\n",
                     qPrintable(dragged->contentProperty(QStringLiteral("shapeText")).toString()));

    const int status = QApplication::exec();
    view.setWindowManager(nullptr);
    return status;
}
