// Runs the application object's event loop with the quit signals wired as the program wires them, for the tests:
// prints "running" once the loop runs and "prepared for shutdown" when the application prepares to quit.
#include "os/file/AppLocations.h"
#include "app/KestroApplication.h"
#include "app/QuitSignals.h"

#include <QTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    os::file::configureSettingsStore();
    KestroApplication application(argc, argv, false);
    QuitSignals quitSignals;
    QObject::connect(&quitSignals, &QuitSignals::quitRequested, &application, &QCoreApplication::quit);
    QObject::connect(&application, &QCoreApplication::aboutToQuit, &application,
                     &KestroApplication::prepareForShutdown);
    QObject::connect(&application, &QCoreApplication::aboutToQuit, [] {
        std::printf("prepared for shutdown\n");
        std::fflush(stdout);
    });
    QTimer::singleShot(0, [] {
        std::printf("running\n");
        std::fflush(stdout);
    });
    return application.exec();
}
