#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QStringList>

#include <functional>

// The folder scan's knowledge of moved files: a file renamed or moved inside the library folder keeps its track (its
// row: id, persistent id, rating, plays, tempo, collections; and its track-data file: cues, grid) instead of turning
// into a new track while the old one waits as missing.
//
// The rule: a file the scan finds that no track holds is the file of a track marked missing when that track's path
// lay below the scanned folders and the two have the same size to the byte and the same fingerprint (FileFingerprint:
// the digest of the size and of 16 KB at the start, the middle and the end), and the pair is the only one with that
// size and fingerprint on both sides (two equal copies that moved are left as new files: which is which cannot be
// told). A file that changed as it moved (its tags edited) is not known again: it comes in as a new track.
//
// On the scan's thread, over its connection.
namespace LibraryScanMoves
{

struct Move
{
    int id = 0;   // the track
    QString from; // its stored path (its file is gone)
    QString to;   // the path the file was found at
};

// Of `found` (paths the scan found that no track listed holds), those that are the file of a track marked missing,
// in the order of `found`. Reads only files whose size some missing track has; asks `keepGoing` before each file (an
// empty list when it says no).
[[nodiscard]] QList<Move> find(const QStringList& found, const QStringList& folders,
                               const std::function<bool()>& keepGoing, const QSqlDatabase& db);

// Gives the moved tracks their new paths and clears their missing marks, in one transaction; then moves each track's
// track-data file along when it did not move with the file (the new name is free). False, with nothing changed and
// `error` set, when the transaction failed.
bool store(const QList<Move>& moves, QSqlDatabase db, QSqlError* error = nullptr);

// Stores the size and fingerprint of the tracks at `paths` whose rows have none yet (rows stored before they were
// kept), so that those files too are known again after a move; asks `keepGoing` before each. False, with `error`
// set, when the transaction failed.
bool fillFingerprints(const QStringList& paths, const std::function<bool()>& keepGoing, QSqlDatabase db,
                      QSqlError* error = nullptr);

} // namespace LibraryScanMoves
