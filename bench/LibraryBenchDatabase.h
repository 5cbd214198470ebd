#pragma once

// The generated library of the library benchmarks in the open database (LibraryBenchTracks.h names its tracks), and
// the process's memory.

#include "LibraryBenchTracks.h"
#include "library/LibraryDatabase.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>

namespace kestro::bench
{

// The process's resident memory in MB (VmRSS).
inline double residentMegabytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

// Writes `tracks` rows of typical texts into library_tracks in one transaction; false when a write fails.
inline bool generateLibraryTracks(int tracks)
{
    QSqlDatabase db = QSqlDatabase::database();
    db.transaction();
    QSqlQuery query;
    query.prepare(QStringLiteral(
        "INSERT INTO library_tracks(persistent_id, url, creation_time, artist, title, album, year, comment, track, "
        "genre, length, modified_at, tempo, key, rating, play_count) values(:pid, :url, 1700000000, :artist, :title, "
        ":album, 2020, 'ripped', :track, 'House', 360, '2024-01-01T10:00:00', :tempo, '8A', :rating, :plays)"));
    for (int i = 0; i < tracks; ++i) {
        query.bindValue(QStringLiteral(":pid"), persistentIdValue(libraryTrackId(i)));
        query.bindValue(QStringLiteral(":url"), libraryTrackPath(i));
        query.bindValue(QStringLiteral(":artist"), QStringLiteral("Artist %1").arg(i / 100));
        query.bindValue(QStringLiteral(":title"), QStringLiteral("Track title number %1").arg(i));
        query.bindValue(QStringLiteral(":album"), QStringLiteral("Album %1").arg(i / 10));
        query.bindValue(QStringLiteral(":track"), i % 10 + 1);
        query.bindValue(QStringLiteral(":tempo"), 120.0 + (i % 100) / 10.0);
        query.bindValue(QStringLiteral(":rating"), i % 6);
        query.bindValue(QStringLiteral(":plays"), i % 3);
        if (!query.exec())
            return false;
    }
    return db.commit();
}

} // namespace kestro::bench
