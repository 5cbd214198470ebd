#include "library/LibraryQmlTypes.h"

#include "library/CollectionModel.h"
#include "library/LibraryTrack.h"
#include "library/LibraryTrackModel.h"
#include "library/PersistentIdProgressive.h"
#include "library/TrackCollection.h"

#include <QMetaType>
#include <QtQml/qqml.h>

void registerLibraryQmlTypes()
{
    qmlRegisterType<LibraryTrack>("IXO", 1, 0, "LibraryTrack");
    qmlRegisterType<LibraryTrackModel>("IXO", 1, 0, "LibraryTrackModel");
    qmlRegisterType<TrackCollection>("IXO", 1, 0, "Collection");
    qmlRegisterType<CollectionModel>("IXO", 1, 0, "CollectionModel");
    qRegisterMetaType<LibraryTrack*>("LibraryTrack*");
    qRegisterMetaType<PersistentIdProgressive>("PersistentIdProgressive");
}
