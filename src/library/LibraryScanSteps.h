#pragma once

#include <QList>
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
// `keepGoing` before each; the paths marked.
QList<QString> markMissing(Library* library, const QList<Listed>& tracks, const std::function<bool()>& keepGoing);

// Stores each path's analysed mark where it differs, in one transaction.
void storeAnalysedMarks(const QList<Mark>& marks);

} // namespace LibraryScanSteps
