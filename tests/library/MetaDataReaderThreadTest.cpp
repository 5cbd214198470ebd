#include "library/MetaDataReaderThread.h"

#include "library/LibraryTrack.h"

#include "LibraryTestApplication.h"
#include "support/Waiting.h"

#include <QCoreApplication>
#include <QStringList>

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kestro::test
{
namespace
{

// A stand-in for the tag reader: records the paths it reads in order, can hold the reading thread at a gate, and
// gives the file's name as its artist.
class RecordingReader
{
  public:
    MetaDataReaderThread::TagReader function()
    {
        return [this](const QString& path) {
            {
                std::lock_guard lock(mutex_);
                reads_ << path;
            }
            if (path == gatedPath_)
                gate_.pass();
            TrackTags tags;
            tags.artist = QStringLiteral("read ") + path;
            return tags;
        };
    }
    QStringList reads()
    {
        std::lock_guard lock(mutex_);
        return reads_;
    }
    // Holds the reading thread inside the read of `path` until open().
    void holdAt(const QString& path)
    {
        gatedPath_ = path;
        gate_.close();
    }
    Gate& gate() { return gate_; }

  private:
    std::mutex mutex_;
    QStringList reads_;
    QString gatedPath_;
    Gate gate_;
};

std::unique_ptr<LibraryTrack> makeTrack(const QString& path)
{
    auto track = std::make_unique<LibraryTrack>();
    track->setPath(path);
    return track;
}

// Runs of the thread (its started() signal, emitted on the new thread).
struct RunCounter
{
    explicit RunCounter(MetaDataReaderThread& thread)
    {
        QObject::connect(
            &thread, &QThread::started, &thread, [this] { ++runs; }, Qt::DirectConnection);
    }
    std::atomic<int> runs{0};
};

TEST(MetaDataReaderThreadTest, FirstInFirstOutAndNoTrackTwiceWhileItWaits)
{
    RecordingReader reader;
    MetaDataReaderThread thread(reader.function());
    auto z = makeTrack("z");
    auto a = makeTrack("a");
    auto b = makeTrack("b");

    reader.holdAt("z");
    thread.enqueue(z.get());
    ASSERT_TRUE(reader.gate().waitForArrivals(1));
    thread.enqueue(a.get());
    thread.enqueue(b.get());
    thread.enqueue(a.get());
    thread.enqueue(nullptr);
    EXPECT_EQ(thread.queuedCount(), 2);
    reader.gate().open();

    ASSERT_TRUE(eventuallyWithEvents([&] { return b->artist() == "read b"; }));
    ASSERT_TRUE(eventually([&] { return !thread.isRunning(); }));
    EXPECT_EQ(reader.reads(), (QStringList{"z", "a", "b"}));

    // Once read, the same track may be queued again.
    thread.enqueue(a.get());
    ASSERT_TRUE(eventually([&] { return reader.reads().size() == 4; }));
    EXPECT_EQ(reader.reads().last(), "a");
}

TEST(MetaDataReaderThreadTest, RecordTakesTheTagsOnItsOwnThreadAndSignals)
{
    RecordingReader reader;
    MetaDataReaderThread thread(reader.function());
    auto a = makeTrack("a");
    a->setChanged(false);
    std::atomic<bool> onGuiThread{false};
    int emitted = 0;
    QObject::connect(a.get(), &LibraryTrack::metadataChanged, [&] {
        ++emitted;
        onGuiThread = QThread::currentThread() == QCoreApplication::instance()->thread();
    });

    thread.enqueue(a.get());
    ASSERT_TRUE(eventuallyWithEvents([&] { return emitted == 1; }));
    EXPECT_TRUE(onGuiThread);
    EXPECT_EQ(a->artist(), "read a");
    EXPECT_FALSE(a->isChanged());
}

TEST(MetaDataReaderThreadTest, EnqueueDuringAReadJoinsTheRun)
{
    RecordingReader reader;
    MetaDataReaderThread thread(reader.function());
    RunCounter counter(thread);
    auto a = makeTrack("a");
    auto b = makeTrack("b");

    reader.holdAt("a");
    thread.enqueue(a.get());
    ASSERT_TRUE(reader.gate().waitForArrivals(1));
    thread.enqueue(b.get());
    reader.gate().open();

    ASSERT_TRUE(eventuallyWithEvents([&] { return b->artist() == "read b"; }));
    EXPECT_EQ(counter.runs.load(), 1);
    EXPECT_EQ(reader.reads(), (QStringList{"a", "b"}));
}

TEST(MetaDataReaderThreadTest, RecordDeletedWhileQueuedOrReadIsSkipped)
{
    RecordingReader reader;
    MetaDataReaderThread thread(reader.function());
    auto z = makeTrack("z");
    auto queued = makeTrack("queued");
    auto kept = makeTrack("kept");

    // Deleted while waiting in the queue: never read.
    reader.holdAt("z");
    thread.enqueue(z.get());
    ASSERT_TRUE(reader.gate().waitForArrivals(1));
    thread.enqueue(queued.get());
    thread.enqueue(kept.get());
    queued.reset();
    // A new record, most likely at the freed address, is not taken for the deleted one still in the queue.
    auto reborn = makeTrack("reborn");
    thread.enqueue(reborn.get());
    // Deleted while its file is read: the tags go nowhere.
    z.reset();
    reader.gate().open();

    ASSERT_TRUE(eventuallyWithEvents([&] { return reborn->artist() == "read reborn"; }));
    EXPECT_EQ(kept->artist(), "read kept");
    EXPECT_EQ(reader.reads(), (QStringList{"z", "kept", "reborn"}));
}

// The end of a run and the start by enqueue are decided together: no track is left waiting while the thread is
// stopped, whichever threads enqueue and however the runs end.
TEST(MetaDataReaderThreadTest, ManyEnqueuesFromFourThreadsEachReadOnce)
{
    constexpr int kTracks = 10000;
    constexpr int kThreads = 4;
    std::mutex mutex;
    std::map<QString, int> readCount;
    MetaDataReaderThread thread([&](const QString& path) {
        std::lock_guard lock(mutex);
        ++readCount[path];
        return TrackTags{};
    });
    std::vector<std::unique_ptr<LibraryTrack>> tracks;
    int applied = 0;
    for (int i = 0; i < kTracks; ++i) {
        tracks.push_back(makeTrack(QString::number(i)));
        QObject::connect(tracks.back().get(), &LibraryTrack::metadataChanged, [&] { ++applied; });
    }

    std::vector<std::thread> enqueuers;
    for (int t = 0; t < kThreads; ++t) {
        enqueuers.emplace_back([&, t] {
            for (int i = t; i < kTracks; i += kThreads) {
                thread.enqueue(tracks[static_cast<size_t>(i)].get());
                if (i % 64 == t)
                    std::this_thread::yield(); // let the thread drain the queue and end its run now and then
            }
        });
    }
    for (std::thread& enqueuer : enqueuers)
        enqueuer.join();

    ASSERT_TRUE(eventuallyWithEvents([&] { return applied == kTracks; }, std::chrono::seconds(60)))
        << applied << " of " << kTracks << " applied; queued " << thread.queuedCount();
    std::lock_guard lock(mutex);
    EXPECT_EQ(readCount.size(), static_cast<size_t>(kTracks));
    for (const auto& [path, count] : readCount)
        ASSERT_EQ(count, 1) << path.toStdString();
}

} // namespace
} // namespace kestro::test
