#pragma once

// Registers the library's QML types under "IXO" 1.0 ("LibraryTrack", "LibraryTrackModel") and the meta-types that
// cross threads or the data stream (LibraryTrack*, PersistentIdProgressive with its stream operators). Once, on the
// GUI thread, before QML is loaded.
void registerLibraryQmlTypes();
