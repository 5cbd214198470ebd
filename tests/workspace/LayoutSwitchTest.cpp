// Switching layouts: windows and gears both layouts share are kept, the rest is built or removed; the gear model, the
// factory's indexes, geometry, maximised windows, routing, deck colours, snapping, signals and focus follow.
#include "LayoutSwitchFixture.h"
#include "PopupTestSupport.h"
#include "workspace/LayoutModel.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace
{

using kestro::test::LayoutSwitchTestBase;
using kestro::test::PlannedItem;
using kestro::test::TestGear;

// A deck that notes, when its routing text is applied, whether the mixer of the layout exists by then.
class RouteProbeGear : public TestGear
{
  public:
    using TestGear::TestGear;
    void setRoutingText(const QString& text) override
    {
        TestGear::setRoutingText(text);
        mixerThere.append(factory()->findGear(0, GEARTYPE_MIXER) != nullptr);
    }
    QList<bool> mixerThere;
};

class LayoutSwitchTest : public LayoutSwitchTestBase
{
  protected:
    void SetUp() override
    {
        LayoutSwitchTestBase::SetUp();
        if (IsSkipped())
            return;
        // Deck 0, the mixer and deck 1; then the mixer first, deck 0 routed into the mixer, and a browser.
        first =
            writeLayout("UserLayout0001.lof", {{GEARTYPE_PLAYER, 0, QRectF(0, 0, 0.4, 0.5), false, "", "#0d9aac"},
                                               {GEARTYPE_MIXER, 0, QRectF(0.4, 0, 0.2, 0.5)},
                                               {GEARTYPE_PLAYER, 1, QRectF(0.6, 0, 0.4, 0.5), false, "", "#b59200"}});
        second = writeLayout("UserLayout0002.lof",
                             {{GEARTYPE_MIXER, 0, QRectF(0.5, 0.5, 0.25, 0.25)},
                              {GEARTYPE_PLAYER, 0, QRectF(0, 0, 0.5, 0.5), false, "to-mixer", "#0d9aac"},
                              {GEARTYPE_BROWSER, 0, QRectF(0, 0.5, 0.5, 0.5)}});
        readLayouts();
        factory->setGearMaker(GEARTYPE_PLAYER, [this](int typeIndex, GearFactory* owner, QQmlContext*) {
            return new RouteProbeGear(GEARTYPE_PLAYER, typeIndex, owner, &journal);
        });
    }

    QString first;
    QString second;
};

TEST_F(LayoutSwitchTest, ASharedWindowAndGearStayTheOthersAreBuiltOrRemoved)
{
    manager().setUserLayout(first);
    ASSERT_EQ(manager().gearWindows().size(), 3);
    QPointer<Gear> deck0 = gearOf(GEARTYPE_PLAYER, 0);
    QPointer<Gear> mixer = gearOf(GEARTYPE_MIXER, 0);
    QPointer<Gear> deck1 = gearOf(GEARTYPE_PLAYER, 1);
    GearWindow* deck0Window = deck0->window();
    GearWindow* mixerWindow = mixer->window();
    GearWindow* deck1Window = deck1->window();

    manager().setUserLayout(second);
    EXPECT_EQ(gearOf(GEARTYPE_PLAYER, 0), deck0.data());
    EXPECT_EQ(gearOf(GEARTYPE_MIXER, 0), mixer.data());
    EXPECT_EQ(deck0->window(), deck0Window);
    EXPECT_EQ(mixer->window(), mixerWindow);
    EXPECT_TRUE(deck1.isNull());
    EXPECT_TRUE(manager().windowCache()->pool().contains(deck1Window));
    EXPECT_FALSE(manager().windows().contains(deck1Window));
    // Only moved and resized: the item's fractions of the 1000 x 700 workspace.
    EXPECT_EQ(windowRect(mixerWindow), QRect(500, 380, 250, 175));
    EXPECT_EQ(windowRect(deck0Window), QRect(0, 30, 500, 350));
    Gear* browser = gearOf(GEARTYPE_BROWSER, 0);
    ASSERT_NE(browser, nullptr);
    EXPECT_EQ(modelGears(), QList<Gear*>({mixer.data(), deck0.data(), browser}));
    EXPECT_EQ(factory->usedTypeIndexes().value(GEARTYPE_PLAYER), QSet<int>({0}));
    EXPECT_EQ(factory->usedTypeIndexes().value(GEARTYPE_MIXER), QSet<int>({0}));
    EXPECT_EQ(factory->usedTypeIndexes().value(GEARTYPE_BROWSER), QSet<int>({0}));
    EXPECT_EQ(manager().gearWindows().size(), 3);
    for (GearWindow* window : manager().gearWindows())
        EXPECT_TRUE(window->isVisible()) << window->title().toStdString();

    // Back: a deck 1 is built again, with type index 1; the browser goes.
    manager().setUserLayout(first);
    Gear* newDeck1 = gearOf(GEARTYPE_PLAYER, 1);
    ASSERT_NE(newDeck1, nullptr);
    EXPECT_EQ(newDeck1->typeIndex(), 1);
    EXPECT_EQ(newDeck1->window()->layoutItem()->typeIndex(), 1);
    // In the order of the layout's items (which the switch away had put in the second layout's order).
    QList<Gear*> itemGears;
    for (const LayoutItem* item : manager().currentLayout()->items())
        itemGears.append(gearOf(static_cast<GearType>(item->gearType()), item->typeIndex()));
    EXPECT_EQ(itemGears, QList<Gear*>({mixer.data(), deck0.data(), newDeck1}));
    EXPECT_EQ(modelGears(), itemGears);
    EXPECT_EQ(gearOf(GEARTYPE_BROWSER, 0), nullptr);
    EXPECT_EQ(factory->usedTypeIndexes().value(GEARTYPE_PLAYER), QSet<int>({0, 1}));
    EXPECT_TRUE(factory->usedTypeIndexes().value(GEARTYPE_BROWSER).isEmpty());
}

TEST_F(LayoutSwitchTest, RoutingIsAppliedOnceEveryGearOfTheLayoutExists)
{
    manager().setUserLayout(first);
    settle();
    auto* deck0 = static_cast<RouteProbeGear*>(gearOf(GEARTYPE_PLAYER, 0));
    deck0->routingTexts.clear();
    deck0->mixerThere.clear();
    // The mixer is removed first so that the new layout builds it after the deck.
    manager().removeGear(gearOf(GEARTYPE_MIXER, 0), false);

    manager().setUserLayout(second);
    settle();
    EXPECT_EQ(deck0->routingTexts, QStringList({"to-mixer"}));
    EXPECT_EQ(deck0->mixerThere, QList<bool>({true}));
}

TEST_F(LayoutSwitchTest, SignalsSnappingColoursAndFocus)
{
    manager().setUserLayout(first);
    // Both decks of the first layout hold the first two deck colours.
    EXPECT_EQ(manager().playerColorUseCounts().mid(0, 3), QList<int>({1, 1, 0}));

    QStringList events;
    QObject::connect(&manager(), &WindowManager::layoutAboutToChange, &manager(), [&](Layout* layout) {
        events.append(layout == manager().userLayout(second) ? "about to change" : "wrong layout");
        // Runs inside the switch's own event processing.
        QMetaObject::invokeMethod(
            &manager(), [&] { events.append(manager().isSnappingSuppressed() ? "suppressed" : "not suppressed"); },
            Qt::QueuedConnection);
    });
    QObject::connect(&manager(), &WindowManager::refreshGearMenu, &manager(), [&] { events.append("gear menu"); });
    QObject::connect(&manager(), &WindowManager::layoutSwitched, &manager(), [&] {
        events.append(manager().isSnappingSuppressed() ? "switched while suppressed" : "switched");
    });

    manager().setUserLayout(second);
    EXPECT_EQ(events, QStringList({"about to change", "suppressed", "gear menu", "switched"}));
    EXPECT_FALSE(manager().isSnappingSuppressed());
    // The remaining deck keeps its colour, counted once; the removed deck's colour is free.
    EXPECT_EQ(manager().playerColorUseCounts().mid(0, 3), QList<int>({1, 0, 0}));
    // The browser has the highest z.
    EXPECT_TRUE(gearOf(GEARTYPE_BROWSER, 0)->window()->hasActiveFocus());

    // Suppression set before a switch stays set after it. A deck 1 without a colour of its own takes the first
    // colour no deck of the layout shows, never the kept deck 0's.
    manager().userLayout(first)->items().at(2)->setColor(QColor());
    manager().setSnappingSuppressed(true);
    manager().setUserLayout(first);
    EXPECT_TRUE(manager().isSnappingSuppressed());
    EXPECT_EQ(gearOf(GEARTYPE_PLAYER, 1)->window()->color(), QColor("#b59200"));
    EXPECT_EQ(manager().playerColorUseCounts().mid(0, 3), QList<int>({1, 1, 0}));
}

// A maximised item: a supplied layout shows its reused window un-maximised in place, a user layout covers the
// workspace with it.
TEST_F(LayoutSwitchTest, MaximisedItemsFollowTheLayoutKind)
{
    const QList<PlannedItem> maximisedDeck = {{GEARTYPE_PLAYER, 0, QRectF(0.1, 0.1, 0.3, 0.3), true}};
    const QString supplied = writeLayout("DefaultLayout0001.lof", maximisedDeck);
    const QString user = writeLayout("UserLayout0003.lof", maximisedDeck);
    readLayouts();

    struct Case
    {
        bool userLayout;
        bool maximised;
        QRect rect;
    };
    for (const Case& c : {Case{false, false, QRect(100, 100, 300, 210)}, Case{true, true, QRect(0, 30, 1000, 700)}}) {
        SCOPED_TRACE(c.userLayout ? "user layout" : "supplied layout");
        manager().setUserLayout(first);
        GearWindow* window = gearOf(GEARTYPE_PLAYER, 0)->window();
        if (c.userLayout)
            manager().setUserLayout(user);
        else
            manager().setIXOLayout(supplied);
        ASSERT_EQ(gearOf(GEARTYPE_PLAYER, 0)->window(), window);
        EXPECT_EQ(window->isMaximized(), c.maximised);
        EXPECT_EQ(windowRect(window), c.rect);
        // The layout keeps the item's flag.
        EXPECT_TRUE(window->layoutItem()->isMaximized());
    }
}

TEST_F(LayoutSwitchTest, EachWindowIsPlacedAgainWhenTheSceneChangesSize)
{
    const QString withMaximised =
        writeLayout("UserLayout0003.lof", {{GEARTYPE_PLAYER, 0, QRectF(0, 0, 0.4, 0.5)},
                                           {GEARTYPE_MIXER, 0, QRectF(0.4, 0, 0.2, 0.5)},
                                           {GEARTYPE_PLAYER, 1, QRectF(0.6, 0, 0.4, 0.5), true}});
    readLayouts();
    manager().setUserLayout(withMaximised);
    GearWindow* mixer = gearOf(GEARTYPE_MIXER, 0)->window();
    GearWindow* maximised = gearOf(GEARTYPE_PLAYER, 1)->window();
    EXPECT_EQ(windowRect(mixer), QRect(400, 30, 200, 350));
    EXPECT_EQ(windowRect(maximised), QRect(0, 30, 1000, 700));

    // The layout was placed on the old size: the windows follow the view.
    view->resize(1366, 768);
    EXPECT_TRUE(QTest::qWaitFor([&] { return windowRect(mixer) == QRect(546, 30, 273, 369); }, 5000))
        << windowRect(mixer).x() << "," << windowRect(mixer).y() << " " << windowRect(mixer).width() << "x"
        << windowRect(mixer).height();
    EXPECT_EQ(windowRect(gearOf(GEARTYPE_PLAYER, 0)->window()), QRect(0, 30, 546, 369));
    EXPECT_EQ(windowRect(maximised), QRect(0, 30, 1366, 738));
    EXPECT_TRUE(maximised->isMaximized());
}

// After the first-run setup the last layout is restored with the size the window had when it was last closed; the
// view has told the scene its real size by then, and the layout is placed on that.
TEST_F(LayoutSwitchTest, ALayoutRestoredWithAStaleWindowSizeIsPlacedOnTheViewsSize)
{
    const QString layout = writeLayout("UserLayout0003.lof", {{GEARTYPE_PLAYER, 0, QRectF(0, 0, 0.4, 0.5)},
                                                              {GEARTYPE_MIXER, 0, QRectF(0.4, 0, 0.2, 0.5)},
                                                              {GEARTYPE_PLAYER, 1, QRectF(0.6, 0, 0.4, 0.5)}});
    readLayouts();
    manager().setUserLayout(layout);
    view->resize(1366, 768);
    ASSERT_TRUE(QTest::qWaitFor([&] { return manager().sceneWidth() == 1366; }, 5000));

    manager().restoreLastLayout(QSize(1000, 730));
    EXPECT_EQ(manager().sceneWidth(), 1366);
    EXPECT_EQ(windowRect(gearOf(GEARTYPE_MIXER, 0)->window()), QRect(546, 30, 273, 369));
    EXPECT_EQ(windowRect(gearOf(GEARTYPE_PLAYER, 0)->window()), QRect(0, 30, 546, 369));
    const QRect right = windowRect(gearOf(GEARTYPE_PLAYER, 1)->window());
    EXPECT_EQ(right.x() + right.width(), 1366) << "the right-hand deck reaches the view's right edge, not 1000's";
}

TEST_F(LayoutSwitchTest, AMaximisedWindowGoesBackExactlyWhereItWas)
{
    // Deck 0 stands 4 px short of the mixer's edge (a move there would snap onto it); deck 1 is shown maximised from
    // its item.
    const QString layout = writeLayout("UserLayout0003.lof", {{GEARTYPE_PLAYER, 0, QRectF(0.1, 0.2, 0.296, 0.4)},
                                                              {GEARTYPE_MIXER, 0, QRectF(0.4, 0.2, 0.2, 0.4)},
                                                              {GEARTYPE_PLAYER, 1, QRectF(0.1, 0.6, 0.3, 0.3), true}});
    readLayouts();
    manager().setUserLayout(layout);
    struct Case
    {
        const char* what;
        int typeIndex;
        QRect before; // where the window stands before its first toggle
        QRect restored;
    };
    const Case cases[] = {
        {"placed window", 0, QRect(100, 170, 296, 280), QRect(100, 170, 296, 280)},
        {"maximised from its item", 1, QRect(0, 30, 1000, 700), QRect(100, 450, 300, 210)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GearWindow* window = gearOf(GEARTYPE_PLAYER, c.typeIndex)->window();
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(windowRect(window), c.before);
        for (int round = 0; round < 2; ++round) {
            if (!window->isMaximized()) {
                window->toggleMaximized();
                EXPECT_TRUE(window->isMaximized());
                EXPECT_EQ(windowRect(window), QRect(0, 30, 1000, 700));
            }
            window->toggleMaximized();
            EXPECT_FALSE(window->isMaximized());
            EXPECT_EQ(windowRect(window), c.restored) << "round " << round;
        }
    }
}

TEST_F(LayoutSwitchTest, AHiddenWindowStaysHiddenAndTheOldLayoutKeepsItsFlags)
{
    manager().setUserLayout(first);
    GearWindow* mixerWindow = gearOf(GEARTYPE_MIXER, 0)->window();
    mixerWindow->setVisible(false);
    const QList<LayoutItem*> firstItems = manager().currentLayout()->items();

    manager().setUserLayout(second);
    for (const LayoutItem* item : firstItems)
        EXPECT_EQ(item->isVisible(), item->gearType() != GEARTYPE_MIXER);
    EXPECT_TRUE(mixerWindow->isVisible());

    manager().setUserLayout(first);
    EXPECT_FALSE(mixerWindow->isVisible());
    EXPECT_TRUE(gearOf(GEARTYPE_PLAYER, 0)->window()->isVisible());
}

TEST_F(LayoutSwitchTest, ItemsWithoutMakersAreSkipped)
{
    factory->setGearMaker(GEARTYPE_BROWSER, {});
    manager().setUserLayout(second);
    EXPECT_EQ(manager().gearWindows().size(), 2);
    EXPECT_EQ(modelGears().size(), 2);

    // A gear that gets no window is not left behind in the model.
    factory->setGearMaker(GEARTYPE_BROWSER, [](int typeIndex, GearFactory* owner, QQmlContext*) {
        return new TestGear(GEARTYPE_BROWSER, typeIndex, owner);
    });
    manager().windowCache()->setWindowMaker(GEARTYPE_BROWSER, {});
    manager().setUserLayout(first);
    {
        const kestro::test::DebugCapture debug;
        manager().setUserLayout(second);
        EXPECT_TRUE(kestro::test::DebugCapture::lines().contains("UNABLE to add gear"));
    }
    EXPECT_EQ(gearOf(GEARTYPE_BROWSER, 0), nullptr);
    EXPECT_EQ(modelGears().size(), 2);
}

} // namespace
