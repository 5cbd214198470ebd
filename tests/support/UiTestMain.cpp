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

// Qt Quick keeps every image it loaded (those of our image providers included) in its process-wide pixmap cache,
// which it does not free at exit; the leak checker of the sanitizer build is told so. Qt's libraries have no frame
// pointers, so the checker needs the slow unwinder to see the cache's frames in a leak's stack.
extern "C" const char* __asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}

// The UI resource files registered below stay for the whole run, held by the toolkit's list of resources; once a
// test has loaded a library of its own (a VST plug-in) the checker no longer sees them through that list.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:QQuickPixmap::load\n"
           "leak:QQuickTextureFactory\n"
           "leak:QResource::registerResource\n";
}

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
    // A test's QSettings() reads and writes the program's store (os::file::Settings).
    QSettings::setDefaultFormat(QSettings::IniFormat);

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
