// The road from the browser to a deck: a controller's load action on its device thread, the browser gear and a real
// deck gear made and published by the gear factory, and the deck's clip creator placing the selected tracks.
#include "../engine/timeline/TimelineTestSupport.h"
#include "BrowserTestSupport.h"

#include "controllers/mapping/Actions.h"
#include "deck/PlayerGear.h"
#include "deck/TimelineItemCreatorThread.h"
#include "engine/timeline/TimelineContainer.h"
#include "engine/timeline/TimelineItem.h"
#include "library/Library.h"
#include "library/LibraryDatabase.h"
#include "library/LibraryTableBrowser.h"
#include "library/TrackTableModel.h"
#include "workspace/GearFactory.h"
#include "workspace/SourceGearRegistry.h"

#include <QItemSelectionModel>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace
{

using engine::timeline::TimelineItem;
using kestro::test::pressed;
using os::mapping::Actions;

// Builds a real library, track table, deck and browser for each test, with a recorded window in
// place of the real one. SetUp opens the database before the library, fills the table from the
// library, then has the factory make and publish both gears through makers that hand them the
// fixture's objects. A test selects table rows, sends a control to the browser and polls the
// deck's clips until the creator thread has finished. TearDown takes this apart from the factory
// back to the database.
class BrowserLoadTest : public engine::timeline::test::TimelineFixture
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(openLibraryDatabaseIn(QString::fromStdString(home.file("data"))));
        library = std::make_unique<Library>(TagReader{}, QString::fromStdString(home.file("ids.dat")));
        // Lengths differ, so that the files differ in their first bytes (a track's identity).
        int64_t frames = 44100;
        // The increment comes before the write, so the tracks are 45100, 46100 and 47100 frames
        // long.
        for (const char* name : {"one", "two", "three"})
            ASSERT_FALSE(library->addTrack(QString::fromUtf8(writeTrack(name, frames += 1000).c_str())).isEmpty())
                << name;
        table = std::make_unique<sw::application::LibraryTableBrowser>();
        table->setLibrary(library.get());
        // The table refreshes asynchronously; counting rows before the refresh ends could find
        // fewer than three.
        ASSERT_TRUE(QTest::qWaitFor([this] { return !table->model()->isRefreshPending(); }, 5000));
        ASSERT_EQ(table->model()->rowCount(), 3);
        window.table = table.get();

        factory = std::make_unique<GearFactory>(nullptr);
        factory->setGearMaker(GEARTYPE_PLAYER, [this](int typeIndex, GearFactory* owner, QQmlContext* context) {
            PlayerGear::Services services;
            services.connections = &manager;
            services.cache = cache.get();
            services.registry = &registry;
            services.makeDeviceListModel = kestro::test::recordingDeviceList(nullptr);
            return new PlayerGear(typeIndex, owner, context, nullptr, services);
        });
        // loadDeck stays unset, so no test callback stands between the browser and the real deck.
        factory->setGearMaker(GEARTYPE_BROWSER, [this](int typeIndex, GearFactory* owner, QQmlContext* context) {
            BrowserGear::Services services;
            services.library = library.get();
            services.makeDeviceListModel = kestro::test::recordingDeviceList(nullptr);
            return new BrowserGear(typeIndex, owner, context, nullptr, services);
        });
        deck = qobject_cast<PlayerGear*>(factory->createGear(GEARTYPE_PLAYER, 0));
        browser = qobject_cast<BrowserGear*>(factory->createGear(GEARTYPE_BROWSER, 0));
        ASSERT_NE(deck, nullptr);
        ASSERT_NE(browser, nullptr);
        factory->publishGear(deck);
        factory->publishGear(browser);
        browser->setWindowFace(&window);
    }
    void TearDown() override
    {
        // The makers and gears use the library through raw pointers, so the factory goes while the
        // library still exists.
        factory.reset();
        table.reset();
        library.reset();
        QCoreApplication::processEvents();
        closeLibraryDatabase();
    }

    void select(const QList<int>& rows)
    {
        // Select only adds to a selection, so rows left from an earlier call would be loaded too.
        table->selectionModel()->clearSelection();
        for (int row : rows)
            table->selectionModel()->select(table->model()->index(row, 0),
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    QString title(int row) const { return table->model()->index(row, 0).data().toString(); }
    // The file names of the deck's clips from the start of the timeline.
    QStringList clipNames()
    {
        std::vector<std::pair<int64_t, QString>> clips;
        ::DoubleBufferedList<TimelineItem*>::Reader reader(deck->timelineContainer()->items());
        for (TimelineItem* item : reader.list())
            clips.emplace_back(item->timelineStart(), QString::fromUtf8(item->path().c_str()).section('/', -1));
        // Pairs compare by start first, so the names come out in timeline order whatever the
        // list's order: (500, x) and (0, y) give y, x.
        std::sort(clips.begin(), clips.end());
        QStringList names;
        for (const auto& clip : clips)
            names << clip.second;
        return names;
    }
    bool waitForClips(int count)
    {
        // Both conditions are needed: the thread is also idle before a load begins, and the count
        // can be reached while it still runs. Waiting processes events, so work queued for the GUI
        // thread gets done; after 20 seconds the result is false.
        return QTest::qWaitFor(
            [&] { return !deck->creatorThread()->isRunning() && clipNames().size() == count; }, 20000);
    }

    QStringList journal;
    // Takes the journal by reference, so the journal is declared, and thus constructed, before it.
    kestro::test::RecordingBrowserWindow window{journal};
    SourceGearRegistry registry;
    std::unique_ptr<Library> library;
    std::unique_ptr<sw::application::LibraryTableBrowser> table;
    std::unique_ptr<GearFactory> factory;
    PlayerGear* deck = nullptr;
    BrowserGear* browser = nullptr;
};

TEST_F(BrowserLoadTest, ALoadActionFromAControllerPutsTheSelectedTracksOnTheDeck)
{
    // Two of three rows, the last one first: the deck gets them in that order. The titles are the file names.
    ASSERT_TRUE(title(0).endsWith(".wav"));
    select({2, 0});
    const QStringList expected = {title(2), title(0)};
    kestro::test::sendFromDevice(*browser, pressed(Actions::ACTION_LOAD_TO_DECK_0, true));
    ASSERT_TRUE(waitForClips(2)) << clipNames().join(',').toStdString();
    EXPECT_EQ(clipNames(), expected);

    // No deck 15: nothing changes.
    kestro::test::sendFromDevice(*browser, pressed(Actions::ACTION_LOAD_TO_DECK_15, true));
    // The two old clips would satisfy the next wait at once; the pause gives a wrongly placed load
    // time to show.
    QTest::qWait(50);
    EXPECT_TRUE(waitForClips(2));

    // An add keeps the clips; a load replaces them.
    select({1});
    kestro::test::sendFromDevice(*browser, pressed(Actions::ACTION_ADD_TO_DECK_0, true));
    ASSERT_TRUE(waitForClips(3));
    // With three clips in all, the first two unchanged means the added one lies after them.
    EXPECT_EQ(clipNames().mid(0, 2), expected);
    // Row 1 is still selected, so the count must fall from three to one; a load that kept the old
    // clips would time out here.
    kestro::test::sendFromDevice(*browser, pressed(Actions::ACTION_LOAD_TO_DECK_0, true));
    ASSERT_TRUE(waitForClips(1));
    EXPECT_EQ(clipNames(), QStringList({title(1)}));
}

} // namespace
