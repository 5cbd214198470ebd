#include "library/PersistentIdProgressive.h"
#include "library/BlobStrategyFromBeginningToEnd.h"

#include "PersistentIdTestSupport.h"
#include "support/TempHome.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>
#include <vector>

namespace kestro::test
{
namespace
{

struct Read
{
    QString path;
    qint64 offset;
    qint64 size;
    bool operator==(const Read& other) const
    {
        return std::tie(path, offset, size) == std::tie(other.path, other.offset, other.size);
    }
};

std::ostream& operator<<(std::ostream& out, const Read& read)
{
    return out << read.path.toStdString() << "@" << read.offset << "+" << read.size;
}

bool isUuidText(const QByteArray& id)
{
    static const QRegularExpression pattern("^\\{[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\}$");
    return pattern.match(QString::fromLatin1(id)).hasMatch();
}

TEST(BlobStrategyTest, GrowingPiecesCutAtTheEnd)
{
    using Blobs = std::vector<std::pair<qint64, qint64>>;
    const struct
    {
        qint64 fileSize;
        Blobs blobs;
    } cases[] = {
        {0, {}},
        {1, {{0, 1}}},
        {256, {{0, 256}}},
        {300, {{0, 256}, {256, 44}}},
        {768, {{0, 256}, {256, 512}}},
        {5000, {{0, 256}, {256, 512}, {768, 1024}, {1792, 2048}, {3840, 1160}}},
    };
    for (const auto& c : cases) {
        BlobStrategyFromBeginningToEnd strategy(c.fileSize);
        Blobs blobs;
        qint64 offset = 0;
        qint64 size = 0;
        while (strategy.nextBlob(offset, size) && blobs.size() < 64)
            blobs.emplace_back(offset, size);
        EXPECT_EQ(blobs, c.blobs) << c.fileSize;
    }
}

class PersistentIdProgressiveTest : public TempHomeTest
{
  protected:
    void SetUp() override
    {
        maker.setReadObserver([this](const QString& path, qint64 offset, qint64 size) {
            std::lock_guard lock(readsMutex);
            reads.push_back({QFileInfo(path).fileName(), offset, size});
        });
    }

    QString file(const char* name, const QByteArray& bytes)
    {
        const QString path = QString::fromStdString(home.file(name));
        EXPECT_TRUE(writeFileBytes(path, bytes));
        return path;
    }
    std::vector<Read> takeReads()
    {
        std::lock_guard lock(readsMutex);
        return std::exchange(reads, {});
    }

    PersistentIdProgressive maker;
    std::mutex readsMutex;
    std::vector<Read> reads;
};

TEST_F(PersistentIdProgressiveTest, NewFileThenTheSameFileAgainCostsOneRead)
{
    const QByteArray content = seededBytes(1, 1000);
    const QString path = file("a", content);

    const QByteArray id = maker.makeId(path);
    EXPECT_EQ(id.size(), 38);
    EXPECT_TRUE(isUuidText(id)) << id.constData();
    EXPECT_EQ(takeReads(), (std::vector<Read>{{"a", 0, 256}}));

    // Below the root: an inner node under the first key, and under it the file under the second.
    const auto [k1, k2] = blobKeys(content.left(256));
    const PersistentIdNode root = maker.root();
    ASSERT_EQ(root.childNodes.size(), 1u);
    const PersistentIdNode& inner = root.childNodes.at(k1);
    EXPECT_TRUE(inner.idText.isEmpty() && inner.path.isEmpty());
    EXPECT_EQ(inner.digestKey, k1);
    ASSERT_EQ(inner.childNodes.size(), 1u);
    const PersistentIdNode& leaf = inner.childNodes.at(k2);
    EXPECT_EQ(leaf.digestKey, k2);
    EXPECT_EQ(leaf.path, path);
    EXPECT_EQ(leaf.idText.toLatin1(), id);
    EXPECT_TRUE(leaf.childNodes.empty());

    const quint64 revision = maker.revision();
    EXPECT_EQ(maker.makeId(path), id);
    EXPECT_EQ(takeReads(), (std::vector<Read>{{"a", 0, 256}}));
    EXPECT_EQ(maker.revision(), revision) << "a known file changes nothing";
}

TEST_F(PersistentIdProgressiveTest, FilesSharingTheirFirstBlobMoveDownTogether)
{
    const QByteArray common = seededBytes(2, 256);
    const QByteArray a = common + seededBytes(3, 744);
    const QByteArray b = common + seededBytes(4, 744);
    const QString pathA = file("a", a);
    const QString pathB = file("b", b);

    const QByteArray idA = maker.makeId(pathA);
    takeReads();
    const QByteArray idB = maker.makeId(pathB);
    EXPECT_TRUE(isUuidText(idB));
    EXPECT_NE(idA, idB);
    // The second file meets the first, which is read again to its second blob and moves down; then the second file's
    // second blob places it.
    EXPECT_EQ(takeReads(), (std::vector<Read>{{"b", 0, 256}, {"a", 0, 256}, {"a", 256, 512}, {"b", 256, 512}}));

    const auto [k1, k2] = blobKeys(common);
    const auto [a3, a4] = blobKeys(a.mid(256, 512));
    const auto [b3, b4] = blobKeys(b.mid(256, 512));
    const PersistentIdNode root = maker.root();
    const PersistentIdNode& shared = root.childNodes.at(k1).childNodes.at(k2);
    EXPECT_TRUE(shared.idText.isEmpty() && shared.path.isEmpty()) << "the first file left the shared node";
    ASSERT_EQ(shared.childNodes.size(), 2u);
    const PersistentIdNode& leafA = shared.childNodes.at(a3).childNodes.at(a4);
    const PersistentIdNode& leafB = shared.childNodes.at(b3).childNodes.at(b4);
    EXPECT_EQ(leafA.path, pathA);
    EXPECT_EQ(leafA.idText.toLatin1(), idA) << "the moved file keeps its id";
    EXPECT_EQ(leafB.path, pathB);
    EXPECT_EQ(leafB.idText.toLatin1(), idB);

    EXPECT_EQ(maker.makeId(pathA), idA);
    EXPECT_EQ(maker.makeId(pathB), idB);
    EXPECT_EQ(takeReads(), (std::vector<Read>{{"a", 0, 256}, {"a", 256, 512}, {"b", 0, 256}, {"b", 256, 512}}));
}

TEST_F(PersistentIdProgressiveTest, FileOf300BytesIsDigestedInTwoBlobs)
{
    const QByteArray common = seededBytes(5, 256);
    const QString pathA = file("a", common + seededBytes(6, 44));
    const QString pathB = file("b", common + seededBytes(7, 44));
    const QByteArray idA = maker.makeId(pathA);
    const QByteArray idB = maker.makeId(pathB);
    EXPECT_FALSE(idA.isEmpty());
    EXPECT_FALSE(idB.isEmpty());
    EXPECT_NE(idA, idB);
    takeReads();
    EXPECT_EQ(maker.makeId(pathB), idB);
    EXPECT_EQ(takeReads(), (std::vector<Read>{{"b", 0, 256}, {"b", 256, 44}}));
}

TEST_F(PersistentIdProgressiveTest, MovedFileGetsANewIdBelowItsOldNode)
{
    const QByteArray content = seededBytes(8, 1000);
    const QString oldPath = file("old", content);
    const QByteArray oldId = maker.makeId(oldPath);
    const QString newPath = QString::fromStdString(home.file("new"));
    ASSERT_TRUE(QFile::rename(oldPath, newPath));

    const QByteArray newId = maker.makeId(newPath);
    EXPECT_TRUE(isUuidText(newId));
    EXPECT_NE(newId, oldId);
    const auto [k1, k2] = blobKeys(content.left(256));
    const auto [k3, k4] = blobKeys(content.mid(256, 512));
    const PersistentIdNode root = maker.root();
    const PersistentIdNode& oldNode = root.childNodes.at(k1).childNodes.at(k2);
    EXPECT_EQ(oldNode.path, oldPath) << "the old node keeps its path and id";
    EXPECT_EQ(oldNode.idText.toLatin1(), oldId);
    const PersistentIdNode& newNode = oldNode.childNodes.at(k3).childNodes.at(k4);
    EXPECT_EQ(newNode.path, newPath);
    EXPECT_EQ(newNode.idText.toLatin1(), newId);
}

TEST_F(PersistentIdProgressiveTest, FilesThatCannotBeToldApartGetNoId)
{
    struct Case
    {
        const char* name;
        std::function<QString()> make; // registers what it needs and gives the file to identify
    };
    const Case cases[] = {
        {"empty file", [this] { return file("empty", QByteArray()); }},
        {"missing file", [this] { return QString::fromStdString(home.file("missing")); }},
        {"empty path", [] { return QString(); }},
        {"small file moved (no further blob)",
         [this] {
             const QString oldPath = file("small", seededBytes(9, 200));
             EXPECT_FALSE(maker.makeId(oldPath).isEmpty());
             const QString newPath = QString::fromStdString(home.file("small-moved"));
             EXPECT_TRUE(QFile::rename(oldPath, newPath));
             return newPath;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = c.make();
        const PersistentIdNode before = maker.root();
        EXPECT_TRUE(maker.makeId(path).isEmpty());
        EXPECT_TRUE(maker.root() == before) << "the tree does not change";
    }
}

TEST_F(PersistentIdProgressiveTest, SecondOfTwoEqualFilesGetsNoIdAndTheFirstKeepsItsIdDeepest)
{
    const QByteArray content = seededBytes(10, 1000); // three blobs: 256, 512, 232
    const QString pathA = file("a", content);
    const QString pathB = file("b", content);
    const QByteArray idA = maker.makeId(pathA);

    EXPECT_TRUE(maker.makeId(pathB).isEmpty());
    const PersistentIdNode root = maker.root();
    const FoundNode a = findFile(root, pathA);
    ASSERT_NE(a.node, nullptr);
    EXPECT_EQ(a.depth, 6) << "two keys per blob, three blobs";
    EXPECT_EQ(a.node->idText.toLatin1(), idA);
    EXPECT_EQ(findFile(root, pathB).node, nullptr) << "not registered";
    EXPECT_EQ(maker.makeId(pathA), idA);
}

TEST_F(PersistentIdProgressiveTest, ThreadsMakingIdsAtOnceEachGetTheirOwn)
{
    constexpr int kThreads = 4;
    constexpr int kFilesPerThread = 40;
    // Every fourth file shares its first blob with the one before, so files move while others are identified.
    std::vector<QString> paths;
    for (int i = 0; i < kThreads * kFilesPerThread; ++i) {
        const QByteArray head = seededBytes(static_cast<uint32_t>(100 + i - (i % 4 == 3 ? 1 : 0)), 256);
        paths.push_back(
            file(("f" + std::to_string(i)).c_str(), head + seededBytes(static_cast<uint32_t>(1000 + i), 600)));
    }
    std::vector<QByteArray> ids(paths.size());
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (size_t i = static_cast<size_t>(t); i < paths.size(); i += kThreads)
                ids[i] = maker.makeId(paths[i]);
        });
    }
    for (std::thread& thread : threads)
        thread.join();

    std::set<QByteArray> distinct(ids.begin(), ids.end());
    EXPECT_EQ(distinct.size(), paths.size());
    for (size_t i = 0; i < paths.size(); ++i) {
        EXPECT_TRUE(isUuidText(ids[i]));
        EXPECT_EQ(maker.makeId(paths[i]), ids[i]) << i;
    }
}

// A large tree is written in pieces, the lock let go between them: a makeId on another thread gets through while
// the save is under way, and the bytes hold every file of the tree as it was.
TEST_F(PersistentIdProgressiveTest, SavingALargeTreeLetsMakeIdThroughBetweenItsPieces)
{
    const PersistentIdNode before = wideTree(PersistentIdProgressive::kChildrenPerPiece * 3 + 5);
    maker.setRoot(before);
    const QString fresh = file("fresh.mp3", seededBytes(77, 700));
    std::future<QByteArray> made;
    bool madeInBetween = false;
    int pauses = 0;
    maker.setPieceObserver([&] {
        if (pauses++ > 0)
            return;
        made = std::async(std::launch::async, [&] { return maker.makeId(fresh); });
        // Held up for good while the save holds the lock; the bound only ends a failing test.
        madeInBetween = made.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    });
    quint64 revision = 0;
    const QByteArray bytes = maker.toBytes(&revision);
    EXPECT_TRUE(madeInBetween);
    EXPECT_EQ(pauses, 3);
    ASSERT_TRUE(made.valid());
    const QByteArray freshId = made.get();
    EXPECT_TRUE(isUuidText(freshId));
    EXPECT_LT(revision, maker.revision()) << "the save's revision is before the id made meanwhile";

    PersistentIdNode read;
    ASSERT_TRUE(readPersistentIdTree(bytes, read));
    for (const auto& [key, child] : before.childNodes) {
        const auto found = read.childNodes.find(key);
        ASSERT_NE(found, read.childNodes.end()) << key;
        EXPECT_TRUE(found->second == child) << key;
    }
    EXPECT_LE(read.childNodes.size(), before.childNodes.size() + 1);
    // The next save holds it.
    PersistentIdNode next;
    ASSERT_TRUE(readPersistentIdTree(maker.toBytes(), next));
    const FoundNode found = findFile(next, fresh);
    ASSERT_NE(found.node, nullptr);
    EXPECT_EQ(found.node->idText.toLatin1(), freshId);
}

} // namespace
} // namespace kestro::test
