#include "library/PersistentIdStore.h"

#include "os/file/AtomicFileWriter.h"

#include "PersistentIdTestSupport.h"
#include "support/TempHome.h"
#include "support/Waiting.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <unistd.h>

namespace kestro::test
{
namespace
{

using namespace std::chrono_literals;

std::atomic<int> writesSeen{0};
std::atomic<bool> failWrites{false};

bool countingHook(const QString&)
{
    ++writesSeen;
    return !failWrites.load();
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The id the stored map holds for `path`, read by a maker of its own.
QString storedId(const QString& mapPath, const QString& path)
{
    PersistentIdProgressive reader;
    if (!reader.fromBytes(fileBytes(mapPath)))
        return {};
    const PersistentIdNode root = reader.root();
    const FoundNode found = findFile(root, path);
    return found.node != nullptr ? found.node->idText : QString();
}

class PersistentIdStoreTest : public TempHomeTest
{
  protected:
    void SetUp() override
    {
        writesSeen = 0;
        failWrites = false;
        os::file::setAtomicWriteHookForTests(countingHook);
        ASSERT_TRUE(QDir().mkpath(folder));
    }
    void TearDown() override { os::file::setAtomicWriteHookForTests(nullptr); }

    QString track(const char* name, uint32_t seed)
    {
        const QString path = folder + "/" + name;
        EXPECT_TRUE(writeFileBytes(path, seededBytes(seed, 700)));
        return path;
    }

    const QString folder = QString::fromStdString(home.file("data"));
    const QString mapPath = folder + "/" + PersistentIdStore::kFileName;
};

TEST_F(PersistentIdStoreTest, IdsComeBackInTheNextRun)
{
    const QString a = track("a.mp3", 1);
    QByteArray id;
    {
        PersistentIdStore store(mapPath);
        EXPECT_TRUE(store.maker().root().childNodes.empty()) << "no file yet";
        id = store.maker().makeId(a);
    }
    ASSERT_TRUE(QFile::exists(mapPath));
    PersistentIdStore next(mapPath);
    int reads = 0;
    next.maker().setReadObserver([&](const QString&, qint64, qint64) { ++reads; });
    EXPECT_EQ(next.maker().makeId(a), id);
    EXPECT_EQ(reads, 1);
}

// Without waiting for the end of the run: the map is on disk soon after the ids were made.
TEST_F(PersistentIdStoreTest, IdsMadeDuringARunSurviveACrash)
{
    PersistentIdStore store(mapPath, PersistentIdSaveTiming{100ms, 10ms});
    const QString a = track("a.mp3", 2);
    const QString b = track("b.mp3", 3);
    const QByteArray idA = store.maker().makeId(a);
    ASSERT_TRUE(eventually([&] { return storedId(mapPath, a).toLatin1() == idA; }));

    const QByteArray idB = store.maker().makeId(b);
    ASSERT_TRUE(eventually([&] { return storedId(mapPath, b).toLatin1() == idB; }));
    EXPECT_EQ(storedId(mapPath, a).toLatin1(), idA);
}

TEST_F(PersistentIdStoreTest, WritesAtMostOncePerInterval)
{
    constexpr auto kInterval = 200ms;
    PersistentIdStore store(mapPath, PersistentIdSaveTiming{kInterval, 0ms});
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 60; ++i) {
        store.maker().makeId(track(("t" + std::to_string(i)).c_str(), static_cast<uint32_t>(100 + i)));
        std::this_thread::sleep_for(10ms);
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    const int writes = writesSeen.load();
    EXPECT_GE(writes, 1);
    EXPECT_LE(writes, static_cast<int>(elapsed / kInterval) + 1);
}

TEST_F(PersistentIdStoreTest, FailedWriteKeepsTheOldMapAndIsTriedAgain)
{
    const QString a = track("a.mp3", 4);
    const QString b = track("b.mp3", 5);
    {
        PersistentIdStore store(mapPath);
        store.maker().makeId(a);
    }
    const QByteArray before = fileBytes(mapPath);
    ASSERT_FALSE(before.isEmpty());

    PersistentIdStore store(mapPath, PersistentIdSaveTiming{50ms, 0ms});
    failWrites = true; // the fault strikes between the complete sibling and the rename
    const QByteArray idB = store.maker().makeId(b);
    ASSERT_TRUE(eventually([] { return writesSeen.load() >= 2; }));
    EXPECT_FALSE(store.save());
    EXPECT_EQ(fileBytes(mapPath), before) << "the old map stays";
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral(".tmp-")).isEmpty())
        << "no sibling left behind";

    failWrites = false;
    ASSERT_TRUE(eventually([&] { return storedId(mapPath, b).toLatin1() == idB; }));
    EXPECT_TRUE(store.save());
}

// The process ends the moment the ids are made, long before the map's next write and without the store's
// destructor: the journal brings every id back; a record cut short at its end is left.
TEST_F(PersistentIdStoreTest, IdsMadeJustBeforeACrashComeBackFromTheJournal)
{
    const QString a = track("a.mp3", 7);
    const QString b = track("b.mp3", 8);
    const QString c = track("c.mp3", 9);
    const QString made = folder + "/made.txt";
    {
        PersistentIdStore earlier(mapPath);
        earlier.maker().makeId(a); // in the map
    }
    EXPECT_EXIT(
        {
            auto* store = new PersistentIdStore(mapPath, PersistentIdSaveTiming{std::chrono::hours(1), 0ms});
            const QByteArray ids =
                store->maker().makeId(b) + "\n" + store->maker().makeId(c) + "\n" + store->maker().makeId(a);
            _exit(writeFileBytes(made, ids) ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
    const QList<QByteArray> ids = fileBytes(made).split('\n');
    ASSERT_EQ(ids.size(), 3);
    QFile journal(mapPath + ".journal");
    ASSERT_TRUE(journal.open(QIODevice::Append));
    journal.write(QByteArray::fromHex("000000ff0000")); // the start of a record the crash cut off
    journal.close();

    PersistentIdStore next(mapPath);
    EXPECT_EQ(next.maker().makeId(b), ids[0]);
    EXPECT_EQ(next.maker().makeId(c), ids[1]);
    EXPECT_EQ(next.maker().makeId(a), ids[2]);
    EXPECT_EQ(ids[0].size(), 38);
}

// The process ends in the middle of a save of a large map (between the complete sibling file and its rename) or right
// after it, with an id made before the save and one made while the map was being written: both come back.
TEST_F(PersistentIdStoreTest, ACrashDuringOrRightAfterASaveLosesNoId)
{
    for (const bool crashInTheWrite : {true, false}) {
        SCOPED_TRACE(crashInTheWrite ? "crash in the write" : "crash after the write");
        QFile::remove(mapPath);
        QFile::remove(mapPath + ".journal");
        QFile::remove(mapPath + ".journal.old");
        const QString a = track("a.mp3", 21);
        const QString b = track("b.mp3", 22);
        const QString made = folder + "/made.txt";
        QFile::remove(made);
        EXPECT_EXIT(
            {
                // Whichever save comes first (the store's thread may start one too) ends the process in its write.
                if (crashInTheWrite)
                    os::file::setAtomicWriteHookForTests([](const QString&) -> bool { _exit(0); });
                auto* store = new PersistentIdStore(mapPath, PersistentIdSaveTiming{std::chrono::hours(1), 0ms});
                static std::atomic<bool> once{false};
                store->maker().setPieceObserver([&] {
                    if (once.exchange(true))
                        return;
                    // a's id is made before the save (this gives it back), b's now.
                    const QByteArray ids = store->maker().makeId(a) + "\n" + store->maker().makeId(b);
                    if (!writeFileBytes(made, ids))
                        _exit(1);
                });
                store->maker().setRoot(wideTree(PersistentIdProgressive::kChildrenPerPiece * 2 + 1));
                store->maker().makeId(a);
                _exit(store->save() ? 0 : 1);
            },
            testing::ExitedWithCode(0), "");
        const QList<QByteArray> ids = fileBytes(made).split('\n');
        ASSERT_EQ(ids.size(), 2);
        EXPECT_EQ(QFile::exists(mapPath), !crashInTheWrite);
        PersistentIdStore next(mapPath);
        EXPECT_EQ(next.maker().makeId(a), ids[0]);
        EXPECT_EQ(next.maker().makeId(b), ids[1]);
        EXPECT_EQ(ids[1].size(), 38);
    }
}

TEST_F(PersistentIdStoreTest, DamagedMapStartsEmpty)
{
    ASSERT_TRUE(writeFileBytes(mapPath, QByteArray::fromHex("ffffffffffffffff00000000000000000000000a")));
    PersistentIdStore store(mapPath);
    EXPECT_TRUE(store.maker().root().childNodes.empty());
    EXPECT_FALSE(store.maker().makeId(track("a.mp3", 6)).isEmpty());
}

} // namespace
} // namespace kestro::test
