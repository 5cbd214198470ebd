// The collection text file of the library facade: one "path:position:duration" line per clip row, UTF-8, each line
// ended by a line feed, no header.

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

void Library::importCollection(const QString& path)
{
    QString text;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        text = QString::fromUtf8(file.readAll());
    else
        log_message(kPrefix, "could not read the collection file \"%s\"", qUtf8Printable(path));

    const QModelIndex added = addCollection(QFileInfo(path).baseName());
    if (!added.isValid())
        return;
    const int collectionId = collection(added)->id();

    QSqlDatabase db = QSqlDatabase::database();
    if (!db.transaction()) {
        log_message(kPrefix, "could not begin the import: %s", qUtf8Printable(db.lastError().text()));
        return;
    }
    // The track is looked up by the statement itself: one statement per line, no record made.
    QSqlQuery insert;
    insert.prepare(
        QStringLiteral("INSERT INTO collections_tracks (collection_id, track_id, timeline_position, clip_duration) "
                       "SELECT :collection, persistent_id, :position, :duration FROM library_tracks "
                       "WHERE url = :url AND persistent_id IS NOT NULL LIMIT 1"));
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype number = 0; number < lines.size(); ++number) {
        const QString& line = lines.at(number);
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
            log_message(kPrefix, "could not import \"%s\": %s", qUtf8Printable(parsed.path),
                        qUtf8Printable(insert.lastError().text()));
            insert.finish();
            db.rollback();
            return;
        }
        if (insert.numRowsAffected() == 0) {
            log_message(kPrefix, "%s, line %lld: \"%s\" is not in the library; skipped", qUtf8Printable(path),
                        static_cast<long long>(number + 1), qUtf8Printable(parsed.path));
        }
    }
    insert.finish();
    if (!db.commit()) {
        log_message(kPrefix, "could not commit the import: %s", qUtf8Printable(db.lastError().text()));
        db.rollback();
    }
}
