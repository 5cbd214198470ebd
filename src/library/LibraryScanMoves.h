#pragma once

#include "library/LibraryTrackRows.h"

#include <QList>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QStringList>

#include <functional>
#include <utility>

// The folder scan's knowledge of moved files: a file renamed or moved inside the library folder keeps its track (its
// row: id, persistent id, rating, plays, tempo, collections; and its track-data file: cues, grid) instead of turning
// into a new track while the old one waits as missing.
//
// The rule: a file the scan finds that no track holds is the file of a track marked missing when that track's path
// lay below the scanned folders and the two have the same size to the byte and the same whole-content fingerprint
// (FileFingerprint), and the pair is the only one with that size and fingerprint on both sides (two equal copies that
// moved are left as new files: which is which cannot be told). A file that changed as it moved (its tags edited) is
// not known again: it comes in as a new track. A row that holds only an older three-piece fingerprint is never
// matched: its data stays with it until its file is found at its own path.
//
// The same rule holds for files found at a known path whose size or last-modified time is not the row's (files that
// swapped names, a file renamed over another): the file is read, and when its content is another track's, that
// track's row and track-data file take the path (exchanges). A row whose path another track takes, and whose own
// content is found nowhere, is marked missing under a name of its own beside its old one ("name (replaced, track
// 12).mp3", with its track-data file renamed to match), so that nothing of it is lost and it comes back should its
// file be found again. A file whose content is no other track's (its tags edited) keeps its row.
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

// Stores the size, fingerprint and last-modified time of the tracks at `paths` whose rows have no whole-content
// fingerprint yet (rows stored before they were kept), so that those files too are known again after a move; asks
// `keepGoing` before each. False, with `error` set, when the transaction failed.
bool fillFingerprints(const QStringList& paths, const std::function<bool()>& keepGoing, QSqlDatabase db,
                      QSqlError* error = nullptr);

// A track found at its own path whose file's size or last-modified time is not the stored one.
struct Changed
{
    int id = 0;
    QString path;
    QByteArray digest; // the stored whole-content fingerprint
};

struct Exchanges
{
    QList<Move> moves;     // tracks whose content was found at another known path: they take it
    QList<Move> displaced; // tracks whose path another takes, their content found nowhere: marked missing at `to`
    QList<std::pair<int, FileFingerprint>> refreshed; // tracks that keep their path: its file's fingerprint now
    QStringList freed; // found paths whose track went elsewhere and that no track takes: new files to add
    [[nodiscard]] bool isEmpty() const
    {
        return moves.isEmpty() && displaced.isEmpty() && refreshed.isEmpty() && freed.isEmpty();
    }
};

// Reads the files of `changed` whole and finds, for each, the track whose content it now holds. `gone` are the ids
// of listed tracks whose files were not found at their paths (this scan marks them missing unless they move). Asks
// `keepGoing` before each file (empty when it says no).
[[nodiscard]] Exchanges findExchanges(const QList<Changed>& changed, const QSet<int>& gone, const QStringList& folders,
                                      const std::function<bool()>& keepGoing, const QSqlDatabase& db);
// Writes the exchanges in one transaction, then renames the track-data files to follow their tracks (through names of
// their own first, so that two that swap do not meet). False, with nothing changed and `error` set, when the
// transaction failed.
bool storeExchanges(const Exchanges& exchanges, QSqlDatabase db, QSqlError* error = nullptr);

} // namespace LibraryScanMoves
