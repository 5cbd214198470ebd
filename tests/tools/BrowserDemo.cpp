// kestro_browser_demo: the main window on the supplied "Two decks" layout with real deck and browser gears and
// windows, over a library of 500 generated tracks; one row is selected and the preview footer shows it with its cover.
// With the page "columns" the column chooser is open as well; with "learn" the window learns. Runs on the xcb platform when a display is there;
// draws with the software scene graph; a screenshot judges the browser as a DJ sees it.
//
//   kestro_browser_demo [--size WxH] [columns|learn]
#include "DemoHome.h"
#include "os/file/AppLocations.h"
#include "app/AppQmlTypes.h"
#include "app/MainWindow.h"
#include "deck/DeckQmlTypes.h"
#include "library/BrowserQmlTypes.h"
#include "library/BrowserWindow.h"
#include "library/Library.h"
#include "library/LibraryDatabase.h"
#include "library/LibraryTableBrowser.h"
#include "library/TrackTableModel.h"
#include "support/QmlHarness.h"
#include "support/UiSetup.h"
#include "workspace/GearFactory.h"
#include "workspace/GearModel.h"
#include "workspace/WindowManager.h"
#include "workspace/WorkspaceView.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QQmlContext>
#include <QQmlEngine>
#include <QRandomGenerator>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>

#include <taglib/attachedpictureframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>

#include <cstdio>
#include <memory>

namespace
{

// Builds a throwaway library and runs the real main window over it. The anonymous-namespace
// helpers make the data: a tiny MP3 with a drawn cover, then rows in the default SQL connection,
// one of which points at that MP3. main sets up settings, layout and database first, then the
// library, engine, gear factory and window, because restoring the layout builds on all of them. A
// polling timer waits for the track table to fill before it selects the row and opens the extras.
// The featured file's path links the steps: it is written, stored as a url and later searched for.
const QString kTwoDecksId = QStringLiteral("{00000000-0000-0000-0000-000000000001}");
// Both the number of rows inserted and the row count the timer in main waits for, so the two stay
// in step.
constexpr int kTracks = 500;
// An insertion index, not a table row: main finds the row again by its url. It must stay below
// kTracks, or no row gets the real file.
constexpr int kFeatured = 7; // the row with a real file and a cover

// MPEG-1 layer III frames, enough for TagLib to take the file as MPEG.
QByteArray mpegFrames()
{
    // The length has to agree with the header bytes below: 128 kbit/s at 44.1 kHz without padding
    // gives 144 * 128000 / 44100, rounded down to 417. With another length the next header would
    // not sit where a parser looks for it. Eight copies make 3336 bytes, and the zero fill serves
    // as the frame body.
    QByteArray frame(417, '\0');
    frame[0] = char(0xFF);
    frame[1] = char(0xFB);
    frame[2] = char(0x90);
    frame[3] = char(0x64);
    return frame.repeated(8);
}

// Draws text, so it needs the QApplication to exist already; main creates that first.
QByteArray coverPng()
{
    // A QImage of a given size starts with undefined pixels; the gradient fill over the whole
    // rectangle is what initialises them.
    QImage cover(240, 240, QImage::Format_RGB32);
    QPainter painter(&cover);
    QLinearGradient ground(0, 0, 240, 240);
    ground.setColorAt(0, QColor("#1b6f8a"));
    ground.setColorAt(1, QColor("#3a1450"));
    painter.fillRect(cover.rect(), ground);
    painter.setPen(QPen(QColor(255, 255, 255, 70), 6));
    // Seven rings, with radii 30, 58, 86 and so on up to 198; the larger ones run past the image
    // edge and are clipped.
    for (int r = 30; r < 200; r += 28)
        painter.drawEllipse(QPointF(170, 80), r, r);
    painter.setPen(Qt::white);
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(30);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(QRect(16, 140, 210, 84), Qt::AlignLeft | Qt::AlignBottom, QStringLiteral("NIGHT\nTRANSIT"));
    // Painting has to finish before the image is encoded below.
    painter.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    cover.save(&buffer, "PNG");
    return png;
}

// Works in two passes: bare frames are written first, then TagLib reopens the file by path and
// adds the tag. Returns false if the file cannot be written, is not accepted as MPEG or cannot be
// saved.
bool writeCoveredMp3(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(mpegFrames()) < 0)
        return false;
    // Flushes the frames to disk; TagLib opens the file on its own and would otherwise miss
    // buffered bytes.
    file.close();
    TagLib::MPEG::File mpeg(QFile::encodeName(path).constData());
    if (!mpeg.isValid())
        return false;
    const QByteArray png = coverPng();
    // Allocated with new because addFrame() hands the frame to the tag, which deletes it. It must
    // not be deleted here or live on the stack.
    auto* frame = new TagLib::ID3v2::AttachedPictureFrame();
    frame->setMimeType("image/png");
    frame->setPicture(TagLib::ByteVector(png.constData(), static_cast<unsigned>(png.size())));
    // The argument true creates the ID3v2 tag, which the fresh file does not have yet.
    mpeg.ID3v2Tag(true)->addFrame(frame);
    return mpeg.save();
}

// 500 tracks of a club set: plausible titles, artists, tempi, keys, ratings and play counts.
bool seedLibrary(const QString& featuredPath)
{
    const QStringList artists = {"Nadia Kross", "Halvor", "Mirelle Ono", "The Cobalt Unit", "Dario Venz",
                                 "Kaito Mirai", "Selva", "Brightwater", "Junebug Theory", "Oskar Lind",
                                 "Pale Harbour", "Rue Solace", "Tamsin Avery", "Velvet Static", "Yusuf Kaya"};
    const QStringList words = {"Midnight", "Signal", "Echo", "Glass", "Runner", "Drift", "Neon", "Harbour",
                               "Orbit", "Pulse", "Velvet", "Ember", "Static", "Horizon", "Tide", "Circuit",
                               "Mirage", "Low", "Bloom", "Gravity", "Hollow", "Satellite"};
    const QStringList albums = {"Night Transit", "Shoreline EP", "Parallel Rooms", "Afterglow", "Kinetic",
                                "Second Nature", "Open Water"};
    const QStringList genres = {"House", "Techno", "Deep House", "Tech House", "Disco", "Electro", "Breaks"};
    const QStringList keys = {"1A", "2A", "3A", "4A", "5A", "6A", "7A", "8A", "9A", "10A", "11A", "12A", "4B", "8B"};
    // The fixed seed gives the same titles, tempi and ratings on each run; the persistent ids
    // still differ. An added, removed or reordered draw in the loop shifts the values of what
    // follows.
    QRandomGenerator random(7);
    // The default connection, which must be open by now; the query below uses it too. One
    // transaction spans the inserts, so a failed row returns before anything is committed.
    QSqlDatabase db = QSqlDatabase::database();
    db.transaction();
    QSqlQuery insert;
    insert.prepare(QStringLiteral(
        "INSERT INTO library_tracks (persistent_id, url, tempo, key, play_count, rating, creation_time, artist, title, "
        "album, year, comment, track, genre, length, analysed, missing) VALUES (:pid, :url, :tempo, :key, :plays, "
        ":rating, :created, :artist, :title, :album, :year, '', :track, :genre, :length, 1, 0)"));
    for (int i = 0; i < kTracks; ++i) {
        QStringList title;
        // One to three words, since bounded(3) yields 0 to 2; the same word can come up twice.
        for (int w = 0, n = 1 + static_cast<int>(random.bounded(3)); w < n; ++w)
            title << words.at(static_cast<int>(random.bounded(words.size())));
        QString name = title.join(' ');
        if (random.bounded(4) == 0)
            name += QStringLiteral(" (Extended Mix)");
        const QString artist = artists.at(static_cast<int>(random.bounded(artists.size())));
        const bool featured = i == kFeatured;
        insert.bindValue(QStringLiteral(":pid"), QUuid::createUuid().toString().toUtf8());
        // The index keeps urls distinct when artist and title repeat. Artist and name go into one
        // arg() call, so a percent marker inside the artist would not be replaced by the name.
        insert.bindValue(QStringLiteral(":url"),
                         featured ? featuredPath : QStringLiteral("/music/%1 %2 - %3.mp3").arg(i).arg(artist, name));
        // Tempi run from 118.00 to 131.99, because bounded(1400) stops at 1399.
        insert.bindValue(QStringLiteral(":tempo"), featured ? 124.0 : 118.0 + random.bounded(1400) / 100.0);
        insert.bindValue(QStringLiteral(":key"), featured ? QStringLiteral("8A")
                                                         : keys.at(static_cast<int>(random.bounded(keys.size()))));
        insert.bindValue(QStringLiteral(":plays"), featured ? 12 : static_cast<int>(random.bounded(6)));
        insert.bindValue(QStringLiteral(":rating"), featured ? 4 : static_cast<int>(random.bounded(6)));
        // One step later per row, so creation times are distinct and follow the insertion order.
        insert.bindValue(QStringLiteral(":created"), 1700000000 + i);
        insert.bindValue(QStringLiteral(":artist"), featured ? QStringLiteral("Nadia Kross") : artist);
        insert.bindValue(QStringLiteral(":title"), featured ? QStringLiteral("Harbour Lights (Extended Mix)") : name);
        insert.bindValue(QStringLiteral(":album"),
                         featured ? QStringLiteral("Night Transit")
                                  : albums.at(static_cast<int>(random.bounded(albums.size()))));
        insert.bindValue(QStringLiteral(":year"), 2019 + static_cast<int>(random.bounded(6)));
        // Cycles through 1 to 12; the featured row, index 7, gets track 8.
        insert.bindValue(QStringLiteral(":track"), i % 12 + 1);
        insert.bindValue(QStringLiteral(":genre"), genres.at(static_cast<int>(random.bounded(genres.size()))));
        insert.bindValue(QStringLiteral(":length"), featured ? 412 : 300 + static_cast<int>(random.bounded(180)));
        if (!insert.exec())
            return false;
    }
    return db.commit();
}

// Returns the first browser window that already has a gear bound, or null if there is none.
// Windows of other kinds fail the cast and are skipped.
BrowserWindow* browserWindow(WindowManager& windows)
{
    for (KavelWindow* window : windows.windows())
        if (auto* browser = dynamic_cast<BrowserWindow*>(window); browser != nullptr && browser->gear() != nullptr)
            return browser;
    return nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    // Has to come before the first Qt Quick window is created, as the graphics API cannot be
    // changed after that.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QApplication app(argc, argv);
    // Declared after app and before the rest, so the directory is removed once the objects using
    // it are gone.
    QTemporaryDir home;
    if (!kestro::test::prepareDemoHome(home, "kestro_browser_demo"))
        return 1;
    QSize size(1366, 768);
    QString page;
    if (const int status = kestro::test::startUiTool("kestro_browser_demo", &size, &page); status != 0)
        return status;
    const bool columns = page == QLatin1String("columns");
    app::registerApplicationQmlTypes();

    const QString layouts = os::file::dataLocation() + QStringLiteral("/layouts/");
    // QFile::copy() creates no directories and refuses to overwrite, so the target directory must
    // exist and must not hold this layout yet.
    QDir().mkpath(layouts);
    if (!QFile::copy(QStringLiteral(KESTRO_SOURCE_DIR "/data/config/layouts/DefaultLayout0001.lof"),
                     layouts + QStringLiteral("DefaultLayout0001.lof"))) {
        std::fprintf(stderr, "kestro_browser_demo: cannot copy the supplied layout\n");
        return 1;
    }
    QSettings settings;
    // Stored before restoreLastLayout() runs. QSettings objects on the same file share their
    // values within a process, so no sync is needed.
    settings.setValue(QStringLiteral("windowmanager/selectedlayout_type"), 0);
    settings.setValue(QStringLiteral("windowmanager/selectedlayout_id"), kTwoDecksId);
    settings.setValue(QStringLiteral("librarySearchFields"), QStringList{"artist", "title", "album", "genre", "bpm"});

    const QString featured = home.filePath(QStringLiteral("Nadia Kross - Harbour Lights.mp3"));
    // The order matters and stops at the first failure: seeding needs the open database.
    if (!openLibraryDatabaseIn(os::file::dataLocation()) || !writeCoveredMp3(featured) || !seedLibrary(featured)) {
        std::fprintf(stderr, "kestro_browser_demo: cannot fill the library\n");
        return 1;
    }
    auto library = std::make_unique<Library>();
    library->init();

    auto* view = new WorkspaceView();
    kestro::test::setUpApplicationEngine(*view->engine());
    // The context keeps a plain pointer and does not own the library, so the library must outlive
    // the QML that uses it.
    view->engine()->rootContext()->setContextProperty(QStringLiteral("library"), library.get());
    GearFactory factory(view->engine()->rootContext());
    view->engine()->rootContext()->setContextProperty(QStringLiteral("gearModel"), factory.model());
    addBrowserImageProviders(*view->engine(), factory);
    auto window = std::make_unique<MainWindow>(view, false);
    window->windowManager()->setGearFactory(&factory);
    // The makers are installed before the layout is restored, so that the factory knows the deck
    // and browser kinds by then.
    installDeckMakers(factory, *window->windowManager()->windowCache());
    installBrowserMakers(factory, *window->windowManager()->windowCache());
    window->resize(size);
    window->move(0, 0);
    window->restoreLastLayout();
    window->show();

    BrowserWindow* browser = browserWindow(*window->windowManager());
    if (browser == nullptr || browser->trackTable() == nullptr) {
        std::fprintf(stderr, "kestro_browser_demo: the layout shows no bound browser\n");
        return 1;
    }
    // Once the table holds the library: the featured row selected (as a click selects it), the preview footer shown,
    // and with "columns" the column chooser opened where the columns button is.
    QTimer ready;
    // Runs on each tick until the table has settled at 500 rows or more; until then it returns and
    // tries again 50 ms later. The captures by reference stay valid because main blocks in exec()
    // below.
    QObject::connect(&ready, &QTimer::timeout, &app, [&] {
        sw::application::LibraryTableBrowser* table = browser->trackTable();
        if (table->model()->isRefreshPending() || table->model()->rowCount() < kTracks)
            return;
        // Stopped first, so the steps below run once; a second run would send the toggle action
        // again.
        ready.stop();
        // Searches by url, since the table's order need not match the insertion order. Column 17
        // has to deliver the url exactly as it was seeded.
        for (int row = 0; row < table->model()->rowCount(); ++row)
            if (table->model()->index(row, 17).data().toString() == featured)
                table->selectRow(row);
        browser->handleAction(QStringLiteral("ACTION_TOGGLE_PREVIEW_PLAYER"), true);
        if (page == QLatin1String("learn"))
            browser->setMidiLearnEnabled(true);
        if (columns) {
            QQuickItem* button = kestro::test::findItem(browser->content(), QStringLiteral("columnsButton"));
            // The middle of the button's lower edge in scene coordinates, with a fixed point as
            // fallback when the button is not found.
            const QPointF at = button != nullptr ? button->mapToScene(QPointF(button->width() / 2, button->height()))
                                                 : QPointF(1200, 440);
            QMouseEvent press(QEvent::MouseButtonPress, at, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
            // Sent ahead of the action, so the window manager has seen a press at the button
            // before the chooser is asked for.
            window->windowManager()->mousePressEvent(&press, [] {});
            browser->handleAction(QStringLiteral("ACTION_SELECT_TRACKTABLE_COLUMNS"), true);
        }
    });
    ready.start(50);
    const int status = QApplication::exec();
    // The window goes first because its QML refers to the library, and the database is closed
    // last, after the library is gone.
    window.reset();
    library.reset();
    closeLibraryDatabase();
    return status;
}
