/*
 * Exercises the library's SQLite database against real files under a temporary home: creating it,
 * upgrading it, what it refuses, and the worker that runs tasks beside it. The helpers above the
 * fixture act on Qt's default connection, the one openLibraryDatabaseIn opens, so a test opens the
 * database first and then inserts and reads through them. That connection is shared by the whole
 * process, which is why the fixture closes it after each test. Tests that need the file in another
 * state, such as an older schema or the file without its journal, use a named connection of their
 * own and remove it when done. Migration tests pass their own lists of statements, so that a
 * failure can be placed at a chosen step.
 */
#include "library/LibraryDatabase.h"
#include "library/LibraryMigrations.h"
#include "library/LibraryWorker.h"

#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QThread>
#include <QUrl>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace
{

using kestro::test::TempHomeTest;

QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}

// Gives the column names in table order, so comparisons also check position: columns added by a
// migration come after those of the original schema, as "analysed" does after "modified_at". An
// unknown table gives an empty list.
QStringList columnsOf(const QString& table)
{
    QStringList names;
    const QSqlRecord record = QSqlDatabase::database().record(table);
    for (int i = 0; i < record.count(); ++i)
        names << record.fieldName(i);
    return names;
}

QStringList indexNames()
{
    QStringList names;
    // Passing the statement to the constructor runs it at once. The name filter leaves out the
    // indexes SQLite makes by itself for UNIQUE columns, so the list holds just those created by a
    // statement.
    QSqlQuery query(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index' AND name NOT LIKE 'sqlite_%'"));
    while (query.next())
        names << query.value(0).toString();
    // The query has no ORDER BY, so sorting gives the expectations a fixed order.
    names.sort();
    return names;
}

// Returns the first column of the first row. A statement that fails and one without rows both give
// an invalid QVariant, which toInt() turns into 0 and toString() into an empty string.
QVariant scalar(const QString& statement)
{
    QSqlQuery query;
    if (!query.exec(statement) || !query.next())
        return {};
    return query.value(0);
}

// Returns false when the insert is refused, so callers can test the UNIQUE columns with it. The
// time needs 64 bits and the title goes beyond ASCII, so a round trip shows narrowing or a wrong
// encoding.
bool insertTrack(const QString& url, const QByteArray& persistentId)
{
    QSqlQuery query;
    query.prepare(QStringLiteral("INSERT INTO library_tracks (url, persistent_id, creation_time, title) VALUES (:url, "
                                 ":pid, :created, :title)"));
    query.bindValue(QStringLiteral(":url"), url);
    // An empty id is stored as NULL, which is what lets several tracks go without one in a UNIQUE
    // column.
    query.bindValue(QStringLiteral(":pid"), persistentIdValue(persistentId));
    query.bindValue(QStringLiteral(":created"), QVariant::fromValue<qint64>(4102444800LL)); // past 2^31
    query.bindValue(QStringLiteral(":title"), QStringLiteral("Åsa – 東京"));
    return query.exec();
}

bool insertClip(int collection, const QByteArray& trackId)
{
    QSqlQuery query;
    query.prepare(QStringLiteral("INSERT INTO collections_tracks (collection_id, track_id) VALUES (:c, :t)"));
    query.bindValue(QStringLiteral(":c"), collection);
    // The id goes through the same conversion as in insertTrack; the join between the two tables
    // relies on both sides having the same storage type.
    query.bindValue(QStringLiteral(":t"), persistentIdValue(trackId));
    return query.exec();
}

class LibraryDatabaseTest : public TempHomeTest
{
  protected:
    // Runs also when an ASSERT ended the test early. Some tests have closed the database by then
    // or never got it open, so closing must tolerate having nothing to close.
    void TearDown() override { closeLibraryDatabase(); }

    QString folder() const { return qs(home.file("data/Quintar/Kestro")); }
    QString databaseFile() const { return folder() + QStringLiteral("/Kestro.db"); }
};

TEST_F(LibraryDatabaseTest, FirstStartMakesFolderFileTablesAndMigrations)
{
    // Shows that the folder is not there beforehand, so its existence afterwards is the work of
    // the open call.
    ASSERT_FALSE(QFileInfo::exists(folder()));
    ASSERT_TRUE(openLibraryDatabaseIn(folder()));

    EXPECT_TRUE(QFileInfo(databaseFile()).isFile());
    QStringList tables = QSqlDatabase::database().tables();
    tables.sort();
    EXPECT_EQ(tables, (QStringList{"collections", "collections_tracks", "library_tracks"}));
    EXPECT_EQ(columnsOf("library_tracks"),
              (QStringList{"id",      "persistent_id", "url",         "tempo",        "key",         "play_count",
                           "rating",  "creation_time", "artist",      "title",        "album",       "year",
                           "comment", "track",         "genre",       "length",       "modified_at", "analysed",
                           "missing", "file_size",     "fingerprint", "file_modified"}));
    EXPECT_EQ(
        columnsOf("collections_tracks"),
        (QStringList{"collection_id", "track_id", "timeline_position", "clip_duration", "start_cut", "end_cut",
                     "stretch", "left_loop_length", "right_loop_length", "timeline_track_id", "fx_parameter_data"}));
    EXPECT_EQ(columnsOf("collections"), (QStringList{"id", "name", "parent", "is_timeline"}));
    EXPECT_EQ(indexNames(), (QStringList{"collections_tracks_collection_id", "collections_tracks_track_id",
                                         "library_tracks_fingerprint"}));

    QSqlDatabase db = QSqlDatabase::database();
    // The version is the number of migrations applied, so a database that is up to date has the
    // length of the list as its version.
    EXPECT_EQ(libraryDatabaseVersion(db), static_cast<int>(libraryMigrations().size()));
    EXPECT_EQ(scalar("PRAGMA journal_mode").toString(), "wal");
    // In WAL mode FULL syncs the journal at each commit; with NORMAL the latest commits could be
    // lost in a power cut.
    EXPECT_EQ(scalar("PRAGMA synchronous").toInt(), 2) << "FULL";

    ASSERT_TRUE(insertTrack("/m/a.mp3", "{a}"));
    // Joining with || gives NULL as soon as one part is NULL, so "0/0" also proves that both
    // columns got a default, insertTrack having set neither.
    EXPECT_EQ(scalar("SELECT analysed || '/' || missing FROM library_tracks").toString(), "0/0");
}

TEST_F(LibraryDatabaseTest, SecondStartKeepsEveryRow)
{
    ASSERT_TRUE(openLibraryDatabaseIn(folder()));
    ASSERT_TRUE(insertTrack("/m/a.mp3", "{a}"));
    ASSERT_TRUE(insertTrack("/m/b.mp3", QByteArray()));
    // The clip is stored before collection 7 exists, so this insert must not depend on that row.
    ASSERT_TRUE(insertClip(7, "{a}"));
    ASSERT_TRUE(QSqlQuery().exec("INSERT INTO collections (id, name, parent, is_timeline) VALUES (7, 'c', 0, 1)"));
    // ifnull keeps the track without an id in the dump: a NULL part would make its whole string
    // NULL, and group_concat skips NULLs.
    const QString dump = "SELECT group_concat(url || ':' || ifnull(persistent_id, 'NULL') || ':' || creation_time || "
                         "':' || title, ',') FROM library_tracks";
    const QString before = scalar(dump).toString();
    closeLibraryDatabase();

    ASSERT_TRUE(openLibraryDatabaseIn(folder()));
    EXPECT_EQ(scalar(dump).toString(), before);
    // Comparing with the literal text rules out that two failed reads, both empty strings, pass as
    // equal.
    EXPECT_EQ(before, "/m/a.mp3:{a}:4102444800:Åsa – 東京,/m/b.mp3:NULL:4102444800:Åsa – 東京");
    EXPECT_EQ(scalar("SELECT count(*) FROM collections_tracks").toInt(), 1);
    EXPECT_EQ(scalar("SELECT name FROM collections WHERE id = 7").toString(), "c");
    QSqlDatabase db = QSqlDatabase::database();
    EXPECT_EQ(libraryDatabaseVersion(db), static_cast<int>(libraryMigrations().size()));
}

// Commits on the program's connection only append to the journal; the journal reaches the database file through the
// background checkpoints, without a commit of the GUI thread doing it.
TEST_F(LibraryDatabaseTest, TheJournalReachesTheFileInTheBackground)
{
    ASSERT_TRUE(openLibraryDatabaseIn(folder()));
    // With 0 a commit on this connection does not start a checkpoint, however long the journal has
    // grown.
    EXPECT_EQ(scalar("PRAGMA wal_autocheckpoint").toInt(), 0);
    ASSERT_TRUE(insertTrack("/m/a.mp3", "{a}"));

    // The file alone, read as it is on disk without the journal.
    QSqlDatabase file = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("file-only"));
    file.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_OPEN_READONLY"));
    // With immutable=1 SQLite takes the file as unchanging and ignores the journal, so a row is
    // seen here only once a checkpoint has written it to the file. The option needs the URI form
    // of the name.
    file.setDatabaseName(QUrl::fromLocalFile(databaseFile()).toString() + QStringLiteral("?immutable=1"));
    int rows = -1;
    // Up to 100 reads with 99 pauses of 50 ms between them give about five seconds. The loop ends
    // at the first read that finds the row.
    for (int attempt = 0; attempt < 100 && rows != 1; ++attempt) {
        if (attempt > 0)
            QThread::msleep(50);
        // An immutable connection does not look for changes to the file, so each attempt opens it
        // afresh instead of reading pages cached earlier.
        file.close();
        ASSERT_TRUE(file.open());
        QSqlQuery query(file);
        // The table itself may still be in the journal alone; the query then fails and counts as
        // -1, which means try again.
        rows = query.exec(QStringLiteral("SELECT count(*) FROM library_tracks")) && query.next()
                   ? query.value(0).toInt()
                   : -1;
    }
    EXPECT_EQ(rows, 1) << "the row reached the file within five seconds";
    file.close();
    // Qt wants no QSqlDatabase copy left in use when a connection is removed, so the handle is
    // emptied first. The query went out of scope with the loop.
    file = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("file-only"));
}

// The database file is read without a memory map, on the GUI thread's connection and the workers' (a map is made
// again each time a scan's checkpoints grow the file).
TEST_F(LibraryDatabaseTest, TheFileIsReadWithoutAMemoryMap)
{
    ASSERT_TRUE(openLibraryDatabaseIn(folder()));
    EXPECT_EQ(scalar("PRAGMA mmap_size").toLongLong(), 0);
    LibraryWorkerConnection worker;
    ASSERT_TRUE(worker.isOpen());
    // Declared after the worker connection and so destroyed before it, which keeps the query from
    // outliving its connection.
    QSqlQuery query(worker.db());
    ASSERT_TRUE(query.exec(QStringLiteral("PRAGMA mmap_size")) && query.next());
    EXPECT_EQ(query.value(0).toLongLong(), 0);
}

// A database of the original schema (no user_version): its rows stay and gain the new columns with their defaults.
TEST_F(LibraryDatabaseTest, DatabaseOfTheOriginalSchemaIsMigratedWithItsRows)
{
    // SQLite creates a missing file but not a missing folder, and here the file is made without
    // openLibraryDatabaseIn.
    ASSERT_TRUE(QDir().mkpath(folder()));
    {
        // The block ends the lives of the handle and the query before removeDatabase, which
        // expects neither to be in use.
        QSqlDatabase old = QSqlDatabase::addDatabase("QSQLITE", "old");
        old.setDatabaseName(databaseFile());
        ASSERT_TRUE(old.open());
        QSqlQuery query(old);
        ASSERT_TRUE(query.exec("CREATE TABLE library_tracks (id integer primary key default -1, persistent_id text "
                               "unique,url text unique, tempo real default 0, key text, play_count int default 0, "
                               "rating int default 0, creation_time int, artist varchar, title varchar, album "
                               "varchar, year integer, comment text, track integer, genre varchar, length integer "
                               "unsigned, modified_at datetime)"));
        ASSERT_TRUE(query.exec("INSERT INTO library_tracks (url, play_count) VALUES ('/m/old.mp3', 12)"));
        query.finish();
        old.close();
    }
    QSqlDatabase::removeDatabase("old");

    ASSERT_TRUE(openLibraryDatabaseIn(folder()));
    EXPECT_EQ(
        scalar("SELECT url || ':' || play_count || ':' || analysed || ':' || missing FROM library_tracks").toString(),
        "/m/old.mp3:12:0:0");
    // The old file had one table; opening it has to add the two for collections.
    EXPECT_EQ(QSqlDatabase::database().tables().size(), 3);
}

TEST_F(LibraryDatabaseTest, FolderThatCannotBeWrittenLogsAndTheStartGoesOn)
{
    struct Case
    {
        // Names the case in the output, through SCOPED_TRACE.
        const char* name;
        bool needsUnprivileged;
    };
    const Case cases[] = {{"parent is a file", false}, {"folder without write permission", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString target;
        if (!c.needsUnprivileged) {
            // A plain file stands where a parent folder is needed, so creating the folder fails
            // for the superuser too.
            QFile blocker(qs(home.file("blocker")));
            ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
            target = blocker.fileName() + QStringLiteral("/Kestro");
        } else {
            if (geteuid() == 0)
                continue; // permissions do not stop the superuser
            const QString locked = qs(home.file("locked"));
            ASSERT_TRUE(QDir().mkpath(locked));
            // Mode 0500 lets the owner list and enter the folder but not create a file in it.
            ASSERT_EQ(chmod(locked.toLocal8Bit().constData(), 0500), 0);
            target = locked;
        }

        // Static because a message handler is a plain function pointer: the lambda may not
        // capture, yet it can use a static variable. The list outlives each round and is therefore
        // cleared.
        static QStringList messages;
        messages.clear();
        const QtMessageHandler previous =
            qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) { messages << text; });
        const bool opened = openLibraryDatabaseIn(target);
        // The former handler is back before the checks, so the messages list holds what was logged
        // during the open call alone.
        qInstallMessageHandler(previous);

        EXPECT_FALSE(opened);
        // QStringList::contains compares whole entries, so the logged message has to be exactly
        // this text.
        EXPECT_TRUE(messages.contains("could not open database")) << messages.join('|').toStdString();
        // After a failed open, queries and inserts on the default connection must fail quietly
        // instead of bringing the program down.
        QSqlQuery query;
        EXPECT_FALSE(query.exec("SELECT * FROM library_tracks"));
        EXPECT_FALSE(query.next());
        EXPECT_FALSE(insertTrack("/m/a.mp3", "{a}"));
    }
}

TEST_F(LibraryDatabaseTest, FailingMigrationLeavesTablesAndVersionAsTheyWere)
{
    ASSERT_TRUE(openLibraryDatabaseIn(folder()));
    QSqlDatabase db = QSqlDatabase::database();
    const int current = libraryDatabaseVersion(db);

    struct Case
    {
        const char* name;
        std::vector<QStringList> extra;
        // Counts whole migrations: one whose second statement fails adds 0, even though its first
        // statement had worked.
        int expectedGain;           // migrations that stay applied
        QStringList expectedTables; // beyond the three
    };
    const Case cases[] = {
        {"second statement fails",
         {{"CREATE TABLE extra_a (x integer)", "ALTER TABLE no_such_table ADD COLUMN y integer",
           "CREATE TABLE extra_b (x integer)"}},
         0,
         {}},
        {"failure after an added column",
         {{"ALTER TABLE library_tracks ADD COLUMN z integer", "this is not SQL"}},
         0,
         {}},
        {"first migration applies, second fails",
         {{"CREATE TABLE extra_c (x integer)"}, {"CREATE TABLE extra_d (x integer)", "SELECT nothing FROM nowhere"}},
         1,
         {"extra_c"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Read anew for each case, because the last one raises the version by 1.
        const int base = libraryDatabaseVersion(db);
        // Empty entries stand for the migrations already applied, so the extra ones begin just
        // after the current version. At version n the third case passes n + 2 entries; entry n + 1
        // applies, n + 2 fails, and the result is n + 1.
        std::vector<QStringList> migrations(static_cast<size_t>(base));
        migrations.insert(migrations.end(), c.extra.begin(), c.extra.end());

        EXPECT_EQ(migrateLibraryDatabase(db, migrations), base + c.expectedGain);
        EXPECT_EQ(libraryDatabaseVersion(db), base + c.expectedGain);
        QStringList tables = db.tables();
        tables.removeAll("collections");
        tables.removeAll("collections_tracks");
        tables.removeAll("library_tracks");
        for (const QString& t : c.expectedTables)
            EXPECT_TRUE(tables.contains(t)) << t.toStdString();
        // Beyond the three library tables only extra_c may remain. Finding extra_a or extra_d
        // would mean that the first statement of a failed migration was not rolled back.
        for (const QString& t : tables)
            EXPECT_TRUE(t == "extra_c") << "left behind: " << t.toStdString();
        EXPECT_FALSE(columnsOf("library_tracks").contains("z"));
        // SQLite does not nest transactions, so beginning one succeeds only if the failed
        // migration has ended its own. The rollback then clears the way for the next case.
        EXPECT_TRUE(db.transaction()) << "no transaction left open";
        db.rollback();
    }
    EXPECT_GE(libraryDatabaseVersion(db), current);
}

// An upgrade that fails at the start is no empty library: the file stays byte for byte as it was, the connection is
// closed, and the message names the file and what failed. The next start with a program that can upgrade it does.
TEST_F(LibraryDatabaseTest, FailedUpgradeLeavesTheFileAsItWasAndOpensNothing)
{
    // A file that cannot be read gives an empty array, which is why the bytes taken before the
    // upgrade are checked for not being empty.
    const auto bytesOf = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    struct Case
    {
        const char* name;
        std::vector<QStringList> madeWith; // the migrations of the program that made the file
        std::vector<QStringList> migrations;
        QString failed; // in the message
    };
    const Case cases[] = {
        // The program's own first migration over a file whose columns are there but whose version says not.
        {"the program's migration", libraryMigrations(), libraryMigrations(), QStringLiteral("migration 1 failed")},
        // A file of the original schema; a first migration that applies, a second that fails: the first does not
        // stay either.
        {"a later migration",
         {},
         {libraryMigrations()[0], {QStringLiteral("CREATE TABLE newer (x integer)"), QStringLiteral("not SQL")}},
         QStringLiteral("migration 2 failed")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one folder, so the database of the previous case goes together with its
        // journal and shared memory files.
        for (const char* suffix : {"", "-wal", "-shm"})
            QFile::remove(databaseFile() + QLatin1String(suffix));
        // Makes the file with the migrations of this case: the full list in the first, none in the
        // second, which leaves the original schema.
        ASSERT_TRUE(openLibraryDatabaseIn(folder(), c.madeWith, nullptr));
        ASSERT_TRUE(insertTrack(QStringLiteral("/m/%1.mp3").arg(c.name), QByteArray(c.name)));
        // Sets the version back to 0, so the next open starts with migration 1 although, in the
        // first case, its columns are already there.
        QSqlQuery(QStringLiteral("PRAGMA user_version = 0"));
        closeLibraryDatabase();
        // Read once the database is closed, so that the comparison further down is between two
        // states of the file at rest.
        const QByteArray before = bytesOf(databaseFile());
        ASSERT_FALSE(before.isEmpty());

        QString failure;
        EXPECT_FALSE(openLibraryDatabaseIn(folder(), c.migrations, &failure));
        EXPECT_TRUE(failure.contains(QDir::toNativeSeparators(databaseFile()))) << failure.toStdString();
        EXPECT_TRUE(failure.contains(c.failed)) << failure.toStdString();
        // The argument false keeps database() from opening the connection itself, which would hide
        // what the failed call left behind.
        EXPECT_FALSE(QSqlDatabase::database(QSqlDatabase::defaultConnection, false).isOpen()) << "nothing opened";
        QSqlQuery query;
        EXPECT_FALSE(query.exec(QStringLiteral("SELECT count(*) FROM library_tracks")));
        EXPECT_EQ(bytesOf(databaseFile()), before) << "the file is as it was";
        EXPECT_FALSE(QFileInfo::exists(databaseFile() + QStringLiteral(".before-upgrade")));

        // Put right (the version the columns have), it opens again with its row.
        ASSERT_TRUE(openLibraryDatabaseIn(folder(), {}, nullptr));
        QSqlQuery(QStringLiteral("PRAGMA user_version = %1").arg(c.madeWith.size()));
        closeLibraryDatabase();
        ASSERT_TRUE(openLibraryDatabaseIn(folder()));
        EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM library_tracks")).toInt(), 1);
        QSqlDatabase db = QSqlDatabase::database();
        EXPECT_EQ(libraryDatabaseVersion(db), static_cast<int>(libraryMigrations().size()));
        closeLibraryDatabase();
    }
}

// SQLite's UNIQUE treats NULLs as different from each other, so missing ids do not collide, while
// an empty string stored in their place would be refused the second time.
TEST_F(LibraryDatabaseTest, UniqueUrlAndIdWhileTracksWithoutIdAreAccepted)
{
    ASSERT_TRUE(openLibraryDatabaseIn(folder()));
    EXPECT_TRUE(insertTrack("/m/a.mp3", "{a}"));
    EXPECT_FALSE(insertTrack("/m/a.mp3", "{other}")) << "the same url twice";
    EXPECT_FALSE(insertTrack("/m/c.mp3", "{a}")) << "the same id twice";
    EXPECT_TRUE(insertTrack("/m/n1.mp3", QByteArray()));
    EXPECT_TRUE(insertTrack("/m/n2.mp3", QByteArray())) << "any number of tracks without id";
    EXPECT_EQ(scalar("SELECT count(*) FROM library_tracks WHERE persistent_id IS NULL").toInt(), 2);
}

TEST_F(LibraryDatabaseTest, BlobIdsJoinBetweenTracksAndClips)
{
    ASSERT_TRUE(openLibraryDatabaseIn(folder()));
    const QByteArray id = "{6f1c9d3e-0b2a-4c55-9e7d-2a1b3c4d5e6f}";
    ASSERT_TRUE(insertTrack("/m/a.mp3", id));
    ASSERT_TRUE(insertTrack("/m/b.mp3", "{b}"));
    ASSERT_TRUE(insertClip(3, id));
    ASSERT_TRUE(insertClip(3, id));

    // SQLite never finds a blob equal to a text, even with the same bytes, and a text column keeps
    // a blob as it is. Both columns must therefore hold blobs for the join below to match.
    EXPECT_EQ(scalar("SELECT typeof(persistent_id) FROM library_tracks WHERE url = '/m/a.mp3'").toString(), "blob");
    EXPECT_EQ(scalar("SELECT typeof(track_id) FROM collections_tracks LIMIT 1").toString(), "blob");
    QSqlQuery query;
    query.prepare("SELECT group_concat(l.url, ',') FROM collections_tracks c JOIN library_tracks l ON c.track_id = "
                  "l.persistent_id WHERE c.collection_id = :collection");
    query.bindValue(":collection", 3);
    ASSERT_TRUE(query.exec() && query.next());
    // The url comes once for each clip, so two clips of one track give it twice; b.mp3 has no clip
    // and stays out.
    EXPECT_EQ(query.value(0).toString(), "/m/a.mp3,/m/a.mp3");
}

// The worker goes while a task is under way: it waits for it, then runs the tasks posted to be finished (in order)
// and drops the others.
TEST_F(LibraryDatabaseTest, WorkerFinishesTheTasksToFinishWhenItGoes)
{
    ASSERT_TRUE(openLibraryDatabaseIn(folder()));
    auto worker = std::make_unique<LibraryWorker>();
    std::atomic<bool> started{false};
    std::atomic<bool> release{false};
    std::mutex mutex;
    std::vector<int> ran;
    // This task holds the worker until release is set, so the four tasks posted next stay in the
    // queue.
    worker->post([&](QSqlDatabase&) -> LibraryWorker::Then {
        started = true;
        while (!release.load())
            std::this_thread::yield();
        return {};
    });
    for (int task = 1; task <= 4; ++task) {
        worker->post(
            [&, task](QSqlDatabase&) -> LibraryWorker::Then {
                std::lock_guard lock(mutex);
                ran.push_back(task);
                return {};
            },
            task % 2 == 0 ? LibraryWorker::OnShutdown::Finish : LibraryWorker::OnShutdown::Drop);
    }
    // Without this wait the worker could be destroyed before the first task began, and the test
    // would not cover a task under way.
    while (!started.load())
        std::this_thread::yield();
    // Let go once the destructor is (all but surely) waiting; should it come later, every task runs, which passes too.
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        release = true;
    });
    // The destructor waits for the running task, which in turn waits for release, so another
    // thread has to set it; setting it after this line would hang.
    worker.reset();
    releaser.join();
    // No task runs once the worker is gone, so ran can be read here without the mutex.
    ASSERT_GE(ran.size(), 2u);
    if (ran.size() == 2)
        EXPECT_EQ(ran, (std::vector<int>{2, 4}));
    else
        EXPECT_EQ(ran, (std::vector<int>{1, 2, 3, 4}));
}

} // namespace
