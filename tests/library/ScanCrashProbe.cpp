// Scans a folder into the library and is killed the moment the scan has ended, as a crash would end the program:
// nothing the library does at shut-down runs. For the test of the persistent ids' journal.
//
//   kestro_library_scan_crash_probe <data folder> <music folder> <persistent-id map file>
//
// Prints "scanned <n>" (the tracks in the library) before it kills itself; ends with 1 when it cannot start.
#include "library/Library.h"
#include "library/LibraryDatabase.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 4 || !openLibraryDatabaseIn(arguments.at(1)))
        return 1;
    auto* library = new Library(TagReader{}, arguments.at(3)); // never deleted: the process is killed
    library->init();
    library->setLocation(arguments.at(2));
    QObject::connect(library, &Library::scanFinished, library, [library] {
        std::printf("scanned %d\n", library->trackCount());
        std::fflush(stdout);
        std::raise(SIGKILL);
    });
    QObject::connect(library, &Library::scanFailed, [] { std::_Exit(2); });
    library->scan();
    return QCoreApplication::exec();
}
