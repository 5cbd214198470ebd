#include "LibraryFixture.h"
#include "LibraryTestApplication.h"
#include "TagFixtures.h"

#include "common/TextHelpers.h"
#include "library/Library.h"
#include "library/LibraryAgent.h"
#include "library/LibraryTrack.h"
#include "library/LibraryTrackModel.h"
#include "prisk/cache/TrackDataPath.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QSqlQuery>

#include <gtest/gtest.h>

#include <memory>

namespace
{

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

    // Runs one scan to its end; the spies record it.
    struct Run
    {
        explicit Run(Library* library)
            : started(library, &Library::scanStarted)
            , finished(library, &Library::scanFinished)
            , scanned(library, &Library::fileScanned)
            , added(library->agent(), &LibraryAgent::tracksAdded)
            , removed(library->agent(), &LibraryAgent::tracksRemoved)
        {}
        QSignalSpy started;
        QSignalSpy finished;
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

    std::unique_ptr<Run> scanToEnd()
    {
        auto run = std::make_unique<Run>(library_.get());
        library_->scan();
        EXPECT_TRUE(eventuallyWithEvents([&] { return !run->finished.isEmpty(); }));
        flushEvents();
        return run;
    }

    QString music_;
    std::unique_ptr<Library> library_;
};

TEST_F(LibraryScanTest, MissingFolderStartsNothing)
{
    library_->setLocation(path(QStringLiteral("nowhere")));
    Run run(library_.get());
    library_->scan();
    EXPECT_FALSE(library_->isScanning());
    flushEvents();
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

TEST_F(LibraryScanTest, StopKeepsWhatWasAdded)
{
    // Plain files of distinct content: the adder only needs to open them.
    const int count = LibraryAgent::kAddBatch * 3;
    for (int i = 0; i < count; ++i)
        ASSERT_TRUE(writeFile(music(QStringLiteral("%1.mp3").arg(i, 4, 10, QLatin1Char('0'))), QByteArray::number(i)));

    Run run(library_.get());
    QObject::connect(library_.get(), &Library::fileScanned, library_.get(), &Library::stopScan);
    library_->scan();
    ASSERT_TRUE(eventuallyWithEvents([&] { return !run.finished.isEmpty(); }));
    flushEvents();
    EXPECT_EQ(run.scanned.size(), 1) << "no report after the stop";
    EXPECT_TRUE(run.added.isEmpty()) << "tracksAdded is not sent after a stop";
    const int added = library_->trackCount();
    EXPECT_GE(added, 1);
    EXPECT_LE(added, LibraryAgent::kAddBatch) << "the stop takes effect after the batch under way";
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

    ASSERT_TRUE(QFile::remove(common::stringToQString(prisk::tools::trackDataPath(common::qStringToString(file)))));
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

TEST_F(LibraryScanTest, LinkLoopEndsAndAddsEachFileOnce)
{
    const QString file = tagged(QStringLiteral("loop/a.wav"));
    ASSERT_TRUE(QFile::link(music(QStringLiteral("loop")), music(QStringLiteral("loop/again"))));
    const auto run = scanToEnd();
    EXPECT_EQ(run->scannedPaths(), QStringList{file});
}

} // namespace
