/*
 * Checks CollectionModel against a real SQL database: what it loads from the collections table,
 * how it answers as a Qt item model, and what it writes back. Tests either insert rows by hand and
 * then construct a model, which reads the table at construction, or change a live model and query
 * the table afterwards. The tree is compared as one string, so a misplaced, repeated or lost node
 * shows up in a single check. Several tests attach QAbstractItemModelTester in fatal mode, which
 * aborts as soon as a change breaks the item model contract.
 */
#include "LibraryFixture.h"

#include "library/CollectionModel.h"
#include "library/TrackCollection.h"

#include <QAbstractItemModelTester>
#include <QMimeData>
#include <QSignalSpy>
#include <QSqlQuery>

#include <gtest/gtest.h>

#include <memory>

namespace
{

using kestro::test::LibraryFixture;

class CollectionModelTest : public LibraryFixture
{
  protected:
    // Writes the row behind the model's back, with an id the test picks, so it has to run before
    // the model under test is constructed. A parent of -1 puts the collection at the top level.
    // The ASSERT only leaves this helper; the calling test carries on.
    void addRow(int id, const QString& name, int parent, bool timeline = false)
    {
        QSqlQuery query;
        query.prepare(QStringLiteral("INSERT INTO collections (id, name, parent, is_timeline) VALUES (?, ?, ?, ?)"));
        query.addBindValue(id);
        query.addBindValue(name);
        query.addBindValue(parent);
        query.addBindValue(timeline);
        ASSERT_TRUE(query.exec());
    }
    // The track id is the same for every row, because the tests only look at which collection_id
    // values remain.
    void addClip(int collectionId)
    {
        QSqlQuery query;
        query.prepare(QStringLiteral("INSERT INTO collections_tracks (collection_id, track_id) VALUES (?, 'x')"));
        query.addBindValue(collectionId);
        ASSERT_TRUE(query.exec());
    }
    // "name(child, child)" of the whole tree, for comparing shapes.
    static QString shape(const TrackCollection* node)
    {
        // Siblings are joined by a single space and the name of the starting node is left out, so
        // a root holding A and C, with B below C, gives "A C(B)".
        QString text;
        for (int i = 0; i < node->childCount(); ++i) {
            const TrackCollection* child = node->child(i);
            text += (i > 0 ? QStringLiteral(" ") : QString()) + child->name();
            if (child->childCount() > 0)
                text += QStringLiteral("(") + shape(child) + QStringLiteral(")");
        }
        return text;
    }
};

TEST_F(CollectionModelTest, LoadsTheTreeFromTheTable)
{
    struct Case
    {
        const char* what;
        // Id, name and parent id, in the order addRow takes them.
        std::vector<std::tuple<int, const char*, int>> rows;
        const char* shape;
    };
    // In the loop case 5 and 6 name each other as parent. The expected tree enters the loop at its
    // lowest id, so X is top level, Y hangs below it and X is not repeated under Y. A row whose
    // parent id does not exist is left out of the tree instead of being lifted to the top level.
    const Case cases[] = {
        {"children by ascending id", {{1, "A", -1}, {2, "B", 3}, {3, "C", -1}}, "A C(B)"},
        {"a self-parent comes up once", {{1, "A", -1}, {2, "S", 2}, {3, "T", 2}}, "A S(T)"},
        {"a parent loop comes up once", {{1, "A", -1}, {5, "X", 6}, {6, "Y", 5}, {7, "Z", 6}}, "A X(Y(Z))"},
        {"a missing parent stays hidden", {{1, "A", -1}, {2, "B", 9}}, "A"},
    };
    for (const Case& c : cases) {
        // The cases reuse the same ids, and rows left from the previous case would join the next
        // tree.
        QSqlQuery().exec(QStringLiteral("DELETE FROM collections"));
        for (const auto& [id, name, parent] : c.rows)
            addRow(id, QString::fromLatin1(name), parent);
        CollectionModel model;
        EXPECT_EQ(shape(model.root()), QString::fromLatin1(c.shape)) << c.what;
    }
}

TEST_F(CollectionModelTest, IndexesOfTheLoadedTree)
{
    addRow(1, QStringLiteral("A"), -1);
    // B refers to a parent with a higher id than its own, so loading cannot rely on parents coming
    // first.
    addRow(2, QStringLiteral("B"), 3, true);
    addRow(3, QStringLiteral("C"), -1);
    CollectionModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const QModelIndex c = model.index(1, 0);
    // Column 1 holds the collection id. The index is taken there on purpose: parent() must still
    // return C's index in column 0.
    const QModelIndex b = model.index(0, 1, c);
    EXPECT_EQ(b.data().toInt(), 2);
    EXPECT_EQ(model.parent(b), c);
    EXPECT_EQ(model.parent(b).row(), 1);
    EXPECT_TRUE(model.index(0, CollectionModel::TimelineColumn, c).data().toBool());
    EXPECT_FALSE(model.index(0, CollectionModel::TimelineColumn).data().toBool());
    EXPECT_EQ(model.index(0, CollectionModel::SizeColumn).data(Qt::EditRole), 0);
    EXPECT_FALSE(model.index(0, 0).data(Qt::DecorationRole).isValid());
    // The search covers what lies below the given index: B is found from C but not from A.
    EXPECT_EQ(model.indexById(model.index(1, 0), 2), model.indexOf(model.collectionById(2)));
    EXPECT_FALSE(model.indexById(model.index(0, 0), 2).isValid()) << "B is not below A";

    // mimeData() hands ownership to the caller, hence the unique_ptr. The text is the dragged
    // collection's id.
    std::unique_ptr<QMimeData> mime(model.mimeData({b}));
    EXPECT_EQ(mime->text(), QStringLiteral("2"));
    EXPECT_EQ(model.flags(QModelIndex()), Qt::NoItemFlags);
    // 47 is 1 + 2 + 4 + 8 + 32 in Qt::ItemFlag: selectable, editable, drag enabled, drop enabled
    // and enabled, but not user checkable (16).
    EXPECT_EQ(static_cast<int>(model.flags(b)), 47);
}

TEST_F(CollectionModelTest, ThreeHundredCollectionsTenLevelsDeepAllLoad)
{
    int id = 1;
    for (int top = 0; top < 30; ++top) {
        int parent = -1;
        for (int level = 0; level < 10; ++level) {
            addRow(id, QStringLiteral("c%1").arg(id), parent);
            // The row just added becomes the parent of the next one, so each top-level collection
            // starts a single chain of ten consecutive ids.
            parent = id++;
        }
    }
    CollectionModel model;
    EXPECT_EQ(model.rowCount(), 30);
    EXPECT_EQ(model.root()->descendants(true).size(), 300);
    // The last chain holds ids 291 to 300. Nine steps down from its top row reach id 300.
    QModelIndex deepest = model.index(29, 0);
    for (int level = 1; level < 10; ++level)
        deepest = model.index(0, 0, deepest);
    EXPECT_EQ(deepest.sibling(deepest.row(), 1).data().toInt(), 300);
}

TEST_F(CollectionModelTest, AddRenameMoveRemoveUnderTheTester)
{
    CollectionModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy created(&model, &CollectionModel::collectionCreated);
    QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);

    // The row is in the table as soon as addCollection() returns; no submit() is needed.
    const QModelIndex a = model.addCollection(QStringLiteral("A"));
    ASSERT_TRUE(a.isValid());
    ASSERT_EQ(created.size(), 1);
    EXPECT_EQ(created.first().first().value<QModelIndex>(), a);
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM collections WHERE name = 'A' AND parent = -1 AND "
                                    "is_timeline = 0"))
                  .toInt(),
              1);
    const QModelIndex b = model.addCollection(QStringLiteral("B"), true, a);
    const int bId = b.sibling(b.row(), 1).data().toInt();
    const QModelIndex c = model.addCollection(QStringLiteral("C"));

    // Only the edit role changes data; a write with the display role is refused.
    EXPECT_FALSE(model.setData(c, QStringLiteral("x"), Qt::DisplayRole));
    EXPECT_TRUE(model.setData(c, QStringLiteral("Renamed"), Qt::EditRole));
    EXPECT_TRUE(model.setData(c.sibling(c.row(), CollectionModel::TimelineColumn), true, Qt::EditRole));
    // The name and the flag are joined into one value, "Renamed" and 1. Descending ids put C's row
    // ahead of A's, which is also at the top level.
    EXPECT_EQ(scalar(QStringLiteral("SELECT name || is_timeline FROM collections WHERE parent = -1 ORDER BY id DESC"))
                  .toString(),
              QStringLiteral("Renamed1"));

    // From here on the test holds nodes, not indexes: a plain QModelIndex must not be kept across
    // moves, inserts and removals.
    TrackCollection* nodeA = model.collectionById(a.sibling(0, 1).data().toInt());
    TrackCollection* nodeB = model.collectionById(bId);
    TrackCollection* nodeC = model.collectionById(c.sibling(c.row(), 1).data().toInt());
    // B moves from A to C.
    ASSERT_TRUE(model.reparent(nodeB, nodeA, nodeC));
    ASSERT_EQ(moved.size(), 1);
    // rowsMoved carries source parent, first row, last row, destination parent and destination
    // row. B was A's only child and C had none, so all three row numbers are 0.
    EXPECT_EQ(moved.first().at(1).toInt(), 0);
    EXPECT_EQ(moved.first().at(2).toInt(), 0);
    EXPECT_EQ(moved.first().at(4).toInt(), 0);
    EXPECT_EQ(scalar(QStringLiteral("SELECT parent FROM collections WHERE id = %1").arg(bId)).toInt(), nodeC->id());
    // Under itself or its own child: refused, nothing changes.
    EXPECT_FALSE(model.reparent(nodeC, model.root(), nodeB));
    EXPECT_FALSE(model.reparent(nodeC, model.root(), nodeC));
    EXPECT_EQ(shape(model.root()), QStringLiteral("A Renamed(B)"));
    // To the top level.
    ASSERT_TRUE(model.reparent(nodeB, nodeC, nullptr));
    EXPECT_EQ(shape(model.root()), QStringLiteral("A Renamed B"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT parent FROM collections WHERE id = %1").arg(bId)).toInt(), -1);

    // Empty rows are stored by the next submit; rows beyond the end are refused.
    EXPECT_FALSE(model.insertRows(5, 1));
    ASSERT_TRUE(model.insertRows(0, 2, model.indexOf(nodeA)));
    // An id of -1 marks a node that has no row in the table yet; submit() inserts it and gives it
    // a real id.
    EXPECT_EQ(nodeA->child(0)->id(), -1);
    EXPECT_TRUE(model.submit());
    EXPECT_GT(nodeA->child(1)->id(), 0);
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM collections WHERE parent = %1").arg(nodeA->id())).toInt(), 2);

    // Two rows at once, each with its subtree.
    EXPECT_FALSE(model.removeRows(2, 2));
    ASSERT_TRUE(model.removeRows(0, 2));
    EXPECT_EQ(shape(model.root()), QStringLiteral("B"));
    // The table held five rows: A, its two inserted children, Renamed and B. Removing the first
    // two top-level rows takes four of them.
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM collections")).toInt(), 1);

    // A second model sees only what reached the table, so this proves that B's timeline flag
    // survived both moves.
    CollectionModel reloaded;
    EXPECT_EQ(shape(reloaded.root()), QStringLiteral("B"));
    EXPECT_TRUE(reloaded.root()->child(0)->isTimeline());
}

TEST_F(CollectionModelTest, RemovalTakesDescendantsAndTheirClipRows)
{
    addRow(1, QStringLiteral("P"), -1);
    // Three siblings, the last with a child of its own, so the removal has to cover several
    // children and a second level.
    for (int child = 2; child <= 4; ++child)
        addRow(child, QStringLiteral("c"), 1);
    addRow(5, QStringLiteral("g"), 4);
    addRow(6, QStringLiteral("Other"), -1);
    for (int id = 1; id <= 6; ++id)
        addClip(id);
    CollectionModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);

    // An unknown id and an invalid index are both refused. The invalid index must not be taken for
    // the root, which would empty the table.
    EXPECT_FALSE(model.removeCollection(42));
    EXPECT_FALSE(model.removeCollection(QModelIndex()));
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM collections")).toInt(), 6);

    ASSERT_TRUE(model.removeCollection(1));
    EXPECT_EQ(shape(model.root()), QStringLiteral("Other"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT group_concat(id) FROM collections")).toString(), QStringLiteral("6"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT group_concat(collection_id) FROM collections_tracks")).toString(),
              QStringLiteral("6"));
    // SQLite hands the highest free id out again: a new collection starts empty.
    ASSERT_TRUE(model.removeCollection(model.index(0, 0)));
    const QModelIndex fresh = model.addCollection(QStringLiteral("New"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM collections_tracks WHERE collection_id = %1")
                         .arg(fresh.sibling(0, 1).data().toInt()))
                  .toInt(),
              0);
}

TEST_F(CollectionModelTest, FailedWritesAreReportedAndKept)
{
    CollectionModel model;
    const QModelIndex a = model.addCollection(QStringLiteral("A"));
    // The triggers make SQLite reject updates and inserts while reads still work. A is added
    // beforehand, so its own insert succeeds.
    ASSERT_TRUE(QSqlQuery().exec(QStringLiteral(
        "CREATE TRIGGER refuse BEFORE UPDATE ON collections BEGIN SELECT RAISE(ABORT, 'refused'); END")));
    ASSERT_TRUE(QSqlQuery().exec(QStringLiteral(
        "CREATE TRIGGER refuseInsert BEFORE INSERT ON collections BEGIN SELECT RAISE(ABORT, 'refused'); END")));
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // The write fails, so setData() returns false and emits nothing, yet the node keeps the new
    // name for a later submit().
    EXPECT_FALSE(model.setData(a, QStringLiteral("B")));
    EXPECT_EQ(changed.size(), 0);

    const QModelIndex failed = model.addCollection(QStringLiteral("C"));
    EXPECT_FALSE(failed.isValid());
    EXPECT_EQ(model.rowCount(), 1) << "a failed add leaves no node";

    ASSERT_TRUE(QSqlQuery().exec(QStringLiteral("DROP TRIGGER refuse")));
    // Inserts are still refused here, so success also shows that the failed add of C left nothing
    // waiting to be written.
    EXPECT_TRUE(model.submit()) << "the rename waited for this submit";
    EXPECT_EQ(scalar(QStringLiteral("SELECT name FROM collections")).toString(), QStringLiteral("B"));

    // A new row under a new row whose write failed waits for its parent instead of landing at the top level.
    ASSERT_TRUE(model.insertRows(0, 1, a));
    const QModelIndex child = model.index(0, 0, a);
    ASSERT_TRUE(model.insertRows(0, 1, child));
    EXPECT_FALSE(model.submit());
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM collections")).toInt(), 1);
    ASSERT_TRUE(QSqlQuery().exec(QStringLiteral("DROP TRIGGER refuseInsert")));
    // The parent has to be inserted first, because its new id is what goes into the parent column
    // of the row below it.
    EXPECT_TRUE(model.submit());
    const TrackCollection* childNode = model.root()->child(0)->child(0);
    EXPECT_EQ(
        scalar(QStringLiteral("SELECT parent FROM collections WHERE id = %1").arg(childNode->child(0)->id())).toInt(),
        childNode->id());
}

TEST_F(CollectionModelTest, DroppedUrlsGoToTheHandlerOfThatCollection)
{
    CollectionModel model;
    const QModelIndex a = model.addCollection(QStringLiteral("A"));
    int droppedOn = 0;
    QList<QUrl> dropped;
    model.setDropHandler([&](int id, const QList<QUrl>& urls) {
        droppedOn = id;
        dropped = urls;
    });
    QMimeData text;
    text.setText(QStringLiteral("no urls"));
    // Row and column -1 with a valid parent is how Qt reports a drop directly on an item. Data
    // without urls is accepted but passes no urls on.
    EXPECT_TRUE(model.dropMimeData(&text, Qt::CopyAction, -1, -1, a));
    EXPECT_TRUE(dropped.isEmpty());
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QStringLiteral("/m/a.mp3"))});
    EXPECT_TRUE(model.dropMimeData(&files, Qt::CopyAction, -1, -1, a));
    EXPECT_EQ(droppedOn, a.sibling(0, 1).data().toInt());
    EXPECT_EQ(dropped.size(), 1);
}

} // namespace
