// kestro_workspace_demo: the workspace view with its window manager, as the main window sets them up, showing two
// framed utility windows of the workspace tests' contents, one in its MIDI-learn look, and near the bottom edge a
// third whose menu button has opened its popup, so that a person or a screenshot can judge the scene. Runs on the xcb
// platform when a display is there; draws with the software scene graph.
//
//   kestro_workspace_demo [--size WxH]
#include "DemoHome.h"
#include "support/UiSetup.h"
#include "workspace/UtilityWindow.h"
#include "workspace/WindowManager.h"
#include "workspace/WorkspaceQmlTypes.h"
#include "workspace/WorkspaceView.h"

#include <QApplication>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QApplication app(argc, argv);
    QTemporaryDir home;
    if (!kestro::test::prepareDemoHome(home, "kestro_workspace_demo"))
        return 1;

    QSize size(1366, 768);
    if (const int status = kestro::test::startUiTool("kestro_workspace_demo", &size); status != 0)
        return status;
    workspace::registerQmlTypes();

    WorkspaceView view;
    kestro::test::setUpApplicationEngine(*view.engine());
    view.setWindowTitle(QStringLiteral("Kestro workspace"));
    view.resize(size);
    view.move(0, 0);
    {
        WindowManager windowManager(view.engine(), nullptr);
        view.engine()->rootContext()->setContextProperty(QStringLiteral("windowManager"), &windowManager);
        view.setWindowManager(&windowManager);

        UtilityWindow* deck = windowManager.createUtilityWindow(QUrl(QStringLiteral("qrc:/test/SceneWindow.qml")), 96,
                                                                96, QStringLiteral("DEMO_DECK"));
        UtilityWindow* options = windowManager.createUtilityWindow(QUrl(QStringLiteral("qrc:/test/SceneUtility.qml")),
                                                                   480, 140, QStringLiteral("DEMO_OPTIONS"));
        if (deck == nullptr || deck->content() == nullptr || options == nullptr || options->content() == nullptr) {
            std::fprintf(stderr, "kestro_workspace_demo: the window contents did not load\n");
            return 1;
        }
        windowManager.addUtilityWindow(deck);
        windowManager.addUtilityWindow(options);
        deck->setColor(QColor(QStringLiteral("#0d9aac")));
        deck->setContentWidth(340);
        deck->setContentHeight(220);
        options->setContentProperty(QStringLiteral("gearColor"), QStringLiteral("#b59200"));
        options->setColor(QColor(QStringLiteral("#b59200")));
        options->setMidiLearnEnabled(true);

        // Near the bottom edge: its popup has no room below the menu button and opens above it.
        UtilityWindow* popupWindow = windowManager.createUtilityWindow(
            QUrl(QStringLiteral("qrc:/test/PopupWindow.qml")), 820, size.height() - 150, QStringLiteral("DEMO_POPUP"));
        QObject* menuButton = popupWindow != nullptr && popupWindow->content() != nullptr
                                  ? popupWindow->content()->findChild<QObject*>(QStringLiteral("menuButton"))
                                  : nullptr;
        if (menuButton == nullptr) {
            std::fprintf(stderr, "kestro_workspace_demo: the popup window did not load\n");
            return 1;
        }
        windowManager.addUtilityWindow(popupWindow);
        popupWindow->setColor(QColor(QStringLiteral("#70a900")));

        view.show();
        QTimer::singleShot(200, menuButton, [menuButton] { QMetaObject::invokeMethod(menuButton, "clicked"); });
        const int status = QApplication::exec();
        view.setWindowManager(nullptr);
        return status;
    }
}
