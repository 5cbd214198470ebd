// The browser gear with its window recorded, a real library and track table, and its loads recorded: controller
// navigation and preview values sent from a device thread, the loads of the selection, wheel modes, MIDI learn and
// the library slots.
#include "BrowserTestSupport.h"
#include "LibraryFixture.h"

#include "controllers/mapping/Actions.h"
#include "controllers/mapping/LearnRecord.h"
#include "library/CollectionTrack.h"
#include "library/Library.h"
#include "library/LibraryTableBrowser.h"
#include "library/TrackTableModel.h"
#include "support/DebugCapture.h"

#include <QFile>
#include <QItemSelectionModel>
#include <QTest>

#include <gtest/gtest.h>

#include <climits>
#include <memory>

namespace
{

using kestro::test::pressed;
using kestro::test::DebugCapture;
using kestro::test::LibraryFixture;
using kestro::test::RecordingBrowserWindow;
using kestro::test::SeedTrack;
using kestro::test::encoder;
using os::mapping::Actions;

class BrowserGearTest : public LibraryFixture
{
  protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        for (const char* name : {"a", "b", "c"}) {
            const QString file = path(QStringLiteral("music/%1.wav").arg(QLatin1String(name)));
            ASSERT_TRUE(writeFile(file, "RIFF"));
            seed({.url = file,
                  .persistentId = QStringLiteral("{%1}").arg(QLatin1String(name)).toUtf8(),
                  .title = QString::fromLatin1(name).toUpper()});
        }
        library = std::make_unique<Library>(TagReader{}, path("ids.dat"));
        table = std::make_unique<sw::application::LibraryTableBrowser>();
        table->setLibrary(library.get());
        ASSERT_TRUE(QTest::qWaitFor([this] { return !table->model()->isRefreshPending(); }, 5000));
        ASSERT_EQ(table->model()->rowCount(), 3);
        window.table = table.get();
        gear = makeGear();
    }
    void TearDown() override
    {
        gear.reset();
        table.reset();
        library.reset();
        LibraryFixture::TearDown();
    }

    std::unique_ptr<BrowserGear> makeGear(bool initialise = true)
    {
        BrowserGear::Services services;
        services.library = library.get();
        services.makeDeviceListModel = kestro::test::recordingDeviceList(&devices);
        services.loadDeck = [this](int deck, bool clear, const QList<QUrl>& urls) {
            QStringList names;
            for (const QUrl& url : urls)
                names << url.fileName();
            loads << QStringLiteral("%1 %2 [%3]").arg(clear ? "load" : "add").arg(deck).arg(names.join(','));
            return true;
        };
        auto made = std::make_unique<BrowserGear>(0, nullptr, nullptr, nullptr, services);
        made->setWindowFace(&window);
        if (initialise)
            made->initialize();
        devices.clear();
        journal.clear(); // the preview's output as the initialisation found it
        return made;
    }

    // Selects the rows of these titles, in this order.
    void select(const QStringList& titles)
    {
        QItemSelectionModel* selection = table->selectionModel();
        selection->clearSelection();
        for (const QString& title : titles)
            for (int row = 0; row < table->model()->rowCount(); ++row)
                if (table->model()->index(row, 0).data().toString() == title)
                    selection->select(table->model()->index(row, 0),
                                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    void send(const os::mapping::Control& control) { kestro::test::sendFromDevice(*gear, control); }
    // The journal after the GUI thread ran what the gear queued, and clearing it.
    QStringList shown()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        QStringList lines = journal;
        journal.clear();
        return lines;
    }

    QStringList journal;
    QStringList devices;
    QStringList loads;
    RecordingBrowserWindow window{journal};
    std::unique_ptr<Library> library;
    std::unique_ptr<sw::application::LibraryTableBrowser> table;
    std::unique_ptr<BrowserGear> gear;
};

// Loads and adds from a controller: the selection's existing files in selection order, to the deck the action
// names; a load empties the deck even without a selection, and a released button only logs.
TEST_F(BrowserGearTest, LoadAndAddActionsHandTheSelectionToTheDeck)
{
    ASSERT_TRUE(QFile::remove(path("music/b.wav")));
    struct Case
    {
        const char* name;
        QStringList selection;
        os::mapping::Control control;
        QStringList loads;
    };
    const Case cases[] = {
        {"load to deck 1, a deleted file skipped", {"C", "B", "A"}, pressed(Actions::ACTION_LOAD_TO_DECK_1, true),
         {"load 1 [c.wav,a.wav]"}},
        {"add to deck 0 keeps the deck", {"A"}, pressed(Actions::ACTION_ADD_TO_DECK_0, true), {"add 0 [a.wav]"}},
        {"an empty selection still empties the deck", {}, pressed(Actions::ACTION_LOAD_TO_DECK_0, true),
         {"load 0 []"}},
        {"deck 15", {"A"}, pressed(Actions::ACTION_LOAD_TO_DECK_15, true), {"load 15 [a.wav]"}},
        {"a released button loads nothing", {"A"}, pressed(Actions::ACTION_LOAD_TO_DECK_0, false), {}},
        {"a released add button adds nothing", {"A"}, pressed(Actions::ACTION_ADD_TO_DECK_3, false), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        select(c.selection);
        loads.clear();
        send(c.control);
        shown();
        EXPECT_EQ(loads, c.loads);
    }

    DebugCapture log;
    send(pressed(Actions::ACTION_LOAD_TO_DECK_2, false));
    shown();
    EXPECT_TRUE(DebugCapture::lines().contains("load action ACTION_LOAD_TO_DECK_2"));
    EXPECT_TRUE(loads.isEmpty());
}

// Selection moves and the maximise reach the window on the GUI thread, once per step; other actions of the section
// and steps of 0 do nothing.
TEST_F(BrowserGearTest, NavigationActionsMoveTheSelectionInTheWindow)
{
    struct Case
    {
        const char* name;
        os::mapping::Control control;
        QStringList shown;
    };
    const Case cases[] = {
        {"next collection", pressed(Actions::ACTION_COLLECTION_INC, true), {"method selectNextCollection "}},
        {"previous collection", pressed(Actions::ACTION_COLLECTION_DEC, true), {"method selectPreviousCollection "}},
        {"expand", pressed(Actions::ACTION_COLLECTION_EXPAND_COLLAPSE, true),
         {"method toggleSelectedCollectionExpansion "}},
        {"next track", pressed(Actions::ACTION_TRACK_INC, true), {"method selectNextTrack 0"}},
        {"previous track", pressed(Actions::ACTION_TRACK_DEC, true), {"method selectPreviousTrack 0"}},
        {"a released button", pressed(Actions::ACTION_TRACK_INC, false), {}},
        {"track wheel -3",
         encoder(Actions::ACTION_TRACK, -3),
         {"method selectPreviousTrack 0", "method selectPreviousTrack 0", "method selectPreviousTrack 0"}},
        {"track wheel 0", encoder(Actions::ACTION_TRACK, 0), {}},
        {"collection wheel +2",
         encoder(Actions::ACTION_COLLECTION, 2),
         {"method selectNextCollection 0", "method selectNextCollection 0"}},
        {"folder actions are not used", pressed(Actions::ACTION_DIR_INC, true), {}},
        {"maximise", pressed(Actions::ACTION_MAXIMIZE, true), {"maximize"}},
        {"a released maximise", pressed(Actions::ACTION_MAXIMIZE, false), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        send(c.control);
        EXPECT_EQ(shown(), c.shown);
    }
    EXPECT_EQ(window.offGuiThread.load(), 0);
}

// A turn whose step count is huge or INT_MIN, however the binding came by it (steps set past their bounds, or the
// largest a setter allows), moves the selection a bounded number of times, in the turn's direction.
TEST_F(BrowserGearTest, AHugeTurnMovesTheSelectionABoundedNumberOfTimes)
{
    // A 3F41 encoder on ACTION_TRACK that moved `delta` with this steps field.
    auto turn = [](int steps, int delta, bool throughSetter) {
        os::mapping::MidiControlChange part;
        part.action = Actions::ACTION_TRACK;
        part.msb = {11, 1, 8, -1, 0};
        part.wheelMode = os::mapping::WHEELMODE_3F41;
        part.ticks = 1;
        part.steps = steps;
        os::mapping::Control control(part, false);
        if (throughSetter)
            control.setSteps(steps);
        control.process({11, 1, 8, 64, 0});
        control.process({11, 1, 8, 64 + delta, 0});
        return control;
    };
    const struct
    {
        const char* name;
        os::mapping::Control control;
        const char* method;
    } cases[] = {
        {"100000 steps set directly", turn(100000, 1, false), "method selectNextTrack 0"},
        {"INT_MIN steps forward", turn(INT_MIN, 1, false), "method selectPreviousTrack 0"},
        {"INT_MIN steps backward", turn(INT_MIN, -1, false), "method selectNextTrack 0"},
        {"INT_MAX steps through the setter", turn(INT_MAX, 63, true), "method selectNextTrack 0"},
        {"INT_MAX steps through the setter, backward", turn(INT_MAX, -64, true), "method selectPreviousTrack 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        send(c.control);
        const QStringList moves = shown();
        EXPECT_EQ(moves.size(), BrowserGear::kMaxMovesPerTurn);
        EXPECT_EQ(moves.count(QString::fromLatin1(c.method)), moves.size());
    }
}

// The preview's volume and position from a controller: steps of 0.05 kept within 0 .. 1 and shown; without a
// track play leaves the engine alone, and nothing claims that the preview plays.
TEST_F(BrowserGearTest, PreviewActionsClampAndShowTheirValues)
{
    gear->setPreviewVolume(0.98);
    send(pressed(Actions::ACTION_PREVIEW_VOL_INC, true));
    EXPECT_EQ(shown(), QStringList({"property previewVolume 1"}));
    EXPECT_DOUBLE_EQ(gear->previewVolume(), 1.0);
    send(encoder(Actions::ACTION_PREVIEW_VOLUME, -40));
    EXPECT_EQ(shown(), QStringList({"property previewVolume 0"}));
    EXPECT_DOUBLE_EQ(gear->previewVolume(), 0.0);
    send(pressed(Actions::ACTION_PREVIEW_VOL_INC, true));
    shown();
    EXPECT_NEAR(gear->previewVolume(), 0.05, 1e-12);

    send(pressed(Actions::ACTION_PREVIEW_POS_INC, true));
    send(pressed(Actions::ACTION_PREVIEW_POS_INC, true));
    EXPECT_EQ(shown(), QStringList({"property previewPosition 0.05", "property previewPosition 0.1"}));
    send(encoder(Actions::ACTION_PREVIEW_POSITION, -5));
    EXPECT_EQ(shown(), QStringList({"property previewPosition 0"}));

    struct SeekCase
    {
        double asked;
        double stored;
    };
    for (const SeekCase& c : {SeekCase{1.7, 1.0}, SeekCase{-0.2, 0.0}, SeekCase{0.25, 0.25}}) {
        gear->seek(c.asked);
        EXPECT_DOUBLE_EQ(gear->previewPosition(), c.stored) << c.asked;
    }

    // No track (and none selected): a play neither plays nor says so; a stop says that nothing plays.
    send(pressed(Actions::ACTION_PREVIEW_PLAY, true));
    EXPECT_EQ(shown(), QStringList());
    gear->stop();
    EXPECT_EQ(shown(), QStringList({"property previewPlaybackOn false"}));
    gear->updatePreviewPosition(1000);
    EXPECT_EQ(shown(), QStringList());
    EXPECT_EQ(window.offGuiThread.load(), 0);
}

// Wheel modes chosen in the window go to the controllers for the browser's two wheels in section 2; the preview
// wheels change nothing, and without options only the log says why.
TEST_F(BrowserGearTest, WheelModesGoToTheControllersOfTheBrowserSection)
{
    gear->setWheelModeFromQml(QStringLiteral("ACTION_SELECT_TRACK_WHEELMODE"), QStringLiteral("WHEELMODE_3F41"));
    gear->setWheelModeFromQml(QStringLiteral("ACTION_SELECT_COLLECTION_WHEELMODE"), QStringLiteral("nonsense"));
    gear->setWheelModeFromQml(QStringLiteral("ACTION_PREVIEW_VOLUME_WHEELMODE"), QStringLiteral("WHEELMODE_3F41"));
    EXPECT_EQ(devices, QStringList({"visitActionMessages 166 2 2 0", "visitActionMessages 167 0 2 0"}));

    std::unique_ptr<BrowserGear> bare = makeGear(false);
    DebugCapture log;
    bare->setWheelModeFromQml(QStringLiteral("ACTION_SELECT_TRACK_WHEELMODE"), QStringLiteral("WHEELMODE_3F41"));
    EXPECT_TRUE(DebugCapture::lines().contains("gear options is null"));
    EXPECT_TRUE(devices.isEmpty());
}

// The learn buttons start, cancel and clear a learn for the browser section; a finished learn shows "set", keeps
// what it learnt (the wheel mode of the track wheel, the resolution) and ends the learn of its action.
TEST_F(BrowserGearTest, MidiLearnStartsCancelsClearsAndEndsInOrder)
{
    gear->onMidiLearnButton(QStringLiteral("ACTION_TRACK_INC"));
    gear->onMidiLearnButtonCancel(QStringLiteral("ACTION_TRACK_INC"));
    gear->onMidiLearnButtonClear(QStringLiteral("ACTION_PREVIEW_PLAY"));
    for (const QString& empty : {QString()}) {
        gear->onMidiLearnButton(empty);
        gear->onMidiLearnButtonCancel(empty);
        gear->onMidiLearnButtonClear(empty);
    }
    EXPECT_EQ(devices, QStringList({"addActionState 125", "removeActionState 125 2 0", "removeActionBindings 127 2 0"}));
    devices.clear();

    os::mapping::LearnRecord track(gear.get(), Actions::ACTION_TRACK, 2, 0);
    track.cc.action = Actions::ACTION_TRACK;
    track.cc.wheelMode = os::mapping::WHEELMODE_3F41;
    os::mapping::LearnRecord resolution(gear.get(), Actions::ACTION_SCRATCHWHEEL_RESOLUTION, 2, 0);
    resolution.stepSum = -240;
    std::thread device([&] {
        gear->onLearningStatus(nullptr, &track);
        gear->onLearningStatus(nullptr, &resolution);
        gear->setLearnState(pressed(Actions::ACTION_TRACK_INC, true), 1);
        gear->setLearnState(pressed(Actions::ACTION_TRACK_DEC, true), 0);
    });
    device.join();
    EXPECT_EQ(devices, QStringList({"removeActionStates 166", "removeActionStates 26"}));
    EXPECT_EQ(shown(), QStringList({"learn ACTION_TRACK set", "learn ACTION_SCRATCHWHEEL_RESOLUTION set",
                                    "learn ACTION_TRACK_INC set", "learn ACTION_TRACK_DEC clear"}));
    EXPECT_EQ(gear->wheelMode(), "WHEELMODE_3F41");
    EXPECT_EQ(gear->wheelResolution(), 240);
    EXPECT_EQ(window.offGuiThread.load(), 0);
}

// The library slots: plain top-level collections (the parent is not used), "<Untitled>" without a name, and removals
// that name no collection remove nothing.
TEST_F(BrowserGearTest, CollectionSlotsEditTheLibrary)
{
    // The clip rows of a collection, counted (the list is the caller's).
    const auto clips = [&](auto collection) {
        const QList<CollectionTrack*> rows = library->collectionTracks(collection);
        qDeleteAll(rows);
        return rows.size();
    };
    const QModelIndex added = gear->addCollection(QStringLiteral("A"), 5);
    ASSERT_TRUE(added.isValid());
    ASSERT_NE(library->collection(QStringLiteral("A")), nullptr);
    EXPECT_FALSE(library->collection(QStringLiteral("A"))->isTimeline());

    gear->createCollectionFromTracks({QVariant(path("music/a.wav"))});
    TrackCollection* untitled = library->collection(QStringLiteral("<Untitled>"));
    ASSERT_NE(untitled, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return clips(untitled) == 1; }, 10000)) << "written off the GUI thread";

    const int before = library->collectionModel()->rowCount();
    gear->removeCollection(QModelIndex());
    gear->removeCollection(0);
    gear->removeCollection(0, QModelIndex());
    EXPECT_EQ(library->collectionModel()->rowCount(), before);
    ASSERT_NE(library->collection(QStringLiteral("A")), nullptr);

    const int track = scalar(QStringLiteral("SELECT id FROM library_tracks WHERE title = 'B'")).toInt();
    const int id = library->collection(QStringLiteral("A"))->id();
    gear->addTrackToCollection(track, id);
    EXPECT_EQ(clips(id), 1);
    gear->removeTrackFromCollection(track, id);
    EXPECT_EQ(clips(id), 0);

    const QString file = path("A.txt");
    EXPECT_TRUE(gear->exportCollection(untitled->id(), file));
    EXPECT_TRUE(QFile::exists(file));
    EXPECT_FALSE(gear->exportCollection(untitled->id(), path("no/such/folder/A.txt")));
}

} // namespace
