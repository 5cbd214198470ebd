#include "app/AppLocations.h"
#include "app/CommandLine.h"
#include "app/KestroApplication.h"
#include "app/KestroStyle.h"
#include "app/MessageHandler.h"
#include "app/QuitSignals.h"
#include "app/Version.h"
#include "platform/crash/CrashHandler.h"
#include "prisk/cache/CacheSystem.h"
#include "prisk/output/SoundDeviceIf.h"
#include "prisk/output/SoundDeviceManager.h"

#include <QQuickWindow>
#include <QSGRendererInterface>

#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>
#include <vector>

namespace
{

void closeSoundDevices()
{
    std::vector<prisk::output::SoundDeviceIf*> devices;
    SoundDeviceManager::instance()->getDevices(devices);
    for (prisk::output::SoundDeviceIf* device : devices)
        device->close();
}

// The main routine: sound devices first, then the application; it returns the exit code.
int runApplication(int argc, char** argv)
{
    std::vector<prisk::output::SoundDeviceIf*> devices;
    SoundDeviceManager::instance()->getDevices(devices);

    const app::CommandLineOptions options = app::parseCommandLine(argc, argv);
    if (options.softwareRendering)
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    // Raw mouse motion and pointer warps need X11 (or XWayland): ask for it when a display is there.
    if (qEnvironmentVariableIsSet("DISPLAY") && !qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");

    app::configureSettingsStore();
    QApplication::setStyle(new KestroStyle());
    app::installMessageHandler(app::dataLocation());

    int exitCode = 0;
    {
        KestroApplication application(argc, argv, options.clearSettings);
        application.setApplicationVersion(QString::fromUtf8(app::versionText().c_str()));
        QuitSignals quitSignals;
        QObject::connect(&quitSignals, &QuitSignals::quitRequested, &application, &QCoreApplication::quit);
        application.startLibrary();
        // The workspace is not started yet: the program reports its version and ends as with "-exit".
        std::printf("%s\n", app::versionText().c_str());
        application.prepareForShutdown();
    }
    app::uninstallMessageHandler();
    closeSoundDevices();
    return exitCode;
}

} // namespace

int main(int argc, char** argv)
{
    const QString data = app::dataLocation();
    platform::crash::CrashReportSettings crash{"Kestro",
                                               "1.0.0",
                                               app::versionText().c_str(),
                                               app::gitHash(),
                                               app::buildDate(),
                                               (data + QStringLiteral("/crashreports")).toStdString(),
                                               (data + QStringLiteral("/LogFile.txt")).toStdString()};
    std::string error;
    if (!platform::crash::install(crash, error)) {
        std::printf("%s\n", error.c_str());
        return 1;
    }
    // Above-normal priority where the system allows it; silently kept otherwise.
    ::setpriority(PRIO_PROCESS, 0, -5);

    const int result = runApplication(argc, argv);

    if (prisk::cache::CacheSystem* cache = prisk::cache::CacheSystem::existingInstance())
        cache->shutdown();
    platform::crash::uninstall();
    return result;
}
