/*
 * Handles what is dragged onto a deck window. audioPaths filters URLs to distinct audio paths, and
 * addDroppedFiles hands the library those it lacks. A drag of plain text goes through
 * collectionIdOf instead, on which both draggedCollection and applyCollectionDrop rely.
 */
#include "deck/DeckDrops.h"

#include "deck/DeckActions.h"
#include "library/AudioFileUrls.h"
#include "library/Library.h"

#include <QDir>
#include <QMimeData>

namespace deck_drops
{

QStringList audioPaths(const QList<QUrl>& urls)
{
    QStringList paths;
    for (const QUrl& url : urls) {
        if (!url.isLocalFile())
            continue;
        const QString path = QDir::toNativeSeparators(url.toLocalFile());
        if (isAudioFilePath(path) && !paths.contains(path))
            paths.append(path);
    }
    return paths;
}

QStringList addDroppedFiles(Library* library, const QList<QUrl>& urls, QObject* context)
{
    QStringList missing;
    if (library == nullptr)
        return missing;
    for (const QString& path : audioPaths(urls)) {
        if (!library->trackExists(path))
            missing.append(path);
    }
    // The background job is requested only when something is missing. The returned paths are those
    // handed over, not a sign that they are stored already.
    if (!missing.isEmpty())
        library->addTracksInBackground(missing, context, [](const QList<QByteArray>&) {});
    return missing;
}

std::optional<int> collectionIdOf(const QMimeData* mime)
{
    // A folder dragged from the browser carries its files and its name as text: a name is no collection id.
    if (mime == nullptr || !mime->hasText() || mime->hasUrls())
        return std::nullopt;
    bool number = false;
    // Spaces around the text are ignored, but all the rest must be a number: " 42 " gives 42,
    // "42a" gives none.
    const int id = mime->text().trimmed().toInt(&number, 10);
    if (!number)
        return std::nullopt;
    return id;
}

TrackCollection* draggedCollection(Library* library, const QMimeData* mime)
{
    const std::optional<int> id = collectionIdOf(mime);
    return library != nullptr && id.has_value() ? library->collection(*id) : nullptr;
}

bool applyCollectionDrop(DeckActionTarget& window, const QMimeData* mime)
{
    const std::optional<int> id = collectionIdOf(mime);
    if (!id.has_value())
        return false;
    // The id is not looked up in a library here, so it may name no collection.
    window.setCollectionId(*id);
    window.setCollectionIndicatorVisible(true);
    return true;
}

} // namespace deck_drops
