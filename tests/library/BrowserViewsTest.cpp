// The browser's QML views over the library: the track table (LibraryTableBrowser with TrackTable.qml) and the tree
// of sources (TreeBrowser with SourceTree.qml), driven offscreen with synthetic mouse and keys.
#include "LibraryFixture.h"
#include "support/QmlHarness.h"

#include "library/BrowserTreeItemModel.h"
#include "library/CollectionDataSource.h"
#include "library/CollectionModel.h"
#include "library/ITunesTracksModel.h"
#include "library/Library.h"
#include "library/LibraryQmlTypes.h"
#include "library/LibraryTableBrowser.h"
#include "library/LibraryTrack.h"
#include "library/LibraryTrackModel.h"
#include "library/TrackColumns.h"
#include "common/TrackTableColumnOrder.h"
#include "library/TrackTableModel.h"
#include "library/TreeBrowser.h"

#include <QAbstractItemModelTester>
#include <QDrag>
#include <QMimeData>
#include <QQmlContext>
#include <QQuickItem>
#include <QSettings>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QStandardItemModel>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace
{

using kestro::test::findItem;
using kestro::test::LibraryFixture;
using kestro::test::QmlContract;
using kestro::test::QmlHarness;
using kestro::test::SeedTrack;
using sw::application::LibraryTableBrowser;
using sw::application::TreeBrowser;

// Handed to createFromText() with the inline QML of openTable() and openTree(), which has no file
// of its own to take a URL from.
const QUrl kBase(QStringLiteral("qrc:/data/components/browser/Probe.qml"));

// Stands in for the main window's window manager: records the dialogs asked for.
class DialogRecorder : public QObject
{
    Q_OBJECT
  public slots:
    // Keeps requests in the order they came, so a test reads the nth dialog as shown.at(n), with
    // the URL in first and the message in second. Nothing is opened here; a test that wants the
    // dialog itself creates it from the URL.
    void showModalDialog(const QString& url, const QString& message) { shown.append({url, message}); }
    void closeModalDialog() { ++closed; }

  public:
    QList<QPair<QString, QString>> shown;
    // Counts close requests. The delete test expects 1 after cancel and 2 after confirm, which
    // shows that both buttons close the dialog.
    int closed = 0;
};

// Shared set-up for the table and tree tests. A test first puts its rows, files or settings in
// place, then calls openTable() or openTree(), which build library, harness and item in that
// order. Rows written beforehand are there when the library initialises and the views fill.
class BrowserViewsTest : public LibraryFixture
{
  protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        // Type registration holds for the whole process while SetUp() runs once per test, so the
        // static's initialiser does it on the first call and later calls skip it. The cast below
        // merely marks the variable as used.
        static const bool registered = [] {
            registerLibraryQmlTypes();
            return true;
        }();
        static_cast<void>(registered);
    }
    void TearDown() override
    {
        // The order matters: the item lives in the harness's QML engine, and the engine's context
        // holds a raw pointer to the library. Item, then engine, then library means nothing is
        // left pointing at a destroyed object.
        item.reset();
        harness.reset();
        library.reset();
        // ExpandingAFolderListsItsSubfolders writes this key. QSettings outlives the fixture, so
        // without the removal a later test would start with a library folder that is gone.
        QSettings().remove(QStringLiteral("library/location"));
        LibraryFixture::TearDown();
    }

    // Three tracks whose files exist (a drag names existing files only).
    void seedTracks()
    {
        // Tempo order differs from title order on purpose for the sort checks: ascending gives
        // Charlie (122), Alpha (124), Bravo (128). The ratings 1, 3 and 0 differ as well, so a
        // rating written to the wrong track shows up.
        const struct
        {
            const char* title;
            double tempo;
            int rating;
        } tracks[] = {{"Alpha", 124.0, 1}, {"Bravo", 128.0, 3}, {"Charlie", 122.0, 0}};
        for (const auto& t : tracks) {
            const QString file = path(QStringLiteral("music/%1.mp3").arg(t.title));
            ASSERT_TRUE(writeFile(file, "x"));
            // The ids are appended in seeding order, so ids.at(0) is Alpha, ids.at(1) Bravo and
            // ids.at(2) Charlie. The persistent id is built from the title, for example {Alpha},
            // which keeps it distinct per track.
            ids.append(seed({.url = file,
                             .persistentId = QByteArray("{") + t.title + "}",
                             .tempo = t.tempo,
                             .rating = t.rating,
                             .title = t.title}));
        }
    }
    void open()
    {
        library = std::make_unique<Library>(TagReader{}, path("ids.dat"));
        library->init();
        harness = std::make_unique<QmlHarness>();
        // Both names must be in the root context before createFromText() runs, because bindings
        // are evaluated while the item is being created. The context keeps plain pointers, so the
        // library and the recorder have to outlive the engine.
        harness->engine().rootContext()->setContextProperty(QStringLiteral("library"), library.get());
        harness->engine().rootContext()->setContextProperty(QStringLiteral("windowManager"), &dialogs);
    }
    LibraryTableBrowser* openTable()
    {
        open();
        // The width leaves room for many columns side by side. cell() finds just those cells whose
        // items exist, and a view creates items for what lies in its visible area.
        item = harness->createFromText("import QtQuick\nimport IXO 1.0\n"
                                       "LibraryTableBrowser { width: 2000; height: 300 }",
                                       kBase);
        auto* table = qobject_cast<LibraryTableBrowser*>(item.get());
        // ASSERT macros need a function that returns void, so a failed creation is passed on as
        // null and the calling test asserts on the result.
        if (table == nullptr)
            return nullptr;
        // Three steps make the table ready: a rendered frame lays the view out, the wait lets the
        // model finish its pending refresh, and the last settle gives the view time to create
        // cells for the rows that arrived. Looking up a cell earlier could give null.
        harness->grab(2000, 300);
        EXPECT_TRUE(QTest::qWaitFor([table] { return !table->model()->isRefreshPending(); }, 5000));
        harness->settle(50);
        return table;
    }
    TreeBrowser* openTree()
    {
        open();
        // The counters are written into the QML itself, so they also catch signals sent while the
        // item is being created. A QSignalSpy attached afterwards would miss the first selection,
        // which TreeSelectsAllTracksOnceAndAnnouncesClicks expects to count as 1.
        item = harness->createFromText(
            "import QtQuick\nimport IXO 1.0\n"
            "TreeBrowser { width: 300; height: 400; property int announced: 0; property var rows: []\n"
            "  onTreeItemSelected: announced += 1\n"
            "  onSelectedRowChanged: function(row) { rows = rows.concat([row]) } }",
            kBase);
        harness->grab(300, 400);
        return qobject_cast<TreeBrowser*>(item.get());
    }
    // The column in the name is the model column, not the place on screen: once the header test
    // has swapped title and artist, cell(0, TRACKCOLUMN_TITLE) still finds the title cell, whose
    // "column" property is then 1. Returns null when no such item exists.
    QQuickItem* cell(int row, int column) const
    {
        return findItem(qobject_cast<QQuickItem*>(item.get()), QStringLiteral("cell_%1_%2").arg(row).arg(column));
    }
    // A point of the cell in window coordinates, x pixels from its left edge.
    static QPoint at(QQuickItem* target, qreal x = -1)
    {
        // A negative x, the default, means the middle: a cell 150 px wide gives 75. The height is
        // the middle in both cases. The point is worked out at the time of the call, so take it
        // again after something has moved or been resized.
        const qreal left = x < 0 ? target->width() / 2 : x;
        return target->mapToScene(QPointF(left, target->height() / 2)).toPoint();
    }
    QQuickWindow* window() const { return &harness->window(); }
    // Sends one key click per character to the window, which passes it to the item with active
    // focus. The editor must therefore have the focus before this is called.
    void typeText(const char* text) const
    {
        for (const char* c = text; *c != 0; ++c)
            QTest::keyClick(window(), *c);
    }
    // Lists the first-column texts of one level, by default the top one. It reads the model and
    // not the view, so the result does not depend on which branches are open.
    QStringList treeTexts(const QModelIndex& parent = {}) const
    {
        QStringList texts;
        BrowserTreeItemModel* tree = library->browserTreeItemModel();
        for (int row = 0; row < tree->rowCount(parent); ++row)
            texts << tree->index(row, 0, parent).data().toString();
        return texts;
    }

    DialogRecorder dialogs;
    QList<int> ids;
    // Library, harness and item are declared in the order they are built. Members are destroyed in
    // reverse, so even without TearDown() the item would go before the engine and the engine
    // before the library.
    std::unique_ptr<Library> library;
    std::unique_ptr<QmlHarness> harness;
    std::unique_ptr<QObject> item;
};

// QML finds these members by name at run time, so a renamed slot or signal would still compile and
// fail later in the views. This test turns such a change into a direct failure.
TEST_F(BrowserViewsTest, ItemsKeepTheirNamesForQml)
{
    open();
    LibraryTableBrowser table;
    // Signatures are in the meta-object's normalised form: a parameter taken by const reference is
    // written as the plain type, QModelIndex and not const QModelIndex&.
    QmlHarness::expectContract(
        &table,
        {{"model", "currentFolder"},
         {"setModel(TrackTableModel*)", "setIndex(QModelIndex)", "currentFolder()", "setCurrentFolder(QString)",
          "selectCollection(QModelIndex)", "selectDynamicCollection(QModelIndex)", "selectDirectory(QModelIndex)",
          "selectRow(int)", "selectNextTrack()", "selectPreviousTrack()", "search(QString)", "clicked(QModelIndex)",
          "keyPressEvent(QKeyEvent*)", "toggleColumn(int)", "populate(BrowserTreeItem*)", "populate(QModelIndex)",
          "populationRule()"},
         {"fileSelected(QVariantMap)", "selectedIndexChanged(QModelIndex)", "currentFolderChanged(QString)",
          "columnSelectionMenuRequested()"}},
        "LibraryTableBrowser");
    TreeBrowser tree;
    QmlHarness::expectContract(
        &tree, {{},
                {"treeFolderSelected(QItemSelection,QItemSelection)", "edit(QModelIndex)", "addCollection()",
                 "collapsed(QModelIndex)", "expanded(QModelIndex)", "activated(QModelIndex)", "clicked(QModelIndex)",
                 "doubleClicked(QModelIndex)", "entered(QModelIndex)", "pressed(QModelIndex)", "viewportEntered()",
                 "selectionChanged(QModelIndex,QModelIndex)", "collectionDataChanged(QModelIndex,QModelIndex)",
                 "keyPressEvent(QKeyEvent*)", "model()", "setAcceptTrackDrops(bool)", "selectedIndex()",
                 "setVerticalScrollBarEnabled(bool)", "clearSelection()", "selectItem(int,QModelIndex)",
                 "selectItem(int)", "selectNextItem()", "selectPreviousItem()",
                 "toggleSelectedCollectionExpansion()", "isSelectedCollectionExpanded()"},
                {"treeItemSelected(QModelIndex)", "treeItemRenamed(QModelIndex)", "selectedRowChanged(QVariant)",
                 "selectedFolderChanged(QString)"}},
        "TreeBrowser");
}

// Checks the column-reordering proxy on its own against a small standard model, without library
// data or QML.
TEST_F(BrowserViewsTest, ColumnOrderShowsTheSourceColumnsInTheUsersOrder)
{
    QStandardItemModel source(2, 3);
    for (int row = 0; row < 2; ++row) {
        // Each cell's text names its source position, letter for column and digit for row: "c1" is
        // column 2, row 1. The text read through the proxy therefore tells where it came from.
        for (int column = 0; column < 3; ++column)
            source.setItem(row, column, new QStandardItem(QStringLiteral("%1%2").arg(QChar('a' + column)).arg(row)));
    }
    source.setHorizontalHeaderLabels({"A", "B", "C"});
    TrackTableColumnOrder order;
    order.setSourceModel(&source);
    // Checks the proxy's indexes and signals whenever the model changes, so it also covers the
    // setOrder() and removeRow() calls below. In Fatal mode an inconsistency ends the program
    // instead of failing one expectation.
    QAbstractItemModelTester tester(&order, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(order.order(), QList<int>({0, 1, 2}));

    // An order has to be a permutation of the source columns. The four refused lists are one too
    // short, one with 0 twice, one with 3 where the highest column is 2, and an empty one.
    for (const QList<int>& bad : {QList<int>{0, 1}, QList<int>{0, 0, 1}, QList<int>{0, 1, 3}, QList<int>{}})
        EXPECT_FALSE(order.setOrder(bad));
    // The list is indexed by view column and holds source columns: view 0 shows c, view 1 shows a,
    // view 2 shows b. viewColumn() is the inverse, so source column 0 is found at view column 1.
    ASSERT_TRUE(order.setOrder({2, 0, 1}));
    EXPECT_EQ(order.index(1, 0).data().toString(), "c1");
    EXPECT_EQ(order.index(1, 0).data(TrackTableColumnOrder::kModelColumnRole).toInt(), 2);
    EXPECT_EQ(order.headerData(0, Qt::Horizontal).toString(), "C");
    EXPECT_EQ(order.viewColumn(0), 1);

    // A source cell's change reaches the view column that shows it: the whole row is announced.
    QSignalSpy changes(&order, &QAbstractItemModel::dataChanged);
    source.item(0, 2)->setText(QStringLiteral("new"));
    ASSERT_FALSE(changes.isEmpty());
    const QModelIndex first = changes.last().at(0).toModelIndex();
    const QModelIndex last = changes.last().at(1).toModelIndex();
    EXPECT_EQ(first.row(), 0);
    // These bounds ask that the announced range covers view column 0, where source column 2 is
    // shown. A wider range, such as the whole row, passes too.
    EXPECT_LE(first.column(), 0);
    EXPECT_GE(last.column(), 0);
    EXPECT_EQ(order.index(0, 0).data().toString(), "new");
    // Writing goes through the same mapping as reading: view column 1 stands for source column 0,
    // so the edit must land in source.item(0, 0).
    EXPECT_TRUE(order.setData(order.index(0, 1), QStringLiteral("edited")));
    EXPECT_EQ(source.item(0, 0)->text(), "edited");

    // Rows follow the source one to one.
    source.removeRow(0);
    EXPECT_EQ(order.rowCount(), 1);
    EXPECT_EQ(order.index(0, 2).data().toString(), "b1");
}

// The second argument is the current rating, 3 here, and is returned for positions outside the
// dots. The steps at 9, 27 and 81 fit dots 18 px apart, counted from their middle: 80 still gives
// 4 and 81 gives 5. On the right 98 is inside and 99 outside; on the left -10 still gives 0, while
// -30 is outside.
TEST_F(BrowserViewsTest, StarAtPositionCountsHalfDotsAndKeepsTheRatingOutside)
{
    const struct
    {
        int x;
        int stars;
    } cases[] = {{0, 0}, {8, 0}, {9, 1}, {26, 1}, {27, 2}, {30, 2}, {80, 4}, {81, 5}, {98, 5}, {99, 3}, {-10, 0},
                 {-30, 3}};
    for (const auto& c : cases)
        EXPECT_EQ(LibraryTableBrowser::starAtPosition(c.x, 3), c.stars) << c.x;
}

// Walks one selection through plain, Shift and Control clicks and then the keys. Each step starts
// from the selection the previous one left, so the order of the clicks is part of the test.
TEST_F(BrowserViewsTest, ClicksShiftControlAndKeysSelectRowsAndReportTheTrack)
{
    seedTracks();
    LibraryTableBrowser* table = openTable();
    ASSERT_NE(table, nullptr);
    ASSERT_NE(table->view(), nullptr);
    ASSERT_EQ(table->model()->rowCount(), 3);
    // The spies are attached after openTable(), so signals from opening are not counted and the
    // sizes below belong to the clicks alone.
    QSignalSpy files(table, &LibraryTableBrowser::fileSelected);
    QSignalSpy indexes(table, &LibraryTableBrowser::selectedIndexChanged);

    ASSERT_NE(cell(1, TRACKCOLUMN_TITLE), nullptr);
    QTest::mouseClick(window(), Qt::LeftButton, Qt::NoModifier, at(cell(1, TRACKCOLUMN_TITLE)));
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(files.at(0).at(0).toMap().value("track").toString(), "Bravo");
    EXPECT_EQ(files.at(0).at(0).toMap().value("art").toString(),
              "image://coverimages" + path("music/Bravo.mp3"));
    ASSERT_EQ(indexes.size(), 1);
    EXPECT_EQ(indexes.at(0).at(0).toModelIndex().row(), 1);
    EXPECT_EQ(table->selectedRows(), QList<int>{1});
    harness->settle(20);
    // The click was on the title cell, yet the artist cell is checked: selection goes by rows, and
    // another cell of the same row has to show it. The settle before lets the cells take over the
    // new state.
    EXPECT_TRUE(cell(1, TRACKCOLUMN_ARTIST)->property("selected").toBool());
    EXPECT_FALSE(cell(0, TRACKCOLUMN_ARTIST)->property("selected").toBool());

    // The plain click on row 1 is the start of the range, so Shift on row 2 gives 1 and 2. Control
    // on row 1 then takes that row out and leaves 2. Even this deselecting click reports its row,
    // which makes three reports.
    QTest::mouseClick(window(), Qt::LeftButton, Qt::ShiftModifier, at(cell(2, TRACKCOLUMN_ALBUM)));
    EXPECT_EQ(table->selectedRows(), QList<int>({1, 2}));
    QTest::mouseClick(window(), Qt::LeftButton, Qt::ControlModifier, at(cell(1, TRACKCOLUMN_TITLE)));
    EXPECT_EQ(table->selectedRows(), QList<int>{2});
    EXPECT_EQ(files.size(), 3) << "every click reports its row";

    // The keys reach the browser from the view: Up moves, Shift+Up extends, Page Down goes to the end.
    QTest::mouseClick(window(), Qt::LeftButton, Qt::NoModifier, at(cell(1, TRACKCOLUMN_TITLE)));
    QTest::keyClick(window(), Qt::Key_Up);
    EXPECT_EQ(table->selectedRows(), QList<int>{0});
    QTest::keyClick(window(), Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(table->selectedRows(), QList<int>({0, 1}));
    QTest::keyClick(window(), Qt::Key_PageDown);
    EXPECT_EQ(table->selectedRows(), QList<int>{2});

    table->selectRow(0);
    table->selectNextTrack();
    EXPECT_EQ(table->selectedRows(), QList<int>{1});
    // From row 1 the first call goes to row 0 and the second has nowhere to go: the selection
    // stays on the first row and neither wraps round nor empties.
    table->selectPreviousTrack();
    table->selectPreviousTrack();
    EXPECT_EQ(table->selectedRows(), QList<int>{0});
}

// The delete key and the dialog work in two steps: the key marks the selected tracks and asks for
// a dialog, and the dialog's confirm or cancel decides what becomes of the marks.
TEST_F(BrowserViewsTest, DeleteMarksTheSelectionAndTheDialogPurgesOrForgets)
{
    seedTracks();
    LibraryTableBrowser* table = openTable();
    ASSERT_NE(table, nullptr);
    const QString url = "qrc:/data/components/dialogs/DeleteTracksConfirmationDialog.qml";

    // Nothing selected: the dialog still opens, with nothing named.
    table->forceActiveFocus();
    QTest::keyClick(window(), Qt::Key_Delete);
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown.at(0).first, url);
    EXPECT_TRUE(dialogs.shown.at(0).second.isEmpty());

    QTest::mouseClick(window(), Qt::LeftButton, Qt::NoModifier, at(cell(0, TRACKCOLUMN_TITLE)));
    QTest::mouseClick(window(), Qt::LeftButton, Qt::ShiftModifier, at(cell(1, TRACKCOLUMN_TITLE)));
    QTest::keyClick(window(), Qt::Key_Delete);
    ASSERT_EQ(dialogs.shown.size(), 2);
    const QString message = dialogs.shown.at(1).second;
    EXPECT_TRUE(message.contains("2 tracks leave the library")) << message.toStdString();
    EXPECT_TRUE(message.contains("Alpha") && message.contains("Bravo") && !message.contains("Charlie"))
        << message.toStdString();

    // Cancel forgets the marks; a later purge removes nothing.
    auto dialog = harness->create(QUrl(url), {{"message", message}});
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->property("confirmButtonText").toString(), "Delete");
    QMetaObject::invokeMethod(dialog.get(), "cancel");
    EXPECT_EQ(dialogs.closed, 1);
    library->purgeTrackDeletionList();
    EXPECT_EQ(library->trackCount(), 3);

    // Delete again and confirm: the two tracks go.
    table->forceActiveFocus();
    QTest::keyClick(window(), Qt::Key_Delete);
    QMetaObject::invokeMethod(dialog.get(), "confirm");
    EXPECT_EQ(dialogs.closed, 2);
    // The library deletes on its worker: the rows go once its transaction is done.
    EXPECT_TRUE(QTest::qWaitFor([this] { return library->trackCount() == 1; }, 10000)) << library->trackCount();
    EXPECT_TRUE(library->trackExists(ids.at(2)));

    // With nothing to name, the dialog offers only to close.
    auto empty = harness->create(QUrl(url));
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->property("confirmButtonText").toString().isEmpty());
    EXPECT_EQ(empty->property("title").toString(), "No tracks selected");
}

// Follows one rating cell through hover, leave and click, then swaps the table's source to show
// that rows from iTunes take neither a rating nor an edit.
TEST_F(BrowserViewsTest, HoverShowsTheDotsUnderThePointerAndAClickRatesOnlyLibraryRows)
{
    seedTracks();
    LibraryTableBrowser* table = openTable();
    ASSERT_NE(table, nullptr);
    QQuickItem* rating = cell(1, TRACKCOLUMN_RATING);
    ASSERT_NE(rating, nullptr);
    EXPECT_EQ(rating->property("shownDots").toInt(), 3);

    // (The pointer enters the window first.)
    QTest::mouseMove(window(), at(cell(1, TRACKCOLUMN_TITLE)));
    // 30 px from the left edge counts as 2 dots, the same value starAtPosition() gives for 30. It
    // differs from Bravo's stored 3, so preview and stored rating can be told apart.
    QTest::mouseMove(window(), at(rating, 30));
    harness->settle(20);
    EXPECT_TRUE(rating->property("hovering").toBool());
    EXPECT_EQ(rating->property("shownDots").toInt(), 2);
    // Leaving the cell shows the committed rating again.
    QTest::mouseMove(window(), at(cell(1, TRACKCOLUMN_TITLE)));
    harness->settle(20);
    EXPECT_FALSE(rating->property("hovering").toBool());
    EXPECT_EQ(rating->property("shownDots").toInt(), 3);

    // A click sets the library track's rating to the dots shown and selects nothing.
    QTest::mouseMove(window(), at(rating, 30));
    QTest::mouseClick(window(), Qt::LeftButton, Qt::NoModifier, at(rating, 30));
    EXPECT_EQ(library->track(ids.at(1))->rating(), 2);
    // The click was used up by the rating. In a library row it must not also select the row.
    EXPECT_TRUE(table->selectedRows().isEmpty());
    harness->settle(20);
    // Moving away ends the hover, so the cell shows the stored rating. It is now 2 and no longer
    // 3, which proves the click was kept and not just previewed.
    QTest::mouseMove(window(), at(cell(1, TRACKCOLUMN_TITLE)));
    EXPECT_EQ(rating->property("shownDots").toInt(), 2);

    // An iTunes row whose "Track ID" equals a library id is not rated, and shows no editor.
    auto* record = new LibraryTrack();
    // The id is Alpha's on purpose. If rating went by id without looking at where the row comes
    // from, a click here would change Alpha in the library; the check further down expects its
    // rating to be 1 still.
    record->setId(ids.at(0));
    record->setTitle(QStringLiteral("From iTunes"));
    record->setPath(QStringLiteral("/itunes/x.mp3"));
    library->iTunesTracksModel()->setContents({record}, {});
    table->model()->setSourceModel(library->iTunesTracksModel());
    harness->settle(50);
    ASSERT_EQ(table->model()->rowCount(), 1);
    EXPECT_FALSE(table->canRate(0));
    EXPECT_FALSE(table->rateRow(0, 5));
    EXPECT_FALSE(table->canEdit(0, TRACKCOLUMN_BPM)) << "iTunes rows are read-only";
    QQuickItem* itunesRating = cell(0, TRACKCOLUMN_RATING);
    ASSERT_NE(itunesRating, nullptr);
    // 80 px would mean 4 dots in a cell that can be rated, so a rating slipping through would be
    // visible in Alpha.
    QTest::mouseMove(window(), at(itunesRating, 80));
    QTest::mouseClick(window(), Qt::LeftButton, Qt::NoModifier, at(itunesRating, 80));
    EXPECT_FALSE(itunesRating->property("hovering").toBool());
    EXPECT_EQ(library->track(ids.at(0))->rating(), 1);
    EXPECT_EQ(table->selectedRows(), QList<int>{0}) << "a read-only rating cell selects like any other";
}

TEST_F(BrowserViewsTest, DragFromARowCarriesTheSelectedTracks)
{
    seedTracks();
    LibraryTableBrowser* table = openTable();
    ASSERT_NE(table, nullptr);
    QList<QUrl> urls;
    QString text;
    bool hasImage = false;
    // The runner gets the finished QDrag in place of a real drag and drop operation, which would
    // wait for a drop that synthetic events do not bring. It copies what the test needs while the
    // drag object exists.
    table->setDragRunner([&](QDrag* drag) {
        urls = drag->mimeData()->urls();
        text = drag->mimeData()->text();
        hasImage = !drag->pixmap().isNull();
    });
    QTest::mouseClick(window(), Qt::LeftButton, Qt::NoModifier, at(cell(0, TRACKCOLUMN_TITLE)));
    QTest::mouseClick(window(), Qt::LeftButton, Qt::ShiftModifier, at(cell(1, TRACKCOLUMN_TITLE)));
    // The first move with the button down starts the drag, from the press on a selected row.
    QTest::mousePress(window(), Qt::LeftButton, Qt::ControlModifier | Qt::ShiftModifier, at(cell(1, TRACKCOLUMN_ARTIST)));
    QTest::mouseMove(window(), at(cell(1, TRACKCOLUMN_ARTIST), 10));
    QTest::mouseRelease(window(), Qt::LeftButton, Qt::NoModifier, at(cell(1, TRACKCOLUMN_ARTIST), 10));
    EXPECT_EQ(urls, QList<QUrl>({QUrl::fromLocalFile(path("music/Alpha.mp3")),
                                 QUrl::fromLocalFile(path("music/Bravo.mp3"))}));
    EXPECT_EQ(text, "2 tracks");
    EXPECT_TRUE(hasImage);

    urls.clear();
    // startTrackDrag() is called directly with an empty selection. The list was cleared just
    // before, so it stays empty unless the runner is called again.
    table->selectionModel()->clear();
    table->startTrackDrag();
    EXPECT_TRUE(urls.isEmpty()) << "nothing selected, nothing dragged";
}

// Works through one header in sequence: resize, move, sort, then save and restore. The saved state
// is useful because the earlier steps have moved it away from the defaults, so those steps must
// come first.
TEST_F(BrowserViewsTest, HeaderResizesMovesSortsAndItsStateRoundTrips)
{
    seedTracks();
    LibraryTableBrowser* table = openTable();
    ASSERT_NE(table, nullptr);
    auto* root = qobject_cast<QQuickItem*>(item.get());
    EXPECT_EQ(table->columnWidth(0), 200);
    // columnWidth() and modelColumn() take a view column, while viewColumn() and isColumnHidden()
    // take a model column. A hidden column keeps its place in the order and reports width 0.
    EXPECT_EQ(table->columnWidth(table->viewColumn(TRACKCOLUMN_ID)), 0) << "hidden by default";
    EXPECT_EQ(table->columnWidth(table->viewColumn(TRACKCOLUMN_RATING)), 150);

    // Resize: the title section's right edge dragged 40 px to the right.
    QQuickItem* handle = findItem(findItem(root, "headerSection0"), "resizeHandle");
    ASSERT_NE(handle, nullptr);
    // Taken once before the press, because the handle travels with the section's edge. The moves
    // are measured from this fixed point: 20 and then 40 px give 200 + 40 = 240, not 200 + 20 +
    // 40.
    const QPoint edge = at(handle);
    QTest::mousePress(window(), Qt::LeftButton, Qt::NoModifier, edge);
    QTest::mouseMove(window(), edge + QPoint(20, 0));
    QTest::mouseMove(window(), edge + QPoint(40, 0));
    QTest::mouseRelease(window(), Qt::LeftButton, Qt::NoModifier, edge + QPoint(40, 0));
    EXPECT_EQ(table->columnWidth(0), 240);
    harness->settle(20);
    EXPECT_EQ(cell(0, TRACKCOLUMN_TITLE)->width(), 240);

    // Move: the artist section dragged onto the title section's place.
    QQuickItem* artist = findItem(root, "headerSection1");
    QQuickItem* title = findItem(root, "headerSection0");
    const QPoint from = at(artist, 20);
    QTest::mousePress(window(), Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(window(), from - QPoint(30, 0));
    QTest::mouseMove(window(), at(title, 20));
    QTest::mouseRelease(window(), Qt::LeftButton, Qt::NoModifier, at(title, 20));
    EXPECT_EQ(table->modelColumn(0), TRACKCOLUMN_ARTIST);
    EXPECT_EQ(table->modelColumn(1), TRACKCOLUMN_TITLE);
    harness->settle(20);
    EXPECT_EQ(cell(0, TRACKCOLUMN_TITLE)->property("column").toInt(), 1);

    // Sort: a click on the BPM section sorts ascending with the indicator, a second click descending.
    QQuickItem* bpm = findItem(root, QStringLiteral("headerSection%1").arg(table->viewColumn(TRACKCOLUMN_BPM)));
    ASSERT_NE(bpm, nullptr);
    // Sorting refreshes the model asynchronously, so the rows may still be in the old order right
    // after the click. The wait runs up to 5 seconds and reports whether the refresh ended.
    auto sorted = [table] { return QTest::qWaitFor([table] { return !table->model()->isRefreshPending(); }, 5000); };
    QTest::mouseClick(window(), Qt::LeftButton, Qt::NoModifier, at(bpm, 10));
    EXPECT_EQ(table->sortColumn(), TRACKCOLUMN_BPM);
    EXPECT_TRUE(sorted());
    // Ascending by tempo puts Charlie with 122 first; the second click turns the order round and
    // puts Bravo with 128 first.
    EXPECT_EQ(table->model()->index(0, TRACKCOLUMN_TITLE).data().toString(), "Charlie");
    harness->settle(20);
    EXPECT_TRUE(findItem(bpm, "sortIndicator")->isVisible());
    QTest::mouseClick(window(), Qt::LeftButton, Qt::NoModifier, at(bpm, 10));
    EXPECT_EQ(table->sortOrder(), Qt::DescendingOrder);
    EXPECT_TRUE(sorted());
    EXPECT_EQ(table->model()->index(0, TRACKCOLUMN_TITLE).data().toString(), "Bravo");

    // A right click on the header asks for the column chooser and sorts nothing.
    QSignalSpy chooser(table, &LibraryTableBrowser::columnSelectionMenuRequested);
    QTest::mouseClick(window(), Qt::RightButton, Qt::NoModifier, at(bpm, 10));
    EXPECT_EQ(chooser.size(), 1);
    EXPECT_EQ(table->sortOrder(), Qt::DescendingOrder);

    // The state round-trips through a fresh browser; showing a hidden column is kept too.
    table->toggleColumn(TRACKCOLUMN_ID);
    const QByteArray state = table->headerState();
    // A second browser made without a QML view takes the state. Saving it again must give the same
    // bytes, so nothing is lost or rewritten on the way.
    LibraryTableBrowser other;
    EXPECT_TRUE(other.restoreHeaderState(state));
    EXPECT_EQ(other.headerState(), state);
    EXPECT_EQ(other.modelColumn(0), TRACKCOLUMN_ARTIST);
    EXPECT_EQ(other.shownWidth(TRACKCOLUMN_TITLE), 240);
    EXPECT_FALSE(other.isColumnHidden(TRACKCOLUMN_ID));
    EXPECT_EQ(other.sortColumn(), TRACKCOLUMN_BPM);
    EXPECT_EQ(other.sortOrder(), Qt::DescendingOrder);

    // Anything else gives the default layout.
    LibraryTableBrowser fresh;
    const QByteArray defaults = fresh.headerState();
    QByteArray badOrder = state;
    // The state holds the order as text, and it starts with 1 0 because artist was moved before
    // title. Replacing it with 1 1 names a column twice. QByteArray::replace() does nothing when
    // the text is not found, so if the moves above or the format change, this has to change too or
    // the state stays valid.
    badOrder.replace("order 1 0 ", "order 1 1 ");
    QByteArray badWidth = state;
    // Puts a negative width in front of the others, which also makes the list one entry too long.
    badWidth.replace("widths ", "widths -5 ");
    // Covers an empty state, binary data, plain text, a state cut in half, the two altered ones
    // and an unknown version number. The binary entry gives its length because it begins with a
    // zero byte, where a C string would end.
    const QByteArray garbage[] = {QByteArray(), QByteArray("\x00\x00\x00\xff\x01", 5), "not a header",
                                  state.left(state.size() / 2), badOrder, badWidth,
                                  QByteArray(state).replace("KestroTrackHeader 1", "KestroTrackHeader 9")};
    // A refused state must also leave the table in the default layout. The first entry finds the
    // moved and sorted header from above and has to undo it; the later ones must not disturb the
    // defaults.
    for (const QByteArray& bad : garbage) {
        EXPECT_FALSE(table->restoreHeaderState(bad)) << bad.toStdString();
        EXPECT_EQ(table->headerState(), defaults) << bad.toStdString();
    }
}

TEST_F(BrowserViewsTest, DefaultColumnsPutWhatDjsSortByFirstAndUnknownNumbersShowNothing)
{
    seedTracks();
    // Alpha has every number; Bravo lacks year, track number and length; Charlie also lacks its tempo.
    QSqlQuery update;
    // The numbers are set before openTable() so that the model reads them when it first fills.
    // Zero stands for unknown in these columns.
    ASSERT_TRUE(update.exec(
        QStringLiteral("UPDATE library_tracks SET year = 2019, track = 7, length = 245 WHERE title = 'Alpha'")));
    ASSERT_TRUE(update.exec(
        QStringLiteral("UPDATE library_tracks SET year = 0, track = 0, length = 0 WHERE title <> 'Alpha'")));
    ASSERT_TRUE(update.exec(QStringLiteral("UPDATE library_tracks SET tempo = 0 WHERE title = 'Charlie'")));
    LibraryTableBrowser* table = openTable();
    ASSERT_NE(table, nullptr);

    const QList<int> first = {TRACKCOLUMN_TITLE,  TRACKCOLUMN_ARTIST, TRACKCOLUMN_BPM,   TRACKCOLUMN_KEY,
                              TRACKCOLUMN_LENGTH, TRACKCOLUMN_ALBUM,  TRACKCOLUMN_GENRE, TRACKCOLUMN_RATING};
    // The first eight places are fixed one by one. View column 8 then begins the remaining columns
    // in model order, and the size check makes sure that no column is missing from the default
    // order.
    for (int view = 0; view < first.size(); ++view)
        EXPECT_EQ(table->modelColumn(view), first.at(view)) << "view column " << view;
    EXPECT_EQ(table->modelColumn(8), TRACKCOLUMN_REMIXER) << "then the rest in model order";
    EXPECT_EQ(LibraryTableBrowser::defaultColumnOrder().size(), kTrackColumnCount);

    // Looks a row up by its title, so the checks do not rely on the order in which the table lists
    // the tracks. An unknown title gives -1, for which no cell exists.
    auto rowOf = [&](const QString& title) {
        for (int row = 0; row < table->model()->rowCount(); ++row) {
            if (table->model()->index(row, TRACKCOLUMN_TITLE).data().toString() == title)
                return row;
        }
        return -1;
    };
    auto text = [&](const QString& title, int column) {
        QQuickItem* found = cell(rowOf(title), column);
        EXPECT_NE(found, nullptr) << title.toStdString() << " column " << column;
        // A missing cell gives "?" and not an empty text. Otherwise the checks that expect "" for
        // unknown numbers would pass when the cell was never found.
        return found != nullptr ? found->property("text").toString() : QStringLiteral("?");
    };
    EXPECT_EQ(text("Alpha", TRACKCOLUMN_YEAR), "2019");
    EXPECT_EQ(text("Alpha", TRACKCOLUMN_TRACK), "7");
    // 245 seconds are 4 minutes and 5 seconds, with the seconds padded to two digits.
    EXPECT_EQ(text("Alpha", TRACKCOLUMN_LENGTH), "4:05");
    EXPECT_EQ(text("Alpha", TRACKCOLUMN_BPM), "124.00");
    for (const char* title : {"Bravo", "Charlie"}) {
        SCOPED_TRACE(title);
        for (int column : {TRACKCOLUMN_YEAR, TRACKCOLUMN_TRACK, TRACKCOLUMN_LENGTH})
            EXPECT_EQ(text(title, column), "") << "column " << column;
    }
    EXPECT_EQ(text("Bravo", TRACKCOLUMN_BPM), "128.00");
    EXPECT_EQ(text("Charlie", TRACKCOLUMN_BPM), "");
    EXPECT_EQ(text("Charlie", TRACKCOLUMN_TITLE), "Charlie");
}

// Takes an edit all the way from the double click through the cell's editor and the model to the
// database row.
TEST_F(BrowserViewsTest, DoubleClickEditsBpmInPlace)
{
    seedTracks();
    LibraryTableBrowser* table = openTable();
    ASSERT_NE(table, nullptr);
    QQuickItem* bpm = cell(0, TRACKCOLUMN_BPM);
    ASSERT_NE(bpm, nullptr);
    QTest::mouseDClick(window(), Qt::LeftButton, Qt::NoModifier, at(bpm));
    harness->settle(20);
    ASSERT_TRUE(bpm->property("editing").toBool());
    // Selects the text already in the editor, so that typing replaces it. Without this the digits
    // could be added to the old tempo.
    QTest::keyClick(window(), Qt::Key_A, Qt::ControlModifier);
    typeText("126");
    QTest::keyClick(window(), Qt::Key_Return);
    EXPECT_FALSE(bpm->property("editing").toBool());
    EXPECT_DOUBLE_EQ(table->model()->index(0, TRACKCOLUMN_BPM).data().toDouble(), 126.0);
    // Stored at once, not left for some later submit (the program may end first).
    const int edited = table->model()->index(0, TRACKCOLUMN_ID).data().toInt();
    // Reads the database itself and not the model, which already shows the new value. It polls for
    // up to 10 seconds instead of expecting the write at once. Comparing with == is fine because
    // 126.0 is exact as a double.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return scalar(QStringLiteral("SELECT tempo FROM library_tracks WHERE id = %1").arg(edited)).toDouble() ==
                   126.0;
        },
        10000));
    // editCell() reports the refusal through its result: text that is no number is not stored. The
    // title column cannot be edited in place at all.
    EXPECT_FALSE(table->editCell(0, TRACKCOLUMN_BPM, "fast")) << "not a number";
    EXPECT_FALSE(table->canEdit(0, TRACKCOLUMN_TITLE));

    // A double click on another column edits nothing.
    QTest::mouseDClick(window(), Qt::LeftButton, Qt::NoModifier, at(cell(0, TRACKCOLUMN_TITLE)));
    EXPECT_FALSE(cell(0, TRACKCOLUMN_TITLE)->property("editing").toBool());
}

// Tree -------------------------------------------------------------------------------------------------------------

TEST_F(BrowserViewsTest, TreeSelectsAllTracksOnceAndAnnouncesClicks)
{
    TreeBrowser* tree = openTree();
    ASSERT_NE(tree, nullptr);
    ASSERT_NE(tree->view(), nullptr);
    // Opening the tree selects row 0 below Library and announces it exactly once. A second
    // announcement would fill the table twice at start.
    EXPECT_EQ(tree->property("announced").toInt(), 1);
    EXPECT_EQ(tree->property("rows").toList(), QVariantList{0});
    EXPECT_EQ(tree->selectedIndex().toModelIndex().data().toString(), "All tracks");
    EXPECT_EQ(treeTexts(), QStringList({"Library", "Collections", "Filesystem", "iTunes"}));
    harness->settle(50);

    auto* root = qobject_cast<QQuickItem*>(item.get());
    QQuickItem* analysed = findItem(root, "treeItem_Analyzed");
    ASSERT_NE(analysed, nullptr) << "Library opens at the start";
    QTest::mouseClick(window(), Qt::LeftButton, Qt::NoModifier, at(analysed));
    EXPECT_EQ(tree->property("announced").toInt(), 2);
    EXPECT_EQ(tree->selectedIndex().toModelIndex().data().toString(), "Analyzed");
    // The current item again: announced again (the table fills anew), once.
    QTest::mouseClick(window(), Qt::LeftButton, Qt::NoModifier, at(analysed));
    EXPECT_EQ(tree->property("announced").toInt(), 3);

    // Keys: Down and Up move the current item through the shown rows.
    QTest::keyClick(window(), Qt::Key_Up);
    EXPECT_EQ(tree->selectedIndex().toModelIndex().data().toString(), "All tracks");
    tree->selectNextItem();
    EXPECT_EQ(tree->selectedIndex().toModelIndex().data().toString(), "Analyzed");
    EXPECT_EQ(tree->property("announced").toInt(), 5);
    // Without a parent the row counts at the top level, so 1 is Collections. Row 9 lies beyond the
    // four top-level items, and neither the selection nor the count may change.
    tree->selectItem(1);
    EXPECT_EQ(tree->selectedIndex().toModelIndex().data().toString(), "Collections");
    EXPECT_EQ(tree->property("announced").toInt(), 6);
    tree->selectItem(9);
    EXPECT_EQ(tree->property("announced").toInt(), 6) << "a row beyond the count does nothing";
}

TEST_F(BrowserViewsTest, ExpandingAFolderListsItsSubfolders)
{
    ASSERT_TRUE(writeFile(path("crate/house/a.mp3"), "a"));
    ASSERT_TRUE(writeFile(path("crate/techno/b.mp3"), "b"));
    // Set before openTree(), because that creates and initialises the library, which then offers
    // the folder in the tree. TearDown() removes the key again.
    QSettings().setValue(QStringLiteral("library/location"), path("crate"));
    TreeBrowser* tree = openTree();
    ASSERT_NE(tree, nullptr);
    BrowserTreeItemModel* model = library->browserTreeItemModel();
    const QModelIndex folders = model->index(2, 0);
    // The library folder is the last entry below Filesystem, whatever other places the system
    // lists before it. The text check guards against having picked a different row.
    const QModelIndex crate = model->index(model->rowCount(folders) - 1, 0, folders);
    ASSERT_EQ(crate.data().toString(), "Library folder");
    // Subfolders are not read in advance: the folder has no rows until it is opened.
    EXPECT_EQ(model->rowCount(crate), 0);

    // Filesystem has to be open before the view has a row for the library folder, and with it an
    // arrow to click.
    tree->selectItem(2);
    tree->toggleSelectedCollectionExpansion();
    EXPECT_TRUE(tree->isSelectedCollectionExpanded());
    harness->settle(50);
    QQuickItem* crateRow = findItem(qobject_cast<QQuickItem*>(item.get()), "treeItem_Library folder");
    ASSERT_NE(crateRow, nullptr);
    // The arrow opens it; its source lists the subfolders then.
    QQuickItem* arrow = findItem(crateRow, "expandArrow");
    ASSERT_NE(arrow, nullptr);
    QTest::mouseClick(window(), Qt::LeftButton, Qt::NoModifier, at(arrow));
    harness->settle(50);
    EXPECT_EQ(treeTexts(crate), QStringList({"house", "techno"}));
    EXPECT_NE(findItem(qobject_cast<QQuickItem*>(item.get()), "treeItem_techno"), nullptr);
    const QModelIndex house = model->index(0, 0, crate);
    // The folder house holds just an mp3 file so far. Files do not count as children, so it has
    // none.
    EXPECT_FALSE(model->hasChildren(house));

    // Folders made while the program runs show when the folder is opened again, with their arrows.
    ASSERT_TRUE(writeFile(path("crate/deep/c.mp3"), "c"));
    ASSERT_TRUE(writeFile(path("crate/house/jackin/d.mp3"), "d"));
    // Opened again (as the view reports an opened row).
    tree->expanded(crate);
    harness->settle(50);
    EXPECT_EQ(treeTexts(crate), QStringList({"deep", "house", "techno"}));
    // The index is fetched again because "deep" now takes row 0 and moves house to row 1. The
    // older index for house would no longer fit.
    EXPECT_TRUE(model->hasChildren(model->index(1, 0, crate))) << "house has a subfolder now";
}

TEST_F(BrowserViewsTest, DropsFollowTheItemsAndAutoScrollNearTheEdges)
{
    // Both collections go into the database before openTree(), so the library finds them when it
    // loads. Their indexes come from the model and are usable although the Collections branch is
    // still closed in the view.
    QSqlQuery query;
    ASSERT_TRUE(query.exec("INSERT INTO collections (id, name, parent, is_timeline) VALUES (5, 'Five', -1, 0)"));
    ASSERT_TRUE(query.exec("INSERT INTO collections (id, name, parent, is_timeline) VALUES (6, 'Six', -1, 0)"));
    TreeBrowser* tree = openTree();
    ASSERT_NE(tree, nullptr);
    BrowserTreeItemModel* model = library->browserTreeItemModel();
    const QModelIndex five = model->indexOf(model->collectionDataSource()->itemById(5));
    const QModelIndex six = model->indexOf(model->collectionDataSource()->itemById(6));
    ASSERT_TRUE(five.isValid() && six.isValid());

    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(path("music/a.mp3"))});
    QMimeData collection;
    // A dragged collection travels as text holding its id, so this stands for dragging Five.
    collection.setText(QStringLiteral("5"));
    // Tracks may go onto Collections or a single collection but not onto Library. A collection may
    // go onto another one, but Five onto itself is refused, and so is Library as its target.
    const struct
    {
        QModelIndex target;
        const QMimeData* data;
        bool accepted;
    } cases[] = {{model->index(0, 0), &files, false}, {model->index(1, 0), &files, true}, {five, &files, true},
                 {five, &collection, false}, {six, &collection, true}, {model->index(0, 0), &collection, false}};
    for (const auto& c : cases)
        EXPECT_EQ(tree->acceptsDrop(c.target, c.data), c.accepted)
            << c.target.data().toString().toStdString() << " " << c.data->text().toStdString();

    // Through the item: the view finds the item under the pointer.
    tree->toggleSelectedCollectionExpansion(); // "All tracks" has no children: nothing happens
    tree->selectItem(1);
    // Opens Collections, so that Five and Six have rows in the view and a position the pointer can
    // be over.
    tree->toggleSelectedCollectionExpansion();
    harness->settle(50);
    QQuickItem* sixRow = findItem(qobject_cast<QQuickItem*>(item.get()), "treeItem_Six");
    QQuickItem* libraryRow = findItem(qobject_cast<QQuickItem*>(item.get()), "treeItem_Library");
    ASSERT_NE(sixRow, nullptr);
    ASSERT_NE(libraryRow, nullptr);
    // The events below are sent to the tree itself, so the points have to be in its own
    // coordinates and not in those of the row or the window.
    const QPointF overSix = tree->mapFromItem(sixRow, QPointF(40, 10));
    const QPointF overLibrary = tree->mapFromItem(libraryRow, QPointF(40, 10));
    EXPECT_EQ(tree->indexAt(overSix), six);
    auto move = [&](const QPointF& point, const QMimeData* data) {
        // sendEvent() returns after the event has been handled, so the accepted flag can be read
        // straight away. The event holds a plain pointer to the mime data, which lives on the
        // stack of this test until the end.
        QDragMoveEvent event(point.toPoint(), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(tree, &event);
        return event.isAccepted();
    };
    EXPECT_TRUE(move(overSix, &collection));
    EXPECT_FALSE(move(overLibrary, &files));
    EXPECT_EQ(tree->autoScrollDirection(), -1) << "Library's row lies at the top edge";
    // Scrolling is independent of acceptance: two pixels above the lower edge the drop is refused,
    // yet the tree scrolls down. In the middle the direction must go back to 0, or the tree would
    // keep scrolling.
    EXPECT_FALSE(move(QPointF(40, tree->height() - 2), &files));
    EXPECT_EQ(tree->autoScrollDirection(), 1);
    move(QPointF(40, tree->height() / 2), &files);
    EXPECT_EQ(tree->autoScrollDirection(), 0);
}

TEST_F(BrowserViewsTest, NewCollectionOpensItsNameAndTheEditIsStored)
{
    TreeBrowser* tree = openTree();
    ASSERT_NE(tree, nullptr);
    // Opening the tree has already announced an item, so the new collection is measured against
    // this count.
    const int before = tree->property("announced").toInt();
    const QModelIndex created = library->addCollection(QStringLiteral("Untitled"));
    ASSERT_TRUE(created.isValid());
    harness->settle(50);
    const QModelIndex editing = tree->editingIndex();
    ASSERT_TRUE(editing.isValid());
    EXPECT_EQ(editing.data().toString(), "Untitled");
    EXPECT_EQ(tree->selectedIndex().toModelIndex(), editing);
    EXPECT_EQ(tree->property("announced").toInt(), before + 1) << "the new item is announced once";

    // The name's editor has the keys.
    ASSERT_TRUE(QTest::qWaitFor(
        [this] {
            const QQuickItem* focused = window()->activeFocusItem();
            return focused != nullptr && focused->objectName() == "nameEditor" && focused->isVisible();
        },
        10000))
        << (window()->activeFocusItem() ? window()->activeFocusItem()->objectName().toStdString() + " " +
                                              window()->activeFocusItem()->metaObject()->className()
                                        : "none");
    // Selects the suggested name so that typing replaces it. Return then closes the editor and
    // stores the name, and the old one must no longer exist.
    QTest::keyClick(window(), Qt::Key_A, Qt::ControlModifier);
    typeText("Warm up");
    QTest::keyClick(window(), Qt::Key_Return);
    EXPECT_FALSE(tree->editingIndex().isValid());
    EXPECT_TRUE(library->collectionExists(QStringLiteral("Warm up")));
    EXPECT_FALSE(library->collectionExists(QStringLiteral("Untitled")));
}

// Presses Delete in three situations: on an entry that cannot be deleted, with nothing selected,
// and on a collection. The dialog is asked for each time, and its message tells whether there is
// something to delete.
TEST_F(BrowserViewsTest, TreeDeleteNamesTheCollectionsThatGo)
{
    QSqlQuery query;
    ASSERT_TRUE(query.exec("INSERT INTO collections (id, name, parent, is_timeline) VALUES (5, 'Five', -1, 0)"));
    TreeBrowser* tree = openTree();
    ASSERT_NE(tree, nullptr);
    const QString url = "qrc:/data/components/dialogs/DeleteDataSourceItemConfirmationDialog.qml";
    tree->forceActiveFocus();
    QTest::keyClick(window(), Qt::Key_Delete);
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown.at(0).first, url);
    EXPECT_TRUE(dialogs.shown.at(0).second.isEmpty()) << "\"All tracks\" cannot go";

    BrowserTreeItemModel* model = library->browserTreeItemModel();
    const QModelIndex five = model->indexOf(model->collectionDataSource()->itemById(5));
    tree->selectItem(five.row(), five.parent());
    // Selecting Five first and then clearing makes sure that the message follows the present
    // selection and not the item selected last.
    tree->clearSelection();
    QTest::keyClick(window(), Qt::Key_Delete);
    ASSERT_EQ(dialogs.shown.size(), 2);
    EXPECT_TRUE(dialogs.shown.at(1).second.isEmpty()) << "nothing selected";

    tree->selectItem(five.row(), five.parent());
    QTest::keyClick(window(), Qt::Key_Delete);
    ASSERT_EQ(dialogs.shown.size(), 3);
    EXPECT_TRUE(dialogs.shown.at(2).second.contains("\"Five\"")) << dialogs.shown.at(2).second.toStdString();
    auto dialog = harness->create(QUrl(url), {{"message", dialogs.shown.at(2).second}});
    ASSERT_NE(dialog, nullptr);
    QMetaObject::invokeMethod(dialog.get(), "confirm");
    EXPECT_FALSE(library->collectionExists(5));
}

} // namespace

#include "BrowserViewsTest.moc"

TEST_F(BrowserViewsTest, TheCollectionsArrowOpensAndClosesIt)
{
    QSqlQuery query;
    ASSERT_TRUE(query.exec("INSERT INTO collections (id, name, parent, is_timeline) VALUES (5, 'Five', -1, 0)"));
    TreeBrowser* tree = openTree();
    ASSERT_NE(tree, nullptr);
    auto* root = qobject_cast<QQuickItem*>(item.get());
    // Looks the arrow up by the row's name at each call. The view may reuse or replace its row
    // items when a branch opens or closes, so a pointer kept from before need not belong to the
    // same row.
    auto arrowOf = [&](const char* name) {
        QQuickItem* row = findItem(root, QStringLiteral("treeItem_") + QLatin1String(name));
        return row != nullptr ? findItem(row, "expandArrow") : nullptr;
    };
    // Reads the row count the view itself reports. If the view is not found the result is -1,
    // which the check for more than 0 rows catches.
    auto rowsShown = [&] {
        const QQuickItem* view = findItem(root, QStringLiteral("sourceTreeView"));
        return view != nullptr ? view->property("rows").toInt() : -1;
    };
    QQuickItem* arrow = arrowOf("Collections");
    ASSERT_NE(arrow, nullptr);
    ASSERT_TRUE(arrow->isVisible());
    EXPECT_EQ(findItem(root, "treeItem_Five"), nullptr);
    const int rowsBefore = rowsShown();
    ASSERT_GT(rowsBefore, 0);

    QTest::mouseClick(window(), Qt::LeftButton, Qt::NoModifier, at(arrow));
    harness->settle(50);
    EXPECT_NE(findItem(root, "treeItem_Five"), nullptr) << "the arrow opens it";
    // Collections has one child, Five, so opening it must add exactly one row to the view.
    EXPECT_TRUE(QTest::qWaitFor([&] { return rowsShown() == rowsBefore + 1; }, 2000));

    QTest::mouseClick(window(), Qt::LeftButton, Qt::NoModifier, at(arrowOf("Collections")));
    // A collapsed row's delegates go to the view's reuse pool, where they stay visible (only culled): the branch's
    // own state and the view's row count tell that it closed.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const QQuickItem* row = findItem(root, QStringLiteral("treeItem_Collections"));
            return row != nullptr && !row->property("expanded").toBool() && rowsShown() == rowsBefore;
        },
        2000))
        << "and closes it";
}

// The branch starts without children and gets its first one while the view is already showing, so
// the arrow has to appear during the run and then work in both directions.
TEST_F(BrowserViewsTest, TheArrowOfCollectionsThatGotTheirFirstChildOpensAndClosesIt)
{
    TreeBrowser* tree = openTree();
    ASSERT_NE(tree, nullptr);
    auto* root = qobject_cast<QQuickItem*>(item.get());
    auto arrow = [&] {
        QQuickItem* row = findItem(root, QStringLiteral("treeItem_Collections"));
        return row != nullptr ? findItem(row, "expandArrow") : nullptr;
    };
    // Whether "Collections" shows its child: its own state and the view's row count (a collapsed row's delegates stay
    // visible in the view's reuse pool, only culled).
    auto rowsShown = [&] {
        const QQuickItem* view = findItem(root, QStringLiteral("sourceTreeView"));
        return view != nullptr ? view->property("rows").toInt() : -1;
    };
    // -1 means that the closed state has not been measured yet. Until then shown() leaves out the
    // row count; afterwards it also asks for exactly one row more than this.
    int rowsClosed = -1;
    auto shown = [&] {
        const QQuickItem* row = findItem(root, QStringLiteral("treeItem_Collections"));
        return row != nullptr && row->property("expanded").toBool() && findItem(root, "treeItem_Untitled") != nullptr &&
               (rowsClosed < 0 || rowsShown() == rowsClosed + 1);
    };
    auto closed = [&] {
        const QQuickItem* row = findItem(root, QStringLiteral("treeItem_Collections"));
        return row != nullptr && !row->property("expanded").toBool();
    };
    ASSERT_NE(arrow(), nullptr);
    EXPECT_FALSE(arrow()->isVisible()) << "no collections yet";

    ASSERT_TRUE(library->addCollection(QStringLiteral("Untitled")).isValid());
    harness->settle(50);
    // A new collection opens its name editor. Ending that leaves the name as "Untitled", which
    // shown() looks for, and keeps the open editor out of the clicks that follow.
    tree->cancelEditing();
    ASSERT_TRUE(shown()) << "a new collection opens its parent";
    ASSERT_TRUE(arrow()->isVisible());
    QTest::mouseClick(window(), Qt::LeftButton, Qt::NoModifier, at(arrow()));
    EXPECT_TRUE(QTest::qWaitFor(closed, 2000));
    // The row count is taken after the view has come to rest, since it is the base that the last
    // shown() is compared with.
    harness->settle(50);
    rowsClosed = rowsShown();
    QTest::mouseClick(window(), Qt::LeftButton, Qt::NoModifier, at(arrow()));
    EXPECT_TRUE(QTest::qWaitFor(shown, 2000));
}
