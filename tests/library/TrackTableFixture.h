#pragma once

#include "LibraryFixture.h"

#include "library/ITunesTracksModel.h"
#include "library/LibraryTrackModel.h"
#include "library/PersistentIdProgressive.h"
#include "library/TrackTableModel.h"

#include <QAbstractItemModelTester>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class LibraryTrack;

namespace kestro::test
{

// A library row with every column the table shows, written by hand.
struct TableTrack
{
    QString title;
    QString artist;
    QString album;
    int year = 0;
    QString comment;
    int track = 0;
    QString genre;
    int length = 0;
    double tempo = 0.0;
    QString key;
    int playCount = 0;
    int rating = 0;
    int analysed = 0;
    QString path; // default: "/music/<title>.mp3"
    QByteArray persistentId;
    int missing = 0;
};

// A library database with a track model, an iTunes model and a track table over them, each watched by
// QAbstractItemModelTester.
class TrackTableFixture : public LibraryFixture
{
  protected:
    void TearDown() override;

    // Writes the row; its id.
    int add(const TableTrack& track);
    // A clip row of the collection for the persistent id.
    void addToCollection(int collectionId, const QByteArray& persistentId);
    // Makes the library model, the iTunes model (filled with `iTunes`, ids from `iTunesIds`, else 1000 + n, and the
    // playlists) and the table.
    void makeModels(const QList<TableTrack>& iTunes = {}, const QList<int>& iTunesIds = {},
                    const QList<ITunesPlaylist>& playlists = {});
    // A record with the row's values, as the iTunes import makes them.
    static LibraryTrack* record(const TableTrack& track, int id);
    // The titles of the table's rows, in order, once they wait for nothing (waitForRefresh).
    [[nodiscard]] QStringList titles();
    // Waits until the rows wait for nothing (the filter's timer, a worker's answer).
    void waitForRefresh();

    std::unique_ptr<PersistentIdProgressive> maker;
    std::unique_ptr<LibraryTrackModel> library;
    std::unique_ptr<ITunesTracksModel> iTunes;
    std::unique_ptr<TrackTableModel> table;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

} // namespace kestro::test
