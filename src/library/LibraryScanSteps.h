#pragma once

#include <QList>
#include <QSqlError>
#include <QString>
#include <QStringList>

#include <functional>

class Library;

// The folder scan's work on the library's (GUI) thread: short steps over library_tracks, every value bound.
namespace LibraryScanSteps
{

struct Listed
{
    int id = 0;
    QString path;
    bool analysed = false; // the stored mark: a track-data file was there when last checked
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
[[nodiscard]] QList<Listed> listedTracks(int afterId, int limit);

// Marks the tracks missing in one transaction (their rows stay) and takes them out of the track model, asking
// `keepGoing` before each; the paths marked. When the transaction fails nothing is marked and `error`, when given,
// receives the error.
QList<QString> markMissing(Library* library, const QList<Listed>& tracks, const std::function<bool()>& keepGoing,
                           QSqlError* error = nullptr);

// Stores each path's analysed mark where it differs, in one transaction; false (the error in `error`, when given)
// when it failed.
bool storeAnalysedMarks(const QList<Mark>& marks, QSqlError* error = nullptr);

// Whether the walk leaves the file out though its extension is an audio one: a macOS resource file ("._name").
[[nodiscard]] bool isResourceFile(const QString& fileName);

} // namespace LibraryScanSteps
