#include "LibraryFixture.h"
#include "LibraryTestApplication.h"
#include "TagFixtures.h"

#include "common/FileNames.h"
#include "common/TextHelpers.h"
#include "common/TrackTableColumnOrder.h"
#include "engine/cache/TrackDataPath.h"
#include "library/Library.h"
#include "library/LibraryAgent.h"
#include "library/LibraryDatabase.h"
#include "library/LibraryTrack.h"
#include "library/LibraryTrackModel.h"
#include "library/LibraryTrackRows.h"
#include "library/PersistentIdStore.h"
#include "library/TrackTags.h"
#include "os/thread/Thread.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

// Another connection to the library's database file, on a thread of its own, that takes the write lock (BEGIN
// IMMEDIATE, then a row written, as another program would) and keeps it until release(), or for `hold` when given.
class WriteLockHolder
{
  public:
    WriteLockHolder(const QString& file, std::chrono::milliseconds hold = std::chrono::milliseconds::zero())
        : thread_([this, file, hold] { run(file, hold); })
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return locked_ || ended_; });
    }
    ~WriteLockHolder()
    {
        release();
        thread_.join();
    }
    [[nodiscard]] bool locked() const
    {
        std::lock_guard lock(mutex_);
        return locked_;
    }
    void release()
    {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

  private:
    void run(const QString& file, std::chrono::milliseconds hold)
    {
        const QString name = QStringLiteral("write-lock-holder");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(file);
            bool ok = db.open();
            QSqlQuery query(db);
            ok = ok && query.exec(QStringLiteral("BEGIN IMMEDIATE")) &&
                 query.exec(QStringLiteral("INSERT INTO collections (name, parent, is_timeline) VALUES ('other', "
                                           "0, 0)"));
            {
                std::unique_lock lock(mutex_);
                locked_ = ok;
                changed_.notify_all();
                if (hold.count() > 0)
                    changed_.wait_for(lock, hold, [this] { return released_; });
                else
                    changed_.wait(lock, [this] { return released_; });
            }
            if (ok)
                query.exec(QStringLiteral("COMMIT"));
            query.finish();
            db.close();
            std::lock_guard lock(mutex_);
            locked_ = false;
        }
        QSqlDatabase::removeDatabase(name);
        std::lock_guard lock(mutex_);
        ended_ = true;
        changed_.notify_all();
    }

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool locked_ = false;
    bool released_ = false;
    bool ended_ = false;
    std::thread thread_; // last: starts once the members above are made
};

using kestro::test::eventuallyWithEvents;
using kestro::test::FixtureTags;
using kestro::test::LibraryFixture;
using kestro::test::TaggedFormat;

class LibraryScanTest : public LibraryFixture
{
  protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        music_ = path(QStringLiteral("music"));
        ASSERT_TRUE(QDir().mkpath(music_));
        library_ = std::make_unique<Library>(TagReader{}, path(QStringLiteral("ids.dat")));
        library_->init();
        library_->setLocation(music_);
    }

    void TearDown() override
    {
        forbidGuiThreadLibraryWrites(false);
        setLibraryWorkerBusyTimeoutMs(kLibraryBusyTimeoutMs);
        setLibraryJournalFloorBytes(kLibraryJournalFloorBytes);
        setLibraryWorkerMaxPageCount(0);
        library_.reset();
        flushEvents();
        LibraryFixture::TearDown();
    }

    QString music(const QString& relative) const
    {
        return QDir::toNativeSeparators(music_ + QLatin1Char('/') + relative);
    }

    // A tagged WAV file titled after its name.
    QString tagged(const QString& relative, TaggedFormat format = TaggedFormat::Wav)
    {
        const QString file = music(relative);
        QDir().mkpath(QFileInfo(file).absolutePath());
        FixtureTags tags;
        tags.title = QFileInfo(file).baseName().toStdString();
        EXPECT_TRUE(kestro::test::writeTaggedAudio(file.toStdString(), format, tags)) << qPrintable(file);
        return file;
    }

    // A short WAV file (mono, 16 bit, 64 frames) whose samples follow `seed`: real audio, a few hundred bytes.
    QString tinyWav(const QString& relative, int seed)
    {
        const QString file = music(relative);
        QByteArray samples;
        for (int i = 0; i < 64; ++i) {
            const qint16 value = static_cast<qint16>((seed * 131 + i * 977) % 30000);
            samples.append(reinterpret_cast<const char*>(&value), 2);
        }
        EXPECT_TRUE(writeFile(file, wavHeader(static_cast<quint32>(samples.size())) + samples));
        return file;
    }

    static QByteArray wavHeader(quint32 dataBytes)
    {
        QByteArray header;
        const auto u32 = [&header](quint32 v) { header.append(reinterpret_cast<const char*>(&v), 4); };
        const auto u16 = [&header](quint16 v) { header.append(reinterpret_cast<const char*>(&v), 2); };
        header.append("RIFF");
        u32(36 + dataBytes);
        header.append("WAVEfmt ");
        u32(16);
        u16(1);         // PCM
        u16(1);         // mono
        u32(44100);     // rate
        u32(44100 * 2); // bytes per second
        u16(2);         // block
        u16(16);        // bits
        header.append("data");
        u32(dataBytes);
        return header;
    }

    // Runs one scan to its end; the spies record it.
    struct Run
    {
        explicit Run(Library* library)
            : started(library, &Library::scanStarted)
            , finished(library, &Library::scanFinished)
            , failed(library, &Library::scanFailed)
            , notice(library, &Library::scanNotice)
            , scanned(library, &Library::fileScanned)
            , added(library->agent(), &LibraryAgent::tracksAdded)
            , removed(library->agent(), &LibraryAgent::tracksRemoved)
        {}
        QSignalSpy started;
        QSignalSpy finished;
        QSignalSpy failed;
        QSignalSpy notice;
        QSignalSpy scanned;
        QSignalSpy added;
        QSignalSpy removed;

        [[nodiscard]] QStringList scannedPaths() const
        {
            QStringList paths;
            for (const QList<QVariant>& args : scanned)
                paths << QDir::toNativeSeparators(args.at(0).toUrl().toLocalFile());
            return paths;
        }
        [[nodiscard]] QStringList list(const QSignalSpy& spy) const
        {
            return spy.isEmpty() ? QStringList() : QStringList(spy.last().at(0).value<QList<QString>>());
        }
    };

    // The scan writes nothing on the GUI thread: a write there fails the library's thread check meanwhile.
    std::unique_ptr<Run> scanToEnd()
    {
        auto run = std::make_unique<Run>(library_.get());
        forbidGuiThreadLibraryWrites(true);
        library_->scan();
        EXPECT_TRUE(eventuallyWithEvents([&] { return !run->finished.isEmpty() || !run->failed.isEmpty(); },
                                         std::chrono::seconds(60)));
        flushEvents();
        forbidGuiThreadLibraryWrites(false);
        return run;
    }

    // The track-data file of an audio file.
    static QString trackDataOf(const QString& audio)
    {
        return common::stringToQString(engine::tools::trackDataPath(common::fileNameToString(audio)));
    }

    QString music_;
    std::unique_ptr<Library> library_;
};

// A folder that is gone, or none chosen yet: no scan starts, and the failure says why (a scan dialog opened for it
// would otherwise wait for good).
TEST_F(LibraryScanTest, MissingFolderStartsNothingAndSaysWhy)
{
    Run run(library_.get());
    library_->setLocation(QString());
    library_->scan();
    flushEvents();
    ASSERT_EQ(run.failed.size(), 1) << "no folder chosen";
    EXPECT_TRUE(run.failed.first().first().toString().startsWith(QStringLiteral("No library folder is set")));

    library_->setLocation(path(QStringLiteral("nowhere")));
    library_->scan();
    EXPECT_FALSE(library_->isScanning());
    flushEvents();
    ASSERT_EQ(run.failed.size(), 2) << "a folder that does not exist";
    EXPECT_TRUE(run.failed.last().first().toString().contains(QStringLiteral("nowhere")));
    EXPECT_TRUE(run.started.isEmpty());
    EXPECT_TRUE(run.finished.isEmpty());
    EXPECT_TRUE(run.added.isEmpty());
}

TEST_F(LibraryScanTest, FolderWithoutAudioFilesAddsNothing)
{
    ASSERT_TRUE(writeFile(music(QStringLiteral("notes.txt")), "not audio"));
    ASSERT_TRUE(writeFile(music(QStringLiteral("sub/cover.jpg")), "not audio"));
    const auto run = scanToEnd();
    EXPECT_EQ(run->started.size(), 1);
    ASSERT_EQ(run->added.size(), 1);
    EXPECT_TRUE(run->list(run->added).isEmpty());
    EXPECT_TRUE(run->scanned.isEmpty());
    EXPECT_EQ(library_->trackCount(), 0);
}

// Every format, nested folders, an upper-case extension; a text file and a file that is not audio at all are left.
TEST_F(LibraryScanTest, AddsEachAudioFileOnceAndReportsItInOrder)
{
    const QStringList expected = {
        tagged(QStringLiteral("a.wav")),
        tagged(QStringLiteral("b.flac"), TaggedFormat::Flac),
        tagged(QStringLiteral("X.MP3"), TaggedFormat::Mp3),
        tagged(QStringLiteral("deep/er/c.ogg"), TaggedFormat::Ogg),
        tagged(QStringLiteral("deep/d.wav")),
    };
    ASSERT_TRUE(writeFile(music(QStringLiteral("deep/readme.txt")), "text"));

    const auto run = scanToEnd();
    QStringList sorted = run->scannedPaths();
    sorted.sort();
    QStringList expectedSorted = expected;
    expectedSorted.sort();
    EXPECT_EQ(sorted, expectedSorted);
    EXPECT_EQ(run->list(run->added), run->scannedPaths()) << "tracksAdded lists the reported files in their order";
    ASSERT_EQ(run->removed.size(), 1);
    EXPECT_TRUE(run->list(run->removed).isEmpty());
    EXPECT_EQ(library_->trackCount(), expected.size());
    ASSERT_NE(library_->track(expected[2]), nullptr);
    EXPECT_EQ(library_->track(expected[2])->title(), QStringLiteral("X"));

    // Nothing changed: nothing added, removed or reported.
    const auto again = scanToEnd();
    EXPECT_TRUE(again->scanned.isEmpty());
    EXPECT_TRUE(again->list(again->added).isEmpty());
    EXPECT_TRUE(again->list(again->removed).isEmpty());
    EXPECT_EQ(library_->trackCount(), expected.size());
}

TEST_F(LibraryScanTest, SecondScanStartsNoSecondThread)
{
    for (int i = 0; i < 3; ++i)
        tagged(QStringLiteral("%1.wav").arg(i));
    Run run(library_.get());
    library_->scan();
    library_->scan();
    EXPECT_TRUE(eventuallyWithEvents([&] { return !run.finished.isEmpty(); }));
    flushEvents();
    EXPECT_EQ(run.started.size(), 1);
    EXPECT_EQ(run.finished.size(), 1);
    EXPECT_EQ(run.scanned.size(), 3);
}

// The scan's thread shares locks with the GUI thread (the event queue's, SQLite's process-wide ones): in the idle
// scheduling class it would wait behind every busy thread while holding one, and the GUI thread with it.
TEST_F(LibraryScanTest, ScanThreadIsNotInTheIdleSchedulingClass)
{
    tagged(QStringLiteral("a.wav"));
    std::atomic<int> policy{-1};
    QObject::connect(
        library_->agent(), &QThread::started, library_->agent(), [&policy] { policy.store(sched_getscheduler(0)); },
        Qt::DirectConnection);
    const auto run = scanToEnd();
    ASSERT_EQ(run->finished.size(), 1);
    EXPECT_EQ(run->scanned.size(), 1);
    ASSERT_NE(policy.load(), -1) << "the scan's thread was not seen";
    EXPECT_NE(policy.load(), SCHED_IDLE);
}

// The scan's threads (its own and the file readers of the adder) run below the GUI thread, which would otherwise wait
// for a processor behind them; still in the normal scheduling class (see above).
TEST_F(LibraryScanTest, ScanThreadsRunBelowTheGuiThread)
{
    for (int i = 0; i < 4; ++i)
        tagged(QStringLiteral("%1.wav").arg(i));
    std::mutex mutex;
    std::vector<int> readers; // the nice value of each tag read's thread
    library_.reset();
    library_ = std::make_unique<Library>(
        [&](const QString& path) {
            {
                std::lock_guard lock(mutex);
                readers.push_back(os::thread::currentThreadNice());
            }
            return readTrackTags(path);
        },
        path(QStringLiteral("ids.dat")));
    library_->init();
    library_->setLocation(music_);
    std::atomic<int> scanNice{-100};
    std::atomic<int> policy{-1};
    QObject::connect(
        library_->agent(), &QThread::started, library_->agent(),
        [&] {
            scanNice.store(os::thread::currentThreadNice());
            policy.store(sched_getscheduler(0));
        },
        Qt::DirectConnection);
    const int gui = os::thread::currentThreadNice();
    const auto run = scanToEnd();
    ASSERT_EQ(run->scanned.size(), 4);
    EXPECT_GT(scanNice.load(), gui) << "the scan's thread";
    EXPECT_NE(policy.load(), SCHED_IDLE);
    std::lock_guard lock(mutex);
    ASSERT_EQ(readers.size(), 4u);
    for (int nice : readers)
        EXPECT_GT(nice, gui) << "a file reader";
    EXPECT_EQ(os::thread::currentThreadNice(), gui) << "the GUI thread is left as it was";
}

TEST_F(LibraryScanTest, StopKeepsWhatWasAdded)
{
    // Short WAV files: the adder opens them quickly.
    const int count = LibraryAgent::kAddBatch * (LibraryAgent::kAddBatchesInFlight + 3);
    for (int i = 0; i < count; ++i)
        tinyWav(QStringLiteral("%1.wav").arg(i, 4, 10, QLatin1Char('0')), i);

    Run run(library_.get());
    QObject::connect(library_.get(), &Library::fileScanned, library_.get(), &Library::stopScan);
    library_->scan();
    // The batches under way are added before the scan ends: under ThreadSanitizer on a loaded machine that took 15 s.
    ASSERT_TRUE(eventuallyWithEvents([&] { return !run.finished.isEmpty(); }, std::chrono::seconds(60)));
    flushEvents();
    EXPECT_EQ(run.scanned.size(), 1) << "no report after the stop";
    EXPECT_TRUE(run.added.isEmpty()) << "tracksAdded is not sent after a stop";
    const int added = library_->trackCount();
    EXPECT_GE(added, 1);
    EXPECT_LE(added, LibraryAgent::kAddBatch * LibraryAgent::kAddBatchesInFlight)
        << "the stop takes effect after the batches under way";
    EXPECT_NE(library_->track(run.scannedPaths().front()), nullptr);
}

TEST_F(LibraryScanTest, StopBeforeTheThreadStartsHolds)
{
    tagged(QStringLiteral("a.wav"));
    Run run(library_.get());
    library_->scan();
    library_->stopScan();
    ASSERT_TRUE(eventuallyWithEvents([&] { return !run.finished.isEmpty(); }));
    flushEvents();
    EXPECT_TRUE(run.scanned.isEmpty());
    EXPECT_EQ(library_->trackCount(), 0);
}

// The analysed mark follows the track-data file from scan to scan; a rescan of an unchanged folder writes nothing.
TEST_F(LibraryScanTest, AnalysedMarksFollowTheTrackDataAndAnUnchangedRescanWritesNothing)
{
    const QString file = tagged(QStringLiteral("a.wav"));
    const QString other = tagged(QStringLiteral("b.wav"));
    scanToEnd();
    const QString mark = QStringLiteral("SELECT analysed FROM library_tracks WHERE url = '%1'");
    ASSERT_EQ(scalar(mark.arg(file)).toInt(), 0);

    ASSERT_TRUE(writeTrackData(file, 126.0f));
    scanToEnd();
    EXPECT_EQ(scalar(mark.arg(file)).toInt(), 1);
    EXPECT_EQ(scalar(mark.arg(other)).toInt(), 0);

    const int changes = totalChanges();
    scanToEnd();
    EXPECT_EQ(totalChanges(), changes);

    ASSERT_TRUE(QFile::remove(common::stringToQString(engine::tools::trackDataPath(common::qStringToString(file)))));
    scanToEnd();
    EXPECT_EQ(scalar(mark.arg(file)).toInt(), 0);
}

// A rated, played, analysed track whose file goes away is marked missing with everything it had; it comes back
// whole when the file is found again.
TEST_F(LibraryScanTest, MissingTrackKeepsItsDataAndReturnsWhole)
{
    const QString file = tagged(QStringLiteral("set/a.wav"));
    const QString other = tagged(QStringLiteral("b.wav"));
    scanToEnd();
    LibraryTrack* track = library_->track(file);
    ASSERT_NE(track, nullptr);
    const int id = track->id();
    const QByteArray persistentId = track->persistentId();
    library_->setRating(id, 4);
    library_->increasePlayCount(file);
    library_->increasePlayCount(file);
    ASSERT_TRUE(writeTrackData(file, 126.0f));
    QSqlQuery clip;
    clip.prepare(QStringLiteral("INSERT INTO collections_tracks (collection_id, track_id) VALUES (1, :id)"));
    clip.bindValue(QStringLiteral(":id"), QString::fromLatin1(persistentId));
    ASSERT_TRUE(clip.exec());

    const QString away = path(QStringLiteral("away"));
    ASSERT_TRUE(QDir().rename(music(QStringLiteral("set")), away));
    const auto gone = scanToEnd();
    EXPECT_EQ(gone->list(gone->removed), QStringList{file});
    EXPECT_EQ(library_->track(file), nullptr);
    EXPECT_EQ(library_->trackCount(), 1);
    EXPECT_NE(library_->track(other), nullptr);
    EXPECT_EQ(scalar(QStringLiteral("SELECT missing FROM library_tracks WHERE id = %1").arg(id)).toInt(), 1);
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM collections_tracks")).toInt(), 1);

    ASSERT_TRUE(QDir().rename(away, music(QStringLiteral("set"))));
    const auto back = scanToEnd();
    EXPECT_EQ(back->scannedPaths(), QStringList{file});
    EXPECT_TRUE(back->list(back->removed).isEmpty());
    track = library_->track(file);
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(track->id(), id);
    EXPECT_EQ(track->persistentId(), persistentId);
    EXPECT_EQ(track->rating(), 4);
    EXPECT_EQ(track->playCount(), 2);
    EXPECT_TRUE(QFile::exists(track->trackDataFilePath()));
    EXPECT_EQ(scalar(QStringLiteral("SELECT analysed FROM library_tracks WHERE id = %1").arg(id)).toInt(), 1);
    EXPECT_EQ(library_->trackCount(), 2);
}

// Tracks added from elsewhere stay while their files exist, and are marked missing once they are gone.
TEST_F(LibraryScanTest, TracksOutsideTheFolderAreCheckedByPath)
{
    const QString kept = QDir::toNativeSeparators(path(QStringLiteral("elsewhere/kept.wav")));
    const QString lost = QDir::toNativeSeparators(path(QStringLiteral("elsewhere/lost.wav")));
    // A folder whose name begins like the library's is not inside it.
    const QString sibling = QDir::toNativeSeparators(path(QStringLiteral("music2/s.wav")));
    for (const QString& file : {kept, lost, sibling}) {
        QDir().mkpath(QFileInfo(file).absolutePath());
        FixtureTags tags; // distinct files, distinct persistent ids
        tags.title = QFileInfo(file).baseName().toStdString();
        ASSERT_TRUE(kestro::test::writeTaggedAudio(file.toStdString(), TaggedFormat::Wav, tags));
        ASSERT_FALSE(library_->addTrack(file).isEmpty());
    }
    ASSERT_TRUE(writeTrackData(kept, 120.0f));
    ASSERT_TRUE(QFile::remove(lost));

    const auto run = scanToEnd();
    EXPECT_EQ(run->list(run->removed), QStringList{lost});
    EXPECT_NE(library_->track(kept), nullptr);
    EXPECT_NE(library_->track(sibling), nullptr);
    EXPECT_EQ(library_->track(lost), nullptr);
    EXPECT_EQ(scalar(QStringLiteral("SELECT analysed FROM library_tracks WHERE url = '%1'").arg(kept)).toInt(), 1);
}

// A file or folder this process cannot read (not testable as root, which reads everything).
TEST_F(LibraryScanTest, UnreadableFilesAreNotAddedAndUnreadableFoldersTurnMissing)
{
    const QString inside = tagged(QStringLiteral("locked/a.wav"));
    const QString plain = tagged(QStringLiteral("b.wav"));
    scanToEnd();
    ASSERT_EQ(library_->trackCount(), 2);
    const int id = library_->trackId(inside);

    const QString closed = tagged(QStringLiteral("closed.wav"));
    QFile::setPermissions(closed, QFileDevice::Permissions());
    QFile::setPermissions(music(QStringLiteral("locked")), QFileDevice::Permissions());
    if (QFile probe(closed); probe.open(QIODevice::ReadOnly)) {
        QFile::setPermissions(music(QStringLiteral("locked")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        GTEST_SKIP() << "this process reads files without read permission";
    }
    const auto locked = scanToEnd();
    EXPECT_TRUE(locked->scanned.isEmpty()) << "a file that cannot be opened is not reported";
    EXPECT_EQ(locked->list(locked->removed), QStringList{inside});
    EXPECT_EQ(library_->track(closed), nullptr);
    EXPECT_NE(library_->track(plain), nullptr);

    QFile::setPermissions(music(QStringLiteral("locked")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const auto open = scanToEnd();
    EXPECT_EQ(open->scannedPaths(), QStringList{inside});
    EXPECT_EQ(library_->trackId(inside), id);
}

// Another program holds the database's write lock while the scan adds files. A lock let go within the busy timeout
// is waited for and every file is added; a lock held past the adder's tries stops the scan with a failure that says
// how many files were not added, never a finished scan, and a later scan adds them.
TEST_F(LibraryScanTest, LockedDatabaseIsWaitedForOrTheScanFailsSayingWhatWasNotAdded)
{
    const int count = 12;
    QStringList files;
    for (int i = 0; i < count; ++i)
        files << tinyWav(QStringLiteral("f%1.wav").arg(i, 2, 10, QLatin1Char('0')), i);
    const QString database = dataFolder() + QLatin1Char('/') + QLatin1String(kLibraryDatabaseFileName);

    {
        SCOPED_TRACE("held for a moment");
        WriteLockHolder holder(database, std::chrono::milliseconds(1500));
        ASSERT_TRUE(holder.locked());
        const auto run = scanToEnd();
        EXPECT_TRUE(run->failed.isEmpty());
        EXPECT_EQ(run->finished.size(), 1);
        EXPECT_EQ(run->scanned.size(), count);
        EXPECT_EQ(library_->trackCount(), count);
        EXPECT_EQ(library_->agent()->lastResult().added, count);
    }
    for (const QString& file : std::as_const(files))
        library_->removeTrack(library_->trackId(file));
    ASSERT_TRUE(eventuallyWithEvents([&] { return library_->trackCount() == 0; }));

    {
        SCOPED_TRACE("held throughout");
        // A short wait per try, so that the test does not take the tries' full time.
        setLibraryWorkerBusyTimeoutMs(50);
        WriteLockHolder holder(database);
        ASSERT_TRUE(holder.locked());
        const auto run = scanToEnd();
        EXPECT_TRUE(run->finished.isEmpty()) << "a scan that added nothing is not reported as finished";
        ASSERT_EQ(run->failed.size(), 1);
        EXPECT_EQ(run->failed.first().at(0).toString(),
                  QStringLiteral("The library database is busy (another program is using it): %1 files not added. "
                                 "Scan again to add them.")
                      .arg(count));
        EXPECT_TRUE(run->scanned.isEmpty());
        EXPECT_TRUE(run->added.isEmpty());
        EXPECT_EQ(library_->trackCount(), 0);
        const LibraryAgent::Result result = library_->agent()->lastResult();
        EXPECT_TRUE(result.failed);
        EXPECT_EQ(result.notAdded, count);
        EXPECT_EQ(result.added, 0);
    }
    const auto again = scanToEnd();
    EXPECT_EQ(again->finished.size(), 1);
    EXPECT_EQ(again->scanned.size(), count);
    EXPECT_EQ(library_->trackCount(), count);
}

// The disk that holds the database fills up during a scan: the scan ends with a failure that says so and how many
// files were not added, as a busy database does, never as a finished scan; once there is room a scan adds them.
TEST_F(LibraryScanTest, AFullDiskEndsTheScanSayingSo)
{
    const int count = LibraryAgent::kAddBatch;
    for (int i = 0; i < count; ++i)
        tinyWav(QStringLiteral("f%1.wav").arg(i, 3, 10, QLatin1Char('0')), i);
    // Not a page more than the database has now: its writers meet a full disk.
    setLibraryWorkerMaxPageCount(scalar(QStringLiteral("PRAGMA page_count")).toInt());
    const auto run = scanToEnd();
    EXPECT_TRUE(run->finished.isEmpty());
    ASSERT_EQ(run->failed.size(), 1);
    // A first batch may have fitted in the pages the database had.
    const int notAdded = count - library_->trackCount();
    EXPECT_GT(notAdded, 1);
    EXPECT_EQ(run->failed.first().at(0).toString(),
              QStringLiteral("The disk that holds the library database is full: %1 files not added. Make room on it, "
                             "then scan again to add them.")
                  .arg(notAdded));
    EXPECT_EQ(library_->agent()->lastResult().notAdded, notAdded);

    setLibraryWorkerMaxPageCount(0);
    const auto again = scanToEnd();
    EXPECT_EQ(again->finished.size(), 1);
    EXPECT_EQ(again->scanned.size(), notAdded);
    EXPECT_EQ(library_->trackCount(), count);
}

// The disk that holds the database is really full (a small file system, filled up, holds it): SQLite meets it when a
// commit writes the journal, and the scan ends with the full-disk failure, as with a page limit, never a generic one.
TEST_F(LibraryScanTest, AReallyFullFileSystemEndsTheScanWithTheFullDiskFailure)
{
    const QString disk = path(QStringLiteral("small-disk"));
    ASSERT_TRUE(QDir().mkpath(disk));
    const QByteArray diskBytes = QFile::encodeName(disk);
    // Room for the database and its write-ahead journal with every track once the filler is gone, with a margin: at
    // 2 MiB the second scan of a ThreadSanitizer build filled it again in 2 of 4 runs.
    if (::mount("tmpfs", diskBytes.constData(), "tmpfs", 0, "size=8m") != 0)
        GTEST_SKIP() << "no file system can be mounted here (" << std::strerror(errno)
                     << "); mounting a small tmpfs needs root or CAP_SYS_ADMIN";
    struct Unmount
    {
        QByteArray at;
        // Detached: the database may still be open on it until the fixture closes it.
        ~Unmount() { ::umount2(at.constData(), MNT_DETACH); }
    } unmount{diskBytes};
    library_.reset();
    flushEvents();
    closeLibraryDatabase();
    ASSERT_TRUE(openLibraryDatabaseIn(disk + QStringLiteral("/data")));
    library_ = std::make_unique<Library>(TagReader{}, path(QStringLiteral("ids.dat")));
    library_->init();
    library_->setLocation(music_);
    const int count = 3 * LibraryAgent::kAddBatch;
    for (int i = 0; i < count; ++i)
        tinyWav(QStringLiteral("f%1.wav").arg(i, 3, 10, QLatin1Char('0')), i);
    // The journal emptied, then every byte of the file system taken: the scan's first commit has nowhere to go.
    QSqlQuery(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")).finish();
    const QByteArray filler = diskBytes + "/filler";
    {
        const int fd = ::open(filler.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        const QByteArray block(4096, 'x');
        while (::write(fd, block.constData(), static_cast<size_t>(block.size())) > 0) {
        }
        EXPECT_EQ(errno, ENOSPC);
        ::close(fd);
    }

    const auto run = scanToEnd();
    EXPECT_TRUE(run->finished.isEmpty());
    ASSERT_EQ(run->failed.size(), 1);
    const int notAdded = count - library_->trackCount();
    EXPECT_GT(notAdded, 0);
    EXPECT_EQ(run->failed.first().at(0).toString(),
              QStringLiteral("The disk that holds the library database is full: %1 files not added. Make room on it, "
                             "then scan again to add them.")
                  .arg(notAdded));

    // Room made: the next scan adds them.
    ASSERT_EQ(::unlink(filler.constData()), 0);
    const auto again = scanToEnd();
    EXPECT_EQ(again->finished.size(), 1);
    EXPECT_EQ(library_->trackCount(), count);
}

// A first scan keeps the write-ahead journal within a small multiple of the database however many batches it writes
// (here with the journal's floor lowered, so that a small library shows it): the journal is never seen larger than
// three times the database it holds.
TEST_F(LibraryScanTest, AFirstScanKeepsTheJournalWithinASmallMultipleOfTheDatabase)
{
    setLibraryJournalFloorBytes(16 * 1024);
    const int count = LibraryAgent::kAddBatch * 24;
    for (int i = 0; i < count; ++i)
        tinyWav(QStringLiteral("%1/%2.wav").arg(i / 100).arg(i), i);
    const QString database = dataFolder() + QLatin1Char('/') + QLatin1String(kLibraryDatabaseFileName);
    const auto journalSize = [&] { return QFileInfo(database + QStringLiteral("-wal")).size(); };
    qint64 peak = journalSize();
    QObject::connect(library_.get(), &Library::fileScanned, library_.get(),
                     [&] { peak = std::max(peak, journalSize()); });
    const auto run = scanToEnd();
    ASSERT_EQ(run->finished.size(), 1);
    ASSERT_EQ(library_->trackCount(), count);
    peak = std::max(peak, journalSize());
    // The database's own size: every page it holds, those still in the journal included.
    const qint64 size = scalar(QStringLiteral("PRAGMA page_count")).toLongLong() *
                        scalar(QStringLiteral("PRAGMA page_size")).toLongLong();
    EXPECT_LE(peak, 3 * size) << "journal " << peak << " bytes, database " << size << " bytes";
}

// Byte-identical files, tagged or not, are tracks of their own: each gets its own persistent id, is reported, can
// be put in a collection, and the scan's count is the number of rows it added.
TEST_F(LibraryScanTest, IdenticalFilesEachGetAnIdAndAreReported)
{
    const QString original = tagged(QStringLiteral("a.wav"));
    const QString bare = tinyWav(QStringLiteral("bare.wav"), 7);
    QStringList files = {original, bare};
    for (const QString& copy : {QStringLiteral("copy/a.wav"), QStringLiteral("copy/again/a.wav")}) {
        QDir().mkpath(QFileInfo(music(copy)).absolutePath());
        ASSERT_TRUE(QFile::copy(original, music(copy)));
        files << music(copy);
    }
    for (const QString& copy : {QStringLiteral("bare2.wav"), QStringLiteral("copy/bare.wav")}) {
        ASSERT_TRUE(QFile::copy(bare, music(copy)));
        files << music(copy);
    }
    files.sort();

    const auto run = scanToEnd();
    QStringList scanned = run->scannedPaths();
    scanned.sort();
    EXPECT_EQ(scanned, files);
    QStringList listed = run->list(run->added);
    listed.sort();
    EXPECT_EQ(listed, files);
    EXPECT_EQ(library_->trackCount(), files.size());
    EXPECT_EQ(library_->agent()->lastResult().added, files.size());
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(DISTINCT persistent_id) FROM library_tracks")).toInt(), files.size());

    const int collection = library_->collection(library_->addCollection(QStringLiteral("All copies")))->id();
    for (const QString& file : std::as_const(files)) {
        const LibraryTrack* track = library_->track(file);
        ASSERT_NE(track, nullptr) << qPrintable(file);
        EXPECT_EQ(track->persistentId().size(), 38) << qPrintable(file);
        library_->addTrackToCollection(track->persistentId(), collection);
    }
    EXPECT_EQ(library_->tracks(collection).size(), files.size());
}

// Only audio becomes a track: files with an audio file's name that no decoder opens and macOS resource files are
// skipped and counted; real audio in a hidden folder is kept.
TEST_F(LibraryScanTest, FilesThatAreNotAudioAreSkippedAndCounted)
{
    const QString audio = tagged(QStringLiteral("real.wav"));
    const QString hidden = tagged(QStringLiteral(".hidden/inside.flac"), TaggedFormat::Flac);
    QFile source(audio);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray wav = source.readAll();
    const struct
    {
        const char* name;
        QByteArray bytes;
    } skipped[] = {
        {"empty.mp3", QByteArray()},
        {"text.flac", QByteArray("this is a text file, not audio\n")},
        {"noise.ogg", QByteArray(4096, '\x5a')},
        {"noise.mp3", QByteArray(4096, '\x33')},
        {"header-only.wav", wavHeader(0)},
        {"cut.wav", wav.left(30)},
        {"._real.wav", wav}, // a resource file beside the real one: skipped by its name
    };
    for (const auto& file : skipped)
        ASSERT_TRUE(writeFile(music(QLatin1String(file.name)), file.bytes)) << file.name;

    const auto run = scanToEnd();
    QStringList scanned = run->scannedPaths();
    scanned.sort();
    EXPECT_EQ(scanned, QStringList({hidden, audio}));
    EXPECT_EQ(library_->trackCount(), 2);
    for (const auto& file : skipped)
        EXPECT_EQ(library_->track(music(QLatin1String(file.name))), nullptr) << file.name;
    const LibraryAgent::Result result = library_->agent()->lastResult();
    EXPECT_EQ(result.added, 2);
    EXPECT_EQ(result.skipped, static_cast<int>(std::size(skipped)));
    EXPECT_FALSE(result.failed);
}

// A rescan that finds many tracks' files gone (a drive unplugged, a folder renamed) takes them out of the track model
// a batch at a time, each batch one change of the model (a ranged removal, or a reset when its rows are not
// neighbours), never one per track; the tracks whose files are there stay.
TEST_F(LibraryScanTest, TracksWhoseFilesAreGoneLeaveTheModelABatchAtATime)
{
    // A folder that is gone (neighbouring rows), then a folder of which every other file is there.
    constexpr int kUnplugged = 600;
    constexpr int kMixed = 600;
    QStringList gone;
    QStringList kept;
    QSqlDatabase db = QSqlDatabase::database();
    ASSERT_TRUE(db.transaction());
    for (int i = 0; i < kUnplugged + kMixed; ++i) {
        const bool there = i >= kUnplugged && i % 2 == 0;
        const QString file =
            there ? tinyWav(QStringLiteral("here/%1.wav").arg(i), i)
                  : music(QStringLiteral("%1/%2.wav").arg(QLatin1String(i < kUnplugged ? "unplugged" : "here")).arg(i));
        ASSERT_GT(seed({.url = file, .title = QFileInfo(file).baseName()}), 0);
        (there ? kept : gone).append(file);
    }
    ASSERT_TRUE(db.commit());
    library_.reset();
    library_ = std::make_unique<Library>(TagReader{}, path(QStringLiteral("ids.dat")));
    library_->init();
    library_->setLocation(music_);
    ASSERT_EQ(library_->trackCount(), kUnplugged + kMixed);

    QSignalSpy removals(library_->trackModel(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy resets(library_->trackModel(), &QAbstractItemModel::modelReset);
    const auto run = scanToEnd();
    EXPECT_EQ(run->finished.size(), 1);
    QStringList removed = run->list(run->removed);
    removed.sort();
    gone.sort();
    EXPECT_EQ(removed, gone);
    const int batches = (static_cast<int>(gone.size()) + LibraryAgent::kRowsPerStep - 1) / LibraryAgent::kRowsPerStep;
    EXPECT_EQ(removals.size() + resets.size(), batches) << "one change of the model per batch";
    EXPECT_EQ(library_->trackCount(), kept.size());
    for (const QString& file : std::as_const(kept))
        EXPECT_NE(library_->track(file), nullptr) << qPrintable(file);
    EXPECT_EQ(library_->track(gone.first()), nullptr);
}

// What a scan leaves out is told when it ends, before scanFinished: files that are not audio and files it cannot read,
// each with their number. A scan that left nothing out tells nothing.
TEST_F(LibraryScanTest, FilesAScanLeavesOutAreTold)
{
    const QString audio = tagged(QStringLiteral("real.wav"));
    {
        const auto run = scanToEnd();
        EXPECT_TRUE(run->notice.isEmpty()) << "nothing left out";
    }
    ASSERT_TRUE(writeFile(music(QStringLiteral("empty.mp3")), QByteArray()));
    ASSERT_TRUE(writeFile(music(QStringLiteral("text.flac")), "this is a text file, not audio\n"));
    const QString closed = tinyWav(QStringLiteral("closed.wav"), 3);
    QFile::setPermissions(closed, QFileDevice::Permissions());
    const bool unreadable = !QFile(closed).open(QIODevice::ReadOnly);
    if (!unreadable)
        QFile::remove(closed); // this process reads files without read permission (root)

    QStringList order;
    QObject::connect(library_.get(), &Library::scanNotice, library_.get(), [&] { order << "notice"; });
    QObject::connect(library_.get(), &Library::scanFinished, library_.get(), [&] { order << "finished"; });
    const auto run = scanToEnd();
    EXPECT_EQ(order, (QStringList{"notice", "finished"}));
    ASSERT_EQ(run->notice.size(), 1);
    QString expected = QStringLiteral("2 files were not added: not audio this program can play (empty, damaged, or "
                                      "another kind of file under an audio file's name)");
    if (unreadable)
        expected += QStringLiteral(". 1 file was not added: unreadable (check the permissions)");
    EXPECT_EQ(run->notice.first().at(0).toString(), expected + QLatin1Char('.'));
    const LibraryAgent::Result result = library_->agent()->lastResult();
    EXPECT_EQ(result.skipped, 2);
    EXPECT_EQ(result.unreadable, unreadable ? 1 : 0);
    EXPECT_EQ(library_->trackCount(), 1);
    EXPECT_NE(library_->track(audio), nullptr);
}

// A file whose name is not UTF-8 (Latin-1, from an old archive), in a folder whose name is not either, is scanned
// like any other: stored so that it opens again (its tags are read, the decoders open it, the engine reaches it by the
// same bytes, a rescan finds it where it is) and shown with its name in readable letters.
TEST_F(LibraryScanTest, ALatin1FileNameIsScannedStoredAndShown)
{
    const QByteArray folder = QFile::encodeName(music_) + "/Se\xF1or";
    ASSERT_EQ(::mkdir(folder.constData(), 0755), 0);
    const QByteArray taggedBytes = folder + "/Caf\xE9 Zo\xEB.wav";
    FixtureTags tags;
    tags.title = "Caf\xC3\xA9 (tag)";
    ASSERT_TRUE(kestro::test::writeTaggedAudio(taggedBytes.toStdString(), TaggedFormat::Wav, tags));
    const QByteArray bareBytes = folder + "/M\xFCller.wav"; // no tag: the title is the file's name
    ASSERT_EQ(::rename(QFile::encodeName(tinyWav(QStringLiteral("bare.wav"), 5)).constData(), bareBytes.constData()),
              0);
    const QString taggedPath = common::decodeFileName(taggedBytes);
    const QString barePath = common::decodeFileName(bareBytes);

    const auto run = scanToEnd();
    ASSERT_EQ(run->finished.size(), 1);
    QStringList scanned = run->scannedPaths();
    scanned.sort();
    EXPECT_EQ(scanned, (QStringList{taggedPath, barePath}));
    EXPECT_EQ(library_->trackCount(), 2);
    EXPECT_EQ(library_->agent()->lastResult().notice(), QString()) << "nothing left out";

    const LibraryTrack* track = library_->track(taggedPath);
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(track->title(), QString::fromUtf8("Caf\xC3\xA9 (tag)")) << "its tags were read";
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM library_tracks WHERE url = '%1'").arg(taggedPath)).toInt(),
              1);
    EXPECT_TRUE(decodersOpen(track->path())) << "it opens again from what was stored";
    EXPECT_EQ(QByteArray(common::fileNameToString(track->path()).c_str()), taggedBytes) << "by the same bytes";
    const LibraryTrack* bare = library_->track(barePath);
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->title(), QString::fromUtf8("M\xC3\xBCller.wav"));

    // Shown: the track table's path column in readable letters, the model keeping the path itself.
    TrackTableColumnOrder shown;
    shown.setSourceModel(library_->trackModel());
    shown.setFilePathColumn(LibraryTrackModel::ColumnPath);
    const int row = library_->trackModel()->rowOfTrack(track->id());
    ASSERT_GE(row, 0);
    EXPECT_EQ(shown.index(row, shown.viewColumn(LibraryTrackModel::ColumnPath)).data().toString(),
              common::decodeFileName(QFile::encodeName(music_)) +
                  QString::fromUtf8("/Se\xC3\xB1or/Caf\xC3\xA9 Zo\xC3\xAB.wav"));
    EXPECT_EQ(library_->trackModel()->index(row, LibraryTrackModel::ColumnPath).data().toString(), taggedPath);

    // Where it was: nothing missing, nothing new.
    const auto again = scanToEnd();
    EXPECT_TRUE(again->scanned.isEmpty());
    EXPECT_TRUE(again->list(again->removed).isEmpty());
    EXPECT_EQ(library_->trackCount(), 2);
}

// A file renamed or moved inside the library folder keeps its track: its id, persistent id, rating, plays, clip rows
// and its track-data file (cues, grid) follow it, moved along when they stayed behind; no new track is made and no
// track is left missing. A file that changed on the way, and two equal copies whose places cannot be told apart, come
// in as new tracks.
TEST_F(LibraryScanTest, ARenamedOrMovedFileKeepsItsTrack)
{
    const QString renamed = tagged(QStringLiteral("a.wav"));
    const QString moved = tagged(QStringLiteral("set/b.wav"));
    const QString inFolder = tagged(QStringLiteral("crate/c.wav"));
    const QString changed = tagged(QStringLiteral("d.wav"));
    const QString twin = tinyWav(QStringLiteral("twin1.wav"), 9);
    ASSERT_TRUE(QFile::copy(twin, music(QStringLiteral("twin2.wav"))));
    scanToEnd();
    ASSERT_EQ(library_->trackCount(), 6);
    struct Kept
    {
        QString from;
        QString to;
        int id = 0;
        QByteArray persistentId;
    };
    QList<Kept> kept = {{renamed, music(QStringLiteral("a (renamed).wav"))},
                        {moved, music(QStringLiteral("elsewhere/deeper/b.wav"))},
                        {inFolder, music(QStringLiteral("crate 2/c.wav"))}};
    const int collection = library_->collection(library_->addCollection(QStringLiteral("Set")))->id();
    for (Kept& k : kept) {
        LibraryTrack* track = library_->track(k.from);
        ASSERT_NE(track, nullptr);
        k.id = track->id();
        k.persistentId = track->persistentId();
        library_->setRating(k.id, 4);
        library_->increasePlayCount(k.from);
        library_->addTrackToCollection(k.persistentId, collection);
        ASSERT_TRUE(writeTrackData(k.from, 126.0f)); // its cues and grid
    }
    // Stored (on the library's worker) before the files move.
    ASSERT_TRUE(eventuallyWithEvents([&] {
        return scalar(QStringLiteral("SELECT count(*) FROM library_tracks WHERE rating = 4 AND play_count = 1"))
                   .toInt() == 3;
    }));
    const int changedId = library_->trackId(changed);
    // Renamed; moved into other folders, its track-data file left behind; a folder renamed with its track data.
    ASSERT_TRUE(QFile::rename(renamed, kept[0].to));
    ASSERT_TRUE(QDir().mkpath(music(QStringLiteral("elsewhere/deeper"))));
    ASSERT_TRUE(QFile::rename(moved, kept[1].to));
    ASSERT_TRUE(QDir().rename(music(QStringLiteral("crate")), music(QStringLiteral("crate 2"))));
    // Changed on the way: its bytes differ.
    const QString changedTo = music(QStringLiteral("d2.wav"));
    ASSERT_TRUE(QFile::rename(changed, changedTo));
    {
        QFile file(changedTo);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite) && file.seek(60));
        file.write("xx");
    }
    // Equal copies: both moved, which is which cannot be told.
    ASSERT_TRUE(QDir().mkpath(music(QStringLiteral("twins"))));
    ASSERT_TRUE(QFile::rename(twin, music(QStringLiteral("twins/1.wav"))));
    ASSERT_TRUE(QFile::rename(music(QStringLiteral("twin2.wav")), music(QStringLiteral("twins/2.wav"))));

    const auto run = scanToEnd();
    ASSERT_EQ(run->finished.size(), 1);
    const LibraryAgent::Result result = library_->agent()->lastResult();
    EXPECT_EQ(result.moved, 3);
    for (const Kept& k : std::as_const(kept)) {
        SCOPED_TRACE(k.to.toStdString());
        LibraryTrack* track = library_->track(k.to);
        ASSERT_NE(track, nullptr);
        EXPECT_EQ(track->id(), k.id);
        EXPECT_EQ(track->persistentId(), k.persistentId);
        EXPECT_EQ(track->rating(), 4);
        EXPECT_EQ(track->playCount(), 1);
        EXPECT_EQ(library_->track(k.from), nullptr);
        EXPECT_TRUE(QFile::exists(track->trackDataFilePath())) << "the cues and grid are where the file is";
        EXPECT_EQ(scalar(QStringLiteral("SELECT analysed FROM library_tracks WHERE id = %1").arg(k.id)).toInt(), 1);
        EXPECT_TRUE(run->scannedPaths().contains(k.to));
    }
    EXPECT_EQ(library_->tracks(collection).size(), 3) << "the collection holds the moved tracks";
    EXPECT_NE(library_->trackId(changedTo), changedId) << "a file that changed is a new track";
    EXPECT_EQ(scalar(QStringLiteral("SELECT missing FROM library_tracks WHERE id = %1").arg(changedId)).toInt(), 1);
    EXPECT_NE(library_->track(music(QStringLiteral("twins/1.wav"))), nullptr);
    EXPECT_NE(library_->track(music(QStringLiteral("twins/2.wav"))), nullptr);
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM library_tracks WHERE missing = 1")).toInt(), 3)
        << "the changed file's and the twins' old tracks";
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM library_tracks")).toInt(), 9);
    EXPECT_EQ(library_->trackCount(), 6);
}

// A different file never takes a missing track's data: a WAV of the same length that agrees with the missing
// track's file at its start, middle and end (16 KB each) but not between them comes in as a new track, and the
// missing track keeps its row, rating and cues; the file itself, back under another name, is known again.
TEST_F(LibraryScanTest, AFileThatOnlyLooksLikeAMissingTracksFileIsANewTrack)
{
    const quint32 dataBytes = 200000;
    QByteArray samples(dataBytes, Qt::Uninitialized);
    for (quint32 i = 0; i < dataBytes; ++i)
        samples[i] = static_cast<char>((i * 7919u) % 251u);
    const QByteArray original = wavHeader(dataBytes) + samples;
    const QString first = music(QStringLiteral("set/a.wav"));
    ASSERT_TRUE(writeFile(first, original));
    ASSERT_TRUE(writeTrackData(first, 128.0f)); // its cues and grid
    scanToEnd();
    ASSERT_NE(library_->track(first), nullptr);
    const int id = library_->trackId(first);
    library_->setRating(id, 5);
    const auto storedRating = [&](int track) {
        return scalar(QStringLiteral("SELECT rating FROM library_tracks WHERE id = %1").arg(track)).toInt();
    };
    ASSERT_TRUE(eventuallyWithEvents([&] { return storedRating(id) == 5; }));

    ASSERT_TRUE(QFile::remove(first));
    QByteArray lookalike = original;
    for (qsizetype i = 40000; i < 41000; ++i)
        lookalike[i] = static_cast<char>(~lookalike[i]);
    const QString second = music(QStringLiteral("set/b.wav"));
    ASSERT_TRUE(writeFile(second, lookalike));
    scanToEnd();
    EXPECT_EQ(library_->agent()->lastResult().moved, 0);
    const LibraryTrack* arrived = library_->track(second);
    ASSERT_NE(arrived, nullptr);
    EXPECT_NE(arrived->id(), id) << "a track of its own";
    EXPECT_EQ(arrived->rating(), 0);
    EXPECT_EQ(scalar(QStringLiteral("SELECT url FROM library_tracks WHERE id = %1 AND missing = 1").arg(id)).toString(),
              first);
    EXPECT_EQ(storedRating(id), 5);
    EXPECT_EQ(trackDataTempo(trackDataOf(first)), 128.0) << "the cues stay with their track";
    EXPECT_FALSE(QFileInfo::exists(trackDataOf(second)));

    const QString third = music(QStringLiteral("set/c.wav"));
    ASSERT_TRUE(writeFile(third, original));
    scanToEnd();
    EXPECT_EQ(library_->agent()->lastResult().moved, 1);
    EXPECT_EQ(library_->trackId(third), id);
    EXPECT_EQ(storedRating(id), 5);
    EXPECT_EQ(trackDataTempo(trackDataOf(third)), 128.0);
}

// The data follows the file, not the name: after two files swap names, each track (row, rating, track-data file)
// follows its own file; a file renamed over another takes its own track to the new name, and the track whose file it
// replaced waits, missing, with its rating and cues beside its old name. A file whose content changed and is no other
// track's (its tags edited) keeps its track. Only a changed size or time makes a file read again.
TEST_F(LibraryScanTest, DataFollowsTheFileWhenNamesAreSwappedOrAFileIsRenamedOverAnother)
{
    struct File
    {
        QString path;
        int seed;
        int rating;
        float bpm;
        int id = 0;
    };
    QList<File> files = {{music(QStringLiteral("a.wav")), 1, 5, 121.0f},
                         {music(QStringLiteral("b.wav")), 2, 1, 92.0f},
                         {music(QStringLiteral("c.wav")), 3, 4, 133.0f},
                         {music(QStringLiteral("d.wav")), 4, 2, 104.0f},
                         {music(QStringLiteral("e.wav")), 5, 3, 115.0f}};
    // Same size; each its own last-modified time, as files written at different times have.
    qint64 when = 1700000000;
    for (File& f : files) {
        tinyWav(QFileInfo(f.path).fileName(), f.seed);
        ASSERT_TRUE(writeTrackData(f.path, f.bpm));
        const struct timespec times[2] = {{when, 0}, {when, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(f.path).constData(), times, 0), 0);
        when += 100;
    }
    scanToEnd();
    for (File& f : files) {
        f.id = library_->trackId(f.path);
        ASSERT_GT(f.id, 0);
        library_->setRating(f.id, f.rating);
    }
    ASSERT_TRUE(eventuallyWithEvents([&] {
        return scalar(QStringLiteral("SELECT count(*) FROM library_tracks WHERE rating > 0")).toInt() == files.size();
    }));
    const auto trackAt = [](const QString& path) {
        QSqlQuery query;
        query.prepare(QStringLiteral("SELECT id FROM library_tracks WHERE url = :url AND missing = 0"));
        query.bindValue(QStringLiteral(":url"), path);
        return query.exec() && query.next() ? query.value(0).toInt() : 0;
    };

    // a and b swap names; c is renamed over d; e's content is edited in place.
    const QString aside = music(QStringLiteral("aside"));
    ASSERT_TRUE(QFile::rename(files[0].path, aside));
    ASSERT_TRUE(QFile::rename(files[1].path, files[0].path));
    ASSERT_TRUE(QFile::rename(aside, files[1].path));
    ASSERT_EQ(::rename(QFile::encodeName(files[2].path).constData(), QFile::encodeName(files[3].path).constData()), 0);
    tinyWav(QStringLiteral("e.wav"), 55);

    const auto run = scanToEnd();
    ASSERT_EQ(run->finished.size(), 1);
    EXPECT_EQ(library_->agent()->lastResult().exchanged, 3);
    EXPECT_TRUE(run->scanned.isEmpty()) << "no new track";
    struct Expected
    {
        const char* name;
        QString path;
        const File& file;
    };
    const Expected expected[] = {{"a's file, now b", files[1].path, files[0]},
                                 {"b's file, now a", files[0].path, files[1]},
                                 {"c's file, now d", files[3].path, files[2]},
                                 {"e, edited", files[4].path, files[4]}};
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.name);
        EXPECT_EQ(trackAt(e.path), e.file.id);
        EXPECT_EQ(library_->trackId(e.path), e.file.id) << "the track model too";
        ASSERT_NE(library_->track(e.path), nullptr);
        EXPECT_EQ(library_->track(e.path)->rating(), e.file.rating);
        EXPECT_EQ(trackDataTempo(trackDataOf(e.path)), std::trunc(e.file.bpm)) << "its cues and grid";
    }
    // d's track: its file was replaced; it waits, missing, with what the user gave it beside its old name.
    const QString replaced = music(QStringLiteral("d (replaced, track %1).wav").arg(files[3].id));
    EXPECT_EQ(scalar(QStringLiteral("SELECT url FROM library_tracks WHERE id = %1 AND missing = 1").arg(files[3].id))
                  .toString(),
              replaced);
    EXPECT_EQ(scalar(QStringLiteral("SELECT rating FROM library_tracks WHERE id = %1").arg(files[3].id)).toInt(), 2);
    EXPECT_EQ(trackDataTempo(trackDataOf(replaced)), 104.0);
    EXPECT_EQ(library_->trackCount(), 4);

    // Nothing changed since: nothing is read or moved again.
    const auto again = scanToEnd();
    EXPECT_EQ(library_->agent()->lastResult().exchanged, 0);
    EXPECT_TRUE(again->scanned.isEmpty());
    EXPECT_EQ(trackAt(files[0].path), files[1].id);
}

TEST_F(LibraryScanTest, LinkLoopEndsAndAddsEachFileOnce)
{
    const QString file = tagged(QStringLiteral("loop/a.wav"));
    ASSERT_TRUE(QFile::link(music(QStringLiteral("loop")), music(QStringLiteral("loop/again"))));
    const auto run = scanToEnd();
    EXPECT_EQ(run->scannedPaths(), QStringList{file});
}

} // namespace

// The program is killed right after a scan: every track the scan stored keeps its persistent id, which the next run
// gives the file again.
TEST_F(LibraryScanTest, AKillRightAfterAScanKeepsEveryPersistentId)
{
    constexpr int kFiles = 24;
    for (int i = 0; i < kFiles; ++i)
        tinyWav(QStringLiteral("set%1/track%2.wav").arg(i % 3).arg(i), i + 1);
    const QString map = path(QStringLiteral("crash-ids.dat"));

    // Started through the C library rather than QProcess, whose child runs library calls in this process's memory
    // before it replaces itself (ThreadSanitizer ends such a child, and with it the case).
    const QString printed = path(QStringLiteral("probe-output.txt"));
    std::vector<std::string> arguments{KESTRO_SCAN_CRASH_PROBE, dataFolder().toStdString(), music_.toStdString(),
                                       map.toStdString()};
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t output;
    ASSERT_EQ(posix_spawn_file_actions_init(&output), 0);
    posix_spawn_file_actions_addopen(&output, STDOUT_FILENO, printed.toLocal8Bit().constData(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, argv[0], &output, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&output);
    ASSERT_EQ(spawned, 0) << "the probe starts";
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        ASSERT_EQ(errno, EINTR);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
    QFile out(printed);
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    EXPECT_EQ(out.readAll().trimmed(), QByteArray("scanned ") + QByteArray::number(kFiles));

    QSqlQuery rows;
    ASSERT_TRUE(rows.exec(QStringLiteral("SELECT url, persistent_id FROM library_tracks")));
    QHash<QString, QByteArray> stored;
    while (rows.next())
        stored.insert(rows.value(0).toString(), rows.value(1).toByteArray());
    ASSERT_EQ(stored.size(), kFiles);
    PersistentIdStore next(map);
    for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        ASSERT_EQ(it.value().size(), 38);
        EXPECT_EQ(next.maker().makeId(it.key()), it.value()) << "the path is stored as the url";
    }
}
