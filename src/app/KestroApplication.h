#pragma once

#include <QApplication>
#include <QVariant>

class GearFactory;
class Library;
class MainWindow;
class QQmlEngine;
class WindowManager;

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

    // The start routine's library steps: opens the library database, registers the library's QML types, makes the
    // library and runs its init; on a first start ("initial_setup/initial_setup_complete" not true) adds the demo
    // songs found in the music folder and writes the default "librarySearchFields". Logs the number of tracks.
    void startLibrary();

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

    GearFactory* gearFactory_ = nullptr;
    MainWindow* mainWindow_ = nullptr;
    Library* library_ = nullptr;
};
