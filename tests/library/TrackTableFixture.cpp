/*
 * Fills the library database by hand and builds the models of a track table test over it. Rows go
 * straight into the tables by SQL, so a model that already exists is not told of them: tests add
 * rows before makeModels(), or announce later ones with showTrack(). The table starts on the
 * library model and can be switched to the iTunes one. Reading the titles first waits for pending
 * work, since sorts and filters may be answered later.
 */
#include "TrackTableFixture.h"

#include "library/ITunesTracksModel.h"
#include "library/LibraryDatabase.h"
#include "library/LibraryTrack.h"
#include "library/LibraryTrackModel.h"
#include "library/PersistentIdProgressive.h"
#include "library/TrackTableModel.h"

#include <QAbstractItemModelTester>
#include <QSqlQuery>
#include <QTest>

namespace kestro::test
{

void TrackTableFixture::TearDown()
{
    // Tests switch this on and leave it on, so it is put back before anything else. The objects
    // then go in the reverse order of their making: the tester watches the table, and the table
    // was given plain pointers to both models.
    forbidGuiThreadLibraryBulkReads(false);
    tester.reset();
    table.reset();
    iTunes.reset();
    library.reset();
    LibraryFixture::TearDown();
}

int TrackTableFixture::add(const TableTrack& t)
{
    QSqlQuery query;
    query.prepare(QStringLiteral(
        "INSERT INTO library_tracks (url, persistent_id, title, artist, album, year, comment, track, genre, length, "
        "tempo, key, play_count, rating, analysed, missing, creation_time) VALUES (:url, :pid, :title, :artist, "
        ":album, :year, :comment, :track, :genre, :length, :tempo, :key, :plays, :rating, :analysed, :missing, 1)"));
    // Without a path the title makes one, "A" giving "/music/A.mp3", by the same rule as in
    // record(), so a row used for both sources has one path in both.
    query.bindValue(QStringLiteral(":url"),
                    t.path.isEmpty() ? QStringLiteral("/music/%1.mp3").arg(t.title) : t.path);
    query.bindValue(QStringLiteral(":pid"), persistentIdValue(t.persistentId));
    query.bindValue(QStringLiteral(":title"), t.title);
    query.bindValue(QStringLiteral(":artist"), t.artist);
    query.bindValue(QStringLiteral(":album"), t.album);
    query.bindValue(QStringLiteral(":year"), t.year);
    query.bindValue(QStringLiteral(":comment"), t.comment);
    query.bindValue(QStringLiteral(":track"), t.track);
    query.bindValue(QStringLiteral(":genre"), t.genre);
    query.bindValue(QStringLiteral(":length"), t.length);
    query.bindValue(QStringLiteral(":tempo"), t.tempo);
    query.bindValue(QStringLiteral(":key"), t.key);
    query.bindValue(QStringLiteral(":plays"), t.playCount);
    query.bindValue(QStringLiteral(":rating"), t.rating);
    query.bindValue(QStringLiteral(":analysed"), t.analysed);
    query.bindValue(QStringLiteral(":missing"), t.missing);
    EXPECT_TRUE(query.exec()) << t.title.toStdString();
    return query.lastInsertId().toInt();
}

void TrackTableFixture::addToCollection(int collectionId, const QByteArray& persistentId)
{
    QSqlQuery query;
    query.prepare(QStringLiteral("INSERT INTO collections_tracks (collection_id, track_id) VALUES (:c, :t)"));
    query.bindValue(QStringLiteral(":c"), collectionId);
    // The column is matched by persistent id, not by the number add() returns; both functions
    // convert it with persistentIdValue() so that the stored values agree.
    query.bindValue(QStringLiteral(":t"), persistentIdValue(persistentId));
    EXPECT_TRUE(query.exec());
}

// Play count, rating, analysed, missing and persistent id are not carried over, so a filter for
// tracks played once finds none of these records.
LibraryTrack* TrackTableFixture::record(const TableTrack& t, int id)
{
    auto* track = new LibraryTrack();
    track->setId(id);
    track->setTitle(t.title);
    track->setArtist(t.artist);
    track->setAlbum(t.album);
    track->setYear(t.year);
    track->setComment(t.comment);
    track->setTrackNumber(t.track);
    track->setGenre(t.genre);
    track->setLength(t.length);
    track->setTempo(t.tempo);
    track->setKey(t.key);
    track->setPath(t.path.isEmpty() ? QStringLiteral("/music/%1.mp3").arg(t.title) : t.path);
    return track;
}

void TrackTableFixture::makeModels(const QList<TableTrack>& iTunesTracks, const QList<int>& iTunesIds,
                                   const QList<ITunesPlaylist>& playlists)
{
    maker = std::make_unique<PersistentIdProgressive>();
    library = std::make_unique<LibraryTrackModel>(maker.get());
    iTunes = std::make_unique<ITunesTracksModel>();
    QList<LibraryTrack*> records;
    // Ids missing at the end of the list are made from the position: three tracks with ids {11,
    // 12} get 11, 12 and 1002. Playlists name their tracks by these ids.
    for (int i = 0; i < iTunesTracks.size(); ++i)
        records.append(record(iTunesTracks[i], i < iTunesIds.size() ? iTunesIds[i] : 1000 + i));
    iTunes->setContents(records, playlists);
    table = std::make_unique<TrackTableModel>(library.get(), nullptr, nullptr, iTunes.get());
    // Made last, so it watches the table from its first state on; in Fatal mode a broken model
    // rule ends the test program instead of only being logged.
    tester = std::make_unique<QAbstractItemModelTester>(table.get(),
                                                        QAbstractItemModelTester::FailureReportingMode::Fatal);
}

QStringList TrackTableFixture::titles()
{
    waitForRefresh();
    QStringList result;
    for (int row = 0; row < table->rowCount(); ++row)
        result << table->index(row, 0).data().toString();
    return result;
}

void TrackTableFixture::waitForRefresh()
{
    // Waiting runs the event loop, which lets timers and workers' answers arrive. After five
    // seconds a failure is recorded but the test goes on, so titles() then returns the rows as
    // they stand.
    EXPECT_TRUE(QTest::qWaitFor([this] { return !table->isRefreshPending(); }, 5000));
}

} // namespace kestro::test
