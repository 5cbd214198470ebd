#pragma once

#include <QList>
#include <QStringList>
#include <QUrl>

#include <optional>

class DeckActionTarget;
class Library;
class QMimeData;
class QObject;
class TrackCollection;

// The library's part in a drag onto a deck window: files from a file manager join the library, and a collection
// dragged from the browser (its id as the drag's text) is found and remembered. GUI thread only.
namespace deck_drops
{

// The local paths (native separators) of the URLs whose extension a decoder accepts, each once, in order.
[[nodiscard]] QStringList audioPaths(const QList<QUrl>& urls);

// The dropped audio files the library lacks are added: their tags are read off this thread and only the database
// write comes back to it (`context` going away drops the hand-back). Returns the paths handed to the library.
QStringList addDroppedFiles(Library* library, const QList<QUrl>& urls, QObject* context);

// The collection id the drag's text names, read as a base-10 integer; none when the drag has no text, the text is not
// a number, or the drag carries files (its text is then their folder's name).
[[nodiscard]] std::optional<int> collectionIdOf(const QMimeData* mime);

// The library's collection that the drag names; null without one.
[[nodiscard]] TrackCollection* draggedCollection(Library* library, const QMimeData* mime);

// A drop that names a collection: the window remembers the id and shows the collection indicator. False, with the
// window unchanged, when the text is not a number.
bool applyCollectionDrop(DeckActionTarget& window, const QMimeData* mime);

} // namespace deck_drops
