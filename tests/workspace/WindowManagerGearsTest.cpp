// The window cache and the window manager's gear windows: taking windows for layout items, adding and removing them
// with their gears, stacking, fitting to the scene and saving the layout.
#include "GearWindowFixture.h"
#include "PopupTestSupport.h"
#include "workspace/Layout.h"
#include "workspace/LayoutModel.h"
#include "workspace/WindowCache.h"

#include <QPointer>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace
{

using kestro::test::GearWindowTestBase;
using kestro::test::TestGear;
using kestro::test::TestGearWindow;

// Runs the window cache and the window manager against test gears and windows, and checks what
// each step leaves behind. A window comes from the pool or is newly built, is tied to a layout
// item and a gear, joins the scene, and returns to the pool when its gear is removed. The outcome
// is read from the manager's window lists, the layout item, the factory's model and a journal that
// records calls in order. Queued work, such as applying a routing text, shows only after settle(),
// so a check before that call and one after it test different things.
class WindowCacheTest : public GearWindowTestBase
{
  protected:
    WindowCache& cache() { return *manager().windowCache(); }
    // Counts the pooled windows by gear type. QMap's operator[] starts an absent type at 0, so a
    // type without a pooled window has no entry at all rather than a zero.
    QMap<int, int> pooledCounts()
    {
        QMap<int, int> counts;
        for (const GearWindow* window : cache().pool())
            ++counts[window->gearType()];
        return counts;
    }
};

TEST_F(WindowCacheTest, TakeBuildsWhatThePoolLacks)
{
    // take() hands the window over to the caller, so the unique_ptr must delete it here; nothing
    // pushes it back.
    std::unique_ptr<GearWindow> mixer(cache().take(GEARTYPE_MIXER));
    ASSERT_NE(mixer, nullptr);
    EXPECT_EQ(mixer->gearType(), GEARTYPE_MIXER);
    EXPECT_EQ(mixer->color(), QColor("#505050"));
    // A type without a window gives null, both through the pool (5) and when building directly
    // (0).
    EXPECT_EQ(cache().take(5), nullptr);
    EXPECT_EQ(cache().createWindow(0), nullptr);
    // With an empty maker and nothing of that type pooled, take() must return null instead of
    // calling the empty function.
    cache().setWindowMaker(GEARTYPE_BROWSER, {});
    EXPECT_EQ(cache().take(GEARTYPE_BROWSER), nullptr);
}

TEST_F(WindowCacheTest, PushPoolsHiddenAndItemlessButDestroysEffects)
{
    GearWindow* mixer = cache().take(GEARTYPE_MIXER);
    LayoutItem* item = newItem(GEARTYPE_MIXER, 0, 0, 0.3, 0.3);
    mixer->setLayoutItem(item);
    cache().push(mixer);
    // The second push of the same window must change nothing. A duplicate entry would let two
    // later takes hand out one window.
    cache().push(mixer);
    EXPECT_EQ(cache().pool(), QList<GearWindow*>({mixer}));
    EXPECT_FALSE(mixer->isVisible());
    EXPECT_FALSE(mixer->hasLayoutItem());
    // Pushing clears the link from both ends, so the item keeps no pointer to a window that may
    // soon serve another item.
    EXPECT_EQ(item->window(), nullptr);
    EXPECT_EQ(cache().take(GEARTYPE_MIXER), mixer);
    EXPECT_TRUE(cache().pool().isEmpty());
    // Goes back into the pool so that the size of 1 checked at the end counts this mixer alone and
    // shows that the effects window was not kept.
    cache().push(mixer);

    // The QPointer turns null when the window is deleted. It does so without settle(), so push()
    // destroys an effects window at once.
    QPointer<GearWindow> effects = cache().take(GEARTYPE_EFFECTS);
    cache().push(effects);
    EXPECT_TRUE(effects.isNull());
    EXPECT_EQ(cache().pool().size(), 1);
}

TEST_F(WindowCacheTest, RefillFillsUpToTheTargetsAndKeepsExtras)
{
    // Puts in more player windows than refill() would have to provide, to show that a surplus is
    // not trimmed.
    for (int i = 0; i < 6; ++i)
        cache().push(cache().createWindow(GEARTYPE_PLAYER));
    cache().refill();
    // The six players stay and the other types are filled up to 1, 1 and 4, which makes the 12
    // windows expected after the second refill. That second call finds the targets met and adds
    // none.
    EXPECT_EQ(pooledCounts(), (QMap<int, int>{{1, 6}, {2, 1}, {3, 1}, {4, 4}}));
    cache().refill();
    EXPECT_EQ(cache().pool().size(), 12);
    for (const GearWindow* window : cache().pool())
        EXPECT_FALSE(window->isVisible());
}

class WindowManagerGearsTest : public GearWindowTestBase
{
};

TEST_F(WindowManagerGearsTest, WindowForItemGetsColourLearnModeAndKeepsSnapping)
{
    // Learn mode is switched on before the window exists, so the "midilearn" state seen below must
    // have been passed on while the window was created.
    manager().setMidiLearnOn(true);
    EXPECT_EQ(manager().createWindowForItem(nullptr), nullptr);
    LayoutItem* item = newItem(GEARTYPE_PLAYER, 0.1, 0.1, 0.3, 0.3);
    std::unique_ptr<GearWindow> window(manager().createWindowForItem(item));
    ASSERT_NE(window, nullptr);
    // The item came without a colour of its own. The one chosen is written to the item as well as
    // the window, so the two agree.
    EXPECT_EQ(item->color(), QColor("#0d9aac"));
    EXPECT_EQ(window->color(), QColor("#0d9aac"));
    EXPECT_EQ(window->layoutItem(), item);
    EXPECT_EQ(window->contentProperty("state").toString(), "midilearn");
    // Snapping must end up as it was before the call: off the suppressed state here, still
    // suppressed in the second half, where it was set beforehand.
    EXPECT_FALSE(manager().isSnappingSuppressed());
    EXPECT_TRUE(journal.contains("applied"));

    // A valid colour stays; snapping suppressed before stays suppressed.
    LayoutItem* mixerItem = newItem(GEARTYPE_MIXER, 0, 0, 0.3, 0.3);
    mixerItem->setColor(QColor("#123456"));
    manager().setSnappingSuppressed(true);
    std::unique_ptr<GearWindow> mixer(manager().createWindowForItem(mixerItem));
    EXPECT_EQ(mixer->color(), QColor("#123456"));
    EXPECT_TRUE(manager().isSnappingSuppressed());
    // Still 1, from the player window alone: the mixer with its own colour does not count as a use
    // of a player colour.
    EXPECT_EQ(manager().playerColorUseCounts().first(), 1);
}

// Leaving MIDI learn ends the learns every gear still waits for, with or without a window; entering it ends none.
TEST_F(WindowManagerGearsTest, LeavingMidiLearnEndsEveryGearsWaitingLearns)
{
    TestGearWindow* window = nullptr;
    TestGear* deck = addDeckToUserLayout(&window);
    // This gear is published but gets no window, so it can only be reached through the factory's
    // gears and not through the window list.
    auto* mixer = static_cast<TestGear*>(factory->createGear(GEARTYPE_MIXER));
    factory->publishGear(mixer);
    manager().setMidiLearnOn(true);
    EXPECT_TRUE(deck->learnCommands.isEmpty());
    EXPECT_TRUE(mixer->learnCommands.isEmpty());
    manager().setMidiLearnOn(false);
    EXPECT_EQ(deck->learnCommands, QStringList{"end all"});
    EXPECT_EQ(mixer->learnCommands, QStringList{"end all"});
}

TEST_F(WindowManagerGearsTest, WindowWithoutGearIsRefused)
{
    std::unique_ptr<GearWindow> window(manager().createWindowForItem(newItem(GEARTYPE_MIXER, 0, 0, 0.3, 0.3)));
    {
        // The capture lives only in this block, so the one line it holds comes from the refused
        // call.
        const kestro::test::DebugCapture debug;
        manager().addGearWindow(window.get(), true);
        EXPECT_EQ(kestro::test::DebugCapture::lines(), QStringList({"UNABLE to add gear"}));
    }
    EXPECT_TRUE(manager().windows().isEmpty());
    // A refused window is not put into the scene either. It stays with the caller, whose
    // unique_ptr deletes it.
    EXPECT_EQ(window->parentItem(), nullptr);
}

TEST_F(WindowManagerGearsTest, AddingToTheUserLayoutSavesAndRoutes)
{
    showUserLayout();
    Layout* layout = manager().currentLayout();
    ASSERT_NE(layout, nullptr);
    LayoutItem* item = newItem(GEARTYPE_PLAYER, 0.1, 0.1, 0.3, 0.3);
    GearWindow* window = nullptr;
    TestGear* gear = bindGear(GEARTYPE_PLAYER, item, reinterpret_cast<TestGearWindow**>(&window));
    gear->setPendingRoutingText("pending");
    gear->routing = "routed";
    // Marked dirty by hand, so that a clean layout after the call proves that adding the window
    // saved it.
    layout->setDirty(true);

    manager().addGearWindow(window, true);
    handedToLayout(item);
    EXPECT_EQ(manager().gearWindows(), QList<GearWindow*>({window}));
    EXPECT_EQ(window->parentItem(), manager().sceneItem());
    EXPECT_TRUE(layout->items().contains(item));
    EXPECT_FALSE(layout->isDirty());
    // Applied once the output lists have had their queued refresh.
    EXPECT_TRUE(gear->routingTexts.isEmpty());
    settle();
    // Only the pending text reaches the gear, and it is cleared afterwards so that it is not
    // applied a second time.
    EXPECT_EQ(gear->routingTexts, QStringList({"pending"}));
    EXPECT_TRUE(gear->pendingRoutingText().isEmpty());
    EXPECT_EQ(item->output(), "routed");

    // Without addToLayout (a layout being built) nothing of that happens.
    TestGearWindow* other = nullptr;
    TestGear* second = bindGear(GEARTYPE_MIXER, newItem(GEARTYPE_MIXER, 0, 0, 0.3, 0.3), &other);
    manager().addGearWindow(other, false);
    // Still one item: the window joined the manager, but its item was not put into the layout
    // shown.
    EXPECT_EQ(layout->items().size(), 1);
    EXPECT_TRUE(second->routingTexts.isEmpty());
}

TEST_F(WindowManagerGearsTest, RemoveGearRunsInOrderAndFreesTheColour)
{
    TestGearWindow* window = nullptr;
    TestGear* gear = addDeckToUserLayout(&window);
    LayoutItem* item = window->layoutItem();
    // Opens a utility window belonging to the deck, to show further down that removing the gear
    // closes it too.
    window->handleAction("ACTION_OUTPUT", QVariant());
    settle();
    ASSERT_EQ(manager().utilityWindows().size(), 1);
    // Drops the entries from setting up, so the list below holds the removal alone.
    journal.clear();

    manager().removeGear(gear, true);
    // The order matters: state is saved while the window is still attached to the gear, the window
    // then lets go of the gear and is hidden, and the gear is deleted last, when nothing points to
    // it any more.
    EXPECT_EQ(journal, QStringList({"window save", "save-with-window GearTypePlayer_0", "prepare GearTypePlayer_0",
                                    "window release", "visible 0", "delete GearTypePlayer_0"}));
    EXPECT_EQ(window->gear(), nullptr);
    EXPECT_EQ(item->window(), nullptr);
    EXPECT_FALSE(manager().currentLayout()->items().contains(item));
    EXPECT_TRUE(manager().windows().isEmpty());
    EXPECT_TRUE(manager().utilityWindows().isEmpty());
    EXPECT_EQ(factory->model()->rowCount(), 0);
    // The window object outlives its gear, which is why the checks above may still read it.
    EXPECT_TRUE(manager().windowCache()->pool().contains(window));
    EXPECT_EQ(manager().playerColorUseCounts().first(), 0);

    // The freed colour and the pooled window serve the next deck.
    TestGearWindow* next = nullptr;
    bindGear(GEARTYPE_PLAYER, newItem(GEARTYPE_PLAYER, 0, 0, 0.3, 0.3), &next);
    // The same address shows that the pooled window was used again instead of a new one being
    // built.
    EXPECT_EQ(next, window);
    EXPECT_EQ(next->color(), QColor("#0d9aac"));
    manager().addGearWindow(next, false);
}

TEST_F(WindowManagerGearsTest, RemoveGearWithoutWindowOnlyDestroysIt)
{
    QPointer<Gear> gear = factory->createGear(GEARTYPE_MIXER);
    factory->publishGear(gear);
    // A null gear is ignored. The real one that follows is gone straight after the call, without
    // settle(), and so is its row in the model.
    manager().removeGear(nullptr, true);
    manager().removeGear(gear, true);
    EXPECT_TRUE(gear.isNull());
    EXPECT_EQ(factory->model()->rowCount(), 0);
}

TEST_F(WindowManagerGearsTest, RaiseWindowToTopOnlyInUserLayouts)
{
    TestGearWindow* first = nullptr;
    TestGearWindow* second = nullptr;
    bindGear(GEARTYPE_PLAYER, newItem(GEARTYPE_PLAYER, 0, 0, 0.3, 0.3), &first);
    bindGear(GEARTYPE_MIXER, newItem(GEARTYPE_MIXER, 0, 0, 0.3, 0.3), &second);
    manager().addGearWindow(first, false);
    manager().addGearWindow(second, false);
    // Puts the other window on top first; otherwise the first window could already be last and the
    // raise would prove nothing. The end of windows() is the top of the stack.
    manager().bringToFront(second);
    manager().raiseWindowToTop(0);
    EXPECT_EQ(manager().windows().last(), second); // no user layout shown

    showUserLayout();
    bindGear(GEARTYPE_PLAYER, newItem(GEARTYPE_PLAYER, 0, 0, 0.3, 0.3), &first);
    bindGear(GEARTYPE_MIXER, newItem(GEARTYPE_MIXER, 0, 0, 0.3, 0.3), &second);
    manager().addGearWindow(first, false);
    manager().addGearWindow(second, false);
    manager().bringToFront(second);
    manager().raiseWindowToTop(0);
    EXPECT_EQ(manager().windows().last(), first);
    // With two windows in the stack, the top one has the z value 1.
    EXPECT_EQ(first->zValue(), 1);
    manager().raiseWindowToTop(7); // no such gear
    EXPECT_EQ(manager().windows().last(), first);
}

TEST_F(WindowManagerGearsTest, FittingToTheSceneFollowsTheFractions)
{
    TestGearWindow* window = nullptr;
    LayoutItem* item = newItem(GEARTYPE_MIXER, 0.5, 0.5, 0.25, 0.25);
    bindGear(GEARTYPE_MIXER, item, &window);
    manager().addGearWindow(window, false);
    manager().setSceneSize(QSize(1000, 730));
    manager().fitWindowsToScene();
    // x and width are fractions of 1000: 500 and 250. The height fits 0.25 * 700 = 175 and y fits
    // 30 + 0.5 * 700 = 380, so 30 of the 730 pixels are left out at the top and the fractions
    // apply to the rest.
    EXPECT_EQ(QRectF(window->position(), QSizeF(window->contentWidth(), window->contentHeight())),
              QRectF(500, 380, 250, 175));
    EXPECT_EQ(window->contentProperty("shapeText").toString(), window->shapeText());
    EXPECT_FALSE(manager().isSnappingSuppressed());
}

TEST_F(WindowManagerGearsTest, SaveLayoutCopiesRoutingTextsFirst)
{
    TestGearWindow* window = nullptr;
    TestGear* gear = addDeckToUserLayout(&window);
    LayoutItem* item = window->layoutItem();
    // Set on the gear alone. The item's output can match it only if saving asks the gear for its
    // text before the layout is written.
    gear->routing = "{\"internal\":[]}";
    Layout* layout = manager().currentLayout();
    layout->setDirty(true);
    QSignalSpy icons(manager().layoutModel(1), &QAbstractItemModel::dataChanged);

    manager().saveLayout();
    EXPECT_EQ(item->output(), gear->routing);
    EXPECT_FALSE(layout->isDirty());
    // Gives an empty array if the file can't be opened, so the check below fails with a message.
    const QByteArray written = [&] {
        QFile file(layout->filePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    EXPECT_TRUE(written.contains("internal")) << written.constData();
    EXPECT_GE(icons.count(), 1);

    // Maximising through the item redraws the layout icon.
    icons.clear();
    // No save happens here, so the change of the item itself must reach the layout model.
    item->setMaximized(true);
    EXPECT_GE(icons.count(), 1);
}

TEST_F(WindowManagerGearsTest, AWindowOutlivingTheFactoryLeavesItsGear)
{
    TestGearWindow* window = nullptr;
    bindGear(GEARTYPE_MIXER, newItem(GEARTYPE_MIXER, 0, 0, 0.3, 0.3), &window);
    manager().addGearWindow(window, false);
    // The gear goes while the manager still holds its window. The window has to drop its pointer
    // now, because the manager is destroyed later and goes through its windows then.
    factory.reset();
    EXPECT_EQ(window->gear(), nullptr);
    // The window manager's end finds no gear to remove (and reaches no deleted one).
    destroyWindowManager();
}

} // namespace
