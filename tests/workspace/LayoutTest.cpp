/*
 * Checks the in-memory layout and its items: defaults, which edits set the dirty flag, list order
 * after moves, item lifetime, and how an item reads its output routing text. A table-driven test
 * builds a fresh object for each row, so no row depends on an earlier one. Items come from a small
 * factory as bare heap pointers, and the layout that first receives one becomes its owner, so the
 * tests delete none themselves.
 */
#include "workspace/Layout.h"
#include "workspace/LayoutItem.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{

// The item has no owner until the caller hands it to a layout; the type and type index together
// are what moveItem later looks it up by.
LayoutItem* makeItem(int gearType, int typeIndex)
{
    auto* item = new LayoutItem();
    item->setGearType(gearType);
    item->setTypeIndex(typeIndex);
    return item;
}

TEST(Layout, ANewLayoutHasAFreshIdAndTheDefaults)
{
    Layout a;
    Layout b;
    EXPECT_FALSE(a.id().isNull());
    EXPECT_NE(a.id(), b.id());
    EXPECT_TRUE(a.name().isEmpty());
    EXPECT_EQ(a.type(), 1);
    EXPECT_EQ(a.version(), 1);
    EXPECT_TRUE(a.filePath().isEmpty());
    EXPECT_FALSE(a.isLocked());
    EXPECT_FALSE(a.isDirty());
    EXPECT_TRUE(a.items().isEmpty());

    const LayoutItem item;
    EXPECT_EQ(item.typeIndex(), -1);
    EXPECT_EQ(item.y(), 30.0);
    EXPECT_TRUE(item.titlebarVisible());
    EXPECT_TRUE(item.isVisible());
    EXPECT_EQ(item.color(), QColor(0, 0, 0, 0));
    // QColor(0, 0, 0, 0) is transparent but valid, unlike a default-built QColor, so a new item
    // does hold a colour.
    EXPECT_TRUE(item.color().isValid());
}

TEST(Layout, WhichEditsMarkTheLayoutDirty)
{
    struct Case
    {
        const char* name;
        // The second argument is the first of the two items, for edits that name an item by
        // pointer instead of by position.
        std::function<void(Layout&, LayoutItem*)> edit;
        bool dirty;
        int count; // items left of the two
    };
    const Case cases[] = {
        {"addItem", [](Layout& l, LayoutItem*) { l.addItem(makeItem(2, 0)); }, true, 3},
        {"setItems", [](Layout& l, LayoutItem* first) { l.setItems({first}); }, true, 1},
        {"clearItems", [](Layout& l, LayoutItem*) { l.clearItems(); }, true, 0},
        {"removeItemAt 0", [](Layout& l, LayoutItem*) { l.removeItemAt(0); }, true, 1},
        {"removeItemAt -1", [](Layout& l, LayoutItem*) { l.removeItemAt(-1); }, true, 2},
        {"removeItemAt count", [](Layout& l, LayoutItem*) { l.removeItemAt(2); }, false, 2},
        {"removeItem", [](Layout& l, LayoutItem* first) { l.removeItem(first); }, false, 1},
        {"moveItem", [](Layout& l, LayoutItem*) { l.moveItem(1, 1, 0); }, false, 2},
        {"moveItem to count", [](Layout& l, LayoutItem*) { l.moveItem(1, 1, 2); }, false, 2},
        {"moveItem negative", [](Layout& l, LayoutItem*) { l.moveItem(1, 1, -1); }, false, 2},
        {"moveItem without match", [](Layout& l, LayoutItem*) { l.moveItem(4, 0, 0); }, false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Layout layout;
        LayoutItem* first = makeItem(1, 0);
        layout.addItem(first);
        layout.addItem(makeItem(1, 1));
        // The two addItem calls above have set the flag; without clearing it, the rows that expect
        // false would fail whatever their edit does.
        layout.setDirty(false);
        c.edit(layout, first);
        EXPECT_EQ(layout.isDirty(), c.dirty);
        EXPECT_EQ(layout.items().size(), c.count);
    }
}

TEST(Layout, MovingAndFindingItems)
{
    Layout layout;
    LayoutItem* deckA = makeItem(1, 0);
    LayoutItem* mixer = makeItem(2, 0);
    LayoutItem* deckB = makeItem(1, 1);
    layout.setItems({deckA, mixer, deckB});
    EXPECT_EQ(layout.itemsOfType(1), (QList<LayoutItem*>{deckA, deckB}));
    EXPECT_TRUE(layout.itemsOfType(3).isEmpty());

    // The arguments are gear type, type index and target position. Type 1 with index 1 is deckB,
    // so A, mixer, B becomes B, A, mixer; the move to 2, the last position, then restores the
    // first order.
    layout.moveItem(1, 1, 0);
    EXPECT_EQ(layout.items(), (QList<LayoutItem*>{deckB, deckA, mixer}));
    layout.moveItem(1, 1, 2);
    EXPECT_EQ(layout.items(), (QList<LayoutItem*>{deckA, mixer, deckB}));
}

TEST(Layout, ItemsTakenOutLiveAsLongAsTheLayout)
{
    // A window may still point at an item its layout no longer lists; the sanitizers check that nothing is freed
    // early and nothing leaks.
    auto layout = std::make_unique<Layout>();
    LayoutItem* item = makeItem(1, 0);
    layout->addItem(item);
    layout->clearItems();
    item->setName("still here");
    EXPECT_EQ(item->name(), "still here");

    Layout other;
    other.addItem(item); // shown by another layout too: the first one keeps ownership
    // The owner goes first while the other layout still lists the item, so that layout's
    // destructor must not delete it a second time.
    layout.reset();
    Layout third;
    third.addItem(makeItem(2, 0));
}

TEST(LayoutItem, MasterOutputOfASection)
{
    struct Case
    {
        const char* routing;
        bool internal;
    };
    // Only a selected Master inside "internal" counts. Text that is empty or does not parse gives
    // false, and in the Booth row the first entry does not match, so the search has to reach the
    // second.
    const Case cases[] = {
        {"", false},
        {"{ not json", false},
        {R"({"external":[{"selections":{"Master":{"selected":true}}}]})", false},
        {R"({ "external": [ ], "internal": [ ] })", false},
        {R"({"internal":[{"selections":{"Master":{"selected":false}}}]})", false},
        {R"({"internal":[{"selections":{"Booth":{"selected":true}}},{"selections":{"Master":{"selected":true}}}]})",
         true},
        {R"({ "external": [ ], "internal": [ {"selections":{"Master":{"selected":true}}} ] })", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.routing);
        LayoutItem item;
        item.setOutput(c.routing);
        EXPECT_EQ(item.internalOutputSection(), c.internal);
    }
    LayoutItem external;
    // Row 2 of the table, the external Master, gave false for the internal section above; the same
    // text has to give true when "external" is asked for. Inserting rows before it shifts this
    // index.
    external.setOutput(cases[2].routing);
    EXPECT_TRUE(external.outputSection("external"));
}

} // namespace
