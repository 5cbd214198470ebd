#pragma once

// A routing overview over a real connection manager with dummy nodes (a deck, a mixer, an 8-channel "ALSA" device
// and a stereo "JACK" device: deck -> mixer -> both devices), a fake clock, a fake screen pointer and the manager's
// answers on activity and master clocks faked. Shared by the overview's painting and input tests.

#include "OverviewDemoGraph.h"
#include "controls/KestroOverview.h"
#include "controls/OverviewRouting.h"
#include "controls/ScreenPointer.h"
#include "engine/ConnectionManager.h"
#include "engine/GraphTestNodes.h"

#include <QCoreApplication>
#include <QHoverEvent>
#include <QImage>
#include <QPainter>
#include <QTimer>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace kestro::test
{

// Answers activity and master-clock questions from tables, and forwards the changes to the real manager.
class FakeOverviewRouting : public sw::application::OverviewRouting
{
  public:
    explicit FakeOverviewRouting(ConnectionManager* manager)
        : OverviewRouting(manager)
    {}
    bool findConnection(const void* source, const void* target, int64_t& lastRead) override
    {
        const auto found = lastReads.find({source, target});
        if (found == lastReads.end())
            return false;
        lastRead = found->second;
        return true;
    }
    bool findSeekableConnection(const void* source, const void* target, int64_t& lastRead) override
    {
        return findConnection(source, target, lastRead);
    }
    bool isMasterClock(const void* device, int32_t& isMaster) override
    {
        const auto found = masters.find(device);
        if (found == masters.end())
            return false;
        isMaster = found->second;
        return true;
    }

    std::map<std::pair<const void*, const void*>, int64_t> lastReads;
    std::map<const void*, int32_t> masters;
};

class FakeScreenPointer : public sw::application::ScreenPointer
{
  public:
    [[nodiscard]] QPoint position() const override { return at; }
    void moveTo(const QPoint& screenPosition) override
    {
        moves.push_back(screenPosition);
        at = screenPosition;
    }
    QPoint at{500, 300};
    std::vector<QPoint> moves;
};

using FakeGears = MappedGears;

// Sends a hover move to an item.
inline void sendHover(QObject* item, QPointF at)
{
    QHoverEvent event(QEvent::HoverMove, at, at, at);
    QCoreApplication::sendEvent(item, &event);
}

// An overview item on the manager, with the seams set (its clock reads `nanoseconds`), its timer stopped, the
// program's font, the size given and its first rebuild and layout made.
inline std::unique_ptr<sw::application::KestroOverview>
makeOverview(ConnectionManager& manager, sw::application::OverviewGearLookup& gears,
             sw::application::OverviewRouting& routing, sw::application::ScreenPointer& pointer,
             const int64_t& nanoseconds, QSizeF size)
{
    auto item = std::make_unique<sw::application::KestroOverview>(&manager, &gears);
    item->dotTimer()->stop();
    item->setRouting(&routing);
    item->setClock([&nanoseconds] { return HighResolutionTimestamp{nanoseconds, 1'000'000'000}; });
    item->setScreenPointer(&pointer);
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(12);
    item->setFont(font);
    item->setSize(size);
    item->updateConnectionsSlot(); // the first nodes come with the first rebuild
    QCoreApplication::processEvents();
    item->layoutIfDirty();
    return item;
}

class OverviewFixture : public ::testing::Test
{
  protected:
    static constexpr int kWidth = 900;
    static constexpr int kHeight = 500;
    static constexpr int kDevice = kOutputDevice | kTopLevelNode;

    OverviewFixture()
    {
        gears.info[&deck] = {1, &deckGear, QColor("#0d9aac")};
        gears.info[&mixer] = {0, &mixerGear, QColor("#b59200")};
        EXPECT_TRUE(manager.registerItem(&deck, &deck, false, true, "Deck", kTopLevelNode | kTimelineStage, 0, 2));
        EXPECT_TRUE(manager.registerItem(&mixer, &mixer, true, true, "Mixer", kTopLevelNode | kInternalOutput, 2, 2));
        EXPECT_TRUE(manager.registerItem(&alsa, &alsa, true, false, "ALSA: hw0", kDevice, 8, 0));
        EXPECT_TRUE(manager.registerItem(&jack, &jack, true, false, "JACK: system", kDevice, 2, 0));
        EXPECT_TRUE(manager.connect(&deck, &mixer));
        EXPECT_TRUE(manager.connect(&mixer, &alsa));
        EXPECT_TRUE(manager.connect(&mixer, &jack));
        item = makeOverview(manager, gears, routing, pointer, nanoseconds, QSizeF(kWidth, kHeight));
    }
    ~OverviewFixture() override
    {
        item.reset();
        for (auto* node : {&deck, &mixer, &alsa, &jack})
            manager.unregisterItem(node);
    }

    // Lets the queued rebuilds run, then the layout.
    void settle()
    {
        QCoreApplication::processEvents();
        item->layoutIfDirty();
    }
    void advanceMs(double ms) { nanoseconds += static_cast<int64_t>(ms * 1e6); }
    [[nodiscard]] int64_t msAgo(double ms) const { return nanoseconds - static_cast<int64_t>(ms * 1e6); }

    QImage frame()
    {
        QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        item->paint(&painter);
        return image;
    }
    [[nodiscard]] int nodeOf(const engine::DataReadAbs* node) const
    {
        const auto& nodes = item->graph().nodes();
        for (int n = 0; n < static_cast<int>(nodes.size()); ++n) {
            if (nodes[static_cast<size_t>(n)].plainNode == node)
                return n;
        }
        ADD_FAILURE() << "no overview node";
        return -1;
    }
    [[nodiscard]] const sw::application::OverviewEntry& entryOf(const engine::DataReadAbs* node) const
    {
        const sw::application::OverviewEntry* entry = item->graph().entryOf(nodeOf(node));
        EXPECT_NE(entry, nullptr);
        return *entry;
    }
    [[nodiscard]] int wireOf(const engine::DataReadAbs* source, const engine::DataReadAbs* target) const
    {
        const auto& wires = item->graph().wires();
        for (int w = 0; w < static_cast<int>(wires.size()); ++w) {
            if (wires[static_cast<size_t>(w)].plainSource == source &&
                wires[static_cast<size_t>(w)].plainTarget == target)
                return w;
        }
        ADD_FAILURE() << "no wire";
        return -1;
    }
    // A content point's place in the item, as the frame draws the cache (integer offsets).
    [[nodiscard]] QPoint toItem(QPoint content) const
    {
        const auto& graph = item->graph();
        const float scale = graph.scale;
        const int cacheWidth = static_cast<int>(graph.contentWidth() * scale);
        const int cacheHeight = static_cast<int>(graph.contentHeight() * scale);
        const int x = static_cast<int>(kWidth / 2 - cacheWidth / 2 + graph.panX);
        const int y = static_cast<int>(kHeight / 2 - cacheHeight / 2 + graph.panY);
        return {x + static_cast<int>(content.x() * scale), y + static_cast<int>(content.y() * scale)};
    }
    [[nodiscard]] QRect itemRectOf(const sw::application::OverviewEntry& entry) const
    {
        return {toItem(entry.rect.topLeft()), toItem(entry.rect.bottomRight())};
    }
    void hover(QPointF at) { sendHover(item.get(), at); }

    ConnectionManager manager;
    FakeGears gears;
    FakeOverviewRouting routing{&manager};
    FakeScreenPointer pointer;
    int64_t nanoseconds = 100'000'000'000;
    int deckGear = 0;
    int mixerGear = 0;
    engine::test::PassNode deck, mixer, alsa, jack;
    std::unique_ptr<sw::application::KestroOverview> item;
};

} // namespace kestro::test
