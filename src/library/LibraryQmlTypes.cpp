#include "library/LibraryQmlTypes.h"

#include "library/LibraryTrack.h"
#include "library/LibraryTrackModel.h"
#include "library/PersistentIdProgressive.h"

#include <QMetaType>
#include <QtQml/qqml.h>

void registerLibraryQmlTypes()
{
    qmlRegisterType<LibraryTrack>("IXO", 1, 0, "LibraryTrack");
    qmlRegisterType<LibraryTrackModel>("IXO", 1, 0, "LibraryTrackModel");
    qRegisterMetaType<LibraryTrack*>("LibraryTrack*");
    qRegisterMetaType<PersistentIdProgressive>("PersistentIdProgressive");
}
