/*
 * Makes the library's C++ classes known to Qt's global type registries, in one pass and with no
 * state of its own. The first group becomes usable from QML by name, the second can be looked up
 * by name in the meta-object system.
 */
#include "library/LibraryQmlTypes.h"

#include "library/BrowserTreeItemModel.h"
#include "library/CollectionModel.h"
#include "library/FilesystemDataSource.h"
#include "library/LibraryFileSystemModel.h"
#include "library/LibraryTableBrowser.h"
#include "library/LibraryTrack.h"
#include "library/LibraryTrackModel.h"
#include "library/PersistentIdProgressive.h"
#include "library/TrackCollection.h"
#include "library/TrackTableModel.h"
#include "library/TreeBrowser.h"

#include <QDir>
#include <QMetaType>
#include <QtQml/qqml.h>

void registerLibraryQmlTypes()
{
    qmlRegisterType<LibraryTrack>("IXO", 1, 0, "LibraryTrack");
    qmlRegisterType<LibraryTrackModel>("IXO", 1, 0, "LibraryTrackModel");
    // The QML name differs from the class name here; QML code depends on the string, not on the
    // class.
    qmlRegisterType<TrackCollection>("IXO", 1, 0, "Collection");
    qmlRegisterType<CollectionModel>("IXO", 1, 0, "CollectionModel");
    qmlRegisterType<sw::application::LibraryTableBrowser>("IXO", 1, 0, "LibraryTableBrowser");
    qmlRegisterType<sw::application::TreeBrowser>("IXO", 1, 0, "TreeBrowser");
    qmlRegisterType<LibraryFileSystemModel>("IXO", 1, 0, "LibraryFileSystemModel");
    qmlRegisterType<BrowserTreeItemModel>("IXO", 1, 0, "BrowserTreeItemModel");
    // QML can refer to this type, but an attempt to instantiate it fails with this message.
    qmlRegisterUncreatableType<TrackTableModel>("IXO", 1, 0, "TrackTableModel",
                                                QStringLiteral("TrackTableModel cannot be created from QML"));
    // The strings must match the spelling in signal and slot signatures, since queued calls look
    // types up by name.
    qRegisterMetaType<LibraryTrack*>("LibraryTrack*");
    qRegisterMetaType<BrowserTreeItem*>("BrowserTreeItem*");
    qRegisterMetaType<QDir>("QDir");
    qRegisterMetaType<PersistentIdProgressive>("PersistentIdProgressive");
}
