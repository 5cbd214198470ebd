// The collection text file of the library facade: one "path:position:duration" line per clip row, UTF-8, each line
// ended by a line feed (a carriage return before it, as Windows editors write, is read past), no header.

#include "library/Library.h"

#include "library/LibraryDatabase.h"
#include "os/file/LogFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

namespace
{

const char* const kPrefix = "Library: ";

struct CollectionLine
{
    QString path;
    qint64 position = 0;
    qint64 duration = 0;
};

// The path is everything before the last two fields, so that a path holding ":" reads back whole. False for a line
// of fewer than three fields. Numbers that are no numbers read 0.
bool parseLine(const QString& line, CollectionLine& parsed)
{
    const qsizetype last = line.lastIndexOf(QLatin1Char(':'));
    if (last <= 0)
        return false;
    const qsizetype middle = line.lastIndexOf(QLatin1Char(':'), last - 1);
    if (middle < 0)
        return false;
    parsed.path = line.left(middle);
    parsed.position = QStringView(line).mid(middle + 1, last - middle - 1).toLongLong();
    parsed.duration = QStringView(line).mid(last + 1).toLongLong();
    return true;
}

} // namespace

bool Library::exportCollection(TrackCollection* collection, const QString& path, bool includeTracks)
{
    return collection != nullptr && exportCollection(collection->id(), path, includeTracks);
}

bool Library::exportCollection(int collectionId, const QString& path, bool /*includeTracks*/)
{
    QSqlQuery query;
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT l.url, c.timeline_position, c.clip_duration FROM collections_tracks c "
                                 "JOIN library_tracks l ON c.track_id = l.persistent_id "
                                 "WHERE c.collection_id = :id ORDER BY c.rowid"));
    query.bindValue(QStringLiteral(":id"), collectionId);
    if (!query.exec()) {
        log_message(kPrefix, "could not read collection %d for export: %s", collectionId,
                    qUtf8Printable(query.lastError().text()));
        return false;
    }
    QByteArray text;
    while (query.next()) {
        text += query.value(0).toString().toUtf8();
        text += ':';
        text += QByteArray::number(query.value(1).toLongLong());
        text += ':';
        text += QByteArray::number(query.value(2).toLongLong());
        text += '\n';
    }
    // Written beside the old file and put in its place only when whole. Unbuffered, so that a short write shows
    // here: the buffered form's flush at commit does not report one.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || file.write(text) != text.size() || !file.commit()) {
        file.cancelWriting();
        log_message(kPrefix, "could not write the collection file \"%s\": %s", qUtf8Printable(path),
                    qUtf8Printable(file.errorString()));
        return false;
    }
    return true;
}

bool Library::importCollection(const QString& path)
{
    return importCollection(path, nullptr);
}

bool Library::importCollection(const QString& path, QString* error)
{
    const auto fail = [&](const QString& why) {
        log_message(kPrefix, "%s", qUtf8Printable(why));
        if (error != nullptr)
            *error = why;
        return false;
    };
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("The collection file \"%1\" could not be read: %2").arg(path, file.errorString()));
    if (file.size() > kMaxCollectionFileBytes)
        return fail(QStringLiteral("The collection file \"%1\" is larger than %2 MB; it was not imported.")
                        .arg(path)
                        .arg(kMaxCollectionFileBytes / (1024 * 1024)));
    // Read with the cap too: a file that grows meanwhile (or a device that reports no size) is held to it.
    const QByteArray bytes = file.read(kMaxCollectionFileBytes + 1);
    if (bytes.size() > kMaxCollectionFileBytes)
        return fail(QStringLiteral("The collection file \"%1\" is larger than %2 MB; it was not imported.")
                        .arg(path)
                        .arg(kMaxCollectionFileBytes / (1024 * 1024)));
    if (file.error() != QFileDevice::NoError)
        return fail(QStringLiteral("The collection file \"%1\" could not be read: %2").arg(path, file.errorString()));
    const QString text = QString::fromUtf8(bytes);

    const QModelIndex added = addCollection(QFileInfo(path).baseName());
    if (!added.isValid())
        return fail(QStringLiteral("The collection for \"%1\" could not be made.").arg(path));
    const int collectionId = collection(added)->id();

    QSqlDatabase db = QSqlDatabase::database();
    QSqlError begun;
    if (!beginWriteTransaction(db, &begun)) {
        removeCollection(collectionId);
        return fail(QStringLiteral("The collection file \"%1\" could not be imported: %2").arg(path, begun.text()));
    }
    // The track is looked up by the statement itself: one statement per line, no record made.
    QSqlQuery insert;
    insert.prepare(
        QStringLiteral("INSERT INTO collections_tracks (collection_id, track_id, timeline_position, clip_duration) "
                       "SELECT :collection, persistent_id, :position, :duration FROM library_tracks "
                       "WHERE url = :url AND persistent_id IS NOT NULL LIMIT 1"));
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype number = 0; number < lines.size(); ++number) {
        QString line = lines.at(number);
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.isEmpty())
            continue;
        CollectionLine parsed;
        if (!parseLine(line, parsed)) {
            log_message(kPrefix, "%s, line %lld: not \"path:position:duration\"; skipped", qUtf8Printable(path),
                        static_cast<long long>(number + 1));
            continue;
        }
        insert.bindValue(QStringLiteral(":collection"), collectionId);
        insert.bindValue(QStringLiteral(":position"), parsed.position);
        insert.bindValue(QStringLiteral(":duration"), parsed.duration);
        insert.bindValue(QStringLiteral(":url"), parsed.path);
        if (!insert.exec()) {
            const QString why = insert.lastError().text();
            insert.finish();
            db.rollback();
            removeCollection(collectionId);
            return fail(QStringLiteral("The collection file \"%1\" could not be imported (\"%2\"): %3")
                            .arg(path, parsed.path, why));
        }
        if (insert.numRowsAffected() == 0) {
            log_message(kPrefix, "%s, line %lld: \"%s\" is not in the library; skipped", qUtf8Printable(path),
                        static_cast<long long>(number + 1), qUtf8Printable(parsed.path));
        }
    }
    insert.finish();
    if (!db.commit()) {
        const QString why = db.lastError().text();
        db.rollback();
        removeCollection(collectionId);
        return fail(QStringLiteral("The collection file \"%1\" could not be imported: %2").arg(path, why));
    }
    return true;
}
