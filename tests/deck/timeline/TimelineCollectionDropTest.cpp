// A saved timeline dragged from the library onto a deck's timeline view: its rows read on the GUI thread, its clips
// made on the clip loader's worker as previews that keep their stored places, and a drop that keeps them with their
// cuts and repeats.
#include "DeckFixture.h"
#include "TimelineFakes.h"
#include "deck/timeline/Timeline.h"
#include "library/Library.h"
#include "library/LibraryDatabase.h"
#include "library/TrackCollection.h"
#include "workspace/Cliploader.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace sw::application::test
{
namespace
{

using engine::timeline::TimelineItem;

class CollectionDropTest : public DeckFixture
{
  protected:
    CollectionDropTest()
        : timeline(clock.clock(), nullptr)
    {
        clock.set(1000);
        timeline.setSize(QSizeF(1000, 200));
        timeline.setSnapToGrid(false);
        timeline.setContainer(&deck);
        const QString data = QString::fromStdString(home.file("library"));
        opened = openLibraryDatabaseIn(data);
        library = std::make_unique<Library>(TagReader{}, data + QStringLiteral("/ids.dat"));
        library->init();
        timeline.setLibrary(library.get());
    }
    ~CollectionDropTest() override
    {
        loader.release();
        timeline.setContainer(nullptr);
        deck.removeAllItems();
        timeline.setLibrary(nullptr);
        library.reset();
        QCoreApplication::processEvents();
        closeLibraryDatabase();
    }

    bool pumpUntil(const std::function<bool()>& condition)
    {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < giveUp) {
            QCoreApplication::processEvents();
            if (condition())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return condition();
    }
    std::vector<TimelineItem*> deckClips()
    {
        DoubleBufferedList<TimelineItem*>::Reader reader(deck.items());
        return {reader.list().begin(), reader.list().end()};
    }
    // A saved timeline of two clips: a cut one on row 1 repeated to its right, and a plain one on row 0.
    int savedTimeline()
    {
        const QString cut = QString::fromUtf8(writeTrack("cut", 44100).c_str());
        const QString plain = QString::fromUtf8(writeTrack("plain", 30000).c_str());
        const int id = library->collection(library->addCollection(QStringLiteral("Set"), true))->id();
        library->addTrackToCollection(id, library->addTrack(cut), 1000, 44100, 100, 20000, 1.0, -5, 30000, 1, {});
        library->addTrackToCollection(id, library->addTrack(plain), 61000, 30000, -1, -1, 1.0, 0, 0, 0, {});
        return id;
    }

    ManualClock clock;
    Timeline timeline;
    bool opened = false;
    std::unique_ptr<Library> library;
    workspace::Cliploader loader;
};

TEST_F(CollectionDropTest, ASavedTimelineIsMadeOnTheWorkerAndDroppedWithItsPlacesCutsAndRepeats)
{
    ASSERT_TRUE(opened);
    const int id = savedTimeline();

    // Asked on the GUI thread, the clips are not made.
    timeline.interceptDragEnter(id, 500, 100);
    timeline.dragEnterCollection(500, 100);
    EXPECT_TRUE(deckClips().empty());

    timeline.interceptDragEnter(id, 500, 100);
    loader.enqueueDragEnterCollection(&timeline, 500, 100);
    ASSERT_TRUE(pumpUntil([&] { return timeline.dragItems().size() == 2; }));
    for (TimelineItem* item : timeline.dragItems())
        EXPECT_TRUE(item->isPreview());
    loader.enqueueDragMove(&timeline, 510, 100);
    loader.enqueueDrop(&timeline, 510, 100);
    ASSERT_TRUE(pumpUntil([&] { return timeline.dragItems().empty() && deckClips().size() >= 3; }));

    std::vector<TimelineItem*> sources;
    for (TimelineItem* item : deckClips()) {
        EXPECT_FALSE(item->isPreview());
        if (item->repeatSource() == nullptr)
            sources.push_back(item);
    }
    ASSERT_EQ(sources.size(), 2u);
    // The stored spacing and rows stand.
    EXPECT_EQ(sources[1]->position() - sources[0]->position(), 60000);
    EXPECT_EQ(sources[0]->row(), 1);
    EXPECT_EQ(sources[1]->row(), 0);
    EXPECT_EQ(sources[0]->cutIn(), 100);
    EXPECT_EQ(sources[0]->cutOut(), 20000);
    EXPECT_EQ(sources[1]->cutIn(), 0);
    EXPECT_EQ(sources[1]->cutOut(), 30000);
    EXPECT_TRUE(sources[0]->leftRepeats().empty());
    EXPECT_EQ(sources[0]->rightRepeats().size(), 2u);
}

} // namespace
} // namespace sw::application::test
