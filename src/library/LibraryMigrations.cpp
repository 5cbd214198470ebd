/*
 * Brings an SQLite database's schema up to date one numbered step at a time.
 * migrateLibraryDatabase reads the stored version, uses it as an index into the list of migrations
 * and hands each remaining entry to runMigration, which gives that entry a transaction of its own.
 * Steps already committed therefore stand when a later one fails.
 */
#include "library/LibraryMigrations.h"

#include "os/file/LogFile.h"

#include <QSqlError>
#include <QSqlQuery>

namespace
{

const char* const kPrefix = "LibraryDatabase: ";

// Appends the version write to the statements, so it is reached only after all the others have
// run. SQLite keeps user_version inside the transaction, which is why a rollback restores it along
// with the tables.
bool runMigration(QSqlDatabase& db, const QStringList& statements, int version, QString& error)
{
    if (!db.transaction()) {
        error = QStringLiteral("could not begin migration %1: %2").arg(version).arg(db.lastError().text());
        log_message(kPrefix, "%s", qUtf8Printable(error));
        return false;
    }
    QSqlQuery query(db);
    QStringList all = statements;
    // The version is a number of ours, never outside text; PRAGMA takes no bound values.
    all << QStringLiteral("PRAGMA user_version = %1").arg(version);
    for (const QString& statement : all) {
        if (!query.exec(statement)) {
            error = QStringLiteral("migration %1 failed at \"%2\": %3")
                        .arg(version)
                        .arg(statement, query.lastError().text());
            log_message(kPrefix, "%s", qUtf8Printable(error));
            // Finished first, so that no statement is still active on the connection when the
            // transaction ends.
            query.finish();
            db.rollback();
            return false;
        }
    }
    query.finish();
    if (!db.commit()) {
        error = QStringLiteral("could not commit migration %1: %2").arg(version).arg(db.lastError().text());
        log_message(kPrefix, "%s", qUtf8Printable(error));
        db.rollback();
        return false;
    }
    return true;
}

} // namespace

const std::vector<QStringList>& libraryMigrations()
{
    // The position in this list is the version: the entry at index 0 takes a database from 0 to 1.
    // New entries go at the end. One inserted earlier would shift the rest, and databases past
    // that point would skip it and repeat an ADD COLUMN, which fails on an existing column.
    static const std::vector<QStringList> migrations = {
        {
            QStringLiteral("ALTER TABLE library_tracks ADD COLUMN analysed integer default 0"),
            QStringLiteral("ALTER TABLE library_tracks ADD COLUMN missing integer default 0"),
            QStringLiteral("CREATE INDEX IF NOT EXISTS collections_tracks_collection_id ON "
                           "collections_tracks(collection_id)"),
            QStringLiteral("CREATE INDEX IF NOT EXISTS collections_tracks_track_id ON collections_tracks(track_id)"),
        },
        {
            QStringLiteral("ALTER TABLE library_tracks ADD COLUMN file_size integer"),
            QStringLiteral("ALTER TABLE library_tracks ADD COLUMN fingerprint blob"),
        },
        {
            QStringLiteral("ALTER TABLE library_tracks ADD COLUMN file_modified integer"),
            QStringLiteral("CREATE INDEX IF NOT EXISTS library_tracks_fingerprint ON library_tracks(fingerprint)"),
        },
    };
    return migrations;
}

int libraryDatabaseVersion(QSqlDatabase& db)
{
    QSqlQuery query(db);
    // SQLite reports 0 for a database whose version was never set, so such a database starts at
    // the first migration.
    if (!query.exec(QStringLiteral("PRAGMA user_version")) || !query.next())
        return -1;
    return query.value(0).toInt();
}

int migrateLibraryDatabase(QSqlDatabase& db, const std::vector<QStringList>& migrations, QString* error)
{
    QString failure;
    int version = libraryDatabaseVersion(db);
    if (version < 0) {
        if (error != nullptr)
            *error = QStringLiteral("the schema version could not be read");
        return -1;
    }
    const int latest = static_cast<int>(migrations.size());
    if (version > latest) {
        log_message(kPrefix, "the database is at version %d, newer than this program's %d; left as it is", version,
                    latest);
        return version;
    }
    // With three entries and a database at 1, indexes 1 and 2 run as migrations 2 and 3. If the
    // last fails, the result is 2.
    while (version < latest) {
        if (!runMigration(db, migrations[static_cast<size_t>(version)], version + 1, failure))
            break;
        ++version;
    }
    // Still empty when the loop ran to its end, which clears an old text in the caller's string.
    if (error != nullptr)
        *error = failure;
    return version;
}
