// Tracks chosen in the browser reach the deck's timeline on the clip creator thread and play.
#include "DeckFixture.h"
#include "deck/DeckQmlTypes.h"
#include "deck/TimelineItemCreatorThread.h"
#include "engine/timeline/BpmGrid.h"
#include "engine/timeline/TimelineContainer.h"
#include "engine/timeline/TimelineItem.h"
#include "workspace/GearFactory.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace kestro::test
{
namespace
{

using engine::timeline::TimelineItem;

struct ClipFacts
{
    QString name;
    int row = 0;
    int64_t start = 0;
    int64_t end = 0;
    double ratio = 1.0;
};

class TrackLoadingTest : public DeckFixture
{
  protected:
    std::vector<ClipFacts> clips()
    {
        std::vector<ClipFacts> facts;
        ::DoubleBufferedList<TimelineItem*>::Reader reader(deck().items());
        for (TimelineItem* item : reader.list()) {
            const QString path = QString::fromUtf8(item->path().c_str());
            facts.push_back({path.section('/', -1), item->row(), item->timelineStart(),
                             item->timelineStart() + item->timelineLength(), item->stretchRatio()});
        }
        std::sort(facts.begin(), facts.end(), [](const ClipFacts& a, const ClipFacts& b) { return a.start < b.start; });
        return facts;
    }

    bool creatorIdle() { return !gear->creatorThread()->isRunning(); }

    bool waitForClips(size_t count)
    {
        return pump([&] { return creatorIdle() && clips().size() == count; });
    }
};

// A loaded track plays through the deck's timeline: the deck is its owner's source, play starts the position and the
// audio that comes out is the track's.
TEST_F(TrackLoadingTest, ALoadedTrackPlays)
{
    EXPECT_EQ(registry.gearFor(&deck().plainFace()), gear.get());
    loadOne(4 * 44100);
    device->keep(true);
    gear->play();
    ASSERT_TRUE(runUntil([&] { return deck().playPosition() > 44100; }));
    EXPECT_TRUE(gear->isPlaying());
    const std::vector<float>& played = device->played();
    EXPECT_TRUE(std::any_of(played.begin(), played.end(), [](float sample) { return std::fabs(sample) > 0.01f; }))
        << "the deck played silence";
    settle();
    EXPECT_TRUE(lightsOf(take()).contains(QStringLiteral("sendActionLight 1718 127")));
}

// Three files on an empty deck: rows 0, 1, 0, the first at the start, each further one where the one before ends.
TEST_F(TrackLoadingTest, ThreeFilesGoToAlternateRowsEndToEnd)
{
    gear->loadUrls({plainTrack("a", 3 * 44100), plainTrack("b", 5 * 44100 + 7), plainTrack("c", 2 * 44100)});
    ASSERT_TRUE(waitForClips(3));
    const std::vector<ClipFacts> facts = clips();
    const QStringList names = {"a.wav", "b.wav", "c.wav"};
    const int rows[] = {0, 1, 0};
    for (size_t i = 0; i < facts.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(facts[i].name, names[static_cast<int>(i)]);
        EXPECT_EQ(facts[i].row, rows[i]);
        EXPECT_EQ(facts[i].start, i == 0 ? 0 : facts[i - 1].end) << "clips overlap or leave a gap";
    }
    EXPECT_EQ(gear->creatorThread()->createdCount(), 3);
    EXPECT_NE(gear->creatorThread()->lastCreatorThread(), QThread::currentThreadId())
        << "clips are built on the creator thread";
}

// An add appends after the deck's clips and matches the clip to the grid tempo; a load empties the deck first, so its
// first clip sets the grid tempo and keeps its own.
TEST_F(TrackLoadingTest, AnAddMatchesTheGridTempoALoadKeepsItsFirstClip)
{
    const QUrl first = tempoTrack("t120", 16 * 22050, 120.0f);
    const QUrl second = tempoTrack("t150", 16 * 17640, 150.0f);
    gear->loadUrls({first});
    ASSERT_TRUE(waitForClips(1));
    ASSERT_TRUE(pump([&] { return deck().grid().baseBpm() == 120.0; }));

    gear->loadUrls({second});
    ASSERT_TRUE(waitForClips(2));
    std::vector<ClipFacts> facts = clips();
    EXPECT_EQ(facts[1].name, QStringLiteral("t150.wav"));
    EXPECT_NEAR(facts[1].ratio, 120.0 / 150.0, 1e-9) << "an added clip is brought to the grid tempo";
    EXPECT_GE(facts[1].start, facts[0].end);

    gear->clearTimeline();
    gear->loadUrls({second});
    ASSERT_TRUE(waitForClips(1));
    facts = clips();
    EXPECT_EQ(facts[0].name, QStringLiteral("t150.wav"));
    EXPECT_EQ(facts[0].start, 0) << "after a clear the first clip starts the timeline";
    EXPECT_DOUBLE_EQ(facts[0].ratio, 1.0) << "the first clip keeps its own tempo";
}

// A request made while the creator works is queued behind it, not dropped; a clear drops what was asked before it
// and adds nothing of it afterwards.
TEST_F(TrackLoadingTest, RequestsDuringARunAreQueuedAndAClearDropsEarlierOnes)
{
    gear->loadUrls({plainTrack("q1", 44100), plainTrack("q2", 44100)});
    gear->loadUrls({plainTrack("q3", 44100)});
    ASSERT_TRUE(waitForClips(3));
    EXPECT_EQ(clips().back().name, QStringLiteral("q3.wav"));

    QList<QUrl> many;
    for (int i = 0; i < 6; ++i)
        many.append(plainTrack("m" + std::to_string(i), 44100));
    gear->loadUrls(many);
    gear->clearTimeline();
    ASSERT_TRUE(pump([&] { return creatorIdle(); }));
    settle();
    EXPECT_TRUE(clips().empty()) << "a clip of a request made before the clear was added after it";

    gear->loadUrls({plainTrack("after", 44100)});
    ASSERT_TRUE(waitForClips(1));
    EXPECT_EQ(clips().front().name, QStringLiteral("after.wav"));
}

// The gear destroyed while its creator builds clips: the creator ends first, the timeline goes after it.
TEST_F(TrackLoadingTest, TheGearDestroyedMidLoadEndsCleanly)
{
    QList<QUrl> many;
    for (int i = 0; i < 6; ++i)
        many.append(plainTrack("d" + std::to_string(i), 2 * 44100));
    device.reset();
    gear->loadUrls(many);
    ASSERT_TRUE(pump([&] { return gear->creatorThread()->createdCount() >= 1; }));
    gear.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(registry.size(), 0u);
}

} // namespace
} // namespace kestro::test

namespace kestro::test
{
namespace
{

// The start routine's installation: the factory makes deck gears (type 1) with their own timeline.
TEST_F(TrackLoadingTest, TheFactoryMakesDeckGears)
{
    GearFactory factory(nullptr);
    installDeckMakers(factory);
    Gear* made = factory.createGear(GEARTYPE_PLAYER, 2);
    auto* deckGear = dynamic_cast<PlayerGear*>(made);
    ASSERT_NE(deckGear, nullptr);
    EXPECT_EQ(deckGear->gearType(), GEARTYPE_PLAYER);
    EXPECT_EQ(deckGear->typeIndex(), 2);
    EXPECT_NE(deckGear->timelineContainer(), nullptr);
    factory.destroyGear(made);
}

} // namespace
} // namespace kestro::test
