/*
 * Checks LibraryTableBrowser, the table that shows library tracks, a fixed selection, a collection
 * or a folder's files. Most tests seed database rows, call open() to build a Library and a browser
 * over it, act on the browser and compare the rows its model shows. Rows are refreshed
 * asynchronously, so they are read only after waitForRefresh() or a similar wait has run the event
 * loop. Signals are watched with spies that are emptied between steps, so that each count belongs
 * to one action. The folder test also writes real files, and the last test builds the browser from
 * QML.
 */
#include "LibraryFixture.h"
#include "support/AudioFixtures.h"

#include "library/BrowserDataSource.h"
#include "library/BrowserTreeItem.h"
#include "library/Library.h"
#include "library/LibraryFileSystemModel.h"
#include "library/LibraryQmlTypes.h"
#include "library/LibraryTableBrowser.h"
#include "library/LibraryTrack.h"
#include "library/LibraryTrackModel.h"
#include "library/TrackColumns.h"
#include "library/TrackTableModel.h"

#include <QDir>
#include <QFileSystemModel>
#include <QKeyEvent>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSettings>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QStandardItemModel>
#include <QTest>

#include <gtest/gtest.h>
#include <taglib/fileref.h>
#include <taglib/tag.h>

#include <memory>

namespace
{

using kestro::test::LibraryFixture;
using kestro::test::SeedTrack;
using sw::application::LibraryTableBrowser;

// A source that records how the browser asked it to fill the table.
class RecordingSource : public BrowserDataSource
{
  public:
    // The root item is given the source's own address while the source is still being built. It is
    // a member, so it lives exactly as long as the source does.
    RecordingSource()
        : BrowserDataSource(nullptr)
        , root(this, nullptr, QStringLiteral("Recording"), QString())
    {}
    QString title() const override { return QStringLiteral("Recording"); }
    QIcon icon() const override { return {}; }
    // The interface asks for a mutable item from a const method, hence the cast. The pointer is to
    // a member, so a caller must not delete it.
    BrowserTreeItem* rootItem() const override { return const_cast<BrowserTreeItem*>(&root); }
    void expandItem(sw::application::TreeBrowser*, const QModelIndex&) override {}
    // Records the call first, then fills the table the way a real source might: old filters
    // dropped, only ratings of 3 and up let through, the folder text taken from the item. With
    // tracks rated 5 and 1, only the first stays visible.
    void populateTrackTable(LibraryTableBrowser* browser, BrowserTreeItem* item) override
    {
        calls.append({browser, item});
        browser->resetFilter();
        browser->model()->setFilterFlags(TRACKFILTER_RATING);
        browser->model()->setMinimumRating(3);
        browser->setCurrentFolder(item->title());
    }
    Qt::ItemFlags flags(BrowserTreeItem*) const override { return Qt::ItemIsEnabled | Qt::ItemIsSelectable; }
    // Compares addresses, so the root alone has children and an item appended below it is a leaf.
    bool hasChildren(BrowserTreeItem* item) const override { return item == &root; }

    BrowserTreeItem root;
    // The pointers are kept only to be compared with the expected ones; the list owns neither
    // browsers nor items.
    QList<QPair<LibraryTableBrowser*, BrowserTreeItem*>> calls;
};

class LibraryTableBrowserTest : public LibraryFixture
{
  protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        // Searching looks at these fields only. The bpm entry is what lets a search for "128" find
        // a track by its tempo, and title lets "abc" find one by name.
        QSettings().setValue(QStringLiteral("librarySearchFields"), QStringList{"artist", "title", "bpm"});
    }
    void TearDown() override
    {
        // The browser holds a plain pointer to the library, so it has to go first. The search
        // fields are removed afterwards so that the setting does not reach the next test.
        browser.reset();
        library.reset();
        QSettings().remove(QStringLiteral("librarySearchFields"));
        LibraryFixture::TearDown();
    }
    // Tests seed their rows before calling this. The library stays owned by the fixture; the
    // browser gets only its address.
    void open()
    {
        library = std::make_unique<Library>(TagReader{}, path("ids.dat"));
        browser = std::make_unique<LibraryTableBrowser>();
        browser->setLibrary(library.get());
    }
    // Once the rows wait for nothing.
    QStringList titles()
    {
        // Reading rows while a refresh is pending could give the previous filter's result, so
        // every read through this helper waits first.
        waitForRefresh();
        QStringList result;
        for (int row = 0; row < browser->model()->rowCount(); ++row)
            result << browser->model()->index(row, 0).data().toString();
        return result;
    }
    void waitForRefresh()
    {
        // Runs the event loop for up to 5000 ms until the model has no refresh pending. A timeout
        // is recorded as a failure, but the test goes on, so later row checks may fail as well.
        EXPECT_TRUE(QTest::qWaitFor([this] { return !browser->model()->isRefreshPending(); }, 5000));
    }

    // Declared before the browser, so that even without TearDown() the members would be destroyed
    // in the right order, browser first.
    std::unique_ptr<Library> library;
    std::unique_ptr<LibraryTableBrowser> browser;
};

TEST_F(LibraryTableBrowserTest, SearchAnnouncesItsFolderTextAndShowsTheMatchingRows)
{
    seed({.url = "/m/1.mp3", .tempo = 128, .title = "abc song"});
    seed({.url = "/m/2.mp3", .tempo = 140, .title = "Other"});
    open();
    EXPECT_EQ(browser->currentFolder(), "All tracks");
    // Created after open(), so the announcements made while the browser was being set up are not
    // counted.
    QSignalSpy folders(browser.get(), &LibraryTableBrowser::currentFolderChanged);
    struct Case
    {
        QString text;
        QString folder;
        QStringList rows;
    };
    // The second case shows that case is ignored while the folder text keeps the user's spelling.
    // The third matches the tempo of 128 although no title contains it. The empty text goes back
    // to the whole library.
    const Case cases[] = {
        {"abc", "Results for \"abc\"", {"abc song"}},
        {"ABC", "Results for \"ABC\"", {"abc song"}},
        {"128", "Results for \"128\"", {"abc song"}},
        {"", "All tracks", {"abc song", "Other"}},
    };
    for (const Case& c : cases) {
        browser->search(c.text);
        EXPECT_EQ(browser->currentFolder(), c.folder);
        // Taking from an empty list is not allowed, so this check must stop the test. A signal
        // left over from an earlier case could not pass the next line, because every case has a
        // different folder text.
        ASSERT_FALSE(folders.isEmpty());
        EXPECT_EQ(folders.takeLast().at(0).toString(), c.folder);
        EXPECT_EQ(titles(), c.rows) << c.text.toStdString();
    }

    // With no field enabled, any text hides every row.
    QSettings().setValue(QStringLiteral("librarySearchFields"), QStringList{});
    // The title "abc song" contains this letter and would still be shown if titles were searched.
    // The changed setting therefore takes effect on the next search, without reopening the
    // browser.
    browser->search(QStringLiteral("a"));
    EXPECT_TRUE(titles().isEmpty());
}

TEST_F(LibraryTableBrowserTest, FixedSelectionsAndCollectionsFilterTheLibrary)
{
    seed({.url = "/m/1.mp3", .persistentId = "{1}", .rating = 0, .playCount = 2, .title = "Played"});
    seed({.url = "/m/2.mp3", .persistentId = "{2}", .rating = 3, .playCount = 0, .title = "Rated"});
    seed({.url = "/m/3.mp3", .persistentId = "{3}", .rating = 0, .playCount = 0, .title = "Neither"});
    // Links a track to collection 4 by its persistent id, not its row id. The collection case
    // below expects this to be the track titled "Neither".
    QSqlQuery().exec(QStringLiteral("INSERT INTO collections_tracks (collection_id, track_id) VALUES (4, X'7B337D')"));
    open();
    // A plain model plays the part of the browser tree. Rows 0 to 3 carry only a name, which is
    // what selects a dynamic collection.
    QStandardItemModel tree;
    for (const char* name : {"Hot", "Most played", "All tracks", "Unknown"})
        tree.appendRow(new QStandardItem(QString::fromLatin1(name)));
    // The second column holds the collection's id as text, matching the collection_id inserted
    // above.
    tree.appendRow({new QStandardItem(QStringLiteral("Crate")), new QStandardItem(QStringLiteral("4"))});
    QSignalSpy folders(browser.get(), &LibraryTableBrowser::currentFolderChanged);

    struct Case
    {
        int row;
        bool collection;
        QStringList rows;
    };
    // "Hot" keeps the track rated 3 and "Most played" the one played twice. "All tracks" comes
    // last on purpose: the check after the loop relies on all three rows being visible.
    const Case cases[] = {
        {0, false, {"Rated"}},
        {1, false, {"Played"}},
        {4, true, {"Neither"}},
        {2, false, {"Played", "Rated", "Neither"}},
    };
    for (const Case& c : cases) {
        const QModelIndex index = tree.index(c.row, 0);
        browser->search(QStringLiteral("zzz")); // a filling clears the search
        // The search above announces a folder text of its own. Clearing here makes the count of
        // one below belong to the selection alone.
        folders.clear();
        if (c.collection)
            browser->selectCollection(index);
        else
            browser->selectDynamicCollection(index);
        EXPECT_EQ(browser->currentFolder(), index.data().toString());
        EXPECT_EQ(folders.size(), 1);
        waitForRefresh();
        EXPECT_EQ(titles(), c.rows) << index.data().toString().toStdString();
    }
    // Another text changes nothing more than the folder text.
    folders.clear();
    // Row 3 is "Unknown", which names no fixed selection. The folder signal stays silent, no
    // refresh is started and the three rows of the last case remain.
    browser->selectDynamicCollection(tree.index(3, 0));
    EXPECT_EQ(folders.size(), 0);
    EXPECT_FALSE(browser->model()->isRefreshPending());
    EXPECT_EQ(titles(), (QStringList{"Played", "Rated", "Neither"}));
}

TEST_F(LibraryTableBrowserTest, ClicksAndRowSelectionReportTheTrack)
{
    // The loop number goes into path, tempo, rating, play count and title, so a wrong row shows up
    // in any value: row 1 must give "T1", 121 bpm and a rating of 1.
    for (int i = 0; i < 3; ++i)
        seed({.url = QStringLiteral("/m/%1.mp3").arg(i),
              .tempo = 120.0 + i,
              .rating = i,
              .playCount = i,
              .title = QStringLiteral("T%1").arg(i)});
    open();
    QSignalSpy files(browser.get(), &LibraryTableBrowser::fileSelected);
    QSignalSpy indexes(browser.get(), &LibraryTableBrowser::selectedIndexChanged);

    // The click lands on column 3, yet the whole track is reported: the column does not limit what
    // the signal carries.
    browser->clicked(browser->model()->index(1, 3));
    ASSERT_EQ(files.size(), 1);
    const QVariantMap info = files.takeFirst().at(0).toMap();
    const QStringList keys = {"track", "artist", "album",  "year",   "comment", "track#",           "genre", "length",
                              "art",   "bpm",    "played", "rating", "path",    "added to library", "id"};
    // Equal size together with every key being found means the map has exactly these keys, with
    // none extra. QML or other receivers that look values up by name depend on them.
    EXPECT_EQ(QStringList(info.keys()).size(), keys.size());
    for (const QString& key : keys)
        EXPECT_TRUE(info.contains(key)) << key.toStdString();
    EXPECT_EQ(info.value("track").toString(), "T1");
    EXPECT_EQ(info.value("bpm").toDouble(), 121.0);
    EXPECT_EQ(info.value("rating").toInt(), 1);
    EXPECT_EQ(info.value("path").toString(), "/m/1.mp3");
    EXPECT_EQ(info.value("art").toString(), "image://coverimages/m/1.mp3");
    ASSERT_EQ(indexes.size(), 1);
    EXPECT_EQ(indexes.takeFirst().at(0).toModelIndex().row(), 1);

    QSignalSpy scrolls(browser.get(), &LibraryTableBrowser::scrollToRowRequested);
    // Lists only rows that are selected across all columns, so a selection of single cells would
    // come back as empty.
    auto selectedRows = [&] {
        QList<int> rows;
        for (const QModelIndex& index : browser->selectionModel()->selectedRows())
            rows << index.row();
        return rows;
    };
    // Selecting by code reports the track just as a click does. The click's signal was already
    // taken from the spy, so the count here is one again.
    browser->selectRow(2);
    EXPECT_EQ(selectedRows(), QList<int>{2});
    EXPECT_EQ(files.size(), 1);
    // With three rows the valid range is 0 to 2, so these are the first values outside it on both
    // sides. The earlier selection must survive them.
    browser->selectRow(3);
    browser->selectRow(-1);
    EXPECT_EQ(files.size(), 1) << "rows out of range do nothing";
    EXPECT_EQ(selectedRows(), QList<int>{2});

    struct Step
    {
        bool next;
        int row;
    };
    // Starts from row 2, the last. Next stays at 2, previous goes to 1, then 0, then stays at 0,
    // and next ends at 1. A step at either end still asks for the row to be shown.
    for (const Step& s : {Step{true, 2}, Step{false, 1}, Step{false, 0}, Step{false, 0}, Step{true, 1}}) {
        s.next ? browser->selectNextTrack() : browser->selectPreviousTrack();
        EXPECT_EQ(selectedRows(), QList<int>{s.row});
        ASSERT_FALSE(scrolls.isEmpty());
        EXPECT_EQ(scrolls.takeLast().at(0).toInt(), s.row);
    }

    // The navigation keys move the selection (a page at most to the ends) and ask to show it; others do not.
    scrolls.clear();
    // From row 1, Down moves to 2 and PageUp to 0, as a page is longer than the table. The letter
    // and Delete cause no scroll request, so exactly two are expected.
    for (int key : {int(Qt::Key_Down), int(Qt::Key_PageUp), int(Qt::Key_A), int(Qt::Key_Delete)}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        browser->keyPressEvent(&press);
    }
    ASSERT_EQ(scrolls.size(), 2);
    EXPECT_EQ(scrolls.at(0).at(0).toInt(), 2);
    EXPECT_EQ(scrolls.at(1).at(0).toInt(), 0);
    EXPECT_EQ(selectedRows(), QList<int>{0});
}

TEST_F(LibraryTableBrowserTest, PopulationGoesThroughTheItemsSourceAndClearsTheSearch)
{
    seed({.url = "/m/1.mp3", .rating = 5, .title = "Five"});
    seed({.url = "/m/2.mp3", .rating = 1, .title = "One"});
    open();
    RecordingSource source;
    auto* item = new BrowserTreeItem(&source, &source.root, QStringLiteral("Top rated"), 7);
    source.root.appendChild(item);

    // The cast picks the item overload, since populate() also takes a model index. Neither an
    // absent item nor an invalid index may reach a source or become the population rule.
    browser->populate(static_cast<BrowserTreeItem*>(nullptr));
    browser->populate(QModelIndex());
    EXPECT_TRUE(source.calls.isEmpty());
    EXPECT_EQ(browser->populationRule(), nullptr);

    // Gives the populating call something to clear: a search that hides "Five" and a selected row.
    // Without this the two emptiness checks below would prove nothing.
    browser->search(QStringLiteral("One"));
    browser->selectRow(0);
    browser->populate(item);
    ASSERT_EQ(source.calls.size(), 1);
    EXPECT_EQ(source.calls[0].first, browser.get());
    EXPECT_EQ(source.calls[0].second, item);
    EXPECT_EQ(browser->populationRule(), item);
    EXPECT_EQ(browser->currentFolder(), "Top rated");
    EXPECT_TRUE(browser->model()->searchText().isEmpty());
    EXPECT_FALSE(browser->selectionModel()->hasSelection());
    waitForRefresh();
    EXPECT_EQ(titles(), QStringList{"Five"});
}

TEST_F(LibraryTableBrowserTest, DefaultColumnsAreHiddenAndColumnsToggle)
{
    open();
    QSignalSpy changes(browser.get(), &LibraryTableBrowser::hiddenColumnsChanged);
    EXPECT_EQ(browser->hiddenColumns(), (QList<int>{11, 14, 18, 19, 20}));
    browser->toggleColumn(TRACKCOLUMN_PLAYCOUNT);
    browser->toggleColumn(TRACKCOLUMN_GENRE);
    // The count is one past the last valid column, so this call must change nothing. That is why
    // only two change signals are expected.
    browser->toggleColumn(kTrackColumnCount);
    EXPECT_EQ(browser->hiddenColumns(), (QList<int>{9, 11, 18, 19, 20}));
    EXPECT_EQ(changes.size(), 2);
    // Adds the defaults to what is hidden now and does not replace it: 14 comes back, while 9,
    // hidden by a toggle, stays hidden.
    browser->hideDefaultColumns();
    EXPECT_EQ(browser->hiddenColumns(), (QList<int>{9, 11, 14, 18, 19, 20}));
    EXPECT_TRUE(browser->isColumnHidden(TRACKCOLUMN_GENRE));
    EXPECT_FALSE(browser->isColumnHidden(TRACKCOLUMN_TITLE));
}

TEST_F(LibraryTableBrowserTest, FolderShowsItsAudioFilesWithTagsArrivingLater)
{
    // The folder lies inside "crate", which has no audio directly in it. The end of the test
    // selects that parent to see the records go.
    const QString folder = path("crate/new");
    const QString tagged = folder + "/tagged.flac";
    const QString known = folder + "/known.wav";
    const QString unreadable = folder + "/broken.mp3";
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(kestro::test::writeSine(tagged.toStdString(), 1.0, 440.0, {.format = kestro::test::AudioFormat::Flac}));
    {
        // The block closes the tag file before the browser reads the folder.
        TagLib::FileRef file(QFile::encodeName(tagged).constData());
        ASSERT_FALSE(file.isNull());
        file.tag()->setTitle("Tagged title");
        file.tag()->setArtist("Kay");
        ASSERT_TRUE(file.save());
    }
    ASSERT_TRUE(kestro::test::writeSine(known.toStdString(), 1.0, 440.0));
    ASSERT_TRUE(writeFile(unreadable, "not really audio"));
    ASSERT_TRUE(writeFile(folder + "/notes.txt", "not audio"));
    open();
    // The file has to be in the library before it can be rated, because setRating() takes the
    // track id that the lookup by path gives.
    ASSERT_FALSE(library->addTrack(known).isEmpty());
    library->setRating(library->trackId(known), 4);

    LibraryFileSystemModel* files = browser->fileSystemModel();
    QSignalSpy folders(browser.get(), &LibraryTableBrowser::currentFolderChanged);
    browser->selectDirectory(files->index(folder));
    // The folder named as a readable path.
    EXPECT_EQ(browser->currentFolder(), QDir::cleanPath(folder));
    EXPECT_EQ(folders.size(), 1);
    TrackTableModel* table = browser->model();
    // The three audio files, never the text file.
    ASSERT_TRUE(QTest::qWaitFor([&] { return table->rowCount() == 3; }, 10000))
        << table->rowCount() << " rows; the folder's node has " << files->rowCount(files->index(folder))
        << ", the table's root is " << (table->sourceRoot().isValid() ? "valid" : "invalid");
    // Directory order is not something to rely on. Sorted by path the rows are broken, known,
    // tagged, and the row numbers below depend on this.
    table->sort(TRACKCOLUMN_PATH, Qt::AscendingOrder);
    EXPECT_EQ(table->index(0, TRACKCOLUMN_PATH).data().toString(), unreadable);
    EXPECT_EQ(table->index(1, TRACKCOLUMN_PATH).data().toString(), known);
    EXPECT_EQ(table->index(2, TRACKCOLUMN_PATH).data().toString(), tagged);

    // The library's file shows the library's values through a record of the model's own.
    EXPECT_EQ(table->index(1, TRACKCOLUMN_RATING).data().toInt(), 4);
    // Comparing addresses shows that the folder's model keeps a separate record, so the two models
    // never share one object for this file.
    EXPECT_NE(files->trackForPath(known), library->track(known));

    // The other files show their names until their tags are read; then the title, announced.
    QSignalSpy changed(table, &QAbstractItemModel::dataChanged);
    EXPECT_EQ(table->index(2, TRACKCOLUMN_TITLE).data().toString(), "tagged.flac");
    EXPECT_EQ(table->index(0, TRACKCOLUMN_TITLE).data().toString(), "broken.mp3");
    // The wait runs the event loop, which lets the tags arrive. The broken file has none to read
    // and keeps its file name as title.
    EXPECT_TRUE(QTest::qWaitFor([&] { return table->index(2, TRACKCOLUMN_TITLE).data() == "Tagged title"; }, 10000));
    EXPECT_FALSE(changed.isEmpty());
    EXPECT_EQ(table->index(2, TRACKCOLUMN_ARTIST).data().toString(), "Kay");
    EXPECT_EQ(table->index(0, TRACKCOLUMN_TITLE).data().toString(), "broken.mp3");
    EXPECT_EQ(library->trackId(tagged), -1) << "a browsed file never enters the library";

    // The filters read the folder's own rows.
    ASSERT_TRUE(writeTrackData(tagged, 120.0f));
    struct FilterCase
    {
        int flags;
        int minimumRating;
        bool analysedWanted;
        QStringList paths;
    };
    // The known file passes the rating filter with exactly the minimum of 4. Only the tagged file
    // has track data, written just above, so it alone counts as analysed, and asking for the
    // opposite gives the other two. With flags of 0 all three return, still sorted by path.
    const FilterCase filters[] = {
        {TRACKFILTER_NOTHING, -1, true, {}},        {TRACKFILTER_RATING, 4, true, {known}},
        {TRACKFILTER_ANALYSED, -1, true, {tagged}}, {TRACKFILTER_ANALYSED, -1, false, {unreadable, known}},
        {0, -1, true, {unreadable, known, tagged}},
    };
    for (const FilterCase& f : filters) {
        // Each case starts from no filter, so a minimum rating or flag from the case before cannot
        // hide rows.
        table->resetFilter();
        table->setFilterFlags(f.flags);
        table->setMinimumRating(f.minimumRating);
        table->setAnalysedWanted(f.analysedWanted);
        waitForRefresh();
        QStringList paths;
        for (int row = 0; row < table->rowCount(); ++row)
            paths << table->index(row, TRACKCOLUMN_PATH).data().toString();
        EXPECT_EQ(paths, f.paths) << f.flags << " " << f.analysedWanted;
    }

    // Header texts, and the base model's answer past them.
    QFileSystemModel plain;
    EXPECT_EQ(files->headerData(TRACKCOLUMN_PERSISTENTID, Qt::Horizontal).toString(), "Persistent ID");
    EXPECT_EQ(files->headerData(21, Qt::Horizontal), plain.headerData(21, Qt::Horizontal));
    EXPECT_EQ(files->columnCount(), kTrackColumnCount);

    // Another folder drops the records.
    EXPECT_GT(files->recordCount(), 0);
    // The check for a count above zero comes first, so that zero here really means the records
    // were dropped.
    browser->selectDirectory(files->index(path("crate")));
    EXPECT_EQ(files->recordCount(), 0);
}

TEST_F(LibraryTableBrowserTest, QmlMakesTheItemOverTheContextsLibraryAndNeverTheTableModel)
{
    open();
    // The types must be registered before a component that imports them is given its text.
    registerLibraryQmlTypes();
    QQmlEngine engine;
    // The item takes its library from this context property. The library belongs to the fixture
    // and so outlives the local engine.
    engine.rootContext()->setContextProperty(QStringLiteral("library"), library.get());
    QQmlComponent item(&engine);
    item.setData("import IXO 1.0\nLibraryTableBrowser { objectName: \"table\" }", QUrl());
    // create() hands the object to the caller. Being declared after the engine, it is also
    // destroyed before it.
    std::unique_ptr<QObject> made(item.create());
    ASSERT_NE(made, nullptr) << item.errorString().toStdString();
    // This local name hides the fixture's browser, so the checks below concern the item made by
    // QML.
    auto* browser = qobject_cast<LibraryTableBrowser*>(made.get());
    ASSERT_NE(browser, nullptr);
    EXPECT_EQ(browser->library(), library.get());
    EXPECT_EQ(browser->model()->libraryTrackModel(), library->trackModel());
    EXPECT_EQ(browser->model()->sourceModel(), library->trackModel());
    EXPECT_EQ(made->property("currentFolder").toString(), "All tracks");

    QQmlComponent table(&engine);
    table.setData("import IXO 1.0\nTrackTableModel {}", QUrl());
    // The type is known to QML but refused for creation, so the error must give that reason and
    // not merely say the name is unknown.
    EXPECT_TRUE(table.isError());
    EXPECT_TRUE(table.errorString().contains("TrackTableModel cannot be created from QML"))
        << table.errorString().toStdString();
    QQmlComponent files(&engine);
    files.setData("import IXO 1.0\nLibraryFileSystemModel {}", QUrl());
    std::unique_ptr<QObject> filesModel(files.create());
    EXPECT_NE(qobject_cast<LibraryFileSystemModel*>(filesModel.get()), nullptr) << files.errorString().toStdString();
}

} // namespace
