// The browser window on its gear and the real browser QML in an offscreen workspace: the throttled preview position,
// the actions of the content and the popups, the search-field and column choices with their settings, the popups'
// placement at the last press, and the three QML files' contracts.
#include "BrowserTestSupport.h"

#include "controllers/mapping/Actions.h"
#include "library/BrowserQmlTypes.h"
#include "library/BrowserWindow.h"
#include "library/Library.h"
#include "library/LibraryDatabase.h"
#include "library/LibraryQmlTypes.h"
#include "library/LibraryTableBrowser.h"
#include "library/TrackColumns.h"
#include "library/TrackTableModel.h"
#include "library/TreeBrowser.h"
#include "support/WorkspaceFixture.h"
#include "workspace/ContextMenu.h"

#include <QDir>
#include <QFile>
#include <QMouseEvent>
#include <QQmlContext>
#include <QSettings>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace
{

using kestro::test::QmlContract;
using kestro::test::QmlHarness;

class BrowserWindowTest : public kestro::test::WorkspaceTest
{
  protected:
    void SetUp() override
    {
        WorkspaceTest::SetUp();
        if (IsSkipped())
            return;
        static const bool registered = [] {
            registerLibraryQmlTypes();
            registerBrowserQmlTypes();
            return true;
        }();
        static_cast<void>(registered);
        ASSERT_TRUE(openLibraryDatabaseIn(QString::fromStdString(home.file("data"))));
        for (const char* name : {"Alpha", "Beta"}) {
            QSqlQuery insert;
            insert.prepare(QStringLiteral("INSERT INTO library_tracks (url, persistent_id, title, creation_time) "
                                          "VALUES (:url, :pid, :title, 1700000000)"));
            insert.bindValue(QStringLiteral(":url"), QStringLiteral("/m/%1.mp3").arg(QLatin1String(name)));
            insert.bindValue(QStringLiteral(":pid"), QStringLiteral("{%1}").arg(QLatin1String(name)).toUtf8());
            insert.bindValue(QStringLiteral(":title"), QString::fromLatin1(name));
            ASSERT_TRUE(insert.exec());
        }
        QSettings().setValue(QStringLiteral("librarySearchFields"), QStringList{"title", "genre", "artist"});
        QSettings().remove(gearSettingsGroup(GEARTYPE_BROWSER, 0));
        library = std::make_unique<Library>(TagReader{}, QString::fromStdString(home.file("ids.dat")));
        library->init();
        view->engine()->rootContext()->setContextProperty(QStringLiteral("library"), library.get());
        gear = makeGear();
        window = makeWindow(*gear);
    }
    void TearDown() override
    {
        if (view != nullptr)
            view->engine()->rootContext()->setContextProperty(QStringLiteral("library"), nullptr);
        window.reset();
        gear.reset();
        library.reset();
        settle();
        closeLibraryDatabase();
        WorkspaceTest::TearDown();
    }

    std::unique_ptr<BrowserGear> makeGear()
    {
        BrowserGear::Services services;
        services.library = library.get();
        services.makeDeviceListModel = kestro::test::recordingDeviceList(&devices);
        auto made = std::make_unique<BrowserGear>(0, nullptr, nullptr, nullptr, services);
        made->initialize();
        return made;
    }
    // A window bound to the gear as the window manager binds it, its settings loaded.
    std::unique_ptr<BrowserWindow> makeWindow(BrowserGear& owner)
    {
        auto made = std::make_unique<BrowserWindow>(&manager(), QColor("#d08a2e"));
        made->setPosition(QPointF(0, 384));
        made->setGear(&owner);
        owner.setWindow(made.get());
        made->loadSettings();
        settle();
        return made;
    }
    sw::application::LibraryTableBrowser& table() { return *window->trackTable(); }
    QVariant content(const char* name) { return window->contentProperty(QString::fromLatin1(name)); }
    QStringList searchFields() { return QSettings().value(QStringLiteral("librarySearchFields")).toStringList(); }
    // Each column's mark in the column popup.
    QList<bool> popupMarks()
    {
        QList<bool> marks;
        for (const QVariant& mark : window->columnPopup()->property("columnStates").toList())
            marks << mark.toBool();
        return marks;
    }
    QList<bool> tableShows()
    {
        QList<bool> shows;
        for (int column = 0; column < kTrackColumnCount; ++column)
            shows << !table().isColumnHidden(column);
        return shows;
    }
    QStringList rows()
    {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !table().model()->isRefreshPending(); }, 5000));
        QStringList titles;
        for (int row = 0; row < table().model()->rowCount(); ++row)
            titles << table().model()->index(row, 0).data().toString();
        return titles;
    }

    QStringList devices;
    std::unique_ptr<Library> library;
    std::unique_ptr<BrowserGear> gear;
    std::unique_ptr<BrowserWindow> window;
};

TEST_F(BrowserWindowTest, ThePreviewPositionIsClampedAndSmallChangesAreDropped)
{
    struct Case
    {
        double given;
        double shown;
    };
    window->setPreviewPosition(0.5);
    for (const Case& c : {Case{0.501, 0.5}, Case{0.503, 0.503}, Case{1.4, 1.0}, Case{-3.0, 0.0}}) {
        window->setPreviewPosition(c.given);
        EXPECT_DOUBLE_EQ(content("previewPosition").toDouble(), c.shown) << c.given;
    }
    // The stop button rewinds what is shown, unless it is already within the step of the start.
    window->setPreviewPosition(0.4);
    window->handleAction(QStringLiteral("ACTION_STOP"), QVariant());
    EXPECT_DOUBLE_EQ(content("previewPosition").toDouble(), 0.0);
    EXPECT_FALSE(content("previewPlaybackOn").toBool());
    window->setPreviewPosition(0.0015);
    EXPECT_DOUBLE_EQ(content("previewPosition").toDouble(), 0.0);
    window->setPreviewPosition(0.0025);
    window->handleAction(QStringLiteral("ACTION_STOP"), QVariant());
    EXPECT_DOUBLE_EQ(content("previewPosition").toDouble(), 0.0);
}

// The content's and the popups' actions reach the gear; learn values, and actions the browser does not know, go to
// the base window.
TEST_F(BrowserWindowTest, ActionsReachTheGearOrTheBaseWindow)
{
    window->handleAction(QStringLiteral("ACTION_PLAY"), QStringLiteral("midilearn_selected"));
    EXPECT_EQ(devices, QStringList({QStringLiteral("addActionState %1").arg(os::mapping::Actions::ACTION_PLAY)}));
    EXPECT_FALSE(content("previewPlaybackOn").toBool());

    window->handleAction(QStringLiteral("ACTION_SET_PREVIEW_VOLUME"), 0.3);
    EXPECT_DOUBLE_EQ(gear->previewVolume(), 0.3);
    window->handleAction(QStringLiteral("PREVIEW_SEEK"), 0.4);
    EXPECT_DOUBLE_EQ(gear->previewPosition(), 0.4);
    window->handleAction(QStringLiteral("PREVIEW_SEEK"), QStringLiteral("not a number"));
    EXPECT_DOUBLE_EQ(gear->previewPosition(), 0.0);

    const bool footer = window->isFooterVisible();
    window->handleAction(QStringLiteral("ACTION_TOGGLE_PREVIEW_PLAYER"), true);
    EXPECT_EQ(window->isFooterVisible(), !footer);
    window->handleAction(QStringLiteral("ACTION_TOGGLE_PREVIEW_PLAYER"), true);
    EXPECT_EQ(window->isFooterVisible(), footer);

    window->handleAction(QStringLiteral("ACTION_CREATE_COLLECTION_FROM_TRACKS"), QVariantList());
    EXPECT_NE(library->collection(QStringLiteral("<Untitled>")), nullptr);
    const int collections = library->collectionModel()->rowCount();
    window->handleAction(QStringLiteral("DELETE_COLLECTION"), 7);
    EXPECT_EQ(library->collectionModel()->rowCount(), collections) << "a value that is no tree index removes nothing";

    window->handleAction(QStringLiteral("TOGGLE_TRACK_TABLE_COLUMN"), TRACKCOLUMN_GENRE);
    EXPECT_TRUE(table().isColumnHidden(TRACKCOLUMN_GENRE));

    // The tree's menu: a scan without a library folder goes to the main window, which offers one; with a folder it
    // opens the main window's progress dialog and scans. A rename opens the selected collection's name.
    view->engine()->rootContext()->setContextProperty(QStringLiteral("mainWindow"), &recorder);
    ASSERT_TRUE(library->location().isEmpty());
    window->handleAction(QStringLiteral("ACTION_SCAN_LIBRARY"), true);
    ASSERT_EQ(recorder.actions.size(), 1);
    EXPECT_EQ(recorder.actions.first().id, "ACTION_SCAN_LIBRARY");
    EXPECT_FALSE(library->isScanning());
    recorder.actions.clear();
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(home.file("crate"))));
    library->setLocation(QString::fromStdString(home.file("crate")));
    QSignalSpy scanned(library.get(), &Library::scanFinished);
    window->handleAction(QStringLiteral("ACTION_SCAN_LIBRARY"), true);
    view->engine()->rootContext()->setContextProperty(QStringLiteral("mainWindow"), nullptr);
    ASSERT_EQ(recorder.actions.size(), 1);
    EXPECT_EQ(recorder.actions.first().id, "ACTION_SHOW_LIBRARY_SCAN_PROGRESS");
    EXPECT_TRUE(scanned.wait(20000) || scanned.size() == 1);

    // Not the browser's: the base window maximises.
    EXPECT_FALSE(window->isMaximized());
    window->handleAction(QStringLiteral("ACTION_MAXIMIZE"), false);
    EXPECT_TRUE(window->isMaximized());
}

// A collection export asks where to (the collection's name in the home folder first), writes there, and says so
// when it cannot; a cancelled dialog writes nothing. Import and new collection from the tree's menu.
TEST_F(BrowserWindowTest, ACollectionExportAsksForTheFileAndShowsAFailure)
{
    const QModelIndex added = library->addCollection(QStringLiteral("Warmup"), false);
    ASSERT_TRUE(added.isValid());
    const int id = library->collection(QStringLiteral("Warmup"))->id();
    QStringList proposed;
    QString answer = QString::fromStdString(home.file("warmup.txt"));
    window->setExportDialog([&](const QString& path) {
        proposed << path;
        return answer;
    });
    window->handleAction(QStringLiteral("ACTION_EXPORT_COLLECTION"), id);
    EXPECT_EQ(proposed, QStringList({QDir::home().filePath(QStringLiteral("Warmup.txt"))}));
    EXPECT_TRUE(QFile::exists(answer));

    answer = QString::fromStdString(home.file("no/such/folder/warmup.txt"));
    window->handleAction(QStringLiteral("ACTION_EXPORT_COLLECTION"), id);
    settle();
    ASSERT_NE(manager().modalDialog(), nullptr);
    EXPECT_TRUE(manager().modalDialog()->isVisible());
    EXPECT_TRUE(manager().modalDialog()->property("infoText").toString().contains("could not be exported"));
    manager().closeModalDialog();

    answer.clear();
    window->handleAction(QStringLiteral("ACTION_EXPORT_COLLECTION"), id);
    EXPECT_EQ(proposed.size(), 3);

    // The tree's menu: an import reads the chosen file into a collection named after it; a new collection is
    // "Untitled"; a cancelled import reads nothing.
    QString chosen = QString::fromStdString(home.file("warmup.txt"));
    window->setImportDialog([&](const QString&) { return chosen; });
    window->handleAction(QStringLiteral("ACTION_IMPORT_COLLECTION"), true);
    EXPECT_NE(library->collection(QStringLiteral("warmup")), nullptr);
    const int collections = library->collectionModel()->rowCount();
    chosen.clear();
    window->handleAction(QStringLiteral("ACTION_IMPORT_COLLECTION"), true);
    EXPECT_EQ(library->collectionModel()->rowCount(), collections);
    window->handleAction(QStringLiteral("ACTION_NEW_COLLECTION"), true);
    EXPECT_NE(library->collection(QStringLiteral("Untitled")), nullptr);
}

// A search-field toggle adds or removes the field in "librarySearchFields" and searches again; the tempo counts
// under both of its names.
TEST_F(BrowserWindowTest, SearchFieldTogglesRewriteTheSettingAndSearchAgain)
{
    const QString genre = QStringLiteral("ACTION_TOGGLE_SEARCH_GENRE_COLUMN");
    // Present: twice leaves it once, at the end.
    window->handleAction(genre, true);
    window->handleAction(genre, true);
    EXPECT_EQ(searchFields(), QStringList({"title", "artist", "genre"}));
    // Absent: twice leaves the list as it was.
    QSettings().setValue(QStringLiteral("librarySearchFields"), QStringList{"title", "artist"});
    window->handleAction(genre, true);
    EXPECT_EQ(searchFields(), QStringList({"title", "artist", "genre"}));
    window->handleAction(genre, true);
    EXPECT_EQ(searchFields(), QStringList({"title", "artist"}));

    const QString tempo = QStringLiteral("ACTION_TOGGLE_SEARCH_TEMPO_COLUMN");
    QSettings().setValue(QStringLiteral("librarySearchFields"), QStringList{"tempo", "title", "bpm"});
    window->handleAction(tempo, true);
    EXPECT_EQ(searchFields(), QStringList({"title"}));
    window->handleAction(tempo, true);
    EXPECT_EQ(searchFields(), QStringList({"title", "bpm"}));

    // The search runs again with the new fields.
    QQuickItem* field = kestro::test::findItem(window->content(), QStringLiteral("searchField"));
    ASSERT_NE(field, nullptr);
    field->setProperty("text", QStringLiteral("Beta"));
    EXPECT_EQ(rows(), QStringList({"Beta"}));
    window->handleAction(QStringLiteral("ACTION_TOGGLE_SEARCH_TITLE_COLUMN"), true);
    EXPECT_EQ(rows(), QStringList());
}

// The column choice: without stored columns every column is restored as shown (and the default hidden ones hidden
// again); a change is saved and comes back in a new window; the popup always shows what the table shows.
TEST_F(BrowserWindowTest, VisibleColumnsRoundTripThroughTheSettings)
{
    QList<bool> defaults;
    for (int column = 0; column < kTrackColumnCount; ++column)
        defaults << !QList<int>({TRACKCOLUMN_ART, TRACKCOLUMN_ADDED, TRACKCOLUMN_ID, TRACKCOLUMN_PLAYCOUNT,
                                 TRACKCOLUMN_PERSISTENTID})
                         .contains(column);
    EXPECT_EQ(tableShows(), defaults);
    EXPECT_EQ(popupMarks(), defaults);

    window->handleAction(QStringLiteral("TOGGLE_TRACK_TABLE_COLUMN"), TRACKCOLUMN_ARTIST);
    settle();
    EXPECT_FALSE(popupMarks().at(TRACKCOLUMN_ARTIST));
    window->saveSettings();
    QSettings settings;
    settings.beginGroup(gear->settingsGroupName());
    const QVariantList stored = settings.value(QStringLiteral("trackTableHeaderColumns")).toList();
    EXPECT_FALSE(stored.contains(TRACKCOLUMN_ARTIST));
    EXPECT_TRUE(stored.contains(TRACKCOLUMN_TITLE));
    EXPECT_TRUE(settings.contains(QStringLiteral("trackTableHeader")));
    settings.endGroup();

    window.reset();
    window = makeWindow(*gear);
    EXPECT_TRUE(table().isColumnHidden(TRACKCOLUMN_ARTIST));
    EXPECT_FALSE(table().isColumnHidden(TRACKCOLUMN_TITLE));
    EXPECT_EQ(popupMarks(), tableShows());
}

// The choosers open at the last press in the scene: the column popup to the right of it, the search-field popup
// below it.
TEST_F(BrowserWindowTest, PopupsOpenAtTheLastPress)
{
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(512.7, 300.2), QPointF(512.7, 300.2), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    manager().mousePressEvent(&press, [] {});
    struct Case
    {
        const char* action;
        QQuickItem* popup;
        int placement;
    };
    for (const Case& c : {Case{"ACTION_SELECT_TRACKTABLE_COLUMNS", window->columnPopup(), 3},
                          Case{"ACTION_SELECT_LIBRARY_SEARCH_FIELDS", window->searchFieldPopup(), 1}}) {
        SCOPED_TRACE(c.action);
        ASSERT_NE(c.popup, nullptr);
        window->handleAction(QString::fromLatin1(c.action), true);
        EXPECT_EQ(c.popup->property("anchor").toString(), "512,300,1x1");
        ASSERT_EQ(manager().openMenus().size(), 1);
        EXPECT_EQ(manager().openMenus().first()->content(), c.popup);
        EXPECT_EQ(manager().openMenus().first()->placementMode(), c.placement);
        manager().hideContextMenus();
        settle();
    }
    // A row of the column popup switches its column and the popup stays open.
    window->handleAction(QStringLiteral("ACTION_SELECT_TRACKTABLE_COLUMNS"), true);
    QQuickItem* bpm = kestro::test::findItem(window->columnPopup(), QStringLiteral("column12"));
    ASSERT_NE(bpm, nullptr);
    QMetaObject::invokeMethod(bpm, "triggered");
    settle();
    EXPECT_TRUE(table().isColumnHidden(TRACKCOLUMN_BPM));
    EXPECT_EQ(manager().openMenus().size(), 1);
}

// While the window learns, the browser's controller actions are shown over the table: a click learns one, a right
// click clears it, and a learned action is marked.
TEST_F(BrowserWindowTest, TheLearnPanelLearnsAndClearsTheBrowsersActions)
{
    // On the scene, where the view's clicks reach it.
    window->setParentItem(manager().sceneItem());
    window->setVisible(true);
    QQuickItem* panel = kestro::test::findItem(window->content(), QStringLiteral("learnPanel"));
    ASSERT_NE(panel, nullptr);
    EXPECT_FALSE(panel->isVisible());
    window->setMidiLearnEnabled(true);
    settle();
    ASSERT_TRUE(panel->isVisible());
    QQuickItem* down = kestro::test::findItem(window->content(), QStringLiteral("learn_ACTION_TRACK_INC"));
    ASSERT_NE(down, nullptr);
    const QPoint at = down->mapToScene(QPointF(down->width() / 2, down->height() / 2)).toPoint();
    QTest::mouseClick(view.get(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseClick(view.get(), Qt::RightButton, Qt::NoModifier, at);
    settle();
    const int action = os::mapping::Actions::ACTION_TRACK_INC;
    EXPECT_EQ(devices, QStringList({QStringLiteral("addActionState %1").arg(action),
                                    QStringLiteral("removeActionBindings %1 2 0").arg(action)}));
    EXPECT_EQ(down->property("learnMark").toString(), "");
    gear->setMidiLearnButtonState(QStringLiteral("ACTION_TRACK_INC"), QStringLiteral("set"));
    EXPECT_EQ(down->property("learnMark").toString(), "set");
    window->setMidiLearnEnabled(false);
    EXPECT_FALSE(panel->isVisible());
}

// A right click in the tree selects the item under the pointer and opens its menu: scan and analyse on "Library",
// new and import on "Collections"; a collection's delete removes it.
TEST_F(BrowserWindowTest, TheTreesMenuFollowsTheItemUnderThePointer)
{
    const QModelIndex added = library->addCollection(QStringLiteral("Warmup"), false);
    ASSERT_TRUE(added.isValid());
    window->setParentItem(manager().sceneItem());
    window->setVisible(true);
    auto* tree = window->content()->findChild<sw::application::TreeBrowser*>(QStringLiteral("sourceTree"));
    ASSERT_NE(tree, nullptr);
    QAbstractItemModel* model = tree->treeModel();
    ASSERT_NE(model, nullptr);
    settle(100);
    struct Case
    {
        const char* title;
        const char* kind;
    };
    for (const Case& c : {Case{"Library", "library"}, Case{"Collections", "collections"}}) {
        SCOPED_TRACE(c.title);
        // The point of the shown row of that title.
        QPoint at;
        for (int y = 5; y < tree->height() && at.isNull(); y += 11) {
            QVariant found;
            QMetaObject::invokeMethod(tree->view(), "indexAtPoint", Q_RETURN_ARG(QVariant, found), Q_ARG(QVariant, 30),
                                      Q_ARG(QVariant, y));
            const QModelIndex index = found.value<QModelIndex>();
            if (index.isValid() && index.data().toString() == QLatin1String(c.title))
                at = tree->mapToScene(QPointF(30, y)).toPoint();
        }
        ASSERT_FALSE(at.isNull());
        QTest::mouseClick(view.get(), Qt::RightButton, Qt::NoModifier, at);
        settle();
        ASSERT_EQ(manager().openMenus().size(), 1);
        QQuickItem* menu = manager().openMenus().first()->content();
        EXPECT_EQ(menu->property("kind").toString(), c.kind);
        EXPECT_EQ(tree->selectedIndex().value<QModelIndex>().data().toString(), c.title);
        manager().hideContextMenus();
        settle();
    }

    // A collection's menu, opened as the tree opens it: its delete removes the collection of the tree index.
    const QModelIndex warmup = model->index(0, 0, model->index(1, 0));
    ASSERT_EQ(warmup.data().toString(), "Warmup");
    QQuickItem* anchor = kestro::test::findItem(window->content(), QStringLiteral("sourceTreeMenuAnchor"));
    ASSERT_NE(anchor, nullptr);
    window->handleAction(QStringLiteral("CREATE_AND_SHOW_POPUP_FROM_FILE"),
                         QVariantMap{{"file", "browser/SourceTreeMenu.qml"},
                                     {"container", QVariant::fromValue<QObject*>(anchor)},
                                     {"properties", QVariantMap{{"kind", "collection"},
                                                                {"collectionId", warmup.data(33)},
                                                                {"treeIndex", QVariant::fromValue(warmup)}}}});
    settle();
    ASSERT_EQ(manager().openMenus().size(), 1);
    QQuickItem* remove =
        kestro::test::findItem(manager().openMenus().first()->content(), QStringLiteral("DELETE_COLLECTION"));
    ASSERT_NE(remove, nullptr);
    QMetaObject::invokeMethod(remove, "triggered");
    settle();
    EXPECT_EQ(library->collection(QStringLiteral("Warmup")), nullptr);
    EXPECT_TRUE(manager().openMenus().isEmpty());
}

// The preview footer shows what the track table shows of a row: a tempo, year or length the library does not know
// (0) reads as a dash, never as 0; a known tempo has two decimals as in the table.
TEST_F(BrowserWindowTest, TheFooterShowsADashForANumberNobodyKnows)
{
    QObject* backend = window->content()->findChild<QObject*>(QStringLiteral("previewBackend"));
    ASSERT_NE(backend, nullptr);
    auto shown = [this](const char* name) {
        QQuickItem* readout =
            kestro::test::findItem(qobject_cast<QQuickItem*>(window->content()), QString::fromLatin1(name));
        return readout != nullptr ? readout->property("value").toString() : QStringLiteral("<none>");
    };
    const QString dash = QStringLiteral("\u2014");
    const struct
    {
        QVariant bpm;
        QVariant length;
        QString shownBpm;
        QString shownLength;
    } cases[] = {
        {0.0, QStringLiteral("0:00"), dash, dash},
        {QVariant(), QVariant(), dash, dash},
        {124.5, QStringLiteral("5:07"), QStringLiteral("124.50"), QStringLiteral("5:07")},
        {128, 0, QStringLiteral("128.00"), dash},
        {-1.0, 307, dash, QStringLiteral("5:07")},
    };
    for (const auto& c : cases) {
        QVariantMap info{{"track", "Night Drive"}, {"artist", "Nina"}, {"path", "/m/a.mp3"}, {"played", 0}};
        if (c.bpm.isValid())
            info.insert(QStringLiteral("bpm"), c.bpm);
        if (c.length.isValid())
            info.insert(QStringLiteral("length"), c.length);
        backend->setProperty("trackInfo", info);
        EXPECT_EQ(shown("previewBpm"), c.shownBpm) << c.bpm.toString().toStdString();
        EXPECT_EQ(shown("previewLength"), c.shownLength) << c.length.toString().toStdString();
        // A play count of 0 is known: none yet.
        EXPECT_EQ(shown("previewPlayedCount"), QStringLiteral("0"));
    }
}

TEST_F(BrowserWindowTest, TheQmlFilesKeepTheirContracts)
{
    QmlHarness::expectContract(
        window->content(),
        {{"previewVolume", "previewPosition", "previewPlaybackOn", "footerVisible", "typeIndex", "color"},
         {"selectNextCollection(QVariant)", "selectPreviousCollection(QVariant)",
          "toggleSelectedCollectionExpansion(QVariant)", "selectNextTrack(QVariant)", "selectPreviousTrack(QVariant)",
          "toggleTrackTableColumn(QVariant)", "refreshSearchResults()", "setMidiLearnButtonState(QVariant,QVariant)"},
         {"actionPerformed(QString,QVariant)"}},
        QStringLiteral("Browser.qml"));
    EXPECT_NE(window->trackTable(), nullptr);
    for (QQuickItem* popup : {window->columnPopup(), window->searchFieldPopup()}) {
        ASSERT_NE(popup, nullptr);
        QmlHarness::expectContract(popup, {{"anchor"}, {}, {"actionPerformed(QString,QVariant)"}},
                                   QStringLiteral("popup"));
    }
    QmlHarness::expectContract(window->columnPopup(), {{}, {"restoreMenuItemState(QVariant,QVariant)"}, {}},
                               QStringLiteral("ColumnSelectionPopup.qml"));

    // The tree's menu: its entries by the kind of item, each with its value.
    auto menu = harness().create(QUrl(QStringLiteral("qrc:/data/components/browser/SourceTreeMenu.qml")),
                                 {{"kind", "collection"}, {"collectionId", 12}});
    ASSERT_NE(menu, nullptr);
    QmlHarness::expectContract(menu.get(), {{"kind", "collectionId", "treeIndex", "anchor"}, {}, {}},
                               QStringLiteral("SourceTreeMenu.qml"));
    QSignalSpy sent(menu.get(), SIGNAL(actionPerformed(QString, QVariant)));
    for (const char* entry : {"ACTION_NEW_COLLECTION", "ACTION_RENAME_COLLECTION", "ACTION_EXPORT_COLLECTION",
                              "ACTION_IMPORT_COLLECTION", "DELETE_COLLECTION"}) {
        QQuickItem* row = kestro::test::findItem(qobject_cast<QQuickItem*>(menu.get()), QString::fromLatin1(entry));
        ASSERT_NE(row, nullptr) << entry;
        QMetaObject::invokeMethod(row, "triggered");
    }
    ASSERT_EQ(sent.size(), 5);
    EXPECT_EQ(sent.at(2).at(1).toInt(), 12);
    menu->setProperty("kind", "library");
    EXPECT_NE(kestro::test::findItem(qobject_cast<QQuickItem*>(menu.get()), QStringLiteral("ACTION_SCAN_LIBRARY")),
              nullptr);
    EXPECT_EQ(kestro::test::findItem(qobject_cast<QQuickItem*>(menu.get()), QStringLiteral("DELETE_COLLECTION")),
              nullptr);
    menu.reset();

    // Content calls the gear makes reach the table.
    ASSERT_GE(table().model()->rowCount(), 2);
    window->invokeContentMethod(QStringLiteral("selectNextTrack"), 0);
    EXPECT_EQ(table().selectionModel()->currentIndex().row(), 0);
    window->invokeContentMethod(QStringLiteral("selectNextTrack"), 0);
    EXPECT_EQ(table().selectionModel()->currentIndex().row(), 1);
}

} // namespace
