#include "library/LibraryTrackRows.h"

#include "app/TextHelpers.h"
#include "library/LibraryTrack.h"
#include "library/PersistentIdProgressive.h"
#include "prisk/cache/IxoFileContainer.h"
#include "prisk/cache/IxoFileParser.h"
#include "prisk/cache/TrackDataPath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <QSqlRecord>

#include <cmath>

namespace
{

QVariant column(const QSqlQuery& query, const QSqlRecord& record, const char* name)
{
    const int index = record.indexOf(QLatin1String(name));
    return index < 0 ? QVariant() : query.value(index);
}

} // namespace

QString trackRowColumns()
{
    return QStringLiteral(
        "id, persistent_id, url, tempo, key, play_count, rating, creation_time, artist, title, album, "
        "year, comment, track, genre, length, modified_at");
}

TrackRow trackRowFrom(const QSqlQuery& query)
{
    const QSqlRecord record = query.record();
    TrackRow row;
    row.id = column(query, record, "id").toInt();
    row.persistentId = column(query, record, "persistent_id").toByteArray();
    row.path = column(query, record, "url").toString();
    row.tempo = roundedTempo(column(query, record, "tempo"));
    row.key = column(query, record, "key").toString();
    row.playCount = column(query, record, "play_count").toInt();
    row.rating = column(query, record, "rating").toInt();
    const QVariant created = column(query, record, "creation_time");
    if (!created.isNull())
        row.creationTime = QDateTime::fromSecsSinceEpoch(created.toLongLong(), Qt::UTC);
    row.artist = column(query, record, "artist").toString();
    row.title = column(query, record, "title").toString();
    row.album = column(query, record, "album").toString();
    row.year = column(query, record, "year").toInt();
    row.comment = column(query, record, "comment").toString();
    row.trackNumber = column(query, record, "track").toInt();
    row.genre = column(query, record, "genre").toString();
    row.length = column(query, record, "length").toInt();
    row.modificationTime = column(query, record, "modified_at").toDateTime();
    return row;
}

void fillTrack(LibraryTrack& track, const TrackRow& row)
{
    track.setId(row.id);
    track.setPersistentId(row.persistentId);
    track.setPath(row.path);
    track.setTempo(row.tempo);
    track.setKey(row.key);
    track.setPlayCount(row.playCount);
    track.setRating(row.rating);
    track.setCreationTime(row.creationTime);
    track.setArtist(row.artist);
    track.setTitle(row.title);
    track.setAlbum(row.album);
    track.setYear(row.year);
    track.setComment(row.comment);
    track.setTrackNumber(row.trackNumber);
    track.setGenre(row.genre);
    track.setLength(row.length);
    track.setModificationTime(row.modificationTime);
    track.setChanged(false);
}

double roundedTempo(const QVariant& value)
{
    const double tempo = value.toDouble();
    return std::isfinite(tempo) ? std::floor(tempo + 0.5) : 0.0;
}

double trackDataTempo(const QString& path)
{
    if (path.isEmpty() || !QFileInfo::exists(path))
        return 0.0;
    prisk::tools::IxoFileParser parser;
    if (!parser.parse(app::qStringToString(path)))
        return 0.0;
    for (auto& block : parser.blocks()) {
        auto* container = dynamic_cast<prisk::tools::IxoFileContainer*>(block.get());
        if (container == nullptr)
            continue;
        // Only the first container counts.
        if (container->beatBlocks().empty())
            return 0.0;
        return std::trunc(static_cast<double>(container->beatBlocks().front()->bpm()));
    }
    return 0.0;
}

PreparedTrack prepareTrack(const QString& path, PersistentIdProgressive* maker, const TagReader& reader)
{
    PreparedTrack prepared;
    prepared.path = QDir::toNativeSeparators(path);
    const QFileInfo info(prepared.path);
    QFile file(prepared.path);
    prepared.readable = info.isFile() && file.open(QIODevice::ReadOnly);
    file.close();
    if (maker != nullptr)
        prepared.persistentId = maker->makeId(prepared.path, 0);
    // The name the analysis writes beside the track (the engine's rule, as LibraryTrack::trackDataFilePath).
    prepared.tempo = trackDataTempo(
        app::stringToQString(prisk::tools::trackDataPath(app::qStringToString(info.absoluteFilePath()))));
    if (reader)
        prepared.tags = reader(prepared.path);
    prepared.modificationTime = info.lastModified();
    return prepared;
}
