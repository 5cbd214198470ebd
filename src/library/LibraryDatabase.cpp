#include "library/LibraryDatabase.h"

#include "app/AppLocations.h"
#include "library/LibraryMigrations.h"

#include <QDebug>
#include <QDir>
#include <QMetaType>
#include <QSqlDatabase>
#include <QSqlQuery>

namespace
{

// The original schema, sent as it stands (the missing blank before "url" included).
const char* const kCreateStatements[] = {
    "CREATE TABLE IF NOT EXISTS library_tracks (id integer primary key default -1, persistent_id text unique,url text "
    "unique, tempo real default 0, key text, play_count int default 0, rating int default 0, creation_time int, "
    "artist varchar, title varchar, album varchar, year integer, comment text, track integer, genre varchar, length "
    "integer unsigned, modified_at datetime)",
    "CREATE TABLE IF NOT EXISTS collections_tracks (collection_id integer, track_id text, timeline_position integer "
    "default 0, clip_duration integer default -1, start_cut integer default -1, end_cut integer default -1, stretch "
    "real default 0, left_loop_length integer default -1, right_loop_length integer default -1, timeline_track_id "
    "integer, fx_parameter_data blob)",
    "CREATE TABLE IF NOT EXISTS collections (id integer primary key, name text, parent int, is_timeline boolean)",
};

// WAL journal and FULL synchronous: a committed row survives a crash or power loss. The journal mode answers with
// the mode in force; anything but "wal" means the file is not usable for writing.
bool configure(QSqlDatabase& db)
{
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("PRAGMA journal_mode=WAL")) || !query.next() ||
        query.value(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0)
        return false;
    query.finish();
    if (!query.exec(QStringLiteral("PRAGMA synchronous=FULL")))
        return false;
    // Reads through a memory map: the track table's statements scan and sort library_tracks whole, about twice as
    // fast as through read calls. Writes still go through the journal. A system without it keeps reading.
    query.exec(QStringLiteral("PRAGMA mmap_size=268435456"));
    return true;
}

} // namespace

bool openLibraryDatabase()
{
    return openLibraryDatabaseIn(app::dataLocation());
}

bool openLibraryDatabaseIn(const QString& folder)
{
    QSqlDatabase db = QSqlDatabase::contains() ? QSqlDatabase::database(QSqlDatabase::defaultConnection, false)
                                               : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
    db.close();
    const bool folderReady = !folder.isEmpty() && QDir().mkpath(folder);
    db.setDatabaseName(folder + QLatin1Char('/') + QLatin1String(kLibraryDatabaseFileName));
    if (!folderReady || !db.open() || !configure(db)) {
        qDebug("could not open database");
        db.close();
        return false;
    }
    QSqlQuery query(db);
    for (const char* statement : kCreateStatements)
        query.exec(QString::fromLatin1(statement));
    query.finish();
    migrateLibraryDatabase(db, libraryMigrations());
    return true;
}

void closeLibraryDatabase()
{
    if (!QSqlDatabase::contains())
        return;
    QSqlDatabase db = QSqlDatabase::database(QSqlDatabase::defaultConnection, false);
    db.close();
}

QVariant persistentIdValue(const QByteArray& id)
{
    if (id.isEmpty())
        return QVariant(QMetaType::fromType<QByteArray>());
    return QVariant(id);
}
