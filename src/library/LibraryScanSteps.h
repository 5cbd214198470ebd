#pragma once

#include <QByteArray>
#include <QList>
#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QStringList>

#include <functional>

class Library;

// The folder scan's work over library_tracks, every value bound, in short steps: on `db`, the scan thread's own
// connection (LibraryWorkerConnection), or the default connection (GUI thread) when none is given.
namespace LibraryScanSteps
{

struct Listed
{
    int id = 0;
    QString path;
    bool analysed = false;      // the stored mark: a track-data file was there when last checked
    bool fingerprinted = false; // the row holds its file's size, whole-content fingerprint and last-modified time
    qint64 size = -1;           // those stored (FileFingerprint), -1 / empty when none is
    qint64 modified = -1;
    QByteArray digest;
};

struct Mark
{
    QString path;
    bool analysed = false;
};

// The extensions the decoders accept, lower case, without the dot. Any thread.
[[nodiscard]] QStringList audioFileExtensions();

// Up to `limit` tracks not marked missing whose id is above `afterId`, by ascending id: a page of the listing, so
// that a large library is read in short steps.
[[nodiscard]] QList<Listed> listedTracks(int afterId, int limit, const QSqlDatabase& db = {});

// Marks the tracks missing in one transaction (their rows stay), asking `keepGoing` before each; the tracks marked,
// which the caller then takes out of the track model on the GUI thread (hideMissing). When the transaction fails
// nothing is marked and `error`, when given, receives the error.
QList<Listed> markMissing(const QList<Listed>& tracks, const std::function<bool()>& keepGoing, QSqlDatabase db,
                          QSqlError* error = nullptr);
// On the GUI thread: takes the tracks marked missing out of the library's track model with one change of the model
// (LibraryTrackModel::hideMissingTracks); their paths.
QList<QString> hideMissing(Library* library, const QList<Listed>& marked);

// Of `paths` (found by the walk, no listed track's), the tracks marked missing whose own path it is and whose file
// there has the size and last-modified time stored with their whole-content fingerprint: the same file back,
// unchanged, which need not be read again.
[[nodiscard]] QList<Listed> unchangedReturns(const QStringList& paths, const QSqlDatabase& db);
// Clears the missing marks of the tracks in one transaction; false (the error in `error`, when given) when it failed.
bool markReturned(const QList<Listed>& tracks, QSqlDatabase db, QSqlError* error = nullptr);

// Stores each path's analysed mark where it differs, in one transaction; false (the error in `error`, when given)
// when it failed.
bool storeAnalysedMarks(const QList<Mark>& marks, QSqlError* error = nullptr, QSqlDatabase db = {});

// Whether the walk leaves the file out though its extension is an audio one: a macOS resource file ("._name").
[[nodiscard]] bool isResourceFile(const QString& fileName);

} // namespace LibraryScanSteps
