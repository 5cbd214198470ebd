// kestro_layout_actions_demo: the main window on the supplied layout "Four decks" (four test decks and a mixer), with
// the supplied "Two decks" and the user's "Club night" beside it, so that a person or a screenshot can judge the layout
// menu and the layout switch confirmation. With --menu the layout menu opens; with --confirm the top bar asks for
// "Two decks", which closes two decks, and the confirmation dialog shows over the workspace. Runs on the xcb platform
// when a display is there; draws with the software scene graph.
//
//   kestro_layout_actions_demo [--size WxH] [--menu | --confirm]
#include "DemoHome.h"
#include "LayoutWriting.h"
#include "TestGear.h"
#include "TestGearWindow.h"
#include "app/MainWindow.h"
#include "support/UiSetup.h"
#include "workspace/GearFactory.h"
#include "workspace/GearModel.h"
#include "workspace/WindowManager.h"
#include "workspace/WorkspaceQmlTypes.h"
#include "workspace/WorkspaceView.h"

#include <QApplication>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <memory>

namespace
{

// The named flag, taken out of the arguments the UI tool start reads.
bool takeFlag(int& argc, char** argv, const char* flag)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], flag) != 0)
            continue;
        for (int j = i; j + 1 <= argc; ++j)
            argv[j] = argv[j + 1];
        --argc;
        return true;
    }
    return false;
}

QList<kestro::test::PlannedItem> deckRow(int decks)
{
    QList<kestro::test::PlannedItem> items;
    const double width = 1.0 / decks;
    for (int n = 0; n < decks; ++n)
        items.append({GEARTYPE_PLAYER, n, QRectF(n * width, 0.0, width, 0.45)});
    items.append({GEARTYPE_MIXER, 0, QRectF(0.3, 0.47, 0.4, 0.5)});
    return items;
}

} // namespace

int main(int argc, char** argv)
{
    const bool menu = takeFlag(argc, argv, "--menu");
    const bool confirm = takeFlag(argc, argv, "--confirm");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QApplication app(argc, argv);
    QTemporaryDir home;
    if (!kestro::test::prepareDemoHome(home, "kestro_layout_actions_demo"))
        return 1;
    QSize size(1366, 768);
    if (const int status = kestro::test::startUiTool("kestro_layout_actions_demo", &size); status != 0)
        return status;
    if (menu && confirm) {
        std::fprintf(stderr, "usage: kestro_layout_actions_demo [--size WxH] [--menu | --confirm]\n");
        return 2;
    }
    workspace::registerQmlTypes();
    QApplication::setApplicationVersion(QStringLiteral("VERSION: 1.5"));

    const QString four = kestro::test::writeLayoutWithItems(QStringLiteral("DefaultLayout0001.lof"), deckRow(4),
                                                            QStringLiteral("Four decks"));
    const QString two = kestro::test::writeLayoutWithItems(QStringLiteral("DefaultLayout0002.lof"), deckRow(2),
                                                           QStringLiteral("Two decks"));
    const QString club = kestro::test::writeLayoutWithItems(QStringLiteral("UserLayout0001.lof"), deckRow(2),
                                                            QStringLiteral("Club night"));
    if (four.isEmpty() || two.isEmpty() || club.isEmpty()) {
        std::fprintf(stderr, "kestro_layout_actions_demo: cannot write the layouts\n");
        return 1;
    }
    QSettings settings;
    settings.setValue(QStringLiteral("windowmanager/selectedlayout_type"), 0);
    settings.setValue(QStringLiteral("windowmanager/selectedlayout_id"), four);

    auto* view = new WorkspaceView();
    kestro::test::setUpApplicationEngine(*view->engine());
    GearFactory factory(nullptr);
    kestro::test::addTestGearMakers(factory);
    view->engine()->rootContext()->setContextProperty(QStringLiteral("gearModel"), factory.model());

    auto window = std::make_unique<MainWindow>(view, false);
    window->windowManager()->setGearFactory(&factory);
    kestro::test::addTestWindowMakers(*window->windowManager()->windowCache());
    window->resize(size);
    window->move(0, 0);
    window->show();
    window->restoreLastLayout();

    if (menu) {
        QTimer::singleShot(300, window.get(), [&window] {
            if (auto* item = window->topBarItem()->findChild<QQuickItem*>(QStringLiteral("layoutButton")))
                QMetaObject::invokeMethod(item, "clicked");
            else
                std::fprintf(stderr, "kestro_layout_actions_demo: the top bar has no layout button\n");
        });
    }
    if (confirm) {
        // As the layout menu sends it.
        QTimer::singleShot(300, window.get(), [&window, two] {
            QMetaObject::invokeMethod(window->topBarItem(), "actionPerformed",
                                      Q_ARG(QString, QStringLiteral("ACTION_SELECT_DEFAULT_LAYOUT")),
                                      Q_ARG(QVariant, QVariant(two)));
        });
    }
    const int status = QApplication::exec();
    window.reset();
    return status;
}
