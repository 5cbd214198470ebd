/*
 * Holds the application's long-lived objects and hands them out through static accessors that look
 * up the running instance on every call. openDatabase() and startLibrary() run during the start,
 * the second relying on the first. Teardown has two phases: prepareForShutdown() takes the window
 * and the database down when the event loop ends, and the destructor later deletes the gears, then
 * the library. Code that uses the accessors must expect null before the start and again during
 * teardown.
 */
#include "app/KestroApplication.h"

#include "app/MainWindow.h"
#include "app/RegistryGearLookup.h"
#include "controllers/mapping/LightAnimationPlayer.h"
#include "controls/AccelerationHelper.h"
#include "controls/KestroOverview.h"
#include "engine/fx/FxFactoryRegistry.h"
#include "library/Library.h"
#include "library/LibraryDatabase.h"
#include "os/file/AppLocations.h"
#include "os/file/LogFile.h"
#include "os/file/Settings.h"
#include "workspace/GearFactory.h"
#include "workspace/WindowManager.h"
#include "workspace/WorkspaceView.h"

#include <QDir>
#include <QFileInfo>

namespace
{

// The demo songs the configuration deployment copies into the music folder.
const char* const kDemoSongs[] = {"/Quintar/quintar_-_breakbeat_demo.mp3", "/Quintar/quintar_-_house_demo.mp3"};

// The fields the browser search covers by default.
const char* const kDefaultSearchFields[] = {"artist",   "title",    "album",  "comment", "genre", "bpm",
                                            "remixer",  "composer", "label",  "year",    "track", "key",
                                            "grouping", "path",     "length", "rating"};

} // namespace

KestroApplication::KestroApplication(int& argc, char** argv, bool clearSettings)
    : QApplication(argc, argv)
{
    // These names identify the settings store, so they are set before the Settings object below is
    // made; otherwise `clearSettings` could act on another store.
    setOrganizationName(QStringLiteral("Quintar"));
    setOrganizationDomain(QStringLiteral("quintar.org"));
    setApplicationName(QStringLiteral("Kestro"));
    os::file::Settings settings;
    if (clearSettings) {
        log_message("", "Clearing all settings!");
        settings.clear();
    }
}

KestroApplication::~KestroApplication()
{
    // The gears first (they hold tracks of the library and engine effects), then the library, which stores its folder
    // and the persistent-id map, then the engine effects' factories.
    delete gearFactory_;
    // Nulled after the delete so that gearFactory() answers null while the library and the effect
    // factories go down. During the delete itself it still returns the old pointer.
    gearFactory_ = nullptr;
    delete library_;
    library_ = nullptr;
    FxFactoryRegistry::instance()->removeStandardFactories();
    // Null when start() ended early or was not run. The overview lets go of the lookup before it
    // is deleted, so no dangling default remains.
    if (overviewGears_ != nullptr) {
        sw::application::KestroOverview::setDefaultGearLookup(nullptr);
        delete overviewGears_;
        overviewGears_ = nullptr;
    }
}

KestroApplication* KestroApplication::running()
{
    return qobject_cast<KestroApplication*>(QCoreApplication::instance());
}

Library* KestroApplication::library()
{
    KestroApplication* app = running();
    return app != nullptr ? app->library_ : nullptr;
}

MainWindow* KestroApplication::mainWindow()
{
    KestroApplication* app = running();
    return app != nullptr ? app->mainWindow_ : nullptr;
}

GearFactory* KestroApplication::gearFactory()
{
    KestroApplication* app = running();
    return app != nullptr ? app->gearFactory_ : nullptr;
}

WindowManager* KestroApplication::windowManager()
{
    // Reached through the main window, so this turns null as soon as prepareForShutdown() has
    // dropped the window, although the application object lives on.
    MainWindow* window = mainWindow();
    return window != nullptr ? window->windowManager() : nullptr;
}

QQmlEngine* KestroApplication::engine()
{
    MainWindow* window = mainWindow();
    return window != nullptr ? window->engine() : nullptr;
}

QVariant KestroApplication::settingsValue(const QString& key) const
{
    os::file::Settings settings;
    return settings.contains(key) ? settings.value(key) : QVariant();
}

QVariant KestroApplication::settingsContains(const QString& key) const
{
    return QVariant(os::file::Settings().contains(key));
}

void KestroApplication::openDatabase()
{
    if (databaseOpen_)
        return;
    // Set before the attempt and kept on failure: startLibrary() then does not try again, and
    // prepareForShutdown() still runs the close.
    databaseOpen_ = true;
    // The failure text is kept as well as logged, because finishStart() shows it once the window
    // stands.
    if (!openLibraryDatabase(&databaseFailure_))
        log_message("", "The track database could not be opened; the library starts empty: %s",
                    qUtf8Printable(databaseFailure_));
}

void KestroApplication::startLibrary()
{
    if (library_ != nullptr)
        return;
    openDatabase();
    library_ = new Library();
    library_->init();
    os::file::Settings settings;
    // A key that was never stored reads as false and counts as a first start. Nothing here sets
    // the flag, so the block runs at each start until the setup is marked complete.
    if (!settings.value(QStringLiteral("initial_setup/initial_setup_complete")).toBool()) {
        qDebug("installing demo songs");
        for (const char* song : kDemoSongs) {
            // The song constants begin with a slash, so "/home/u/Music" gives
            // "/home/u/Music/Quintar/quintar_-_house_demo.mp3". The same native form serves the
            // lookup and the adding; the lookup keeps a repeated first start from adding a song
            // twice.
            const QString path = QDir::toNativeSeparators(os::file::musicFolder() + QLatin1String(song));
            if (QFileInfo::exists(path) && library_->track(path) == nullptr)
                library_->addTrack(path);
        }
        QStringList fields;
        for (const char* field : kDefaultSearchFields)
            fields << QString::fromLatin1(field);
        settings.setValue(QStringLiteral("librarySearchFields"), fields);
    }
    log_message("", "Library opened: %d tracks", library_->trackCount());
}

// Runs from aboutToQuit, and directly when start() fails. The window and database parts check
// their own state and reset it, so a second call skips them.
void KestroApplication::prepareForShutdown()
{
    // Controller lights first: no light is sent to a controller while the rest goes down. A player that was never
    // made is not made now.
    if (os::mapping::LightAnimationPlayer* lights = os::mapping::LightAnimationPlayer::existingInstance())
        lights->stop();
    if (mainWindow_ != nullptr) {
        os::file::Settings settings;
        settings.setValue(QStringLiteral("mainwindow/geometry"), mainWindow_->saveGeometry());
        settings.setValue(QStringLiteral("mainwindow/size"), mainWindow_->size());
        // Despite the key's name this stores the full-screen state; start() reads it back to
        // choose between showFullScreen() and show().
        settings.setValue(QStringLiteral("mainwindow/ismaximized"), mainWindow_->isFullScreen());
        // The raw mouse reader reads the window's events: it stops before the window goes.
        if (sw::application::AccelerationHelper* helper = sw::application::AccelerationHelper::existingInstance())
            helper->stopReader();
        // The view is the window's central widget: it goes with the window.
        delete mainWindow_;
        mainWindow_ = nullptr;
        view_ = nullptr;
    }
    if (databaseOpen_) {
        closeLibraryDatabase();
        databaseOpen_ = false;
    }
}
