#include "library/LibraryDatabase.h"

#include "library/LibraryMigrations.h"
#include "os/file/AppLocations.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMetaType>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThread>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace
{

// The original schema, sent as it stands (the missing blank before "url" included).
const char* const kCreateStatements[] = {
    "CREATE TABLE IF NOT EXISTS library_tracks (id integer primary key default -1, persistent_id text unique,url text "
    "unique, tempo real default 0, key text, play_count int default 0, rating int default 0, creation_time int, "
    "artist varchar, title varchar, album varchar, year integer, comment text, track integer, genre varchar, length "
    "integer unsigned, modified_at datetime)",
    "CREATE TABLE IF NOT EXISTS collections_tracks (collection_id integer, track_id text, timeline_position integer "
    "default 0, clip_duration integer default -1, start_cut integer default -1, end_cut integer default -1, stretch "
    "real default 0, left_loop_length integer default -1, right_loop_length integer default -1, timeline_track_id "
    "integer, fx_parameter_data blob)",
    "CREATE TABLE IF NOT EXISTS collections (id integer primary key, name text, parent int, is_timeline boolean)",
};

// Copies the journal into the database file away from the GUI thread. A checkpoint syncs the whole file, which on
// a busy disk takes tens of milliseconds; left to SQLite, it runs inside whichever commit makes the journal reach
// its limit, and that is the GUI thread's. This thread has a connection of its own (through the same SQLite library
// as the toolkit's driver, so that the two share their file locks) and checkpoints once a second in PASSIVE mode:
// it never waits for the writer, and what it could not copy waits for the next round.
class Checkpointer
{
  public:
    explicit Checkpointer(const QString& file)
        : file_(file.toUtf8())
        , thread_([this] { run(); })
    {}
    ~Checkpointer()
    {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }
    Checkpointer(const Checkpointer&) = delete;
    Checkpointer& operator=(const Checkpointer&) = delete;

  private:
    void run()
    {
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(file_.constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
            qDebug("library checkpoints: could not open the database");
            sqlite3_close(db);
            return;
        }
        sqlite3_exec(db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
        std::unique_lock lock(mutex_);
        while (!wake_.wait_for(lock, std::chrono::seconds(1), [this] { return stop_; })) {
            lock.unlock();
            sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
            lock.lock();
        }
        lock.unlock();
        sqlite3_close(db);
    }

    QByteArray file_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread thread_; // last: starts once the members above are made
};

std::atomic<int> workerBusyTimeout{kLibraryBusyTimeoutMs};
std::atomic<qint64> journalFloor{kLibraryJournalFloorBytes};
// How long a bulk writer's checkpoint waits for readers of older rows before it gives up until later.
constexpr int kJournalCheckpointWaitMs = 200;
std::atomic<int> workerMaxPageCount{0};
std::atomic<bool> guiWritesForbidden{false};
std::atomic<bool> guiBulkReadsForbidden{false};
std::atomic<int> workerConnections{0};

std::unique_ptr<Checkpointer>& checkpointer()
{
    static std::unique_ptr<Checkpointer> instance;
    return instance;
}

// WAL journal and FULL synchronous: a committed row survives a crash or power loss. The journal mode answers with
// the mode in force; anything but "wal" means the file is not usable for writing. Checkpoints are left to the
// Checkpointer, so that no commit on the GUI thread copies the journal.
bool configure(QSqlDatabase& db)
{
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("PRAGMA journal_mode=WAL")) || !query.next() ||
        query.value(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0)
        return false;
    query.finish();
    if (!query.exec(QStringLiteral("PRAGMA synchronous=FULL")))
        return false;
    query.exec(QStringLiteral("PRAGMA wal_autocheckpoint=0"));
    // Another program holding the write lock for a while (a backup, a second instance) is waited for, not failed.
    query.exec(QStringLiteral("PRAGMA busy_timeout=%1").arg(kLibraryBusyTimeoutMs));
    // No memory map of the file, here or on the workers' connections: a map is made again whenever the background
    // checkpoints have grown the file (a scan), and unmapping a large map stops every thread of the program for a
    // moment (the workers' connections close after each run of tasks; measured, their sorts took about twice as long
    // through a map). This thread reads a page of rows at a time, never a whole table.
    query.exec(QStringLiteral("PRAGMA mmap_size=0"));
    return true;
}

} // namespace

bool openLibraryDatabase(QString* failure)
{
    return openLibraryDatabaseIn(os::file::dataLocation(), failure);
}

bool openLibraryDatabaseIn(const QString& folder, QString* failure)
{
    return openLibraryDatabaseIn(folder, libraryMigrations(), failure);
}

bool openLibraryDatabaseIn(const QString& folder, const std::vector<QStringList>& migrations, QString* failure)
{
    checkpointer().reset();
    if (failure != nullptr)
        failure->clear();
    QSqlDatabase db = QSqlDatabase::contains() ? QSqlDatabase::database(QSqlDatabase::defaultConnection, false)
                                               : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
    db.close();
    const bool folderReady = !folder.isEmpty() && QDir().mkpath(folder);
    const QString file = folder + QLatin1Char('/') + QLatin1String(kLibraryDatabaseFileName);
    db.setDatabaseName(file);
    if (!folderReady || !db.open() || !configure(db)) {
        qDebug("could not open database");
        db.close();
        if (failure != nullptr)
            *failure =
                QStringLiteral("The library database \"%1\" could not be opened.").arg(QDir::toNativeSeparators(file));
        return false;
    }
    // A file made by an older program is copied first (the journal folded into it), so that a failed upgrade puts it
    // back exactly as it was: an upgrade that fails must not leave a file the older program cannot read, nor one
    // this program would take for an empty library.
    const int version = libraryDatabaseVersion(db);
    const QString backup = file + QStringLiteral(".before-upgrade");
    const bool upgrading = version >= 0 && version < static_cast<int>(migrations.size()) && !db.tables().isEmpty();
    if (upgrading) {
        QSqlQuery(db).exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        QFile::remove(backup);
        if (!QFile::copy(file, backup)) {
            db.close();
            qDebug("could not open database");
            if (failure != nullptr)
                *failure =
                    QStringLiteral("The library database \"%1\" needs an upgrade, but no copy of it could be made "
                                   "beside it first; it was left as it was and no library was opened.")
                        .arg(QDir::toNativeSeparators(file));
            return false;
        }
    }
    QSqlQuery query(db);
    for (const char* statement : kCreateStatements)
        query.exec(QString::fromLatin1(statement));
    query.finish();
    QString error;
    const int reached = migrateLibraryDatabase(db, migrations, &error);
    if (reached < 0 || !error.isEmpty()) {
        db.close();
        if (upgrading) {
            // The file as it was before this start: the copy goes back in its place.
            QFile::remove(file + QStringLiteral("-wal"));
            QFile::remove(file + QStringLiteral("-shm"));
            QFile::remove(file);
            QFile::rename(backup, file);
        }
        const QString text =
            QStringLiteral(
                "The library database \"%1\" could not be upgraded (%2). It was left as it was and no library "
                "was opened.")
                .arg(QDir::toNativeSeparators(file), error.isEmpty() ? QStringLiteral("unknown error") : error);
        qDebug("%s", qUtf8Printable(text));
        if (failure != nullptr)
            *failure = text;
        return false;
    }
    if (upgrading)
        QFile::remove(backup);
    checkpointer() = std::make_unique<Checkpointer>(db.databaseName());
    return true;
}

void closeLibraryDatabase()
{
    checkpointer().reset();
    if (!QSqlDatabase::contains())
        return;
    QSqlDatabase db = QSqlDatabase::database(QSqlDatabase::defaultConnection, false);
    // The last connection to go copies the whole journal into the file.
    db.close();
}

int libraryWorkerBusyTimeoutMs()
{
    return workerBusyTimeout.load();
}

void setLibraryWorkerBusyTimeoutMs(int milliseconds)
{
    workerBusyTimeout.store(milliseconds);
}

LibraryWorkerConnection::LibraryWorkerConnection()
    : name_(QStringLiteral("kestro-library-worker-%1").arg(workerConnections.fetch_add(1)))
{
    // The clone by name copies the default connection's settings without using it from this thread.
    db_ = QSqlDatabase::cloneDatabase(QSqlDatabase::defaultConnection, name_);
    if (!db_.isValid() || db_.databaseName().isEmpty() || !db_.open()) {
        qDebug("library worker: could not open the database");
        return;
    }
    QSqlQuery query(db_);
    query.exec(QStringLiteral("PRAGMA synchronous=FULL"));
    query.exec(QStringLiteral("PRAGMA wal_autocheckpoint=0"));
    query.exec(QStringLiteral("PRAGMA busy_timeout=%1").arg(libraryWorkerBusyTimeoutMs()));
    query.exec(QStringLiteral("PRAGMA mmap_size=0")); // as on the GUI thread's connection (see configure)
    if (const int pages = workerMaxPageCount.load(); pages > 0)
        query.exec(QStringLiteral("PRAGMA max_page_count=%1").arg(pages));
}

LibraryWorkerConnection::~LibraryWorkerConnection()
{
    db_.close();
    db_ = QSqlDatabase();
    QSqlDatabase::removeDatabase(name_);
}

void forbidGuiThreadLibraryWrites(bool forbidden)
{
    guiWritesForbidden.store(forbidden);
}

void assertLibraryWriteThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    const bool onGui = app != nullptr && QThread::currentThread() == app->thread();
    Q_ASSERT_X(!(onGui && guiWritesForbidden.load()), "library database", "written on the GUI thread");
    Q_UNUSED(onGui);
}

void forbidGuiThreadLibraryBulkReads(bool forbidden)
{
    guiBulkReadsForbidden.store(forbidden);
}

void assertLibraryBulkReadThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    const bool onGui = app != nullptr && QThread::currentThread() == app->thread();
    Q_ASSERT_X(!(onGui && (guiBulkReadsForbidden.load() || guiWritesForbidden.load())), "library database",
               "a whole table read on the GUI thread");
    Q_UNUSED(onGui);
}

bool beginWriteTransaction(QSqlDatabase& db, QSqlError* error)
{
    assertLibraryWriteThread();
    QSqlQuery query(db);
    if (query.exec(QStringLiteral("BEGIN IMMEDIATE")))
        return true;
    qDebug("db error: %s", qUtf8Printable(query.lastError().text()));
    if (error != nullptr)
        *error = query.lastError();
    return false;
}

bool commitWriteTransaction(QSqlDatabase& db, QSqlError* error)
{
    QSqlQuery query(db);
    if (query.exec(QStringLiteral("COMMIT")))
        return true;
    qDebug("db error: %s", qUtf8Printable(query.lastError().text()));
    if (error != nullptr)
        *error = query.lastError();
    return false;
}

bool isBusyError(const QSqlError& error)
{
    // The driver reports SQLite's result code; the extended codes keep the primary one in their low byte.
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok) & 0xff;
    return ok && (code == SQLITE_BUSY || code == SQLITE_LOCKED);
}

bool isFullError(const QSqlError& error)
{
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok) & 0xff;
    return ok && code == SQLITE_FULL;
}

qint64 libraryJournalFloorBytes()
{
    return journalFloor.load();
}

void setLibraryJournalFloorBytes(qint64 bytes)
{
    journalFloor.store(bytes);
}

void setLibraryWorkerMaxPageCount(int pages)
{
    workerMaxPageCount.store(pages);
}

bool boundLibraryJournal(QSqlDatabase& db, QSqlError* error)
{
    // After a try that readers held off, the next waits until the journal has grown by half its bound again: a run of
    // readers (the track table's statements after each batch) costs the writers one short wait now and then, not one
    // at every commit. Kept for the file, whichever connection (the adder's is made anew after each pause) tries.
    static std::mutex triesLock;
    static QHash<QString, qint64> tryAgainAbove;
    const QString file = db.databaseName();
    if (!db.isOpen() || file.isEmpty())
        return true;
    const qint64 journal = QFileInfo(file + QStringLiteral("-wal")).size();
    const qint64 bound = std::max(libraryJournalFloorBytes(), QFileInfo(file).size());
    {
        std::lock_guard lock(triesLock);
        if (journal <= bound)
            tryAgainAbove.remove(file);
        if (journal <= bound || journal <= tryAgainAbove.value(file, 0))
            return true;
    }
    // TRUNCATE: every frame copied, then the file emptied, so that the next commits write it from its start. Readers
    // of older rows are waited for a moment only.
    QSqlQuery query(db);
    query.exec(QStringLiteral("PRAGMA busy_timeout=%1").arg(kJournalCheckpointWaitMs));
    const bool done = query.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    const QSqlError failure = query.lastError();
    const bool heldOff = done && query.next() && query.value(0).toInt() != 0;
    query.finish();
    query.exec(QStringLiteral("PRAGMA busy_timeout=%1").arg(libraryWorkerBusyTimeoutMs()));
    if (!done) {
        qDebug("library journal: checkpoint failed: %s", qUtf8Printable(failure.text()));
        if (error != nullptr)
            *error = failure;
        return false;
    }
    if (heldOff) {
        std::lock_guard lock(triesLock);
        tryAgainAbove.insert(file, journal + bound / 2);
        qDebug("library journal: readers held the checkpoint off; tried again past %lld bytes",
               static_cast<long long>(journal + bound / 2));
    }
    return true;
}

QVariant persistentIdValue(const QByteArray& id)
{
    if (id.isEmpty())
        return QVariant(QMetaType::fromType<QByteArray>());
    return QVariant(id);
}
