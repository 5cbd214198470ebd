#pragma once

// Registers the library's QML types under "IXO" 1.0 ("LibraryTrack", "LibraryTrackModel", "Collection",
// "CollectionModel", the track table's "LibraryTableBrowser", "LibraryFileSystemModel", the browser tree's "BrowserTreeItemModel" and the uncreatable
// "TrackTableModel") and the meta-types that cross threads, the data stream or QML's calls (LibraryTrack*,
// BrowserTreeItem*, PersistentIdProgressive with its stream operators). Once, on the GUI thread, before QML is loaded.
void registerLibraryQmlTypes();
