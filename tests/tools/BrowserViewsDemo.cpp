// kestro_browser_views_demo: the browser's tree of sources beside its track table over a library of 2,000 generated
// tracks, in a temporary home, so that a person or a screenshot can judge both. "Library" is open, the table is
// sorted by artist and a row is selected. The page "default" shows the default columns; "table" hides the empty
// Remixer, Composer and Label columns and the Comment as a user would; "delete" then presses Delete on three rows,
// which shows the confirmation over the scene; "name" adds a collection, whose name opens for editing; "itunes" puts a
// generated iTunes library in the home's music folder and, once it is read, opens the "iTunes" branch and shows a
// playlist. Runs on the xcb platform when a display is there; draws with the
// software scene graph.
//
//   kestro_browser_views_demo [--size WxH] [default|table|delete|name|itunes]
#include "DemoHome.h"
#include "support/ITunesLibraryWriter.h"
#include "support/UiSetup.h"

#include "library/BrowserTreeItemModel.h"
#include "library/ITunesTracksModel.h"
#include "library/Library.h"
#include "library/LibraryDatabase.h"
#include "library/LibraryQmlTypes.h"
#include "library/LibraryTableBrowser.h"
#include "library/TrackColumns.h"
#include "library/TrackTableModel.h"
#include "library/TreeBrowser.h"

#include <QApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace
{

const char* const kDemo = R"(
import QtQuick
import IXO 1.0
import "../common"

Rectangle {
    id: scene
    color: Skin.ground

    Rectangle {
        id: bar
        width: parent.width
        height: 30
        color: Skin.raised
        Text {
            x: 12
            anchors.verticalCenter: parent.verticalCenter
            text: table.currentFolder
            color: Skin.text
            font.family: Skin.fontFamily
            font.pixelSize: Skin.fontTitle
        }
    }
    TreeBrowser {
        id: tree
        objectName: "tree"
        x: 0
        y: bar.height + 1
        width: 240
        height: parent.height - y
        onTreeItemSelected: function(index) { table.populate(index) }
    }
    Rectangle {
        x: tree.width
        y: tree.y
        width: 1
        height: tree.height
        color: Skin.line
    }
    LibraryTableBrowser {
        id: table
        objectName: "table"
        x: tree.width + 1
        y: tree.y
        width: parent.width - x
        height: parent.height - y
    }
}
)";

// The window manager's part the browser needs: the modal dialog over the scene.
class DemoDialogs : public QObject
{
    Q_OBJECT
  public:
    QQmlEngine* engine = nullptr;
    QQuickItem* scene = nullptr;

  public slots:
    void showModalDialog(const QString& url, const QString& message)
    {
        closeModalDialog();
        QQmlComponent component(engine, QUrl(url));
        dialog_.reset(qobject_cast<QQuickItem*>(component.create()));
        if (dialog_ == nullptr) {
            std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
            return;
        }
        if (!message.isEmpty())
            dialog_->setProperty("message", message);
        dialog_->setParentItem(scene);
        dialog_->setSize(scene->size());
        dialog_->setZ(100);
        dialog_->forceActiveFocus();
    }
    void closeModalDialog() { dialog_.reset(); }

  private:
    std::unique_ptr<QQuickItem> dialog_;
};

void generateTracks(int count)
{
    const char* const artists[] = {"Nadia Vey", "Kolektiv Sever", "Mara Lind", "Otto Brandt", "Sunset Relay",
                                   "Juno Akerman", "The Night Shift", "Ilse Moreau", "Dub Atlas", "Ravi Sol"};
    const char* const words[] = {"Midnight", "Pulse", "Harbour", "Neon", "Drift", "Signal", "Ember", "Orbit",
                                 "Velvet", "Echo", "Static", "Horizon", "Glass", "Tide", "Circuit", "Bloom"};
    const char* const genres[] = {"Deep House", "Techno", "Tech House", "Progressive", "Electro", "Disco"};
    const char* const keys[] = {"8A", "9A", "10B", "4A", "11B", "5A", "6B", "12A"};
    QSqlDatabase::database().transaction();
    QSqlQuery query;
    query.prepare(QStringLiteral(
        "INSERT INTO library_tracks (url, persistent_id, title, artist, album, year, comment, track, genre, length, "
        "tempo, key, play_count, rating, analysed, missing, creation_time) VALUES (?, ?, ?, ?, ?, ?, '', ?, ?, ?, ?, "
        "?, ?, ?, 1, 0, 1700000000)"));
    for (int i = 0; i < count; ++i) {
        const QString title = QStringLiteral("%1 %2").arg(QLatin1String(words[i % 16]), QLatin1String(words[(i / 16 + 5 * i) % 16]));
        query.addBindValue(QStringLiteral("/music/generated/%1.mp3").arg(i, 4, 10, QLatin1Char('0')));
        query.addBindValue(persistentIdValue(QByteArray("{demo-") + QByteArray::number(i) + "}"));
        query.addBindValue(i % 7 == 0 ? title + QStringLiteral(" (Extended Mix)") : title);
        query.addBindValue(QLatin1String(artists[(i * 7) % 10]));
        query.addBindValue(QStringLiteral("%1 EP").arg(QLatin1String(words[(i * 3) % 16])));
        query.addBindValue(2012 + i % 13);
        query.addBindValue(1 + i % 9);
        query.addBindValue(QLatin1String(genres[i % 6]));
        query.addBindValue(300 + (i * 37) % 240);
        query.addBindValue(118.0 + (i * 13) % 22 + ((i % 4) * 0.25));
        query.addBindValue(QLatin1String(keys[i % 8]));
        query.addBindValue(i % 5);
        query.addBindValue((i % 11) % 6);
        if (!query.exec())
            std::fprintf(stderr, "cannot write a track\n");
    }
    // Collections: two at the top, one inside the second.
    QSqlQuery collections;
    collections.exec(QStringLiteral("INSERT INTO collections (id, name, parent, is_timeline) VALUES "
                                    "(1, 'Warm up', -1, 0), (2, 'Peak time', -1, 0), (3, 'Closing', 2, 0)"));
    QSqlDatabase::database().commit();
}

// An iTunes library of 60 tracks in the user's playlists, with the lists the import leaves out (the whole library,
// a smart list, a purchase list) among them.
bool writeITunesLibrary()
{
    const char* const artists[] = {"Åsa Öberg", "Kolektiv Sever", "Mara Lind", "東京 Nights", "Sunset Relay",
                                   "Juno Akerman"};
    const char* const words[] = {"Shoreline", "Afterhours", "Lantern", "Copper", "Monsoon", "Slow Burn", "Parallax",
                                 "Skyline", "Undertow", "Daybreak"};
    QList<kestro::test::ITunesFileTrack> tracks;
    QList<int> all;
    for (int i = 0; i < 60; ++i) {
        kestro::test::ITunesFileTrack track;
        track.id = 500 + i;
        track.name = QStringLiteral("%1 %2").arg(QLatin1String(words[i % 10]), QLatin1String(words[(i / 10 + 3 * i) % 10]));
        if (i % 5 == 0)
            track.name += QStringLiteral(" (Club Mix)");
        track.artist = QString::fromUtf8(artists[(i * 7) % 6]);
        track.album = QStringLiteral("%1 EP").arg(QLatin1String(words[(i * 3) % 10]));
        track.genre = i % 3 == 0 ? QStringLiteral("Deep House") : QStringLiteral("Techno");
        track.year = 2008 + i % 12;
        track.trackNumber = 1 + i % 8;
        track.totalTime = 240'000 + (i * 7919) % 180'000;
        track.location = QStringLiteral("file://localhost/C:/Users/dj/Music/iTunes/iTunes%20Media/Music/%1.mp3")
                             .arg(QString::fromUtf8(QUrl::toPercentEncoding(track.name)));
        tracks.append(track);
        all.append(track.id);
    }
    const auto every = [&all](int step, int from) {
        QList<int> ids;
        for (int i = from; i < all.size(); i += step)
            ids.append(all[i]);
        return ids;
    };
    const QList<kestro::test::ITunesFilePlaylist> playlists = {
        {.id = 1, .name = QStringLiteral("Library"), .trackIds = all, .master = true},
        {.id = 2, .name = QStringLiteral("Music"), .trackIds = all, .distinguishedKind = 4},
        {.id = 3, .name = QStringLiteral("Purchased"), .trackIds = every(9, 0), .distinguishedKind = 19},
        {.id = 4, .name = QStringLiteral("Recently Added"), .trackIds = every(6, 1), .smart = true},
        {.id = 10, .name = QStringLiteral("Warm-up"), .trackIds = every(4, 0)},
        {.id = 11, .name = QStringLiteral("Peak Time"), .trackIds = every(3, 1)},
        {.id = 12, .name = QStringLiteral("Closing"), .trackIds = every(5, 2)},
        {.id = 13, .name = QStringLiteral("Sunday Deep"), .trackIds = every(7, 3)},
        {.id = 14, .name = QStringLiteral("Vinyl Rips"), .trackIds = every(8, 4)},
    };
    return kestro::test::writeITunesLibraryFile(QStandardPaths::writableLocation(QStandardPaths::MusicLocation) +
                                                    QStringLiteral("/iTunes/iTunes Music Library.xml"),
                                                tracks, playlists);
}

} // namespace

int main(int argc, char** argv)
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QApplication app(argc, argv);
    QTemporaryDir home;
    if (!kestro::test::prepareDemoHome(home, "kestro_browser_views_demo"))
        return 1;
    QSize size(1366, 600);
    QString page = QStringLiteral("table");
    if (const int status = kestro::test::startUiTool("kestro_browser_views_demo", &size, &page); status != 0)
        return status;
    if (!openLibraryDatabaseIn(home.filePath(QStringLiteral("data")))) {
        std::fprintf(stderr, "kestro_browser_views_demo: cannot open the library database\n");
        return 1;
    }
    generateTracks(2000);
    const bool iTunes = page == QLatin1String("itunes");
    if (iTunes) {
        // The music folder is the home's.
        qputenv("HOME", home.path().toLocal8Bit());
        if (!writeITunesLibrary()) {
            std::fprintf(stderr, "kestro_browser_views_demo: cannot write the iTunes library\n");
            return 1;
        }
    }
    registerLibraryQmlTypes();
    Library library(TagReader{}, home.filePath(QStringLiteral("ids.dat")));
    library.init();

    QQmlEngine engine;
    kestro::test::setUpApplicationEngine(engine);
    DemoDialogs dialogs;
    dialogs.engine = &engine;
    engine.rootContext()->setContextProperty(QStringLiteral("library"), &library);
    engine.rootContext()->setContextProperty(QStringLiteral("windowManager"), &dialogs);

    QQuickWindow window;
    // Named "Kestro browser" once the page is set up (below), so that a screenshot waits for it.
    window.setTitle(QStringLiteral("Browser views demo: loading"));
    window.resize(size);
    QQmlComponent component(&engine);
    component.setData(kDemo, QUrl(QStringLiteral("qrc:/data/components/browser/Demo.qml")));
    std::unique_ptr<QQuickItem> scene(qobject_cast<QQuickItem*>(component.create()));
    if (scene == nullptr) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    scene->setParentItem(window.contentItem());
    scene->setSize(size);
    dialogs.scene = scene.get();
    window.show();

    auto* table = scene->findChild<sw::application::LibraryTableBrowser*>(QStringLiteral("table"));
    if (iTunes) {
        // Once the file is read: the "iTunes" branch open and its second playlist shown.
        auto* tree = scene->findChild<sw::application::TreeBrowser*>(QStringLiteral("tree"));
        QObject::connect(library.iTunesTracksModel(), &ITunesTracksModel::loaded, &app, [tree, &library] {
            BrowserTreeItemModel* model = library.browserTreeItemModel();
            const QModelIndex root = model->index(3, 0);
            tree->selectItem(3);
            tree->toggleSelectedCollectionExpansion();
            tree->selectItem(1, root);
        });
    }
    // Once the table has its rows (the library reads them on its worker; a sanitizer build takes seconds): sorted by
    // artist, one row selected (three for the deletion). The title changes (a screenshot waits for it) once the rows
    // have stayed as they are for a few ticks and a frame of them is drawn: a busy machine can hand the worker's
    // answers in late.
    auto* waitForRows = new QTimer(&app);
    enum class Step { Sort, Set, Settle };
    auto step = std::make_shared<Step>(Step::Sort);
    auto quietTicks = std::make_shared<int>(0);
    QObject::connect(waitForRows, &QTimer::timeout, &app, [table, page, &app, &library, &window, waitForRows, step,
                                                          quietTicks] {
        // (The page "name" ends on its new collection, which has no rows.)
        if (table->model() == nullptr || table->model()->isRefreshPending() ||
            (*step != Step::Settle && table->model()->rowCount() == 0)) {
            *quietTicks = 0;
            return;
        }
        switch (*step) {
        case Step::Sort:
            // The sort is read on the worker too: the rows are selected once the sorted rows are shown.
            *step = Step::Set;
            table->sortBy(TRACKCOLUMN_ARTIST, Qt::AscendingOrder);
            return;
        case Step::Set:
            *step = Step::Settle;
            if (page != QLatin1String("default")) {
                for (int column : {TRACKCOLUMN_REMIXER, TRACKCOLUMN_COMPOSER, TRACKCOLUMN_LABEL, TRACKCOLUMN_COMMENT})
                    table->toggleColumn(column);
            }
            table->selectRow(3);
            if (page == QLatin1String("delete")) {
                table->pressRow(5, Qt::ShiftModifier);
                table->deleteSelectedTracks();
            }
            if (page == QLatin1String("name"))
                library.addCollection(QStringLiteral("Untitled"));
            return;
        case Step::Settle:
            if (++*quietTicks < 3)
                return;
            waitForRows->stop();
            // Rows found again meanwhile keep the selected track, wherever it went: the fourth row is selected again.
            if (page != QLatin1String("delete") && page != QLatin1String("name"))
                table->selectRow(3);
            QObject::connect(
                &window, &QQuickWindow::frameSwapped, &app,
                [&window] { window.setTitle(QStringLiteral("Kestro browser")); }, Qt::SingleShotConnection);
            window.update();
            return;
        }
    });
    QTimer::singleShot(400, waitForRows, [waitForRows] { waitForRows->start(100); });
    return QApplication::exec();
}

#include "BrowserViewsDemo.moc"
