/*
 * Runs the program's main routine inside a frame of crash reporting, which is installed first and
 * removed last so that start-up and shutdown are both covered. Once the routine returns, the cache
 * and the acceleration helper are stopped, each only if it exists.
 */
#include "app/MainRoutine.h"
#include "app/Version.h"
#include "controls/AccelerationHelper.h"
#include "engine/cache/CacheSystem.h"
#include "os/file/AppLocations.h"
#include "platform/crash/CrashHandler.h"

#include <cstdio>
#include <string>
#include <sys/resource.h>

int main(int argc, char** argv)
{
    const QString data = os::file::dataLocation();
    platform::crash::CrashReportSettings crash{"Kestro",
                                               "1.0.0",
                                               app::versionText().c_str(),
                                               app::gitHash(),
                                               app::buildDate(),
                                               (data + QStringLiteral("/crashreports")).toStdString(),
                                               (data + QStringLiteral("/LogFile.txt")).toStdString()};
    std::string error;
    // Crash reporting is a condition for starting: on failure the reason is printed and the
    // process ends with code 1 before the main routine runs.
    if (!platform::crash::install(crash, error)) {
        std::printf("%s\n", error.c_str());
        return 1;
    }
    // Above-normal priority where the system allows it; silently kept otherwise.
    ::setpriority(PRIO_PROCESS, 0, -5);

    // Held until the shutdown steps below are done, then returned as the exit code.
    const int result = app::runMainRoutine(argc, argv);

    if (engine::cache::CacheSystem* cache = engine::cache::CacheSystem::existingInstance())
        cache->shutdown();
    if (sw::application::AccelerationHelper* helper = sw::application::AccelerationHelper::existingInstance())
        helper->stopReader();
    platform::crash::uninstall();
    return result;
}
