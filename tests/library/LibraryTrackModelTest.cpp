/*
 * Seeds rows straight into the library_tracks table, builds a track model over them and compares
 * what the model shows with what SQL reads back. Edits land in a track's record first and reach
 * the table at submit, so several tests look at both sides of that call. Rows stored after the
 * model was made appear when it is told to show them, which is why most seeding comes first.
 * Records are made on demand and deleted on a later turn of the event loop, hence the calls to
 * flushEvents. Counters on the model show how many page reads and index builds a step cost.
 */
#include "LibraryFixture.h"

#include "library/LibraryTrack.h"
#include "library/LibraryTrackModel.h"
#include "library/PersistentIdProgressive.h"

#include <QAbstractItemModelTester>
#include <QDateTime>
#include <QMimeData>
#include <QPointer>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace
{

using kestro::test::LibraryFixture;
using kestro::test::SeedTrack;
using M = LibraryTrackModel;

// Holds what has to outlive a test's model: the model itself is a local of the test body and is
// gone before TearDown runs.
class LibraryTrackModelTest : public LibraryFixture
{
  protected:
    // Call it after seeding the rows the test expects to see. A second call replaces the tester,
    // so one model at a time is watched.
    std::unique_ptr<LibraryTrackModel> makeModel()
    {
        auto model = std::make_unique<LibraryTrackModel>(&maker);
        // In Fatal mode the tester ends the program at the first signal or index that breaks the
        // rules of Qt's item models, so every test that uses makeModel also checks those.
        tester = std::make_unique<QAbstractItemModelTester>(model.get(),
                                                            QAbstractItemModelTester::FailureReportingMode::Fatal);
        return model;
    }
    void TearDown() override
    {
        // The tester goes before the base class takes the rest of the fixture down.
        tester.reset();
        LibraryFixture::TearDown();
    }

    // The model gets a pointer to this, so it lives in the fixture and not in makeModel, where it
    // would die on return.
    PersistentIdProgressive maker;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

// A stored tempo is rounded when the row is loaded, so the record already holds a whole number
// before a cell shows it.
TEST_F(LibraryTrackModelTest, StoredTempoIsLoadedAndShownRounded)
{
    struct Case
    {
        double stored;
        double loaded;
    };
    // A half goes up: 127.5 loads as 128 while 127.4 loads as 127. The rows appear in the order
    // they were seeded, so the row number below is also the position in this array.
    const Case cases[] = {{127.6, 128.0}, {127.4, 127.0}, {127.5, 128.0}, {0.0, 0.0}};
    for (const Case& c : cases)
        ASSERT_GT(seed({.url = QStringLiteral("/m/%1.mp3").arg(c.stored), .tempo = c.stored}), 0);
    auto model = makeModel();
    ASSERT_EQ(model->rowCount(), 4);
    for (int row = 0; row < 4; ++row) {
        SCOPED_TRACE(cases[row].stored);
        // The record and the cell are compared with the same number, since a view reads the cell
        // and other code reads the record.
        EXPECT_EQ(model->trackAt(row)->tempo(), cases[row].loaded);
        EXPECT_EQ(model->data(model->index(row, M::ColumnBpm)).toDouble(), cases[row].loaded);
    }

    // A record's own tempo is shown to the nearest whole number.
    struct Shown
    {
        double tempo;
        double shown;
    };
    for (const Shown& s : {Shown{127.5, 128.0}, Shown{127.49, 127.0}}) {
        model->trackAt(0)->setTempo(s.tempo);
        EXPECT_EQ(model->data(model->index(0, M::ColumnBpm)).toDouble(), s.shown) << s.tempo;
    }

    // An edit of the BPM column rounds too, and submit stores it.
    EXPECT_TRUE(model->setData(model->index(1, M::ColumnBpm), 126.8, Qt::EditRole));
    EXPECT_EQ(model->trackAt(1)->tempo(), 127.0);
    EXPECT_TRUE(model->submit());
    // The url was built from the seeded tempo, so it still says 127.4 after the edit. The row held
    // 127.4 until the submit, so 127.0 here shows that the write took place.
    EXPECT_EQ(scalar(QStringLiteral("SELECT tempo FROM library_tracks WHERE url = '/m/127.4.mp3'")).toDouble(), 127.0);
}

// An analysed track whose analysis found no tempo says so in its BPM cell, from the stored row and from its record
// alike; a track not analysed yet, or with a tempo, shows its number.
TEST_F(LibraryTrackModelTest, AnAnalysedTrackWithoutTempoShowsThatNoSteadyBeatWasFound)
{
    struct Case
    {
        double tempo;
        int analysed;
        // A QVariant, because the cell holds text in one case and a number in the others; the
        // comparison below then covers both.
        QVariant shown;
    };
    const Case cases[] = {
        {0.0, 1, QStringLiteral("no steady beat found")},
        {0.0, 0, 0.0},
        {126.0, 1, 126.0},
    };
    // Tempo and analysed flag together make the url, which keeps the two rows with tempo 0 apart:
    // /m/0-1.mp3 and /m/0-0.mp3.
    for (const Case& c : cases)
        ASSERT_GT(seed({.url = QStringLiteral("/m/%1-%2.mp3").arg(c.tempo).arg(c.analysed),
                        .tempo = c.tempo,
                        .analysed = c.analysed}),
                  0);
    auto model = makeModel();
    ASSERT_EQ(model->rowCount(), 3);
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        // This read has to come before trackAt, which makes the record. Once there is a record the
        // cell is answered from it, and the path through the stored row would go untested.
        EXPECT_EQ(model->data(model->index(row, M::ColumnBpm)), cases[row].shown) << "the stored row";
        ASSERT_NE(model->trackAt(row), nullptr);
        EXPECT_EQ(model->trackAt(row)->isAnalysed(), cases[row].analysed != 0);
        EXPECT_EQ(model->data(model->index(row, M::ColumnBpm)), cases[row].shown) << "the record";
    }
}

TEST_F(LibraryTrackModelTest, CellsAlignmentHeaderAndFlags)
{
    const int id = seed({.url = QStringLiteral("/m/a.mp3"),
                         .persistentId = "{p}",
                         .rating = 3,
                         .playCount = 2,
                         .title = QStringLiteral("Song")});
    auto model = makeModel();
    // Asks the model anew at each call, so the same helper serves before and after the record is
    // made.
    const auto cell = [&](int column) { return model->data(model->index(0, column)); };
    EXPECT_EQ(cell(M::ColumnTitle).toString(), "Song");
    EXPECT_EQ(cell(M::ColumnPath).toString(), "/m/a.mp3");
    EXPECT_EQ(cell(M::ColumnRating).toInt(), 3);
    EXPECT_EQ(cell(M::ColumnPlayCount).toInt(), 2);
    EXPECT_EQ(cell(M::ColumnId).toInt(), id);
    EXPECT_EQ(cell(M::ColumnPersistentId).toByteArray(), "{p}");
    EXPECT_EQ(cell(M::ColumnLength).toString(), "0:00");
    // These columns give an invalid variant, not an empty string.
    for (int column : {M::ColumnRemixer, M::ColumnComposer, M::ColumnLabel, M::ColumnGrouping})
        EXPECT_FALSE(cell(column).isValid()) << column;
    // The day the track was added, from the stored row and from its record alike.
    const QString added =
        QDateTime::fromSecsSinceEpoch(1700000000).toLocalTime().toString(QStringLiteral("yyyy-MM-dd"));
    EXPECT_EQ(cell(M::ColumnAddedToLibrary).toString(), added);
    ASSERT_NE(model->trackAt(0), nullptr);
    EXPECT_EQ(cell(M::ColumnAddedToLibrary).toString(), added);
    EXPECT_EQ(model->data(model->index(0, M::ColumnTitle), Qt::TextAlignmentRole).toInt(), int(Qt::AlignLeft));
    EXPECT_EQ(model->data(model->index(0, M::ColumnRating), Qt::TextAlignmentRole).toInt(), int(Qt::AlignLeft));
    EXPECT_EQ(model->data(model->index(0, M::ColumnBpm), Qt::TextAlignmentRole).toInt(), int(Qt::AlignRight));
    EXPECT_FALSE(model->data(model->index(0, M::ColumnTitle), Qt::ToolTipRole).isValid());
    // An index carries the id of its track, whatever its column, so it can be tied to a track
    // without relying on the row number.
    EXPECT_EQ(model->index(0, 5).internalId(), quintptr(id));

    // Sections give the same titles in both orientations. The last column is 20; for 21 the base
    // class answers with the section number plus one, 22, while the alignment role is still
    // answered.
    EXPECT_EQ(model->headerData(3, Qt::Horizontal, Qt::DisplayRole).toString(), "Remixer");
    EXPECT_EQ(model->headerData(20, Qt::Vertical, Qt::DisplayRole).toString(), "Persistent ID");
    EXPECT_EQ(model->headerData(21, Qt::Horizontal, Qt::DisplayRole), QVariant(22)) << "the base class's answer";
    EXPECT_EQ(model->headerData(21, Qt::Horizontal, Qt::TextAlignmentRole).toInt(), int(Qt::AlignLeft));
    // testFlags wants both flags at once; one of them alone would fail.
    EXPECT_TRUE(model->flags(model->index(0, 7)).testFlags(Qt::ItemIsEditable | Qt::ItemIsDragEnabled));
    EXPECT_EQ(model->mimeTypes(), QStringList{"text/uri-list"});
}

// The cases run in order on one row, and the final query sees what they leave together.
TEST_F(LibraryTrackModelTest, SetDataHandlesOnlyItsColumnsAndTheEditRole)
{
    seed({.url = QStringLiteral("/m/a.mp3")});
    auto model = makeModel();
    QSignalSpy changed(model.get(), &QAbstractItemModel::dataChanged);
    struct Case
    {
        int column;
        QVariant value;
        int role;
        bool handled;
    };
    // The rating of 4 has to stand before -2: the model accepts the second edit, the record
    // ignores it, and the 4 read back at the end shows that.
    const Case cases[] = {
        {M::ColumnKey, QStringLiteral("8A"), Qt::EditRole, true},
        {M::ColumnPlayCount, 5, Qt::EditRole, true},
        {M::ColumnRating, 4, Qt::EditRole, true},
        {M::ColumnRating, -2, Qt::EditRole, true}, // ignored by the record
        {M::ColumnPersistentId, QByteArray("{x}"), Qt::EditRole, true},
        {M::ColumnTitle, QStringLiteral("t"), Qt::EditRole, false},
        {M::ColumnId, 99, Qt::EditRole, false},
        {M::ColumnRating, 1, Qt::DisplayRole, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        const qsizetype before = changed.size();
        EXPECT_EQ(model->setData(model->index(0, c.column), c.value, c.role), c.handled);
        // An edit that is handled sends one dataChanged, even the ignored rating; a refused one
        // sends none. Comparing with the count before the call keeps the cases independent of each
        // other.
        EXPECT_EQ(changed.size(), before + (c.handled ? 1 : 0));
    }
    // An index that points at no cell is refused as well.
    EXPECT_FALSE(model->setData(QModelIndex(), 1, Qt::EditRole));
    ASSERT_TRUE(model->submit());
    QSqlQuery query(QStringLiteral("SELECT key, play_count, rating, persistent_id, id FROM library_tracks"));
    ASSERT_TRUE(query.next());
    EXPECT_EQ(query.value(0).toString(), "8A");
    EXPECT_EQ(query.value(1).toInt(), 5);
    EXPECT_EQ(query.value(2).toInt(), 4);
    EXPECT_EQ(query.value(3).toByteArray(), "{x}");
    // The refused edit of the id column must not have reached the table through the submit either.
    EXPECT_NE(query.value(4).toInt(), 99);
}

TEST_F(LibraryTrackModelTest, AddingFiles)
{
    const QString withData = path(QStringLiteral("music/beat.wav"));
    const QString plain = path(QStringLiteral("music/plain.wav"));
    ASSERT_TRUE(writeWav(withData, 1));
    ASSERT_TRUE(writeWav(plain, 2));
    // Stores analysis data for this file alone, so that the second file shows what happens without
    // any.
    ASSERT_TRUE(writeTrackData(withData, 127.9f));
    auto model = makeModel();
    QSignalSpy inserted(model.get(), &QAbstractItemModel::rowsInserted);

    // Taken before the add, so the track's creation time cannot be earlier. Both are whole
    // seconds, hence greater or equal and not greater.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    const int id = model->addTrack(QUrl::fromLocalFile(withData));
    ASSERT_GT(id, 0);
    ASSERT_EQ(model->rowCount(), 1);
    EXPECT_EQ(inserted.size(), 1);
    LibraryTrack* track = model->trackById(id);
    ASSERT_NE(track, nullptr);
    // Adding a file cuts the fraction off, 127.9 to 127, whereas loading a stored row rounds and
    // would give 128.
    EXPECT_EQ(track->tempo(), 127.0) << "truncated, not rounded";
    EXPECT_EQ(track->path(), withData);
    EXPECT_EQ(track->persistentId().size(), 38);
    EXPECT_EQ(track->title(), "beat.wav") << "no tags: the file's name";
    // The add has stored the row already, so the new record has nothing left for submit to write.
    EXPECT_FALSE(track->isChanged());
    const qint64 created = track->creationTime().toSecsSinceEpoch();
    EXPECT_GE(created, before);
    // The next row gets the next id, and without analysis data its tempo is 0.
    EXPECT_EQ(model->addTrack(QUrl::fromLocalFile(plain)), id + 1);
    EXPECT_EQ(model->trackById(id + 1)->tempo(), 0.0);

    // The same path again: nothing added.
    EXPECT_EQ(model->addTrack(QUrl::fromLocalFile(withData)), 0);
    // A path that is already stored gives id 0, and neither the rows, the insert signals nor the
    // table grow.
    EXPECT_EQ(model->rowCount(), 2);
    EXPECT_EQ(inserted.size(), 2);
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM library_tracks")).toInt(), 2);

    // The creation time survives any number of submits.
    for (int rating = 1; rating <= 3; ++rating) {
        // A different rating in each round leaves the record changed, so each submit has a row to
        // write and a chance to spoil the creation time.
        model->trackById(id)->setRating(rating);
        ASSERT_TRUE(model->submit());
    }
    EXPECT_EQ(scalar(QStringLiteral("SELECT creation_time FROM library_tracks WHERE id = %1").arg(id)).toLongLong(),
              created);
}

TEST_F(LibraryTrackModelTest, SubmitWritesChangedRecordsOnce)
{
    // Past 2038: a 64-bit number of seconds.
    const qint64 late = 4102444800LL;
    // The id is set by the test, so that the later query can name it and a new row's id can be
    // compared with it.
    ASSERT_EQ(seed({.url = QStringLiteral("/m/12.mp3"), .creationTime = late, .id = 12}), 12);
    auto model = makeModel();
    LibraryTrack* track = model->trackById(12);
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(track->creationTime().toSecsSinceEpoch(), late);

    // totalChanges is a running count of the connection, so the test compares differences: 0 for
    // the idle submit, 1 after the rating, and still 1 after a further submit.
    int changes = totalChanges();
    EXPECT_TRUE(model->submit());
    EXPECT_EQ(totalChanges(), changes) << "nothing changed, nothing written";

    track->setRating(5);
    EXPECT_TRUE(model->submit());
    EXPECT_EQ(totalChanges(), changes + 1) << "one UPDATE";
    EXPECT_FALSE(track->isChanged());
    EXPECT_EQ(scalar(QStringLiteral("SELECT rating FROM library_tracks WHERE id = 12")).toInt(), 5);
    EXPECT_TRUE(model->submit());
    EXPECT_EQ(totalChanges(), changes + 1);
    // The update for the rating must leave the late time whole; cut to 32 bits it would come back
    // as another number.
    EXPECT_EQ(scalar(QStringLiteral("SELECT creation_time FROM library_tracks WHERE id = 12")).toLongLong(), late);

    // A new record: INSERT, then UPDATE.
    ASSERT_TRUE(model->insertRows(model->rowCount(), 1));
    LibraryTrack* fresh = model->trackAt(1);
    ASSERT_NE(fresh, nullptr);
    // An inserted row has id -1 until submit stores it.
    EXPECT_EQ(fresh->id(), -1);
    fresh->setPath(QStringLiteral("/m/new.mp3"));
    fresh->setRating(2);
    // Counted again after the setters, which shows below that the insert comes from submit.
    changes = totalChanges();
    EXPECT_TRUE(model->submit());
    EXPECT_EQ(totalChanges(), changes + 1);
    EXPECT_GT(fresh->id(), 12);
    // The row stays where it was while the id its index carries changes from -1 to the one given
    // by the database.
    EXPECT_EQ(model->index(1, 0).internalId(), quintptr(fresh->id()));
    EXPECT_EQ(scalar(QStringLiteral("SELECT rating FROM library_tracks WHERE url = '/m/new.mp3'")).toInt(), 2);
    fresh->setPlayCount(3);
    EXPECT_TRUE(model->submit());
    // One INSERT and one UPDATE since the count was taken. A second INSERT would also add one
    // change, so the row count below is what rules that out.
    EXPECT_EQ(totalChanges(), changes + 2);
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM library_tracks")).toInt(), 2);
    EXPECT_EQ(scalar(QStringLiteral("SELECT play_count FROM library_tracks WHERE url = '/m/new.mp3'")).toInt(), 3);
}

TEST_F(LibraryTrackModelTest, RemovedRowsGoAtSubmitAndTheirRecordsLater)
{
    for (int i = 0; i < 4; ++i)
        seed({.url = QStringLiteral("/m/%1.mp3").arg(i)});
    auto model = makeModel();
    // A QPointer turns null when its object is deleted, so the test can tell when the record goes
    // without touching freed memory.
    QPointer<LibraryTrack> third = model->trackAt(2);
    const int id = third->id();
    ASSERT_TRUE(model->removeRows(2, 1));
    EXPECT_EQ(model->rowCount(), 3);
    // Track 3 has moved up into the gap left at row 2.
    EXPECT_EQ(model->data(model->index(2, M::ColumnPath)).toString(), "/m/3.mp3");
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM library_tracks")).toInt(), 4) << "until submit";
    // The record of a removed row can still be found by id, as the row is in the table until
    // submit.
    EXPECT_EQ(model->trackById(id), third.data());

    EXPECT_TRUE(model->submit());
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM library_tracks")).toInt(), 3);
    EXPECT_EQ(model->trackById(id), nullptr);
    ASSERT_FALSE(third.isNull()) << "a holder may still use it this turn";
    // Runs the deferred deletion. Code that keeps a record past this turn of the event loop needs
    // a QPointer or a new look-up.
    flushEvents();
    EXPECT_TRUE(third.isNull());
}

TEST_F(LibraryTrackModelTest, MimeDataCountsRowsWhoseFilesExist)
{
    const QString a = path(QStringLiteral("a.mp3"));
    const QString b = path(QStringLiteral("b.mp3"));
    ASSERT_TRUE(writeFile(a, "a"));
    ASSERT_TRUE(writeFile(b, "b"));
    seed({.url = a});
    seed({.url = b});
    seed({.url = path(QStringLiteral("gone.mp3"))});
    auto model = makeModel();
    // The first two indexes are cells of one row, as a selection of whole rows gives, so three
    // indexes make two tracks. The caller owns the returned object.
    std::unique_ptr<QMimeData> two(model->mimeData({model->index(0, 0), model->index(0, 3), model->index(1, 0)}));
    EXPECT_EQ(two->urls(), (QList<QUrl>{QUrl::fromLocalFile(a), QUrl::fromLocalFile(b)}));
    EXPECT_EQ(two->text(), "2 tracks");
    // Row 2 is a stored track whose file was not written, so it adds neither a url nor to the
    // count.
    std::unique_ptr<QMimeData> one(model->mimeData({model->index(1, 0), model->index(2, 0)}));
    EXPECT_EQ(one->text(), "1 track");
}

TEST_F(LibraryTrackModelTest, DynamicCollectionsAreFixedSelections)
{
    const int plain = seed({.url = QStringLiteral("/m/plain.mp3")});
    const int hot = seed({.url = QStringLiteral("/m/hot.mp3"), .rating = 1, .analysed = 1});
    const int played = seed({.url = QStringLiteral("/m/played.mp3"), .playCount = 4});
    // Its rating and play count would put it in both Hot and Most played, so its absence there
    // shows that the missing flag wins.
    seed({.url = QStringLiteral("/m/missing.mp3"), .rating = 5, .playCount = 5, .missing = 1});
    auto model = makeModel();
    // Reads the ids in row order, so the comparisons check the order as well as the set.
    const auto ids = [&] {
        QList<int> shown;
        for (int row = 0; row < model->rowCount(); ++row)
            shown << model->data(model->index(row, M::ColumnId)).toInt();
        return shown;
    };
    EXPECT_EQ(ids(), (QList<int>{plain, hot, played})) << "missing tracks are left out";
    struct Case
    {
        const char* name;
        QList<int> shown;
    };
    const Case cases[] = {
        {"Hot", {hot}},
        {"Most played", {played}},
        {"Analyzed", {hot}},
        {"Unanalyzed", {plain, played}},
        {"All tracks", {plain, hot, played}},
    };
    for (const Case& c : cases) {
        model->selectDynamicCollection(QString::fromLatin1(c.name));
        EXPECT_EQ(ids(), c.shown) << c.name;
    }

    // Hot shows one row, unlike the full list, so a fallback to all tracks in the loop below would
    // be noticed.
    model->selectDynamicCollection(QStringLiteral("Hot"));
    // The text is looked up as a name and not run as SQL. An unknown or empty name leaves the
    // selection as it was.
    for (const char* text : {"DROP TABLE library_tracks", "SELECT * FROM library_tracks", ""}) {
        model->selectDynamicCollection(QString::fromLatin1(text));
        EXPECT_EQ(ids(), QList<int>{hot}) << text;
    }
    // All four rows are still in the table, the missing one included.
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM library_tracks")).toInt(), 4);
    // Lookups reach tracks outside the selection.
    EXPECT_NE(model->trackById(plain), nullptr);
}

TEST_F(LibraryTrackModelTest, RowsAreReadAPageAtATimeAndRefreshedWhenChanged)
{
    // One transaction for all the inserts, which spares a commit for each of the 600 rows.
    QSqlDatabase::database().transaction();
    for (int i = 0; i < 600; ++i)
        seed({.url = QStringLiteral("/m/%1.mp3").arg(i), .title = QStringLiteral("t%1").arg(i)});
    QSqlDatabase::database().commit();
    auto model = std::make_unique<LibraryTrackModel>(&maker); // no tester: it reads rows itself
    ASSERT_EQ(model->rowCount(), 600);
    EXPECT_EQ(model->rowCache().reads(), 0) << "no row read before it is shown";
    EXPECT_EQ(model->data(model->index(599, M::ColumnTitle)).toString(), "t599");
    // Showing the last row costs one read, of the page it lies in, not of the pages before it.
    EXPECT_EQ(model->rowCache().reads(), 1);
    for (int row = 0; row < 600; ++row)
        ASSERT_EQ(model->data(model->index(row, M::ColumnTitle)).toString(), QStringLiteral("t%1").arg(row));
    // 600 rows take three pages: 0 to 255, 256 to 511 and 512 to 599. The last was read for row
    // 599 and kept, so the loop adds two reads to the one before.
    EXPECT_EQ(model->rowCache().reads(), 3) << "pages of 256 rows";

    // Made after the reads above, so it counts just the change that follows.
    QSignalSpy changed(model.get(), &QAbstractItemModel::dataChanged);
    LibraryTrack* track = model->trackByPath(QStringLiteral("/m/300.mp3"));
    ASSERT_NE(track, nullptr);
    TrackTags tags;
    tags.title = QStringLiteral("renamed");
    track->applyTags(tags);
    ASSERT_EQ(changed.size(), 1);
    // The first argument of dataChanged is the top left index, so the signal names the row that
    // changed and not the whole model.
    EXPECT_EQ(changed.first().at(0).value<QModelIndex>().row(), 300);
    // The page with row 300 was in the cache with the old title, so this cell shows that the
    // change is not hidden by it.
    EXPECT_EQ(model->data(model->index(300, M::ColumnTitle)).toString(), "renamed");
}

TEST_F(LibraryTrackModelTest, LookupsFindOneTrackOrNone)
{
    const int id = seed({.url = QStringLiteral("/m/a.mp3"), .persistentId = "{a}"});
    seed({.url = QStringLiteral("/m/gone.mp3"), .persistentId = "{g}", .missing = 1});
    auto model = makeModel();
    LibraryTrack* byId = model->trackById(id);
    ASSERT_NE(byId, nullptr);
    // Each way to look a track up leads to the same object, so an edit made through one is seen
    // through the others.
    EXPECT_EQ(model->trackByPath(QStringLiteral("/m/a.mp3")), byId) << "one record per track";
    EXPECT_EQ(model->trackByPersistentId("{a}"), byId);
    EXPECT_EQ(model->trackAt(0), byId);
    // Paths are compared with regard to case.
    EXPECT_EQ(model->trackByPath(QStringLiteral("/m/A.mp3")), nullptr);
    EXPECT_EQ(model->trackByPath(QStringLiteral("/m/gone.mp3")), nullptr);
    // A track marked missing is not found by its path or by its persistent id, though its row is
    // in the table.
    EXPECT_EQ(model->trackByPersistentId("{g}"), nullptr);
    // An empty id finds nothing.
    EXPECT_EQ(model->trackByPersistentId(QByteArray()), nullptr);
    EXPECT_EQ(model->trackById(9999), nullptr);
    // The missing track takes up no row, so row 1 is already past the end and gives null.
    EXPECT_EQ(model->trackAt(1), nullptr);
}

// Looked-up records do not pile up: past the bound the longest unused go on a later turn, while a record with
// unsaved changes, and one in use, stay.
TEST_F(LibraryTrackModelTest, RecordsAreKeptWithABound)
{
    // Three times the bound, so that most records have to go for the count below to hold.
    const int count = LibraryTrackModel::kMaxRecords * 3;
    {
        QSqlDatabase db = QSqlDatabase::database();
        ASSERT_TRUE(db.transaction());
        for (int i = 0; i < count; ++i)
            ASSERT_GT(seed({.url = QStringLiteral("/m/%1.mp3").arg(i)}), 0);
        ASSERT_TRUE(db.commit());
    }
    auto model = makeModel();
    ASSERT_EQ(model->rowCount(), count);
    // The first record looked up is the longest unused in the end, so its unsaved rating is the
    // thing that can keep it.
    LibraryTrack* edited = model->trackAt(0);
    ASSERT_NE(edited, nullptr);
    edited->setRating(5); // not submitted yet
    // The next oldest, without changes, is the one expected to go; the QPointer shows when it
    // does.
    const QPointer<LibraryTrack> first = model->trackAt(1);
    for (int row = 2; row < count; ++row) {
        ASSERT_NE(model->trackAt(row), nullptr);
        // Records over the bound are deleted on a later turn, so the loop gives the model such
        // turns while it runs.
        if (row % 500 == 0)
            flushEvents();
    }
    // Looked up just before the turn in which old records go, so it counts as in use.
    const QPointer<LibraryTrack> recent = model->trackAt(count - 1);
    flushEvents();
    // One more than the bound is allowed for the edited record, which cannot go before it is
    // saved.
    EXPECT_LE(model->recordCount(), LibraryTrackModel::kMaxRecords + 1);
    EXPECT_TRUE(first.isNull()) << "the longest unused record went";
    EXPECT_FALSE(recent.isNull());
    // The same pointer as before: a record made anew would have lost the rating that the submit
    // below writes.
    EXPECT_EQ(model->trackAt(0), edited) << "a record with unsaved changes stays";
    EXPECT_TRUE(model->submit());
    EXPECT_EQ(scalar(QStringLiteral("SELECT rating FROM library_tracks WHERE url = '/m/0.mp3'")).toInt(), 5);
    // A record made anew reads the row.
    ASSERT_NE(model->trackAt(1), nullptr);
    EXPECT_EQ(model->trackAt(1)->path(), QStringLiteral("/m/1.mp3"));
}

} // namespace

// A batch of stored tracks is shown once each, in its order, without the ones already shown and without building the
// id-to-row index over every row (at 100,000 tracks that held the GUI thread at a scan's first batch); with the index
// built the batch keeps it up to date.
TEST_F(LibraryTrackModelTest, ABatchIsShownOnceEachWithoutIndexingEveryRow)
{
    // Stores a row under a file url and returns its id. No file is written, as these tests look at
    // rows and ids alone.
    const auto track = [&](const char* name) {
        return seed({.url = QUrl::fromLocalFile(path(QString::fromLatin1(name))).toString(), .title = name});
    };
    const int a = track("a.mp3");
    const int b = track("b.mp3");
    auto model = makeModel();
    ASSERT_EQ(model->rowCount(), 2);
    // A starting value for the comparisons, so builds made while the model was set up do not
    // count.
    const int builds = model->rowIndexBuilds();
    const int c = track("c.mp3");
    const int d = track("d.mp3");

    // Of the seven ids, a and b are shown already, 0 and -1 name no track and d comes twice. That
    // leaves d and c, appended in that order as rows 2 and 3.
    model->showTracks({d, a, 0, c, d, -1, b});
    EXPECT_EQ(model->rowIndexBuilds(), builds);
    ASSERT_EQ(model->rowCount(), 4);
    EXPECT_EQ(model->trackAt(2)->id(), d);
    EXPECT_EQ(model->trackAt(3)->id(), c);

    // The index built (a single look-up builds it), a later batch keeps it true.
    EXPECT_EQ(model->rowOfTrack(c), 3);
    const int e = track("e.mp3");
    // c is on show already, so e alone is added, as row 4.
    model->showTracks({c, e});
    ASSERT_EQ(model->rowCount(), 5);
    EXPECT_EQ(model->rowOfTrack(e), 4);
    EXPECT_EQ(model->rowOfTrack(a), 0);
    // The one build is that of the look-up of c; the later batch and look-ups used the same index.
    EXPECT_EQ(model->rowIndexBuilds(), builds + 1);
}

// Rows that leave (a deletion's batch, one by one, a track marked missing) keep a built id-to-row index true without
// building it again over every row; a track that comes back is found at its new row.
TEST_F(LibraryTrackModelTest, RowsThatLeaveKeepTheIndexTrueWithoutBuildingItAgain)
{
    QVector<int> ids;
    for (int i = 0; i < 8; ++i) {
        const QString name = QStringLiteral("%1.mp3").arg(i);
        ids.append(seed({.url = QUrl::fromLocalFile(path(name)).toString(), .title = name}));
    }
    auto model = makeModel();
    // Builds the index before the count is taken, so that any further build would show in the last
    // line.
    ASSERT_EQ(model->rowOfTrack(ids[3]), 3);
    const int builds = model->rowIndexBuilds();
    // Checks both directions: from id to row through the index and from row to id through the
    // model's indexes. Tracks that left must give -1, not the row they had.
    const auto expectRows = [&](const QVector<int>& shown, const QVector<int>& gone) {
        ASSERT_EQ(model->rowCount(), shown.size());
        for (int row = 0; row < shown.size(); ++row) {
            SCOPED_TRACE(row);
            EXPECT_EQ(model->rowOfTrack(shown[row]), row);
            EXPECT_EQ(model->index(row, 0).internalId(), quintptr(shown[row]));
        }
        for (int id : gone)
            EXPECT_EQ(model->rowOfTrack(id), -1) << id;
    };

    // Given out of order and in two separate places, rows 2 and 5 to 6, so the rows behind each
    // gap move up by different amounts: track 3 to row 2, track 7 to row 4.
    model->hideTracks({ids[6], ids[2], ids[5]});
    expectRows({ids[0], ids[1], ids[3], ids[4], ids[7]}, {ids[2], ids[5], ids[6]});
    // The first row and then the last leave one by one; every remaining row moves up after the
    // first and none after the second.
    ASSERT_TRUE(model->removeTrack(ids[0]));
    model->hideTrack(ids[7]);
    expectRows({ids[1], ids[3], ids[4]}, {ids[0], ids[7]});
    // Track 1 is still on show and is passed over. Tracks 5 and 7 come back at the end, as rows 3
    // and 4, not at their old places.
    model->showTracks({ids[5], ids[1]});
    model->showTrack(ids[7]);
    expectRows({ids[1], ids[3], ids[4], ids[5], ids[7]}, {ids[0], ids[2], ids[6]});
    EXPECT_EQ(model->rowIndexBuilds(), builds);
}

// A scan's batch of missing tracks leaves with one change of the model: one ranged removal when the rows are
// neighbours, one reset otherwise; never a change per row or per run of rows. The rows left are the others, in their
// order, and a look-up by id finds them.
TEST_F(LibraryTrackModelTest, ABatchOfMissingTracksLeavesWithOneChange)
{
    struct Case
    {
        const char* name;
        QVector<int> leaving; // rows, in the order given
        int removals;         // rowsRemoved signals
        int resets;
    };
    // The order given does not matter: 5, 3, 4, 6 is the single run 3 to 6 and so one removal.
    // Rows 9 and 0 are next to each other in the list but not in the model, so they take a reset.
    const Case cases[] = {
        {"neighbours", {5, 3, 4, 6}, 1, 0}, {"the first rows", {0, 1}, 1, 0}, {"one row", {9}, 1, 0},
        {"scattered", {1, 3, 4, 8}, 0, 1},  {"first and last", {9, 0}, 0, 1}, {"none of them shown", {}, 0, 0},
    };
    // Seeded once for all the cases. Each case builds its own model over the same rows and finds
    // ten again, because hiding tracks changes the model and not the table.
    QVector<int> ids;
    for (int i = 0; i < 10; ++i) {
        const QString name = QStringLiteral("/m/%1.mp3").arg(i);
        ids.append(seed({.url = name, .title = name}));
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto model = makeModel();
        ASSERT_EQ(model->rowCount(), 10);
        ASSERT_EQ(model->rowOfTrack(ids[2]), 2); // the index built: it must stay true
        // The spies come after the set-up, so they count the signals of the batch alone.
        QSignalSpy removed(model.get(), &QAbstractItemModel::rowsRemoved);
        QSignalSpy reset(model.get(), &QAbstractItemModel::modelReset);
        QList<int> leaving;
        for (int row : c.leaving)
            leaving.append(ids[row]);
        // The model has to pass over such an id without counting it as a row. In the last case it
        // is the only one, and no signal at all is expected.
        leaving.append(9999); // a track the model does not show
        model->hideMissingTracks(leaving);
        EXPECT_EQ(removed.size(), c.removals);
        EXPECT_EQ(reset.size(), c.resets);
        if (c.removals == 1) {
            const auto [first, last] = std::minmax_element(c.leaving.cbegin(), c.leaving.cend());
            // The arguments of rowsRemoved are parent, first and last. For the neighbours they are
            // 3 and 6, both ends included.
            EXPECT_EQ(removed.first().at(1).toInt(), *first);
            EXPECT_EQ(removed.first().at(2).toInt(), *last);
        }
        // Worked out from the case and not from the model: the scattered one leaves tracks 0, 2,
        // 5, 6, 7 and 9, now in rows 0 to 5.
        QVector<int> kept;
        for (int row = 0; row < 10; ++row) {
            if (!c.leaving.contains(row))
                kept.append(ids[row]);
        }
        ASSERT_EQ(model->rowCount(), kept.size());
        for (int row = 0; row < kept.size(); ++row) {
            EXPECT_EQ(model->index(row, 0).internalId(), quintptr(kept[row])) << row;
            EXPECT_EQ(model->rowOfTrack(kept[row]), row);
        }
        for (int row : c.leaving)
            EXPECT_EQ(model->rowOfTrack(ids[row]), -1) << row;
        // The model ends with this round of the loop, so its tester goes first.
        tester.reset();
    }
}
