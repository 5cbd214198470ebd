// Changes the library database refuses to store (a read-only file): the user is told once what was not stored and
// why, and the library never shows as stored what is not.

#include "LibraryFixture.h"
#include "LibraryTestApplication.h"

#include "library/CollectionModel.h"
#include "library/CollectionTrack.h"
#include "library/Library.h"
#include "library/LibraryDatabase.h"
#include "library/LibraryTrack.h"
#include "library/LibraryTrackModel.h"
#include "library/LibraryWorker.h"
#include "library/LibraryWriteReport.h"
#include "library/PersistentIdProgressive.h"
#include "library/TrackCollection.h"

#include <QDir>
#include <QSettings>
#include <QSignalSpy>
#include <QSqlError>
#include <QSqlQuery>

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace
{

using kestro::test::eventuallyWithEvents;
using kestro::test::LibraryFixture;

// How many rows the collection has (the rows are the caller's to delete).
qsizetype collectionSize(const Library& library, int collection)
{
    const QList<CollectionTrack*> rows = library.collectionTracks(collection);
    qDeleteAll(rows);
    return rows.size();
}

class LibraryWriteRefusalTest : public LibraryFixture
{
  protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, path(QStringLiteral("settings")));
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, path(QStringLiteral("settings")));
        QSettings().clear();
    }
    void TearDown() override
    {
        library.reset();
        setReadOnly(false);
        LibraryFixture::TearDown();
    }
    // The database as a file SQLite may only read: the program's connection and every worker connection made from it
    // from now on (the library's workers open theirs when they start a run of tasks).
    static void setReadOnly(bool readOnly)
    {
        QSqlDatabase db = QSqlDatabase::database(QSqlDatabase::defaultConnection, false);
        db.close();
        db.setConnectOptions(readOnly ? QStringLiteral("QSQLITE_OPEN_READONLY") : QString());
        ASSERT_TRUE(db.open());
    }
    void makeLibrary()
    {
        library = std::make_unique<Library>(TagReader{}, path(QStringLiteral("ids.dat")));
        library->init();
        told = std::make_unique<QSignalSpy>(library.get(), &Library::writeRefused);
    }
    // The one message told so far (waited for).
    QString toldMessage()
    {
        if (told->isEmpty()) {
            EXPECT_TRUE(told->wait(10000)) << "nothing was told";
        }
        EXPECT_EQ(told->size(), 1) << (told->isEmpty() ? "" : told->last().at(0).toString().toStdString());
        return told->isEmpty() ? QString() : told->first().at(0).toString();
    }
    int stored(int id, const char* column)
    {
        return scalar(QStringLiteral("SELECT %1 FROM library_tracks WHERE id = %2").arg(QLatin1String(column)).arg(id))
            .toInt();
    }
    QString databaseFile() const { return QDir::toNativeSeparators(dataFolder() + QStringLiteral("/Kestro.db")); }

    std::unique_ptr<Library> library;
    std::unique_ptr<QSignalSpy> told;
};

// A rating the read-only database refuses: told, with the track, the field and the reason; the record, the model's
// cell and the table all hold the stored rating again. Later refusals of the same run are undone the same way
// without another message.
TEST_F(LibraryWriteRefusalTest, ARatingTheReadOnlyDatabaseRefusesIsToldAndNotShownAsStored)
{
    const int id =
        seed({.url = QStringLiteral("/m/a.mp3"), .rating = 2, .playCount = 3, .title = QStringLiteral("Song")});
    const int other = seed({.url = QStringLiteral("/m/b.mp3"), .title = QStringLiteral("Other")});
    setReadOnly(true);
    makeLibrary();
    LibraryTrackModel* model = library->trackModel();
    const auto shown = [&](int row, int column) { return model->data(model->index(row, column)).toInt(); };

    library->setRating(id, 5);
    const QString message = toldMessage();
    EXPECT_TRUE(
        message.startsWith(QStringLiteral("The rating of \u201cSong\u201d was not stored; the library shows the "
                                          "stored value again: the library database \u201c%1\u201d is "
                                          "read-only.")
                               .arg(databaseFile())))
        << message.toStdString();
    EXPECT_EQ(library->track(id)->rating(), 2);
    EXPECT_FALSE(library->track(id)->isChanged());
    EXPECT_EQ(shown(0, LibraryTrackModel::ColumnRating), 2);
    EXPECT_EQ(stored(id, "rating"), 2);

    // The same run: each edit is undone, nothing more is told.
    library->increasePlayCount(QStringLiteral("/m/a.mp3"));
    library->setRating(other, 4);
    EXPECT_EQ(shown(0, LibraryTrackModel::ColumnPlayCount), 4) << "shown until the database answers";
    ASSERT_TRUE(eventuallyWithEvents([&] {
        return shown(0, LibraryTrackModel::ColumnPlayCount) == 3 && shown(1, LibraryTrackModel::ColumnRating) == 0;
    }));
    EXPECT_EQ(library->track(other)->rating(), 0);
    EXPECT_EQ(told->size(), 1);
}

// Every other write of the user's data the read-only database refuses is told, and the library shows what is stored
// (or keeps the change to try again, and says so).
TEST_F(LibraryWriteRefusalTest, EachWriteOfTheUsersDataThatIsRefusedIsTold)
{
    struct Case
    {
        const char* name;
        std::function<void(Library&, int track, int collection)> act;
        QString told;                                          // the message starts so
        std::function<bool(Library&, int, int)> shownAsStored; // true when the library shows only what is stored
    };
    const Case cases[] = {
        {"a track removed", [](Library& l, int track, int) { l.removeTrack(track); },
         QStringLiteral("\u201cSong\u201d was not removed from the library; it stays in it: "),
         [](Library& l, int track, int) { return l.trackExists(track); }},
        {"tracks removed everywhere",
         [](Library& l, int track, int) { l.removeTracksEverywhere({l.trackPersistentId(track)}); },
         QStringLiteral("The track was not removed from the library and its collections; it stays: "),
         [](Library& l, int track, int) { return l.trackExists(track); }},
        {"a collection added", [](Library& l, int, int) { l.addCollection(QStringLiteral("New")); },
         QStringLiteral("The collection \u201cNew\u201d was not added: "),
         [](Library& l, int, int) { return !l.collectionExists(QStringLiteral("New")); }},
        {"a collection removed", [](Library& l, int, int collection) { l.removeCollection(collection); },
         QStringLiteral("The collection \u201cSet\u201d was not removed; it stays: "),
         [](Library& l, int, int collection) { return l.collectionExists(collection); }},
        {"a collection renamed",
         [](Library& l, int, int collection) {
             l.collectionModel()->setData(l.collectionIndex(collection).siblingAtColumn(0), QStringLiteral("Renamed"));
         },
         QStringLiteral("The change of the collection \u201cRenamed\u201d was not stored; it is tried again with the "
                        "next change: "),
         [](Library&, int, int) { return true; }},
        {"a clip row added",
         [](Library& l, int track, int collection) { l.addTrackToCollection(l.trackPersistentId(track), collection); },
         QStringLiteral("\u201cSong\u201d was not added to the collection \u201cSet\u201d: "),
         [](Library& l, int, int collection) { return collectionSize(l, collection) == 1; }},
        {"files dropped on a collection",
         [](Library& l, int, int collection) { l.addFilesToCollection({QStringLiteral("/m/a.mp3")}, collection); },
         QStringLiteral("The track dropped on the collection \u201cSet\u201d was not added to it: "),
         [](Library& l, int, int collection) { return collectionSize(l, collection) == 1; }},
        {"a clip row removed",
         [](Library& l, int track, int collection) {
             l.removeTrackFromCollection(l.trackPersistentId(track), collection);
         },
         QStringLiteral("\u201cSong\u201d was not removed from the collection \u201cSet\u201d; it stays in it: "),
         [](Library& l, int, int collection) { return collectionSize(l, collection) == 1; }},
        {"clip rows removed in the background",
         [](Library& l, int track, int collection) {
             l.removeTracksFromCollection({l.trackPersistentId(track)}, collection);
         },
         QStringLiteral("The track was not removed from the collection \u201cSet\u201d; it stays in it: "),
         [](Library& l, int, int collection) { return collectionSize(l, collection) == 1; }},
        {"a track taken out of every collection",
         [](Library& l, int track, int) { l.removeTrackFromAllCollections(l.trackPersistentId(track)); },
         QStringLiteral("\u201cSong\u201d was not removed from its collections; it stays in them: "),
         [](Library& l, int, int collection) { return collectionSize(l, collection) == 1; }},
        {"a collection emptied", [](Library& l, int, int collection) { l.clearCollection(collection); },
         QStringLiteral("The collection \u201cSet\u201d was not emptied; its tracks stay in it: "),
         [](Library& l, int, int collection) { return collectionSize(l, collection) == 1; }},
        {"a file added in the background",
         [](Library& l, int, int) {
             l.addTracksInBackground({QStringLiteral("%1/music/new.wav").arg(QDir::homePath())}, nullptr, {});
         },
         QStringLiteral("A file was not added to the library: "),
         [](Library& l, int, int) { return l.trackCount() == 1; }},
        {"a tempo set by the deck",
         [](Library& l, int track, int) {
             l.track(track)->setTempo(128.0);
             l.trackModel()->trackChanged(l.track(track));
             l.trackModel()->submit();
         },
         QStringLiteral("The tempo of \u201cSong\u201d was not stored; the library shows the stored value again: "),
         [](Library& l, int track, int) { return l.track(track)->tempo() == 0.0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        library.reset();
        setReadOnly(false);
        ASSERT_TRUE(QSqlQuery().exec(QStringLiteral("DELETE FROM library_tracks")));
        ASSERT_TRUE(QSqlQuery().exec(QStringLiteral("DELETE FROM collections_tracks")));
        ASSERT_TRUE(QSqlQuery().exec(QStringLiteral("DELETE FROM collections")));
        const int track =
            seed({.url = QStringLiteral("/m/a.mp3"), .persistentId = "{a}", .title = QStringLiteral("Song")});
        ASSERT_TRUE(QSqlQuery().exec(QStringLiteral("INSERT INTO collections (id, name, parent, is_timeline) "
                                                    "VALUES (7, 'Set', -1, 0)")));
        ASSERT_TRUE(QSqlQuery().exec(QStringLiteral(
            "INSERT INTO collections_tracks (collection_id, track_id) VALUES (7, CAST('{a}' AS BLOB))")));
        ASSERT_TRUE(writeWav(QStringLiteral("%1/music/new.wav").arg(QDir::homePath()), 3));
        setReadOnly(true);
        makeLibrary();
        ASSERT_EQ(collectionSize(*library, 7), 1);

        c.act(*library, track, 7);
        const QString message = toldMessage();
        EXPECT_TRUE(message.startsWith(
            c.told + QStringLiteral("the library database \u201c%1\u201d is read-only.").arg(databaseFile())))
            << message.toStdString();
        EXPECT_TRUE(c.shownAsStored(*library, track, 7));
        EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM library_tracks")).toInt(), 1);
        EXPECT_EQ(scalar(QStringLiteral("SELECT group_concat(name) FROM collections")).toString(),
                  QStringLiteral("Set"));
        EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM collections_tracks")).toInt(), 1);
    }
}

// The track model on its own (no worker): a refused UPDATE puts the record back at once and submit says it failed; a
// refused removal stays for the next submit.
TEST_F(LibraryWriteRefusalTest, TheModelWithoutAWorkerPutsRefusedRecordsBack)
{
    const int id = seed({.url = QStringLiteral("/m/a.mp3"), .rating = 1, .title = QStringLiteral("Song")});
    seed({.url = QStringLiteral("/m/b.mp3"), .title = QStringLiteral("Gone")});
    setReadOnly(true);
    PersistentIdProgressive maker;
    LibraryTrackModel model(&maker);
    QSignalSpy refused(&model, &LibraryTrackModel::writeRefused);
    ASSERT_TRUE(model.setData(model.index(0, LibraryTrackModel::ColumnRating), 4));
    EXPECT_FALSE(model.submit());
    ASSERT_EQ(refused.size(), 1);
    EXPECT_EQ(
        refused.first().at(0).toString(),
        QStringLiteral("The rating of \u201cSong\u201d was not stored; the library shows the stored value again"));
    EXPECT_EQ(refused.first().at(1).value<QSqlError>().nativeErrorCode().toInt() & 0xff, 8) << "SQLITE_READONLY";
    EXPECT_EQ(model.data(model.index(0, LibraryTrackModel::ColumnRating)).toInt(), 1);
    EXPECT_EQ(model.trackById(id)->rating(), 1);

    refused.clear();
    ASSERT_TRUE(model.removeRows(1, 1));
    EXPECT_FALSE(model.submit());
    ASSERT_EQ(refused.size(), 1);
    EXPECT_EQ(refused.first().at(0).toString(),
              QStringLiteral("The removal of 1 track was not stored; it is tried again with the next change"));
    setReadOnly(false);
    QSignalSpy storedSpy(&model, &LibraryTrackModel::writeStored);
    EXPECT_TRUE(model.submit());
    EXPECT_EQ(storedSpy.size(), 1);
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM library_tracks")).toInt(), 1) << "the removal, tried again";
}

// Five tracks each edited twice (a rating and a play), their writes refused together: the message counts the five
// tracks, not the ten writes.
TEST_F(LibraryWriteRefusalTest, ARefusalCountsTheTracksNotTheirWrites)
{
    QList<int> ids;
    for (int i = 0; i < 5; ++i)
        ids << seed({.url = QStringLiteral("/m/%1.mp3").arg(i), .title = QStringLiteral("Song %1").arg(i)});
    setReadOnly(true);
    makeLibrary();
    // A worker of the test's, held busy, so that the ten writes meet in one commit.
    LibraryWorker worker;
    std::mutex mutex;
    std::condition_variable changed;
    bool held = true;
    worker.post([&](QSqlDatabase&) -> LibraryWorker::Then {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return !held; });
        return {};
    });
    library->trackModel()->setWorker(&worker);
    for (int i = 0; i < ids.size(); ++i) {
        library->setRating(ids[i], 4);
        library->increasePlayCount(QStringLiteral("/m/%1.mp3").arg(i));
    }
    {
        std::lock_guard lock(mutex);
        held = false;
    }
    changed.notify_all();
    const QString message = toldMessage();
    EXPECT_TRUE(message.startsWith(QStringLiteral("Changes to 5 tracks (rating and play count) were not stored; the "
                                                  "library shows their stored values again: ")))
        << message.toStdString();
    for (int id : std::as_const(ids))
        EXPECT_EQ(library->track(id)->rating(), 0);
    library->trackModel()->setWorker(nullptr);
}

// A run of refusals is told once: a write that goes through, or another reason, ends it.
TEST(LibraryWriteReportTest, ARunOfRefusalsIsToldOnce)
{
    const QSqlError readOnly(QString(), QStringLiteral("attempt to write a readonly database"),
                             QSqlError::StatementError, QStringLiteral("8"));
    const QSqlError full(QString(), QStringLiteral("database or disk is full"), QSqlError::StatementError,
                         QStringLiteral("13"));
    const QSqlError busyAsText(QString(), QStringLiteral("database is locked"), QSqlError::TransactionError, QString());
    QStringList told;
    LibraryWriteReport report([&](const QString& message) { told << message; });
    struct Step
    {
        const char* what; // refused with `error`; null: a write went through
        const QSqlError* error;
        int toldSoFar;
    };
    const Step steps[] = {
        {"A", &readOnly, 1}, {"B", &readOnly, 1}, {"C", &readOnly, 1}, {nullptr, nullptr, 1},
        {"D", &readOnly, 2}, {"E", &full, 3},     {"F", &full, 3},     {"G", &busyAsText, 4},
    };
    for (const Step& step : steps) {
        if (step.what == nullptr)
            report.stored();
        else
            report.refused(QString::fromLatin1(step.what), *step.error);
        EXPECT_EQ(told.size(), step.toldSoFar) << (step.what != nullptr ? step.what : "stored");
    }
    ASSERT_EQ(told.size(), 4);
    EXPECT_TRUE(told[0].startsWith(QStringLiteral("A: the library database"))) << told[0].toStdString();
    EXPECT_TRUE(told[1].startsWith(QStringLiteral("D: ")));
    EXPECT_TRUE(told[2].contains(QStringLiteral("is full"))) << told[2].toStdString();
    EXPECT_TRUE(told[3].contains(QStringLiteral("another program kept the library database"))) << told[3].toStdString();
}

} // namespace
