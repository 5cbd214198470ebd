#include "app/MainRoutine.h"

#include "app/CommandLine.h"
#include "app/KestroApplication.h"
#include "app/MainWindow.h"
#include "app/MessageHandler.h"
#include "app/QuitSignals.h"
#include "app/Version.h"
#include "controllers/devices/ControllerManager.h"
#include "controllers/mapping/MappingManager.h"
#include "engine/output/SoundDeviceIf.h"
#include "engine/output/SoundDeviceManager.h"
#include "os/file/AppLocations.h"
#include "os/file/DebugLog.h"
#include "os/file/LogFile.h"
#include "skin/KestroStyle.h"

#include <QDebug>

#include <cstdio>
#include <vector>

namespace app
{

namespace
{

void closeSoundDevices()
{
    std::vector<engine::output::SoundDeviceIf*> devices;
    SoundDeviceManager::instance()->getDevices(devices);
    for (engine::output::SoundDeviceIf* device : devices)
        device->close();
}

} // namespace

int runMainRoutine(int argc, char** argv, const AfterStart& afterStart)
{
    // The device list first, before anything else.
    std::vector<engine::output::SoundDeviceIf*> devices;
    SoundDeviceManager::instance()->getDevices(devices);

    const CommandLineOptions options = parseCommandLine(argc, argv);
    // Raw mouse motion and pointer warps need X11 (or XWayland): ask for it when a display is there.
    if (qEnvironmentVariableIsSet("DISPLAY") && !qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");

    os::file::configureSettingsStore();
    QApplication::setStyle(new KestroStyle());
    installMessageHandler(os::file::dataLocation());
    // The engine's lines for developers go to the debug log with the toolkit's messages.
    set_debug_log_sink([](const char* line) { qDebug().noquote() << line; });

    int exitCode = 0;
    {
        KestroApplication application(argc, argv, options.clearSettings);
        application.setApplicationVersion(QString::fromUtf8(versionText().c_str()));
        QuitSignals quitSignals;
        // A signal to quit is the user's confirmed quit: the main window would otherwise refuse the close and ask.
        const auto quit = [] {
            if (MainWindow* window = KestroApplication::mainWindow())
                window->confirmQuit();
            else
                QCoreApplication::quit();
        };
        // The start handles events (the splash) before the event loop runs, and a quit then would be lost: a signal
        // that arrives during the start is kept and acted on once the event loop runs.
        bool started = false;
        bool quitDuringStart = false;
        QObject::connect(&quitSignals, &QuitSignals::quitRequested, &application, [&] {
            if (started)
                quit();
            else
                quitDuringStart = true;
        });
        if (options.exitAfterSetUp) {
            // Built and nothing started: the version is what such a run has to tell.
            std::printf("%s\n", versionText().c_str());
            std::fflush(stdout);
        } else {
            if (application.start(options.softwareRendering)) {
                started = true;
                if (quitDuringStart)
                    QMetaObject::invokeMethod(&application, quit, Qt::QueuedConnection);
                if (afterStart)
                    afterStart(application);
                exitCode = QApplication::exec();
            } else {
                exitCode = 1;
                application.prepareForShutdown();
            }
        }
    }
    set_debug_log_sink(nullptr);
    uninstallMessageHandler();
    // The controllers close before their mappings are saved and deleted.
    if (os::hid::ControllerManager* controllers = os::hid::ControllerManager::existingInstance())
        controllers->stop();
    if (os::mapping::MappingManager* mappings = os::mapping::MappingManager::existingInstance()) {
        mappings->shutdown();
        log_message("", "Mapping manager shut down, changed mappings saved");
    }
    closeSoundDevices();
    return exitCode;
}

} // namespace app
