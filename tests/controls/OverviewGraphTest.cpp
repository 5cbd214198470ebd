/*
 * Checks how OverviewGraph turns lists of connection items into boxes, wires and a content size,
 * without a connection manager or a real font. A test fills the Fixture's item lists and gear
 * table, calls run(), which rebuilds the nodes and then lays them out, and compares the result
 * with exact pixels. Those follow from a few sizes: text is 10 pixels a character, a column is its
 * widest text plus 80, columns stand 20 apart, and rows are 50 apart with boxes 36 high.
 */
#include "controls/OverviewGraph.h"

#include <gtest/gtest.h>

#include <array>
#include <map>

using namespace sw::application;

namespace
{

// Fake engine nodes and owners: addresses in two arrays, never dereferenced.
std::array<char, 32> nodeSlots;
// A separate array, so that a node and an owner with the same id still differ in address. Slots 20
// and 21 serve as gear windows.
std::array<char, 32> ownerSlots;

engine::DataReadAbs* plainNode(int id)
{
    return reinterpret_cast<engine::DataReadAbs*>(&nodeSlots[id]);
}
// Gives the same address as plainNode(id), so the two faces of one owner need different ids, as in
// buildDeck().
engine::DataReadSeekableAbs* seekableNode(int id)
{
    return reinterpret_cast<engine::DataReadSeekableAbs*>(&nodeSlots[id]);
}
void* owner(int id)
{
    return &ownerSlots[id];
}

class FakeGears : public OverviewGearLookup
{
  public:
    OverviewGearInfo find(const engine::DataReadAbs* node) override
    {
        auto found = gears.find(node);
        return found == gears.end() ? OverviewGearInfo{} : found->second;
    }
    std::map<const engine::DataReadAbs*, OverviewGearInfo> gears;
};

// Item lists built as the connection manager hands them out: each connection on both of its ends.
struct Items
{
    // The returned reference points into the vector and dies when a later item makes it grow.
    ConnectionItem& plain(int id, int ownerId, const char* name, int flags, int inputChannels = 2)
    {
        ConnectionItem item;
        item.node = plainNode(id);
        item.owner = owner(ownerId);
        item.hasInput = item.hasOutput = true;
        item.name = String(name);
        item.typeFlags = flags;
        item.inputChannels = inputChannels;
        item.outputChannels = 2;
        return plainItems.emplace_back(std::move(item));
    }
    ConnectionItem& seekable(int id, int ownerId, const char* name, int flags)
    {
        ConnectionItem item;
        item.seekableNode = seekableNode(id);
        item.owner = owner(ownerId);
        item.hasInput = item.hasOutput = true;
        item.name = String(name);
        item.typeFlags = flags;
        return seekableItems.emplace_back(std::move(item));
    }
    // Throws when the id was not added to the chosen list, so a mistake in a test's setup ends
    // that test at once.
    ConnectionItem& find(int id, bool seekableHalf)
    {
        auto& list = seekableHalf ? seekableItems : plainItems;
        for (ConnectionItem& item : list) {
            if (item.key() == &nodeSlots[id])
                return item;
        }
        throw std::logic_error("no such item");
    }
    // Both items must have been added before. Each end names the other one: the output stored at
    // from holds to, the input stored at to holds from. The two-channel map is what gives a wire
    // two channel points.
    void link(int from, int to, int flags = 0, bool seekableHalf = false)
    {
        ItemConnection out;
        ItemConnection in;
        if (seekableHalf) {
            out.seekableNode = seekableNode(to);
            in.seekableNode = seekableNode(from);
        } else {
            out.node = plainNode(to);
            in.node = plainNode(from);
        }
        out.flags = in.flags = flags;
        out.sourceChannels = in.sourceChannels = {0, 1};
        out.destinationChannels = in.destinationChannels = {0, 1};
        find(from, seekableHalf).outputs.push_back(out);
        find(to, seekableHalf).inputs.push_back(in);
    }
    std::vector<ConnectionItem> plainItems;
    std::vector<ConnectionItem> seekableItems;
};

constexpr int kDevice = kOutputDevice | kTopLevelNode;
constexpr int kTop = kTopLevelNode | kTimelineStage;

struct Fixture
{
    // The measuring function captures this and reads charWidth at each call, so a test can change
    // the text width later, but a Fixture must not be copied or moved.
    explicit Fixture(bool developer = true)
        : graph([this](const QString& text) { return charWidth * static_cast<int>(text.size()); }, &gears)
    {
        graph.setDeveloperMode(developer);
    }
    // The order matters: rebuild() empties the boxes and wires, and layout() makes them anew from
    // the rebuilt nodes.
    void run()
    {
        graph.rebuild(items.plainItems, items.seekableItems);
        graph.layout();
    }
    // Searches by label, which lacks the gear number: the box that reads "Deck 1" is found as
    // "Deck".
    const OverviewEntry& entry(const char* label) const
    {
        for (const OverviewEntry& e : graph.entries()) {
            if (e.label == QLatin1String(label))
                return e;
        }
        throw std::logic_error(std::string("no entry ") + label);
    }
    bool shown(const char* label) const
    {
        for (const OverviewEntry& e : graph.entries()) {
            if (e.label == QLatin1String(label))
                return true;
        }
        return false;
    }

    int charWidth = 10;
    FakeGears gears;
    Items items;
    // Declared last, so that the gear table it points to is built before it and destroyed after
    // it.
    OverviewGraph graph;
};

// A deck: its timeline's plain "Player" face and seekable face (one owner, flags 33), a stage fed by the seekable
// face that feeds the plain face, the deck feeding a mixer that feeds a device.
void buildDeck(Fixture& f)
{
    f.items.plain(0, 0, "Deck", kTop);
    f.items.seekable(1, 0, "Deck", kTop);
    f.items.plain(2, 2, "Stage", kBuiltInStage);
    f.items.seekable(3, 2, "Stage", kBuiltInStage);
    f.items.plain(4, 4, "Mixer", kTopLevelNode | kInternalOutput);
    f.items.plain(5, 5, "JACK: out", kDevice, 8);
    // With the faces merged by owner, this link and the next form a loop, deck to stage and back
    // to deck, which is what makes the two a group.
    f.items.link(1, 3, 0, true); // deck's seekable face feeds the stage
    f.items.link(2, 0);          // the stage feeds the deck's plain face
    f.items.link(0, 4);
    f.items.link(4, 5);
    f.gears.gears[plainNode(0)] = {0, &ownerSlots[20], QColor(10, 20, 30)};
}

TEST(OverviewGraphTest, DeckFacesMergeAndStagesGroupAboveInDeveloperMode)
{
    Fixture f;
    buildDeck(f);
    f.run();
    const auto& g = f.graph;
    // Six items give four nodes, as the deck's two faces share owner 0 and the stage's two share
    // owner 2.
    ASSERT_EQ(g.nodes().size(), 4U);
    EXPECT_TRUE(g.nodes()[0].hasPlainItem && g.nodes()[0].hasSeekableItem);
    ASSERT_EQ(g.groups().size(), 1U);
    EXPECT_EQ(g.groups()[0].head, 0);
    EXPECT_EQ(g.groups()[0].members, std::vector<int>{1});

    // Column widths from the texts: "Deck 1" and "Stage" (60), "Mixer" (50), "JACK: out" (90), each + 80.
    const OverviewEntry& deck = f.entry("Deck");
    const OverviewEntry& stage = f.entry("Stage");
    const OverviewEntry& mixer = f.entry("Mixer");
    const OverviewEntry& device = f.entry("JACK: out");
    EXPECT_EQ(deck.text(), "Deck 1");
    EXPECT_EQ(deck.colour, QColor(10, 20, 30));
    EXPECT_EQ(deck.rect, QRect(0, 50, 140, 36));
    // The stage sits in the row above its head and takes the column's width: its own text would
    // need 50 + 80 = 130, but "Deck 1" needs 140.
    EXPECT_EQ(stage.rect, QRect(0, 0, 140, 36));
    EXPECT_EQ(stage.kind, deck.kind);
    EXPECT_EQ(mixer.rect, QRect(160, 50, 130, 36));
    EXPECT_EQ(device.rect, QRect(310, 50, 170, 36)); // the mixer's row
    // In developer mode the gap of 20 is counted after the last column too, so the width is 500
    // although the device's box ends at 480.
    EXPECT_EQ(g.contentWidth(), 160 + 150 + 190);
    EXPECT_EQ(g.contentHeight(), 100);
    EXPECT_EQ(g.wires().size(), 4U);
}

TEST(OverviewGraphTest, UserViewDropsStagesAndPlacesDownstream)
{
    Fixture f(false);
    buildDeck(f);
    f.run();
    const auto& g = f.graph;
    EXPECT_FALSE(f.shown("Stage"));
    EXPECT_EQ(f.entry("Deck").rect, QRect(0, 0, 140, 36));
    EXPECT_EQ(f.entry("Mixer").rect, QRect(160, 0, 130, 36));
    EXPECT_EQ(f.entry("JACK: out").rect, QRect(310, 0, 170, 36));
    // Here the width stops at the device's right edge, 310 + 170 = 480, with no gap after it.
    EXPECT_EQ(g.contentWidth(), 290 + 170 + 20);
    // The bottom is taken before the devices move to their rows (the device stood in row 50).
    EXPECT_EQ(g.contentHeight(), 86);
    ASSERT_EQ(g.wires().size(), 2U);
    for (const OverviewWire& wire : g.wires())
        EXPECT_NE(wire.sourceNode, 1);
    // Wire ends follow the moved boxes (the device's wire comes first: the devices are boxed first).
    EXPECT_EQ(g.wires()[0].start, QPoint(160 + 129 - 16, 17));
    // A wire end lies 17 inside the box's left and top edges. A start counts from QRect::right(),
    // which is left + width - 1, so the mixer's is at 160 + 130 - 1 - 16 = 273.
    EXPECT_EQ(g.wires()[0].end, QPoint(310 + 17, 17));
    EXPECT_EQ(g.wires()[1].start, QPoint(139 - 16, 17));
}

TEST(OverviewGraphTest, MergingAndGearNumbers)
{
    Fixture f;
    f.items.plain(0, 0, "First", kTop);
    f.items.plain(1, 0, "Second", kTop); // same owner: replaces the first's plain face
    f.items.seekable(2, 2, "Loose", kTimelineStage);
    f.gears.gears[plainNode(0)] = {0, nullptr, QColor(1, 2, 3)}; // a gear without a window: no colour
    f.run();
    const auto& nodes = f.graph.nodes();
    ASSERT_EQ(nodes.size(), 2U);
    EXPECT_EQ(nodes[0].plainName, "Second");
    EXPECT_EQ(nodes[0].plainNode, plainNode(1));
    // The number was found for the first item's node and outlives the replacement: plainNode(1)
    // has no entry in the gear table, yet the box reads "Second 1".
    EXPECT_EQ(nodes[0].gearIndex, 0);
    EXPECT_EQ(nodes[0].gear, nullptr);
    EXPECT_EQ(nodes[0].colour, QColor(0, 0, 0, 0));
    EXPECT_EQ(nodes[1].gearIndex, -1);
    EXPECT_EQ(f.entry("Second").text(), "Second 1");
    EXPECT_EQ(f.entry("Loose").text(), "Loose");
}

TEST(OverviewGraphTest, DisabledConnectionsAreWiredButNotFollowed)
{
    Fixture f;
    f.items.plain(0, 0, "A", kTop);
    f.items.plain(1, 1, "B", kTop);
    f.items.plain(2, 2, "C", kTop);
    f.items.link(0, 1, ItemConnection::kDisabled);
    f.items.link(0, 2);
    f.run();
    // B has only a disabled input: no root, but a leftover in its own row; the chain A, C goes on without it.
    EXPECT_EQ(f.entry("A").rect.topLeft(), QPoint(0, 0));
    // "A" is 10 + 80 = 90 wide, and the gap of 20 puts the next column at 110.
    EXPECT_EQ(f.entry("C").rect.topLeft(), QPoint(110, 0));
    EXPECT_EQ(f.entry("B").rect.topLeft(), QPoint(0, 50));
    ASSERT_EQ(f.graph.wires().size(), 2U);
    EXPECT_EQ(f.graph.wires()[1].plainTarget, plainNode(1));
    EXPECT_EQ(f.graph.wires()[1].colour, QColor(255, 255, 255, 255));
}

TEST(OverviewGraphTest, DevicesTakeTheirSourcesRowOrTheNextFree)
{
    struct Case
    {
        const char* name;
        bool fedBoth;
        // Expected top edges in pixels for the ALSA and the JACK box, not row numbers.
        int firstRow;
        int secondRow;
    };
    for (const Case& c : {Case{"both fed by the mixer", true, 50, 100}, Case{"unfed", false, 0, 50}}) {
        Fixture f;
        f.items.plain(0, 0, "Src", kTop);
        f.items.plain(1, 1, "Mixer", kTop);
        f.items.plain(2, 2, "ALSA: a", kDevice);
        f.items.plain(3, 3, "JACK: b", kDevice);
        f.items.plain(4, 4, "Other", kTop); // a second root puts the mixer in row 50
        f.items.link(4, 1);
        if (c.fedBoth) {
            f.items.link(1, 2);
            f.items.link(1, 3);
        }
        // When fed, both devices want the mixer's row at 50; the first takes it and the second
        // moves on to 100. Unfed, they have no row to follow and fill the column from the top, at
        // 0 and 50.
        f.run();
        EXPECT_EQ(f.entry("ALSA: a").rect.top(), c.firstRow) << c.name;
        EXPECT_EQ(f.entry("JACK: b").rect.top(), c.secondRow) << c.name;
        EXPECT_EQ(f.entry("ALSA: a").rect.left(), f.entry("JACK: b").rect.left()) << c.name;
    }
}

TEST(OverviewGraphTest, EmptyGraphContentSize)
{
    for (bool developer : {true, false}) {
        Fixture f(developer);
        // Empty lists must pass through rebuild and layout; a width remains even without boxes,
        // and it depends on the mode.
        f.run();
        EXPECT_TRUE(f.graph.entries().empty());
        EXPECT_TRUE(f.graph.wires().empty());
        EXPECT_EQ(f.graph.contentWidth(), developer ? 100 : 20);
        EXPECT_EQ(f.graph.contentHeight(), 0);
    }
}

TEST(OverviewGraphTest, ExpansionMovesTheColumnAndKeepsTheTop)
{
    Fixture f;
    f.items.plain(0, 0, "ALSA: 8", kDevice, 8);
    f.items.plain(1, 1, "JACK: 2", kDevice, 2);
    f.run();
    auto& g = f.graph;
    const QSizeF size(400, 300);
    // Content is centred in the item, so a box growing by 252 would push the top up by 126.
    // Comparing this rectangle before and after shows that the pan makes up for it.
    const QRectF top = g.mapContentRectToItem(QRectF(0, 0, 1, 1), size);
    const int height = g.contentHeight();

    ASSERT_TRUE(g.expandEntry(0));
    EXPECT_FALSE(g.expandEntry(0)); // already expanded: nothing moves twice
    // One row of 36 for each of the 8 channels gives 288, which is 252 more than the collapsed
    // box; the box below moves down by the same amount.
    EXPECT_EQ(f.entry("ALSA: 8").rect.height(), 288);
    EXPECT_EQ(f.entry("JACK: 2").rect.top(), 50 + 252);
    EXPECT_EQ(g.contentHeight(), height + 252);
    EXPECT_EQ(g.mapContentRectToItem(QRectF(0, 0, 1, 1), size), top);
    // 250 below the top is inside the expanded box but below both boxes once it is collapsed, so
    // the same point must hit nothing at the end.
    EXPECT_EQ(g.entryAt(QPointF(top.x() + 5, top.y() + 250), size), g.entryOf(0));

    // The arguments name what stays expanded, by node index or by plain node. Both calls spare the
    // one expanded box, so nothing changes and they return false; the empty list below spares
    // none.
    EXPECT_FALSE(g.collapseEntries({0}));
    EXPECT_FALSE(g.collapseEntries({}, plainNode(0)));
    ASSERT_TRUE(g.collapseEntries({}));
    EXPECT_EQ(f.entry("ALSA: 8").rect.height(), 36);
    EXPECT_EQ(f.entry("JACK: 2").rect.top(), 50);
    EXPECT_EQ(g.contentHeight(), height);
    EXPECT_EQ(g.panY, 0);
    EXPECT_EQ(g.entryAt(QPointF(top.x() + 5, top.y() + 250), size), nullptr);
}

TEST(OverviewGraphTest, EntryAtMapsThroughPanAndScale)
{
    Fixture f;
    f.items.plain(0, 0, "A", kTop);
    f.run();
    auto& g = f.graph;
    g.scale = 2.0f;
    g.panX = 30;
    const QSizeF size(500, 200);
    // Content 110 x 50: content (0, 0) lies at (250 - 110 * 2 / 2 + 30, 100 - 50 * 2 / 2) = (170, 50).
    EXPECT_EQ(g.mapToContent(QPointF(170, 50), size), QPointF(0, 0));
    EXPECT_EQ(g.entryAt(QPointF(171, 51), size), &g.entries()[0]);
    // The box covers content x from 0 up to 90. Item x 349 maps back to (349 - 170) / 2 = 89.5 and
    // hits, while 350 maps to 90 and misses.
    EXPECT_EQ(g.entryAt(QPointF(170 + 2 * 89 + 1, 51), size), &g.entries()[0]);
    EXPECT_EQ(g.entryAt(QPointF(170 + 2 * 90, 51), size), nullptr);
    // This maps to content x -0.5, which must not be cut to 0, or a point left of the box would
    // hit it.
    EXPECT_EQ(g.entryAt(QPointF(169, 51), size), nullptr);
}

TEST(OverviewGraphTest, TextWidthActsAtTheNextLayout)
{
    Fixture f;
    f.items.plain(0, 0, "Abc", kTop);
    f.run();
    EXPECT_EQ(f.entry("Abc").rect.width(), 110);
    f.charWidth = 20;
    // Still 3 * 10 + 80: text is measured in layout(), so the new character width shows after the
    // next call, as 3 * 20 + 80 = 140.
    EXPECT_EQ(f.entry("Abc").rect.width(), 110);
    f.graph.layout();
    EXPECT_EQ(f.entry("Abc").rect.width(), 140);
}

TEST(OverviewGraphTest, ContentHeightGrowsInDeveloperModeAndIsExactInUserView)
{
    for (bool developer : {true, false}) {
        Fixture f(developer);
        for (int i = 0; i < 3; ++i)
            f.items.plain(i, i, "N", kTop);
        f.run();
        // Three unconnected nodes take three rows: 3 * 50 = 150 in developer mode, but 2 * 50 + 36
        // = 136 in the user view, which ends at the last box's bottom.
        EXPECT_EQ(f.graph.contentHeight(), developer ? 150 : 136);
        f.graph.rebuild({f.items.plainItems[0]}, {});
        f.graph.layout();
        // With one node left, developer mode keeps the larger height it had reached, while the
        // user view shrinks to the single box.
        EXPECT_EQ(f.graph.contentHeight(), developer ? 150 : 36);
    }
}

TEST(OverviewGraphTest, SeekableWiresAreRedWithChannelPoints)
{
    Fixture f;
    f.items.seekable(0, 0, "S", kTop);
    f.items.seekable(1, 1, "T", kTop);
    f.items.link(0, 1, 0, true);
    f.run();
    ASSERT_EQ(f.graph.wires().size(), 1U);
    const OverviewWire& wire = f.graph.wires()[0];
    EXPECT_EQ(wire.colour, QColor(255, 0, 0, 255));
    EXPECT_EQ(wire.seekableSource, seekableNode(0));
    EXPECT_EQ(wire.plainSource, nullptr);
    ASSERT_EQ(wire.sourcePoints.size(), 2U);
    // Channel points are 36 apart, so the second lies at y = 53, below the collapsed box's 36: the
    // points are laid out as if the box were expanded.
    EXPECT_EQ(wire.sourcePoints[1].point, QPoint(89 - 16, 17 + 36));
    EXPECT_EQ(wire.targetPoints[1].point, QPoint(110 + 17, 17 + 36));
}

TEST(OverviewGraphTest, LoopWithoutGroupEnds)
{
    // Outputs in a ring without matching inputs: nothing groups them, every node is a root.
    Fixture f;
    for (int i = 0; i < 3; ++i)
        f.items.plain(i, i, "R", kTop);
    for (int i = 0; i < 3; ++i) {
        // Written by hand because link() would also add the matching input, and then the nodes
        // would no longer all be roots.
        ItemConnection out;
        out.node = plainNode((i + 1) % 3);
        f.items.plainItems[i].outputs.push_back(out);
    }
    f.run();
    EXPECT_TRUE(f.graph.groups().empty());
    // Following the outputs from any node leads back to it, so the walk has to stop at nodes
    // already boxed; three entries show that each got one box.
    EXPECT_EQ(f.graph.entries().size(), 3U);
}

TEST(OverviewGraphTest, RebuildClearsTheLayoutAndRecolourReachesGearNodes)
{
    Fixture f;
    buildDeck(f);
    f.run();
    // Gears are matched by window address, and the result tells whether a node had that window.
    // The colour changes in the node at once, without a rebuild.
    EXPECT_TRUE(f.graph.updateGearColor(&ownerSlots[20], QColor(200, 0, 0)));
    EXPECT_FALSE(f.graph.updateGearColor(&ownerSlots[21], QColor(200, 0, 0)));
    EXPECT_EQ(f.graph.nodes()[0].colour, QColor(200, 0, 0));
    // No layout() follows: rebuild() alone must drop the old boxes and wires, so pointers to
    // entries must not be kept across it.
    f.graph.rebuild({}, {});
    EXPECT_TRUE(f.graph.entries().empty());
    EXPECT_TRUE(f.graph.wires().empty());
}

} // namespace
