// The main of the UI test executables: a QApplication on the offscreen platform with the software scene graph
// (no display, no OpenGL), the UI resource file registered, the IXO types registered and the settings store in a
// temporary folder, then GoogleTest.
#include "controls/ControlsQmlTypes.h"
#include "support/UiSetup.h"

#include <QApplication>
#include <QQuickWindow>
#include <QSettings>
#include <QTemporaryDir>

#include <gmock/gmock.h>

#include <cstdio>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Quintar"));
    QApplication::setApplicationName(QStringLiteral("Kestro"));
    // Settings written by a test go to a folder that disappears with the run, never to the user's own store.
    QTemporaryDir settingsDir;
    if (!settingsDir.isValid()) {
        std::fprintf(stderr, "cannot make a temporary settings folder\n");
        return 1;
    }
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());

    // The resources come first: test lists built from the components' files need them.
    QString error;
    if (!kestro::test::registerUiResources(&error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    sw::controls::registerControlsQmlTypes();
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
