#pragma once

#include <QApplication>
#include <QSize>
#include <QVariant>

class GearFactory;
class Library;
class MainWindow;
class QQmlEngine;
class RegistryGearLookup;
class SplashScreen;
class WindowManager;
class WorkspaceView;

// The application object: names the settings store ("Quintar", "Kestro"), owns the gear factory, the library and
// the main window once the start routine has made them, and tears them down in order. QML reaches it as
// "kestroApplication" for settings. GUI thread.
class KestroApplication : public QApplication
{
    Q_OBJECT
  public:
    // With `clearSettings`, logs "Clearing all settings!" and clears every stored setting.
    KestroApplication(int& argc, char** argv, bool clearSettings);
    ~KestroApplication() override;

    // The running application's objects; null before the start routine made them (or without a running
    // KestroApplication).
    static Library* library();
    static MainWindow* mainWindow();
    static GearFactory* gearFactory();
    static WindowManager* windowManager();
    static QQmlEngine* engine();

    // The start routine: effects, database, library, gear factory, view, QML types, main window, window state, and
    // at last the last layout, the first-run setup or, when the configuration package could not be deployed, the
    // broken-installation dialog. `softwareRendering` is the "-noacc" option. False only when the UI resource file is
    // missing or unreadable: nothing can be shown and the program ends with 1 (logged and reported on standard error).
    bool start(bool softwareRendering);

    // The start routine's database step: opens "Kestro.db" in the data folder (a failure is logged; start goes on).
    void openDatabase();
    // The start routine's library steps: opens the database when not yet open, makes the library and runs its init;
    // on a first start ("initial_setup/initial_setup_complete" not true) adds the demo songs found in the music
    // folder and writes the default "librarySearchFields". Logs the number of tracks.
    void startLibrary();

    // Before the last layout is restored: the devices chosen in the first-run setup replace the lists
    // "appconfiguration/default_audio_N" and "default_control_N" (from index 0 up to the first gap; later indexes
    // stay).
    static void applyInitialSetupChoices();

    // The stored value of `key` (group and key joined by "/"), or an invalid value when it is not stored.
    Q_INVOKABLE QVariant settingsValue(const QString& key) const;
    // True when the settings store holds `key`.
    Q_INVOKABLE QVariant settingsContains(const QString& key) const;

  public slots:
    // Runs when the event loop ends (aboutToQuit): saves the window state and lets the main window and the database
    // go while the event loop's objects still exist. The library itself goes with the application object.
    void prepareForShutdown();

  private:
    static KestroApplication* running();
    void showStage(const QString& stage, bool processEvents);
    void connectServices();
    void finishStart(bool deployed, const QSize& storedSize);

    GearFactory* gearFactory_ = nullptr;
    WorkspaceView* view_ = nullptr;
    MainWindow* mainWindow_ = nullptr;
    Library* library_ = nullptr;
    bool databaseOpen_ = false;
    // Why the library database could not be opened (shown once the main window stands); empty when it opened.
    QString databaseFailure_;
    SplashScreen* splash_ = nullptr;            // only during the start routine
    RegistryGearLookup* overviewGears_ = nullptr; // the routing overview's gear lookup, installed by start
    qint64 startedAt_ = 0;                       // monotonic ms when start() began, for the stage log lines
};
