/*
 * Exercises the browser's tree model against a real library database and real files in a temporary
 * place. A test first puts rows, files and settings in place, then opens a library, whose tree
 * model is checked through the public model interface and through the SQL rows it leaves behind.
 * The same tree items also drive the track table, the drag data, the two deletion lists and the
 * analysis queue. Work that runs off the GUI thread is awaited by polling a count while events
 * keep flowing, so checks that depend on it must come after the wait. Two tests at the end need no
 * tree and check the cover and icon providers alone.
 */
#include "LibraryFixture.h"
#include "support/AudioFixtures.h"

#include "library/AudioFileUrls.h"
#include "library/BrowserTreeItem.h"
#include "library/BrowserTreeItemModel.h"
#include "library/CollectionDataSource.h"
#include "library/CollectionModel.h"
#include "library/CoverArtImageProvider.h"
#include "library/DynamicCollectionDataSource.h"
#include "library/FileIconProvider.h"
#include "library/FilesystemDataSource.h"
#include "library/Library.h"
#include "library/LibraryDatabase.h"
#include "library/LibraryFileSystemModel.h"
#include "library/LibraryTableBrowser.h"
#include "library/LibraryTrack.h"
#include "library/TrackCollection.h"
#include "library/TrackTableModel.h"

#include <QAbstractItemModelTester>
#include <QBuffer>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QMimeData>
#include <QSettings>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTest>

#include <gtest/gtest.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>

#include <memory>

namespace
{

using kestro::test::LibraryFixture;
using kestro::test::SeedTrack;
using sw::application::LibraryTableBrowser;

// The type behind this role depends on the item: shape() reads a collection's id from it as text,
// while the folder tests read a QDir.
constexpr int kDataRole = BrowserTreeItemModel::kDataRole;

// MPEG-1 layer III frames (128 kbit/s, 44.1 kHz), enough for TagLib to take the file as MPEG; `mark` makes the
// bytes (and so the persistent id) differ from file to file.
QByteArray mpegFrames(const QString& mark)
{
    // 417 is 144 * 128000 / 44100 rounded down, the length of one unpadded frame at this rate.
    // Eight equal frames give 3336 bytes, so a parser finds the next header exactly where the
    // first one says it is.
    QByteArray frame(417, '\0');
    // Overwrites as many bytes as it inserts, which keeps the frame at 417 bytes. This holds for
    // marks of up to 409 bytes, the room left after offset 8; a longer one would lengthen the
    // frame and shift the headers that follow.
    frame.replace(8, mark.toUtf8().size(), mark.toUtf8());
    frame[0] = char(0xFF);
    frame[1] = char(0xFB);
    frame[2] = char(0x90);
    frame[3] = char(0x64);
    return frame.repeated(8);
}

// Holds one library with its tree, a consistency checker on that tree and, where a test asks for
// it, a track table. A test prepares database rows and settings, calls open(), then openBrowser()
// if it needs the table; TearDown() takes everything apart in the reverse order.
class BrowserTreeTest : public LibraryFixture
{
  protected:
    void TearDown() override
    {
        // Comes first because an ASSERT that ends a test early can leave the thread check switched
        // on, and the teardown itself runs on the GUI thread.
        forbidGuiThreadLibraryWrites(false);
        // The browser was given a bare pointer to the library and the tester watches the library's
        // tree, so both go before the library does.
        browser.reset();
        tester.reset();
        library.reset();
        // Settings outlive the process, so a folder left here would give later tests an additional
        // "Library folder" row.
        QSettings().remove(QStringLiteral("library/location"));
        LibraryFixture::TearDown();
    }

    // Rows written by the SQL helpers below belong before this call: the tests here insert them
    // first and let the library read them while it starts.
    void open()
    {
        library = std::make_unique<Library>(TagReader{}, path("ids.dat"));
        library->init();
        tree = library->browserTreeItemModel();
        ASSERT_NE(tree, nullptr);
        // With Fatal, a broken model rule, such as a parent that does not match its child or a
        // wrongly announced row change, aborts the run at that point instead of showing up later
        // as an odd result.
        tester =
            std::make_unique<QAbstractItemModelTester>(tree, QAbstractItemModelTester::FailureReportingMode::Fatal);
    }
    // Needs open() first, since the browser is handed the library that open() created.
    void openBrowser()
    {
        browser = std::make_unique<LibraryTableBrowser>();
        browser->setLibrary(library.get());
    }
    // Writes the row straight into the table, past the models, so that a test picks its own ids. A
    // parent of -1 puts the collection at the top level.
    static void addCollection(int id, const QString& name, int parent)
    {
        QSqlQuery query;
        query.prepare(QStringLiteral("INSERT INTO collections (id, name, parent, is_timeline) VALUES (?, ?, ?, 0)"));
        query.addBindValue(id);
        query.addBindValue(name);
        query.addBindValue(parent);
        ASSERT_TRUE(query.exec());
    }
    // One call is one row: the link is by the track's persistent id, not by its numeric id or its
    // path.
    static void addClip(int collectionId, const QByteArray& persistentId)
    {
        QSqlQuery query;
        query.prepare(QStringLiteral("INSERT INTO collections_tracks (collection_id, track_id) VALUES (?, ?)"));
        query.addBindValue(collectionId);
        query.addBindValue(persistentIdValue(persistentId));
        ASSERT_TRUE(query.exec());
    }
    // Counts rows, not different tracks, so a track that is in the collection twice counts as two.
    int clips(int collectionId)
    {
        return scalar(
                   QStringLiteral("SELECT count(*) FROM collections_tracks WHERE collection_id = %1").arg(collectionId))
            .toInt();
    }
    // Rows follow the order checked in the first test: 0 Library, 1 Collections, 2 Filesystem, 3
    // iTunes. The other tests address the sources by these numbers.
    QModelIndex top(int row) const { return tree->index(row, 0); }
    QModelIndex collectionsRoot() const { return top(1); }
    // Looks the item up afresh on each call, so it stays usable after moves and removals that
    // would outdate a stored index.
    QModelIndex collectionIndex(int id) const { return tree->indexOf(tree->collectionDataSource()->itemById(id)); }
    // The tree's collections as "id(child ids...)" texts, depth first.
    QString shape(const QModelIndex& parent) const
    {
        QStringList parts;
        for (int row = 0; row < tree->rowCount(parent); ++row) {
            const QModelIndex child = tree->index(row, 0, parent);
            // The recursion ends at a row without children, whose inner text is empty and whose
            // brackets are left out. Collection 3 holding 5 and 6, followed by a childless 4,
            // gives "3(5 6) 4".
            const QString inner = shape(child);
            parts << child.data(kDataRole).toString() + (inner.isEmpty() ? QString() : "(" + inner + ")");
        }
        return parts.join(' ');
    }
    // The path doubles as the mark, so files at different paths get different contents and
    // therefore count as different tracks.
    bool writeMp3(const QString& file) { return writeFile(file, mpegFrames(file)); }

    std::unique_ptr<Library> library;
    // Belongs to the library: set by open() and valid until the library is reset.
    BrowserTreeItemModel* tree = nullptr;
    std::unique_ptr<QAbstractItemModelTester> tester;
    std::unique_ptr<LibraryTableBrowser> browser;
};

TEST_F(BrowserTreeTest, TopLevelHoldsTheFourSourcesWithTheirRowsAndColours)
{
    addCollection(3, "Empty", -1);
    open();
    // An ASSERT rather than an EXPECT, because the loop and all later checks address the four rows
    // by number.
    ASSERT_EQ(tree->rowCount(), 4);
    const char* titles[] = {"Library", "Collections", "Filesystem", "iTunes"};
    for (int row = 0; row < 4; ++row) {
        EXPECT_EQ(top(row).data().toString(), titles[row]);
        EXPECT_FALSE(tree->parent(top(row)).isValid());
    }
    EXPECT_EQ(tree->rowCount(top(0)), 3);
    const QModelIndex analysed = tree->index(1, 0, top(0));
    EXPECT_EQ(analysed.data().toString(), "Analyzed");
    EXPECT_EQ(tree->parent(analysed), top(0));
    EXPECT_EQ(tree->defaultItem()->title(), "All tracks");
    EXPECT_FALSE(tree->index(0, 0, top(0)).data(Qt::DecorationRole).value<QIcon>().pixmap(16).isNull())
        << "the folder icon is drawn into the UI resources";

    // A childless collection has no rows and no index below it.
    const QModelIndex empty = collectionIndex(3);
    EXPECT_EQ(tree->rowCount(empty), 0);
    EXPECT_FALSE(tree->index(0, 0, empty).isValid());
    EXPECT_FALSE(tree->hasChildren(empty));
    EXPECT_TRUE(tree->hasChildren(top(2)));

    // Source rows share one grey; the rows below them are coloured by source, with library items
    // and collections alike and folders in a darker grey.
    const struct
    {
        QModelIndex index;
        const char* colour;
    } colours[] = {{collectionsRoot(), "#b0b0b0"},         {empty, "#c6a800"},  {top(0), "#b0b0b0"},
                   {tree->index(0, 0, top(0)), "#c6a800"}, {top(2), "#b0b0b0"}, {tree->index(0, 0, top(2)), "#9d9d9d"}};
    for (const auto& c : colours)
        EXPECT_EQ(c.index.data(Qt::ForegroundRole).value<QColor>(), QColor(c.colour)) << c.colour;

    // Flags: collections take drops, the other sources only selection.
    EXPECT_EQ(int(tree->flags(collectionsRoot())), 33 | 8);
    // In Qt's item flags 33 is selectable (1) plus enabled (32). The collections root adds drop
    // (8), which makes 41, and a collection adds editable (2) and drag (4) as well, which makes
    // 47.
    EXPECT_EQ(int(tree->flags(empty)), 47);
    EXPECT_EQ(int(tree->flags(top(0))), 33);
    EXPECT_EQ(tree->flags(QModelIndex()), Qt::NoItemFlags);

    // A drop on the top level is refused; the display role cannot be written.
    QMimeData text;
    text.setText("3");
    // The text names collection 3, which exists, so the refusal comes from the missing target and
    // not from an unknown id.
    EXPECT_FALSE(tree->dropMimeData(&text, Qt::MoveAction, 0, 0, {}));
    // The same item accepts a new name under the edit role, as the next test shows; views write
    // through that role.
    EXPECT_FALSE(tree->setData(empty, "Renamed", Qt::DisplayRole));
    EXPECT_EQ(empty.data().toString(), "Empty");
    EXPECT_FALSE(tree->setData(tree->index(0, 0, top(0)), "Renamed", Qt::EditRole)) << "library items are fixed";
}

// Runs each kind of change through the flat collection model and reads the result from the tree,
// then once the other way round. The shapes build on one another, so the order of the steps
// matters.
TEST_F(BrowserTreeTest, CollectionsAreNestedByParentAndFollowTheCollectionModel)
{
    // Read from the database: each level by id, a row that is its own parent left out instead of nesting for ever.
    addCollection(4, "Four", -1);
    addCollection(3, "Three", -1);
    addCollection(6, "Six", 3);
    addCollection(5, "Five", 3);
    open();
    // The rows went in as 4, 3, 6, 5, so this order can come from sorting by id but not from the
    // order of insertion.
    EXPECT_EQ(shape(collectionsRoot()), "3(5 6) 4");
    const QModelIndex five = collectionIndex(5);
    EXPECT_EQ(five.data(Qt::EditRole).toString(), "Five");

    CollectionModel* model = library->collectionModel();
    // Added under a parent, renamed, moved and removed through the collection model.
    const QModelIndex added = model->addCollection("Seven", false, model->indexById({}, 4));
    ASSERT_TRUE(added.isValid());
    // The new id is not known beforehand. It is read from column 1 of the collection model's row
    // and filled into the shapes expected from here on.
    const int seven = added.siblingAtColumn(1).data().toInt();
    EXPECT_EQ(shape(collectionsRoot()), QString("3(5 6) 4(%1)").arg(seven));
    EXPECT_EQ(collectionIndex(seven).data().toString(), "Seven");

    ASSERT_TRUE(model->setData(model->indexById({}, 6).siblingAtColumn(0), "Renamed", Qt::EditRole));
    EXPECT_EQ(collectionIndex(6).data().toString(), "Renamed");

    // The arguments are the moved collection, its old parent and its new one. The children travel
    // along: with 7 as the new id, "3(5 6) 4(7)" becomes "4(7(3(5 6)))".
    ASSERT_TRUE(model->reparent(library->collection(3), model->root(), library->collection(seven)));
    EXPECT_EQ(shape(collectionsRoot()), QString("4(%1(3(5 6)))").arg(seven));

    // Two adjacent rows removed: exactly those two.
    ASSERT_TRUE(model->removeRows(0, 2, model->indexById({}, 3)));
    EXPECT_EQ(shape(collectionsRoot()), QString("4(%1(3))").arg(seven));

    // A rename in the tree reaches the database.
    ASSERT_TRUE(tree->setData(collectionIndex(4), "Crate", Qt::EditRole));
    EXPECT_EQ(scalar("SELECT name FROM collections WHERE id = 4").toString(), "Crate");
    EXPECT_EQ(collectionIndex(4).data().toString(), "Crate");

    // A new collection is announced for naming at its tree index.
    QSignalSpy created(tree, &BrowserTreeItemModel::editableItemCreated);
    model->addCollection("Eight");
    ASSERT_EQ(created.size(), 1);
    EXPECT_EQ(created.at(0).at(0).value<QModelIndex>().data().toString(), "Eight");
}

// No row is inserted before opening. The root itself must remain, and hasChildren() has to agree
// with the row count, or a view would offer to expand nothing.
TEST_F(BrowserTreeTest, AnEmptyCollectionsTableGivesAChildlessRoot)
{
    open();
    EXPECT_EQ(tree->rowCount(collectionsRoot()), 0);
    EXPECT_FALSE(tree->hasChildren(collectionsRoot()));
}

// Guards the tree against cycles: a collection placed below its own descendant would be cut off
// from the root, and a walk such as shape() would not end.
TEST_F(BrowserTreeTest, DraggedCollectionsMoveUnlessIntoThemselvesOrTheirDescendants)
{
    addCollection(2, "Two", -1);
    addCollection(7, "Seven", 2);
    addCollection(8, "Eight", 7);
    addCollection(9, "Nine", -1);
    open();
    // A dragged collection travels as its id in plain text. Row and column -1 mean that it is
    // dropped onto the target itself, not between its children. The caller owns the mime data, and
    // the outcome is judged by the shape, not by the return value.
    const auto drop = [this](int dragged, const QModelIndex& target) {
        std::unique_ptr<QMimeData> data(tree->mimeData({collectionIndex(dragged)}));
        EXPECT_EQ(data->text(), QString::number(dragged));
        tree->dropMimeData(data.get(), Qt::MoveAction, -1, -1, target);
    };
    struct Case
    {
        int dragged;
        int target; // -1: "Collections"
        const char* shape;
    };
    // The cases share one tree and run in this order. The first four leave it as it was; the fifth
    // puts 2 with its subtree under 9, and the sixth starts from "9(2(7(8)))". There 8 lands
    // behind 9, so a moved row is appended and not sorted in by id.
    const Case cases[] = {
        {2, 7, "2(7(8)) 9"},                        // onto its child
        {2, 8, "2(7(8)) 9"},                        // onto a grandchild
        {2, 2, "2(7(8)) 9"},                        // onto itself
        {2, -1, "2(7(8)) 9"},                       // already at the top level
        {2, 9, "9(2(7(8)))"}, {8, -1, "9(2(7)) 8"}, // a nested one to the top level
    };
    for (const Case& c : cases) {
        drop(c.dragged, c.target == -1 ? collectionsRoot() : collectionIndex(c.target));
        EXPECT_EQ(shape(collectionsRoot()), c.shape) << c.dragged << " onto " << c.target;
    }
    // The tree could look right while the table still holds the old parents, so the stored rows
    // are checked too.
    EXPECT_EQ(scalar("SELECT parent FROM collections WHERE id = 2").toInt(), 9);
    EXPECT_EQ(scalar("SELECT parent FROM collections WHERE id = 8").toInt(), -1);

    // A dragged collection that no longer exists, and text that is no id, change nothing.
    QMimeData gone;
    gone.setText("77");
    QMimeData words;
    words.setText("not an id");
    EXPECT_FALSE(tree->dropMimeData(&gone, Qt::MoveAction, -1, -1, collectionIndex(9)));
    EXPECT_FALSE(tree->dropMimeData(&words, Qt::MoveAction, -1, -1, collectionIndex(9)));
    EXPECT_EQ(shape(collectionsRoot()), "9(2(7)) 8");
}

// Of the dropped files, a.mp3 and sub/b.MP3 are audio, which makes two clips and two tracks. The
// two text files must leave no trace, whether found in the folder or dropped by themselves.
TEST_F(BrowserTreeTest, DroppedFilesJoinTheLibraryAndTheCollection)
{
    addCollection(4, "Four", -1);
    const QString folder = path("drop");
    ASSERT_TRUE(writeMp3(folder + "/a.mp3"));
    ASSERT_TRUE(writeMp3(folder + "/sub/b.MP3"));
    ASSERT_TRUE(writeFile(folder + "/notes.txt", "text"));
    ASSERT_TRUE(writeFile(path("loose.txt"), "text"));
    ASSERT_TRUE(writeMp3(path("single.mp3")));
    open();
    // Has to stay ahead of the thread check below, because this call is made on the GUI thread.
    ASSERT_FALSE(library->addTrack(folder + "/a.mp3").isEmpty()); // known already: not added twice

    // A drop writes off the GUI thread: the library's thread check fails a write there meanwhile.
    forbidGuiThreadLibraryWrites(true);
    QMimeData onCollection;
    onCollection.setUrls({QUrl::fromLocalFile(folder), QUrl::fromLocalFile(path("loose.txt"))});
    EXPECT_TRUE(tree->dropMimeData(&onCollection, Qt::CopyAction, -1, -1, collectionIndex(4)));
    // The drop returns before its work is done. qWaitFor keeps processing events meanwhile, so
    // results handed back to the GUI thread can arrive; the checks after it rely on the finished
    // state.
    EXPECT_TRUE(QTest::qWaitFor([&] { return clips(4) == 2; }, 10000));
    EXPECT_EQ(library->trackCount(), 2);
    // -1 is the answer for a path the library does not know.
    EXPECT_EQ(library->trackId(path("loose.txt")), -1);

    // On "Collections" itself: the library only.
    QMimeData onRoot;
    onRoot.setUrls({QUrl::fromLocalFile(path("single.mp3"))});
    EXPECT_TRUE(tree->dropMimeData(&onRoot, Qt::CopyAction, -1, -1, collectionsRoot()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return library->trackCount() == 3; }, 10000));
    forbidGuiThreadLibraryWrites(false);
    EXPECT_NE(library->trackId(path("single.mp3")), -1);
    // Counts the clips of all collections: still the two from the first drop, so single.mp3 joined
    // the library without joining a collection.
    EXPECT_EQ(scalar("SELECT count(*) FROM collections_tracks").toInt(), 2);
}

// A file named directly is kept whatever its suffix, as a/notes.txt shows; the suffix filter
// applies to what is found inside folders, where z.doc drops out.
TEST_F(BrowserTreeTest, CollectingDroppedUrlsExpandsFoldersOnceAndKeepsFiles)
{
    ASSERT_TRUE(writeFile(path("a/notes.txt"), "text"));
    ASSERT_TRUE(writeFile(path("b/sub/x.FLAC"), "flac"));
    ASSERT_TRUE(writeFile(path("b/y.ogg"), "ogg"));
    ASSERT_TRUE(writeFile(path("b/z.doc"), "doc"));
    // A link back to its own folder: walked once.
    ASSERT_TRUE(QFile::link(path("b"), path("b/sub/loop")));
    const QList<QUrl> urls =
        collectAudioFileUrls({QUrl::fromLocalFile(path("a/notes.txt")), QUrl::fromLocalFile(path("b"))});
    // The order is part of the result: the URLs in the order given, and within a folder its own
    // files before those of its subfolders. The suffix matches regardless of case, and the name
    // keeps its spelling.
    const QList<QUrl> expected{QUrl::fromLocalFile(path("a/notes.txt")), QUrl::fromLocalFile(path("b/y.ogg")),
                               QUrl::fromLocalFile(path("b/sub/x.FLAC"))};
    EXPECT_EQ(urls, expected);
    EXPECT_EQ(audioFileNameFilters(true), QStringList({"*.mp3", "*.ogg", "*.wav", "*.m4a", "*.flac", "*.aiff"}));
}

TEST_F(BrowserTreeTest, LibraryFolderItemFollowsTheSetting)
{
    const struct
    {
        QVariant setting;
        bool present;
        QString path;
    } cases[] = {{QVariant(), false, {}}, {QString(), false, {}}, {"/music", true, "/music"}};
    for (const auto& c : cases) {
        // An invalid QVariant stands for a missing key. QString() makes a valid QVariant holding
        // an empty text, so the second case stores an empty value, and both must give no item.
        if (c.setting.isValid())
            QSettings().setValue("library/location", c.setting);
        else
            QSettings().remove("library/location");
        // A fresh model for each case, built after the setting has been written, so that it starts
        // from that setting.
        BrowserTreeItemModel model;
        const QModelIndex root = model.index(2, 0);
        const QModelIndex last = model.index(model.rowCount(root) - 1, 0, root);
        // The optional item is the last row. Without it the last two rows are "/" and "Home"; with
        // it they are "Home" and "Library folder". The test does not create /music.
        EXPECT_EQ(model.index(model.rowCount(root) - 2, 0, root).data().toString(), c.present ? "Home" : "/");
        EXPECT_EQ(last.data().toString(), c.present ? "Library folder" : "Home");
        if (c.present)
            EXPECT_EQ(last.data(kDataRole).value<QDir>().absolutePath(), c.path);
    }
}

// "Library folder" follows the library's folder as the user chooses it: it appears with the first folder, shows the
// new folder's own subfolders after a change (not those of the folder before), and goes when no folder is set.
TEST_F(BrowserTreeTest, TheLibraryFolderItemFollowsTheChosenFolder)
{
    ASSERT_TRUE(writeFile(path("crate/house/a.mp3"), "a"));
    ASSERT_TRUE(writeFile(path("crate/techno/b.mp3"), "b"));
    ASSERT_TRUE(writeFile(path("Music/deep/c.mp3"), "c"));
    open();
    FilesystemDataSource* source = tree->fileSystemDataSource();
    const QModelIndex fsRoot = top(2);
    // Searches by title, because the row comes and goes with the setting. An invalid index means
    // there is no such row.
    auto libraryFolder = [&] {
        for (int row = 0; row < tree->rowCount(fsRoot); ++row) {
            const QModelIndex index = tree->index(row, 0, fsRoot);
            if (index.data().toString() == QLatin1String("Library folder"))
                return index;
        }
        return QModelIndex();
    };
    auto children = [&](const QModelIndex& parent) {
        QStringList names;
        for (int row = 0; row < tree->rowCount(parent); ++row)
            names << tree->index(row, 0, parent).data().toString();
        return names;
    };
    EXPECT_FALSE(libraryFolder().isValid()) << "no folder set: no node (not the working folder)";

    // The sequence covers the first choice, a change, the same folder chosen again, clearing, and
    // a choice after clearing. Each step starts from what the one before left in the tree.
    const struct
    {
        QString location;
        QStringList subfolders; // empty location: no node
    } cases[] = {
        {path("crate"), {"house", "techno"}}, {path("Music"), {"deep"}}, {path("Music"), {"deep"}}, {QString(), {}},
        {path("crate"), {"house", "techno"}},
    };
    for (const auto& c : cases) {
        library->setLocation(c.location);
        // Looked up again after each change, since an index from before it may point to a row that
        // has been replaced.
        const QModelIndex node = libraryFolder();
        ASSERT_EQ(node.isValid(), !c.location.isEmpty()) << c.location.toStdString();
        if (!node.isValid())
            continue;
        EXPECT_EQ(node.data(kDataRole).value<QDir>().absolutePath(), c.location);
        // Subfolders are read on expansion, so without this call the node would have no rows to
        // compare.
        source->expandItem(nullptr, node);
        EXPECT_EQ(children(node), c.subfolders) << c.location.toStdString();
    }
}

TEST_F(BrowserTreeTest, FoldersOpenLazilyOnceAndDragTheirAudioFiles)
{
    ASSERT_TRUE(writeFile(path("crate/house/a.mp3"), "a"));
    ASSERT_TRUE(writeFile(path("crate/house/deep/b.wav"), "b"));
    ASSERT_TRUE(writeFile(path("crate/techno/notes.txt"), "n"));
    ASSERT_TRUE(writeFile(path("crate/top.flac"), "f"));
    // Set before open(), so the tree has the item from the start, as the last row of the file
    // system source.
    QSettings().setValue("library/location", path("crate"));
    open();
    FilesystemDataSource* source = tree->fileSystemDataSource();
    const QModelIndex fsRoot = top(2);
    const QModelIndex crate = tree->index(tree->rowCount(fsRoot) - 1, 0, fsRoot);
    ASSERT_EQ(crate.data().toString(), "Library folder");
    // Having children while counting no rows is the lazy state: a view can show the folder as
    // expandable before its contents have been read.
    EXPECT_TRUE(tree->hasChildren(crate));
    EXPECT_EQ(tree->rowCount(crate), 0);
    // The second pass shows that expanding an open folder adds no duplicates. The two rows are
    // house and techno; top.flac is a file and gets no row.
    for (int pass = 0; pass < 2; ++pass) {
        source->expandItem(nullptr, crate);
        ASSERT_EQ(tree->rowCount(crate), 2) << "pass " << pass;
    }
    const QModelIndex house = tree->index(0, 0, crate);
    const QModelIndex techno = tree->index(1, 0, crate);
    EXPECT_EQ(house.data().toString(), "house");
    EXPECT_TRUE(tree->hasChildren(house));
    EXPECT_FALSE(tree->hasChildren(techno));

    // The folder's name is the text, and the audio files are gathered through all levels, the
    // folder's own first. Compare trackPaths() at the end of this test, which stays on one level.
    std::unique_ptr<QMimeData> drag(tree->mimeData({house}));
    EXPECT_EQ(drag->text(), "house");
    EXPECT_EQ(drag->urls(), QList<QUrl>({QUrl::fromLocalFile(path("crate/house/a.mp3")),
                                         QUrl::fromLocalFile(path("crate/house/deep/b.wav"))}));

    // Whether a folder has subfolders is asked once per opening: a new subfolder shows when the folder is opened.
    ASSERT_TRUE(QDir().mkpath(path("crate/techno/minimal")));
    // The folder now exists on disk, but the answer from the last reading stands until techno
    // itself is expanded.
    EXPECT_FALSE(tree->hasChildren(techno));
    source->expandItem(nullptr, techno);
    EXPECT_TRUE(tree->hasChildren(techno));
    ASSERT_EQ(tree->rowCount(techno), 1);
    EXPECT_EQ(tree->index(0, 0, techno).data().toString(), "minimal");

    // A drive's drag names it "Untitled"; its files are not gathered until a drop asks for them.
    const QModelIndex drive = tree->index(0, 0, fsRoot);
    ASSERT_EQ(drive.data().toString(), "/");
    std::unique_ptr<QMimeData> driveDrag(tree->mimeData({drive}));
    EXPECT_EQ(driveDrag->text(), "Untitled");
    EXPECT_TRUE(driveDrag->hasUrls());

    // Tracks to analyse: the folder's own audio files.
    EXPECT_EQ(source->trackPaths(tree->itemOf(crate)), QStringList({path("crate/top.flac")}));
    EXPECT_TRUE(source->trackPaths(tree->itemOf(techno)).isEmpty());
}

// Checks for each kind of item which filter and folder text the table receives and which paths the
// item's data source returns. Track c is analysed but marked missing, so it must not turn up in
// any of the lists.
TEST_F(BrowserTreeTest, EachItemFillsTheTrackTable)
{
    seed({.url = "/m/a.mp3", .persistentId = "{a}", .analysed = 1, .title = "A"});
    seed({.url = "/m/b.mp3", .persistentId = "{b}", .analysed = 0, .title = "B"});
    seed({.url = "/m/c.mp3", .persistentId = "{c}", .analysed = 1, .missing = 1, .title = "C"});
    addCollection(4, "Four", -1);
    addClip(4, "{b}");
    ASSERT_TRUE(QDir().mkpath(path("crate")));
    QSettings().setValue("library/location", path("crate"));
    open();
    openBrowser();
    TrackTableModel* table = browser->model();
    EXPECT_EQ(browser->populationRule(), tree->defaultItem());

    const QModelIndex fsRoot = top(2);
    // The paths come from the item's data source and not from the table, so they can be compared
    // without waiting for a table refresh.
    struct Case
    {
        QModelIndex item;
        int flags;
        QString folder;
        QStringList paths;
    };
    const Case cases[] = {
        {top(0), 0, "All tracks", {"/m/a.mp3", "/m/b.mp3"}},
        {tree->index(0, 0, top(0)), 0, "All tracks", {"/m/a.mp3", "/m/b.mp3"}},
        {tree->index(1, 0, top(0)), TRACKFILTER_ANALYSED, "Analyzed", {"/m/a.mp3"}},
        {tree->index(2, 0, top(0)), TRACKFILTER_ANALYSED, "Unanalyzed", {"/m/b.mp3"}},
        {collectionsRoot(), TRACKFILTER_NOTHING, "No collection selected", {}},
        {collectionIndex(4), TRACKFILTER_COLLECTION, "Four", {"/m/b.mp3"}},
        {fsRoot, TRACKFILTER_NOTHING, "No folder selected", {}},
    };
    for (const Case& c : cases) {
        browser->populate(c.item);
        EXPECT_EQ(table->filterFlags(), c.flags) << c.folder.toStdString();
        EXPECT_EQ(browser->currentFolder(), c.folder);
        BrowserTreeItem* item = tree->itemOf(c.item);
        EXPECT_EQ(item->dataSource()->trackPaths(item), c.paths) << c.folder.toStdString();
        // Asking twice gives the same: the question changes nothing.
        EXPECT_EQ(item->dataSource()->trackPaths(item), c.paths);
    }
    // "Analyzed" and "Unanalyzed" set the same filter flag; analysedWanted() is what tells them
    // apart.
    browser->populate(tree->index(1, 0, top(0)));
    EXPECT_TRUE(table->analysedWanted());
    browser->populate(tree->index(2, 0, top(0)));
    EXPECT_FALSE(table->analysedWanted());
    browser->populate(collectionIndex(4));
    EXPECT_EQ(table->collectionId(), 4);
    EXPECT_EQ(browser->collectionDataSource(), tree->collectionDataSource());

    // A folder: the file-system model as the source, the path as the folder text.
    const QModelIndex crate = tree->index(tree->rowCount(fsRoot) - 1, 0, fsRoot);
    browser->populate(crate);
    EXPECT_EQ(table->sourceModel(), browser->fileSystemModel());
    EXPECT_EQ(browser->currentFolder(), QDir::cleanPath(path("crate")));
}

// The item passed along with the marks decides what a purge removes: a collection gives up clip
// rows, while the library item removes the tracks themselves.
TEST_F(BrowserTreeTest, MarkedTracksArePurgedOnceFromTheLibraryOrTheCollection)
{
    QStringList files;
    for (const char* name : {"a", "b", "c", "d"}) {
        files << path(QString("music/%1.mp3").arg(name));
        ASSERT_TRUE(writeMp3(files.last()));
    }
    // Gives the first track a track-data file, whose removal is checked further down.
    ASSERT_TRUE(writeTrackData(files[0], 120.0F));
    open();
    QList<QByteArray> ids;
    for (const QString& file : files)
        ids << library->addTrack(file);
    const QModelIndex added = library->addCollection("Set");
    // The id is kept instead of the index, as it stays valid when further collections are added.
    const int set = library->collection(added)->id();
    const QModelIndex other = library->addCollection("Other");
    const int otherId = library->collection(other)->id();
    for (const QByteArray& id : ids) {
        library->addTrackToCollection(id, set);
        library->addTrackToCollection(id, otherId);
    }
    library->addTrackToCollection(ids[3], set); // twice in the set
    openBrowser();
    TrackTableModel* table = browser->model();
    // The table fills in the background, so its rows may be read once no refresh is pending.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !table->isRefreshPending() && table->rowCount() == 4; }, 5000));

    // From the set: one clip row of the fourth track, however often the purge runs.
    browser->populate(collectionIndex(set));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !table->isRefreshPending(); }, 5000));
    QModelIndexList fourth;
    for (int row = 0; row < table->rowCount(); ++row) {
        // Column 17 holds the file's path. Two cells of the same row are marked, as a row
        // selection would deliver them, so the track enters the list several times; even so, just
        // one of the set's five clip rows may go.
        if (table->index(row, 17).data().toString() == files[3])
            fourth << table->index(row, 0) << table->index(row, 1);
    }
    ASSERT_FALSE(fourth.isEmpty());
    // The deletions write off the GUI thread: the library's thread check fails a write there meanwhile.
    forbidGuiThreadLibraryWrites(true);
    library->markTracksForDeletion(tree->itemOf(collectionIndex(set)), fourth);
    library->purgeTrackDeletionList();
    library->purgeTrackDeletionList();
    EXPECT_TRUE(QTest::qWaitFor([&] { return clips(set) == 4; }, 10000));
    EXPECT_EQ(library->trackCount(), 4);
    // Forgets the collection's marks before the next ones are made, so the following purge
    // concerns the library alone.
    library->clearTrackDeletionList();

    // From the library: three tracks leave it, every collection and their track-data files.
    browser->populate(top(0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !table->isRefreshPending(); }, 5000));
    QModelIndexList three;
    for (int row = 0; row < table->rowCount(); ++row) {
        if (table->index(row, 17).data().toString() != files[3])
            three << table->index(row, 0);
    }
    ASSERT_EQ(three.size(), 3);
    library->markTracksForDeletion(tree->itemOf(top(0)), three);
    library->purgeTrackDeletionList();
    EXPECT_TRUE(QTest::qWaitFor([&] { return library->trackCount() == 1; }, 10000));
    forbidGuiThreadLibraryWrites(false);
    EXPECT_EQ(table->rowCount(), 1);
    EXPECT_EQ(library->trackId(files[3]), library->track(ids[3])->id());
    // The set held five clips, lost one to the first purge and three with the removed tracks,
    // which leaves one. The other collection goes from four to one.
    EXPECT_EQ(clips(set), 1);
    EXPECT_EQ(clips(otherId), 1);
    EXPECT_FALSE(QFile::exists(path("music/a.kestrodb")));
    EXPECT_TRUE(QFile::exists(files[0])) << "the audio file stays";
    // An unchanged count of database changes shows that the repeated purge wrote nothing at all,
    // which comparing rows alone would not tell.
    const int changes = totalChanges();
    library->purgeTrackDeletionList();
    EXPECT_EQ(totalChanges(), changes);

    // Null marks and cleared marks do nothing.
    library->markTracksForDeletion(nullptr, three);
    library->clearTrackDeletionList();
    library->purgeTrackDeletionList();
    EXPECT_EQ(library->trackCount(), 1);
}

// The same track sits in collections 7 and 9, so the purge must take the clip row of 7 and leave
// that of 9.
TEST_F(BrowserTreeTest, MarkedCollectionsGoWithTheirSubtreeAndClipRows)
{
    addCollection(2, "Two", -1);
    addCollection(7, "Seven", 2);
    addCollection(9, "Nine", -1);
    seed({.url = "/m/a.mp3", .persistentId = "{a}", .title = "A"});
    addClip(7, "{a}");
    addClip(9, "{a}");
    open();
    openBrowser();
    // The table shows 7, which goes as part of the subtree of 2; this puts the table's own
    // reference to a removed item to the test.
    browser->populate(collectionIndex(7));
    EXPECT_EQ(browser->populationRule()->title(), "Seven");

    // The parent and its child both marked: the child is gone when its turn comes.
    library->markDataSourceItemForDeletion(tree->itemOf(collectionIndex(2)));
    library->markDataSourceItemForDeletion(tree->itemOf(collectionIndex(7)));
    library->markDataSourceItemForDeletion(nullptr);
    library->purgeDataSourceItemDeletionList();
    EXPECT_EQ(shape(collectionsRoot()), "9");
    EXPECT_EQ(clips(7), 0);
    EXPECT_EQ(clips(9), 1);
    EXPECT_EQ(scalar("SELECT count(*) FROM collections").toInt(), 1);
    EXPECT_EQ(browser->populationRule(), nullptr) << "the shown item is gone";
    // The return to the default item needs a turn of the event loop. Until then the rule is null,
    // and code that runs in between has to cope with that.
    flushEvents();
    EXPECT_EQ(browser->populationRule(), tree->defaultItem()) << "the table shows the library again";
    EXPECT_EQ(browser->currentFolder(), "All tracks");
    library->purgeDataSourceItemDeletionList();
    EXPECT_EQ(shape(collectionsRoot()), "9");

    // Cleared marks are forgotten; library items cannot be removed.
    library->markDataSourceItemForDeletion(tree->itemOf(collectionIndex(9)));
    library->clearDataSourceItemDeletionList();
    library->markDataSourceItemForDeletion(tree->defaultItem());
    library->purgeDataSourceItemDeletionList();
    EXPECT_EQ(shape(collectionsRoot()), "9");
    EXPECT_EQ(tree->rowCount(top(0)), 3);
}

TEST_F(BrowserTreeTest, AnalysisQueueComesFromATreeItemAndAddsUnknownFiles)
{
    seed({.url = "/m/a.mp3", .persistentId = "{a}", .title = "A"});
    seed({.url = "/m/b.mp3", .persistentId = "{b}", .title = "B"});
    addCollection(4, "Four", -1);
    addClip(4, "{b}");
    ASSERT_TRUE(writeMp3(path("crate/new.mp3")));
    ASSERT_TRUE(writeFile(path("crate/notes.txt"), "n"));
    QSettings().setValue("library/location", path("crate"));
    open();
    // With nothing chosen, or with an invalid index, the queue stays empty rather than taking in
    // the whole library.
    library->populateAnalysisQueue();
    library->populateAnalysisQueue_(QModelIndex());
    EXPECT_TRUE(library->analysisQueue().isEmpty());

    // Track a is in the library but not in collection 4, so it stays out of the queue.
    library->populateAnalysisQueue_(collectionIndex(4));
    EXPECT_EQ(library->analysisQueue(), QStringList{"/m/b.mp3"});

    const QModelIndex fsRoot = top(2);
    library->populateAnalysisQueue_(tree->index(tree->rowCount(fsRoot) - 1, 0, fsRoot));
    // The queue is replaced, not extended: b.mp3 from the collection is gone. The new file is
    // queued at once, whereas its entry in the library is awaited below.
    EXPECT_EQ(library->analysisQueue(), QStringList{path("crate/new.mp3")});
    EXPECT_TRUE(QTest::qWaitFor([&] { return library->trackId(path("crate/new.mp3")) != -1; }, 10000));
}

TEST_F(BrowserTreeTest, CoverComesFromTheFirstId3Picture)
{
    // PNG is lossless, so the pixel read back can be compared with pure red exactly. The uneven
    // size would reveal swapped width and height.
    QImage cover(6, 4, QImage::Format_RGB32);
    cover.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly) && cover.save(&buffer, "PNG"));
    const QString withCover = path("cover.mp3");
    ASSERT_TRUE(writeMp3(withCover));
    {
        // The inner block closes the file before the provider opens it. ID3v2Tag(true) creates the
        // tag that the bare frames lack, and the tag takes ownership of the added frame, so it is
        // not deleted here.
        TagLib::MPEG::File file(QFile::encodeName(withCover).constData());
        ASSERT_TRUE(file.isValid());
        auto* frame = new TagLib::ID3v2::AttachedPictureFrame();
        frame->setMimeType("image/png");
        frame->setPicture(TagLib::ByteVector(png.constData(), static_cast<unsigned>(png.size())));
        file.ID3v2Tag(true)->addFrame(frame);
        ASSERT_TRUE(file.save());
    }
    ASSERT_TRUE(writeMp3(path("plain.mp3")));
    ASSERT_TRUE(
        kestro::test::writeSine(path("a.ogg").toStdString(), 0.2, 440.0, {.format = kestro::test::AudioFormat::Ogg}));
    ASSERT_TRUE(
        kestro::test::writeSine(path("a.flac").toStdString(), 0.2, 440.0, {.format = kestro::test::AudioFormat::Flac}));
    ASSERT_TRUE(writeFile(path("junk.mp3"), "not audio at all"));

    sw::application::CoverArtImageProvider provider;
    QSize size;
    const QImage found = provider.requestImage(withCover, &size, {});
    ASSERT_FALSE(found.isNull());
    EXPECT_EQ(found.size(), QSize(6, 4));
    EXPECT_EQ(QColor(found.pixel(0, 0)), QColor(Qt::red));
    // Without its leading "/", the path is found all the same.
    EXPECT_FALSE(provider.requestImage(withCover.mid(1), &size, {}).isNull());
    // Each of these must give a null image: an empty id, audio without a picture in three formats,
    // a file that is no audio, and a path that does not exist.
    for (const QString& id :
         {QString(), path("plain.mp3"), path("a.ogg"), path("a.flac"), path("junk.mp3"), path("missing.mp3")})
        EXPECT_TRUE(provider.requestImage(id, &size, {}).isNull()) << id.toStdString();
}

TEST_F(BrowserTreeTest, FolderIconForFoldersOnly)
{
    ASSERT_TRUE(writeFile(path("x/a.mp3"), "a"));
    sw::application::FileIconProvider icons;
    const QIcon folder = icons.icon(QFileInfo(path("x")));
    EXPECT_FALSE(folder.pixmap(16).isNull());
    // Equal cache keys mean that both folders share one icon instead of drawing a new one each
    // time; a file must get a different one.
    EXPECT_EQ(folder.cacheKey(), icons.icon(QFileInfo(path("."))).cacheKey());
    EXPECT_NE(icons.icon(QFileInfo(path("x/a.mp3"))).cacheKey(), folder.cacheKey());
}

} // namespace
