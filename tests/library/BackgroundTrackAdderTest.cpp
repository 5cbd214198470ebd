/*
 * Checks that a library takes in lists of audio files on background threads and reports each
 * list's persistent ids back through a callback. The fixture writes small WAV files and hands the
 * library a fake tag reader that notes its calling thread. Most additions run while library writes
 * on the GUI thread are forbidden, and the test pumps events until the callback or the track count
 * shows the work is done. The cases cover order and duplicates, rows marked missing, batches
 * sharing threads, and a callback context or library that goes away early.
 */
#include "LibraryFixture.h"
#include "LibraryTestApplication.h"

#include "library/Library.h"
#include "library/LibraryDatabase.h"
#include "library/LibraryTrack.h"
#include "library/LibraryTrackModel.h"

#include <QCoreApplication>
#include <QSet>
#include <QSqlQuery>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>

namespace
{

using kestro::test::eventuallyWithEvents;
using kestro::test::LibraryFixture;

// Reads no real tags: records the threads it runs on and names the track after its file.
struct ThreadRecordingReader
{
    // Guards the two fields below, since the library may call the reader from several threads at
    // once; a test takes it too before looking at them.
    std::mutex mutex;
    QSet<Qt::HANDLE> threads;
    int calls = 0;

    TagReader reader()
    {
        // The function captures this object by pointer, so the object must outlive each library
        // given it. As a fixture member it does: the libraries are locals of the test bodies.
        return [this](const QString& path) {
            {
                std::lock_guard lock(mutex);
                threads.insert(QThread::currentThreadId());
                ++calls;
            }
            TrackTags tags;
            tags.title = path.section(QLatin1Char('/'), -1);
            return tags;
        };
    }
};

class BackgroundTrackAdderTest : public LibraryFixture
{
  protected:
    // Audio files of distinct content.
    QStringList makeFiles(int count)
    {
        QStringList paths;
        for (int i = 0; i < count; ++i) {
            const QString file = path(QStringLiteral("music/%1.wav").arg(i, 3, 10, QLatin1Char('0')));
            EXPECT_TRUE(writeWav(file, i));
            paths << file;
        }
        return paths;
    }

    void TearDown() override
    {
        // A failed ASSERT leaves a test at once, possibly with the ban still on, so it is lifted
        // here before the base class cleans up.
        forbidGuiThreadLibraryWrites(false);
        LibraryFixture::TearDown();
    }

    // The rows are written off the GUI thread: a write there fails the library's thread check meanwhile.
    QList<QByteArray> addAndWait(Library& library, const QStringList& paths)
    {
        bool finished = false;
        QList<QByteArray> result;
        forbidGuiThreadLibraryWrites(true);
        library.addTracksInBackground(paths, nullptr, [&](const QList<QByteArray>& ids) {
            result = ids;
            finished = true;
        });
        EXPECT_TRUE(eventuallyWithEvents([&] { return finished; }));
        forbidGuiThreadLibraryWrites(false);
        return result;
    }

    ThreadRecordingReader tags;
};

TEST_F(BackgroundTrackAdderTest, AddsManyFilesInPathOrderOffTheGuiThread)
{
    QStringList paths = makeFiles(200);
    auto library = std::make_unique<Library>(tags.reader(), path(QStringLiteral("ids.dat")));
    // Added while the ban is off, so its row exists before the background run and the list's entry
    // 5 must come back with an empty id.
    ASSERT_FALSE(library->addTrack(paths[5]).isEmpty()) << "already in the library before";
    paths.insert(50, path(QStringLiteral("music/none.mp3"))); // unreadable: does not exist
    paths.insert(100, paths[10]);                             // twice in one list

    const QList<QByteArray> ids = addAndWait(*library, paths);
    ASSERT_EQ(ids.size(), paths.size());
    EXPECT_TRUE(ids[5].isEmpty());
    EXPECT_TRUE(ids[50].isEmpty());
    EXPECT_TRUE(ids[100].isEmpty());
    EXPECT_EQ(library->trackCount(), 200);
    // The row made beforehand has the lowest id, so the new rows must climb from there.
    int previousId = library->trackId(paths[5]);
    for (int i = 0; i < paths.size(); ++i) {
        if (i == 5 || i == 50 || i == 100)
            continue;
        SCOPED_TRACE(i);
        ASSERT_EQ(ids[i].size(), 38);
        const LibraryTrack* track = library->track(ids[i]);
        ASSERT_NE(track, nullptr);
        EXPECT_EQ(track->path(), paths[i]);
        EXPECT_EQ(track->title(), paths[i].section(QLatin1Char('/'), -1));
        EXPECT_GT(track->id(), previousId) << "rows written in path order";
        previousId = track->id();
    }
    std::lock_guard lock(tags.mutex);
    // Of the 202 entries, 199 are new files: 200 made, less the one added before. The missing path
    // and the repeat add nothing to this minimum.
    EXPECT_GE(tags.calls, 199);
    EXPECT_FALSE(tags.threads.contains(QThread::currentThreadId())) << "no tag read on the GUI thread";
}

TEST_F(BackgroundTrackAdderTest, MissingTrackComesBackWithItsRow)
{
    const QStringList paths = makeFiles(2);
    auto library = std::make_unique<Library>(tags.reader(), path(QStringLiteral("ids.dat")));
    const QList<QByteArray> first = addAndWait(*library, paths);
    const int id = library->trackId(paths[0]);
    // Rating and play count exist only in the row, so finding them later proves the old row was
    // revived, not replaced.
    library->setRating(id, 4);
    library->increasePlayCount(paths[0]);
    QSqlQuery mark;
    ASSERT_TRUE(
        mark.exec(QStringLiteral("UPDATE library_tracks SET missing = 1, title = 'old' WHERE id = %1").arg(id)));
    // Destroyed before its successor is built: a plain assignment would construct the new library
    // while the old one still lived on the same id file.
    library.reset();
    flushEvents();

    library = std::make_unique<Library>(tags.reader(), path(QStringLiteral("ids.dat")));
    ASSERT_EQ(library->trackCount(), 1);
    EXPECT_EQ(library->trackId(paths[0]), -1);
    const QList<QByteArray> again = addAndWait(*library, {paths[0]});
    EXPECT_EQ(again, QList<QByteArray>{first[0]});
    EXPECT_EQ(library->trackCount(), 2);
    const LibraryTrack* track = library->track(paths[0]);
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(track->id(), id);
    EXPECT_EQ(track->rating(), 4);
    EXPECT_EQ(track->playCount(), 1);
    EXPECT_EQ(track->title(), "000.wav") << "tags read anew";
}

// A scan hands the adder a batch at a time: the batches share one set of readers, which the GUI thread does not start.
TEST_F(BackgroundTrackAdderTest, ManyBatchesShareTheReadersStartedOnce)
{
    const QStringList paths = makeFiles(36);
    auto library = std::make_unique<Library>(tags.reader(), path(QStringLiteral("ids.dat")));
    // The counter is compared with its earlier value, so threads started by previous tests do not
    // count.
    const int before = BackgroundTrackAdder::threadsStarted();
    QList<QList<QByteArray>> results;
    forbidGuiThreadLibraryWrites(true);
    for (int first = 0; first < paths.size(); first += 3) {
        library->addTracksInBackground(paths.mid(first, 3), nullptr,
                                       [&](const QList<QByteArray>& ids) { results.append(ids); });
    }
    ASSERT_TRUE(eventuallyWithEvents([&] { return results.size() == 12; }));
    forbidGuiThreadLibraryWrites(false);

    // With 8 cores at most 8 threads may start, a writer and 7 readers; on a single core the floor
    // of 2 still allows one of each.
    EXPECT_LE(BackgroundTrackAdder::threadsStarted() - before, std::max(2, QThread::idealThreadCount()))
        << "a writer and one fewer readers than the cores, whatever the number of batches";
    EXPECT_EQ(library->trackCount(), 36);
    for (int i = 0; i < paths.size(); ++i) {
        SCOPED_TRACE(i);
        // Batches must report in the order they were handed over: file 7 is entry 1 of batch 2.
        const QByteArray& id = results[i / 3][i % 3];
        const LibraryTrack* track = library->track(id);
        ASSERT_NE(track, nullptr) << "each batch's ids in its paths' order";
        EXPECT_EQ(track->path(), paths[i]);
    }
}

TEST_F(BackgroundTrackAdderTest, EmptyListAndGoneContext)
{
    auto library = std::make_unique<Library>(tags.reader(), path(QStringLiteral("ids.dat")));
    EXPECT_TRUE(addAndWait(*library, {}).isEmpty());

    const QStringList paths = makeFiles(3);
    bool called = false;
    auto context = std::make_unique<QObject>();
    library->addTracksInBackground(paths, context.get(), [&](const QList<QByteArray>&) { called = true; });
    // The context dies before this thread handles events again, so the callback must be dropped
    // while the three tracks are still added.
    context.reset();
    EXPECT_TRUE(eventuallyWithEvents([&] { return library->trackCount() == 3; }));
    // Gives a callback still queued its chance to run, so that the check below means something.
    QCoreApplication::processEvents();
    EXPECT_FALSE(called);
    // A library deleted while files are read stops its workers.
    library->addTracksInBackground(makeFiles(50), nullptr, [](const QList<QByteArray>&) {});
    library.reset();
}

} // namespace
