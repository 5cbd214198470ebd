// Prints the cost of scrolling the browser's track table (LibraryTableBrowser with its QML view, 1366 x 370, on the
// offscreen platform with the software scene graph) over a library of generated tracks from top to bottom, a screen
// at a time: the time per step (layout of the newly shown rows and the frame drawn), the rows the view shows and the
// statements the track model runs per step (each reads at most one page of 256 rows), and the memory.
//
//   library_browse [TRACKS]     (default 100,000)
//
// Targets: median step <= 16 ms, largest <= 50 ms; rows read per step <= the rows shown + one page.

#include "Figures.h"
#include "LibraryBenchDatabase.h"
#include "library/Library.h"
#include "library/LibraryDatabase.h"
#include "library/LibraryQmlTypes.h"
#include "library/LibraryTableBrowser.h"
#include "library/LibraryTrackModel.h"
#include "library/TrackTableModel.h"

#include "BenchFolder.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QResource>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

double milliseconds(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QApplication app(argc, argv);
    const int tracks = argc > 1 ? std::max(100, std::atoi(argv[1])) : 100000;
    if (!QResource::registerResource(QStringLiteral(KESTRO_RESOURCES_RCC))) {
        std::fprintf(stderr, "library_browse: cannot read %s\n", KESTRO_RESOURCES_RCC);
        return 1;
    }
    kestro::bench::BenchFolder folder("kestro-library-browse-bench");
    if (folder.path().empty() || !openLibraryDatabaseIn(QString::fromStdString(folder.path())))
        return 1;
    qputenv("QT_LOGGING_RULES", "*.debug=false");
    if (!kestro::bench::generateLibraryTracks(tracks))
        return 1;
    QFile load(QStringLiteral("/proc/loadavg"));
    if (load.open(QIODevice::ReadOnly))
        std::printf("machine load (1, 5, 15 min): %s\n", load.readAll().split(' ').mid(0, 3).join(' ').constData());

    registerLibraryQmlTypes();
    const double rssBefore = kestro::bench::residentMegabytes();
    Library library({}, QString::fromStdString(folder.path()) + QStringLiteral("/ids.dat"));
    library.init();
    QQmlEngine engine;
    engine.rootContext()->setContextProperty(QStringLiteral("library"), &library);
    engine.rootContext()->setContextProperty(QStringLiteral("windowManager"), nullptr);
    QQuickWindow window;
    window.resize(1366, 370);
    QQmlComponent component(&engine);
    component.setData("import IXO 1.0\nLibraryTableBrowser { width: 1366; height: 370 }",
                      QUrl(QStringLiteral("qrc:/data/components/browser/Bench.qml")));
    std::unique_ptr<QQuickItem> item(qobject_cast<QQuickItem*>(component.create()));
    auto* browser = qobject_cast<sw::application::LibraryTableBrowser*>(item.get());
    if (browser == nullptr || browser->view() == nullptr) {
        std::fprintf(stderr, "library_browse: %s\n", qPrintable(component.errorString()));
        return 1;
    }
    item->setParentItem(window.contentItem());
    window.show();
    QElapsedTimer wait;
    wait.start();
    while (browser->model()->isRefreshPending() && wait.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    window.grabWindow();
    auto* table = browser->view()->findChild<QQuickItem*>(QStringLiteral("trackTableView"));
    if (table == nullptr || browser->model()->rowCount() != tracks) {
        std::fprintf(stderr, "library_browse: the table shows %d rows of %d\n", browser->model()->rowCount(), tracks);
        return 1;
    }
    const double rssOpen = kestro::bench::residentMegabytes();

    const LibraryTrackModel* model = library.trackModel();
    const double page = table->height() - 10; // the horizontal scroll bar's strip stays out of a page
    const double end = table->property("contentHeight").toDouble() - table->height();
    std::vector<double> steps;
    int maxShown = 0;
    int maxStatements = 0;
    int maxRowsRead = 0;
    double y = 0;
    while (y < end) {
        y = std::min(end, y + page);
        const int readsBefore = model->rowCache().reads();
        const auto start = Clock::now();
        table->setProperty("contentY", y);
        window.grabWindow(); // polish (the newly shown rows), sync and the software frame
        steps.push_back(milliseconds(Clock::now() - start));
        const int shown = table->property("bottomRow").toInt() - table->property("topRow").toInt() + 1;
        const int statements = model->rowCache().reads() - readsBefore;
        maxShown = std::max(maxShown, shown);
        maxStatements = std::max(maxStatements, statements);
        maxRowsRead = std::max(maxRowsRead, statements * 256);
    }
    const double rssEnd = kestro::bench::residentMegabytes();
    const kestro::bench::Figures f = kestro::bench::figuresOf(steps);
    std::printf("library_browse: %d tracks, %zu steps of one screen (%.0f px)\n", tracks, steps.size(), page);
    std::printf("%-28s median %6.2f ms  p99 %6.2f ms  max %6.2f ms  (targets 16 / 50 ms: %s / %s)\n",
                "step (scroll + frame)", f.median, f.p99, f.max, f.median <= 16 ? "met" : "MISSED",
                f.max <= 50 ? "met" : "MISSED");
    std::printf("%-28s shown at most %d rows, at most %d statement(s) a step (<= %d rows from the database)  "
                "(target <= shown + one page: %s)\n",
                "rows read per step", maxShown, maxStatements, maxRowsRead,
                maxStatements <= 1 ? "met" : "MISSED");
    std::printf("%-28s %.0f MB before the library, %.0f MB with the table open, %.0f MB at the end\n", "memory (RSS)",
                rssBefore, rssOpen, rssEnd);
    item.reset();
    return 0;
}
