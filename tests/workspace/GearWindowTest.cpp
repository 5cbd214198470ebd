// The gear window: applying a layout item, the shared actions, the gear's and the gear model's window branches, the
// layout item made from a window and the gear icons.
#include "GearWindowFixture.h"
#include "workspace/ContextMenu.h"
#include "workspace/GearIconProvider.h"
#include "workspace/Layout.h"
#include "workspace/UtilityWindow.h"

#include <QFileInfo>
#include <QPointer>
#include <QQmlComponent>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace
{

using kestro::test::GearWindowTestBase;
using kestro::test::TestGear;
using kestro::test::TestGearWindow;

// Tests that need only a window build one on the stack, while those that need a gear use
// placedDeck() or addDeckToUserLayout(), where the manager owns the window and the factory makes
// the gear.
class GearWindowTest : public GearWindowTestBase
{
  protected:
    void SetUp() override
    {
        GearWindowTestBase::SetUp();
        if (IsSkipped())
            return;
        // Utility windows load a small test scene from the resources, so opening one does not
        // depend on the program's own QML.
        redirectUtilityWindows(QUrl(QStringLiteral("qrc:/test/SceneUtility.qml")));
    }
    // A deck bound to its window, on the scene.
    TestGear* placedDeck(TestGearWindow** window, LayoutItem* item = nullptr)
    {
        // The item stays owned by `items`, since no layout takes it here. `window` must not be
        // null, because it is read again right after bindGear() fills it.
        if (item == nullptr)
            item = newItem(GEARTYPE_PLAYER, 0.1, 0.1, 0.3, 0.4);
        TestGear* gear = bindGear(GEARTYPE_PLAYER, item, window);
        manager().addGearWindow(*window, false);
        return gear;
    }
    // Some actions are queued and finish only after the handler has returned, so events run before
    // the caller checks. A test that needs the moment in between calls handleAction() itself.
    void act(GearWindow* window, const QString& id, const QVariant& value = QVariant())
    {
        window->handleAction(id, value);
        settle();
    }
};

// One window takes two items in turn. The journal fixes both the steps of applying an item and
// their order.
TEST_F(GearWindowTest, LayoutItemBecomesGeometryAndStateInOrder)
{
    // The strip at the top takes 30 px, so a height of 730 leaves a workspace of exactly 700 and
    // keeps the sums simple.
    manager().setSceneSize(QSize(1000, 730));
    TestGearWindow window(GEARTYPE_PLAYER, windowManager.get(), QColor("#505050"), &journal);
    window.setParentItem(manager().sceneItem());
    struct Case
    {
        double x, y, w, h;
        QRectF expected;
    };
    // Fractions of the 1000 x 700 workspace below the 30 px strip; halves round away from zero.
    for (const Case& c : {Case{0.5, 0.5, 0.25, 0.25, QRectF(500, 380, 250, 175)},
                          Case{0.0005, 0.0025, 0.1205, 0.2, QRectF(1, 32, 121, 140)}}) {
        // First case: x is 0.5 * 1000 = 500 and y is 30 + 0.5 * 700 = 380. Second case: x is 0.5,
        // rounded to 1; y is 1.75, rounded to 2, plus 30 = 32; the width is 120.5, rounded to 121.
        LayoutItem* item = newItem(GEARTYPE_PLAYER, c.x, c.y, c.w, c.h);
        item->setZ(3);
        item->setColor(QColor("#b59200"));
        item->setTitlebarVisible(false);
        item->setSubcomponents({"a", "b"});
        // Cleared just before the item is applied, so the journal holds only what setLayoutItem()
        // causes.
        journal.clear();
        window.setLayoutItem(item);
        EXPECT_EQ(QRectF(window.position(), QSizeF(window.contentWidth(), window.contentHeight())), c.expected);
        EXPECT_EQ(window.zValue(), 3);
        EXPECT_EQ(item->window(), &window);
        // The second case expects the same five entries although the window already has this
        // colour and a hidden title bar, so no step is left out for being unchanged.
        EXPECT_EQ(journal,
                  QStringList({"maximized 0", "visible 1", "titlebar 0", "subcomponents a+b", "color #b59200"}));
        EXPECT_EQ(window.contentProperty("color").value<QColor>(), QColor("#b59200"));
        EXPECT_FALSE(window.isTitlebarVisible());
    }
}

// Maximising changes only the window's geometry. The item keeps its fractions, and those are what
// the window returns to.
TEST_F(GearWindowTest, MaximisedItemFillsTheWorkspaceAndKeepsItsFractions)
{
    manager().setSceneSize(QSize(1000, 730));
    TestGearWindow window(GEARTYPE_PLAYER, windowManager.get(), QColor("#505050"));
    window.setParentItem(manager().sceneItem());
    LayoutItem* item = newItem(GEARTYPE_PLAYER, 0.5, 0.5, 0.25, 0.25);
    item->setMaximized(true);
    window.setLayoutItem(item);
    // The full workspace starts below the 30 px strip, hence y 30 and height 700.
    EXPECT_EQ(QRectF(window.position(), QSizeF(window.contentWidth(), window.contentHeight())),
              QRectF(0, 30, 1000, 700));
    EXPECT_TRUE(window.isMaximized());
    EXPECT_EQ(window.contentProperty("buttonStates").toMap().value("ACTION_MAXIMIZE"), QVariant(true));

    window.toggleMaximized();
    EXPECT_FALSE(window.isMaximized());
    // Worked out from the item again: 0.5 * 1000 = 500 for x and 0.25 * 1000 = 250 for the width.
    EXPECT_EQ(window.position().x(), 500);
    EXPECT_EQ(window.contentWidth(), 250);
    EXPECT_EQ(window.contentProperty("buttonStates").toMap().value("ACTION_MAXIMIZE"), QVariant(false));
}

// Item and window point at each other. When the window takes another item or none, the old item's
// pointer must be cleared, or it would still name a window that no longer shows it.
TEST_F(GearWindowTest, ReplacedOrClearedItemForgetsTheWindow)
{
    TestGearWindow window(GEARTYPE_MIXER, windowManager.get(), QColor("#505050"));
    LayoutItem* first = newItem(GEARTYPE_MIXER, 0, 0, 0.2, 0.2);
    LayoutItem* second = newItem(GEARTYPE_MIXER, 0, 0, 0.2, 0.2);
    window.setLayoutItem(first);
    window.setLayoutItem(second);
    EXPECT_EQ(first->window(), nullptr);
    EXPECT_EQ(second->window(), &window);
    window.setLayoutItem(nullptr);
    EXPECT_EQ(second->window(), nullptr);
    EXPECT_FALSE(window.hasLayoutItem());
}

// The value is looked at before the id: a learn answer goes to the gear with the id as its action
// name, and the action of that id does not run. The ids used here would otherwise maximise, remove
// or recolour the gear.
TEST_F(GearWindowTest, LearnAnswersReachTheGearUnderAnyIdAndNothingElse)
{
    TestGearWindow* window = nullptr;
    TestGear* gear = placedDeck(&window);
    act(window, "ACTION_MAXIMIZE", "midilearn_selected");
    act(window, "ACTION_REMOVEGEAR", "midilearn_canceled");
    act(window, "ACTION_CHANGE_GEAR_COLOR", "midilearn_cleared");
    // The value starts like a learn answer but is none of the three known ones, so the gear's list
    // below has no fourth entry.
    act(window, "ACTION_CLOSE_CONTEXT_MENUS", "midi_other");
    EXPECT_EQ(gear->learnCommands,
              QStringList({"learn ACTION_MAXIMIZE", "cancel ACTION_REMOVEGEAR", "clear ACTION_CHANGE_GEAR_COLOR"}));
    // The next three checks show that none of the actions named by the ids took place.
    EXPECT_FALSE(window->isMaximized());
    EXPECT_EQ(window->color(), QColor("#0d9aac"));
    EXPECT_EQ(gear->window(), window);
}

TEST_F(GearWindowTest, AssignmentsPopupOpensOnlyForANamedAction)
{
    TestGearWindow* window = nullptr;
    placedDeck(&window);
    const QVariantMap base{{QStringLiteral("file"), QStringLiteral("mapping/CurrentAssignmentsPopup.qml")},
                           {QStringLiteral("container"), QVariant::fromValue<QObject*>(window->content())}};
    QVariantMap noName = base;
    noName.insert(QStringLiteral("properties"), QVariantMap{{QStringLiteral("other"), 1}});
    // The three values are a map without properties, a map whose properties lack the action name,
    // and a plain string in place of a map. Each must be ignored without opening a menu.
    for (const QVariant& value : {QVariant(base), QVariant(noName), QVariant(QStringLiteral("ACTION_PLAY"))}) {
        act(window, "SHOW_CURRENT_ASSIGNMENTS_POPUP", value);
        EXPECT_TRUE(manager().openMenus().isEmpty());
    }

    // Without controllers the popup opens empty and owns its model.
    QVariantMap play = base;
    play.insert(QStringLiteral("properties"), QVariantMap{{QStringLiteral("actionString"), QStringLiteral("ACTION_PLAY")}});
    act(window, "SHOW_CURRENT_ASSIGNMENTS_POPUP", play);
    ASSERT_EQ(manager().openMenus().size(), 1);
    QQuickItem* popup = manager().openMenus().first()->content();
    ASSERT_NE(popup, nullptr);
    auto* model = popup->property("model").value<QObject*>();
    ASSERT_NE(model, nullptr);
    // As a child of the popup, the model is deleted together with it, so nobody else has to free
    // it.
    EXPECT_EQ(model->parent(), popup);
    EXPECT_EQ(model->property("rowCount").toInt(), 0);
    EXPECT_EQ(popup->property("actionString").toString(), "ACTION_PLAY");
}

// The QPointer turns null as soon as the gear is destroyed, so it can be checked safely before and
// after each attempt.
TEST_F(GearWindowTest, RemovalNeedsAnUnlockedUserLayoutAndComesAfterTheHandler)
{
    TestGearWindow* window = nullptr;
    QPointer<TestGear> gear = placedDeck(&window);
    act(window, "ACTION_REMOVEGEAR"); // no layout shown
    ASSERT_FALSE(gear.isNull());

    // This replaces the window manager and with it the first window, so gear and window must both
    // be made again before they are used.
    showUserLayout();
    gear = placedDeck(&window);
    manager().setLayoutLocked(true);
    act(window, "ACTION_REMOVEGEAR");
    ASSERT_FALSE(gear.isNull());
    // The lock also stops changes to the title bar and maximising, not only removal.
    act(window, "ACTION_HIDE_TITLEBAR");
    EXPECT_TRUE(window->isTitlebarVisible());
    act(window, "ACTION_MAXIMIZE");
    EXPECT_FALSE(window->isMaximized());

    manager().setLayoutLocked(false);
    // Called directly and not through act(), which would run the events and so hide the moment
    // between the handler's return and the removal.
    window->handleAction("ACTION_REMOVEGEAR", QVariant());
    EXPECT_FALSE(gear.isNull()); // queued: still there when the handler returns
    settle();
    EXPECT_TRUE(gear.isNull());
    EXPECT_TRUE(manager().gearWindows().isEmpty());
}

// The layout shown is unlocked, as the locked state makes the window refuse these actions.
TEST_F(GearWindowTest, TitleBarActions)
{
    showUserLayout();
    TestGearWindow* window = nullptr;
    placedDeck(&window);
    act(window, "ACTION_HIDE_TITLEBAR");
    EXPECT_FALSE(window->isTitlebarVisible());
    // The item must follow the window, because the item is what the layout keeps.
    EXPECT_FALSE(window->layoutItem()->titlebarVisible());
    act(window, "ACTION_SHOW_TITLEBAR");
    EXPECT_TRUE(window->isTitlebarVisible());
    // Unlike the two actions above, this one takes the wanted state as its value.
    act(window, "ACTION_SET_TITLEBAR_VISIBLE", false);
    EXPECT_FALSE(window->isTitlebarVisible());
}

// The second request finds the window that is already open, so both the gear window's children and
// the manager's list stay at one entry.
TEST_F(GearWindowTest, OutputWindowOpensOnce)
{
    TestGearWindow* window = nullptr;
    placedDeck(&window);
    act(window, "ACTION_OUTPUT");
    act(window, "ACTION_OUTPUT");
    ASSERT_EQ(window->childWindows().size(), 1);
    EXPECT_EQ(manager().utilityWindows().size(), 1);
    auto* output = static_cast<UtilityWindow*>(window->childWindows().first());
    EXPECT_EQ(output->windowId(), "ACTION_OUTPUT");

    // Removal goes by the object's own id, not by the window id that named it on opening, and must
    // clear both lists.
    act(window, "ACTION_REMOVE_UTILITY_WINDOW", output->objectId());
    EXPECT_TRUE(window->childWindows().isEmpty());
    EXPECT_TRUE(manager().utilityWindows().isEmpty());
}

TEST_F(GearWindowTest, OutputChangeSetsTheChannelStoresTheRoutingAndSaves)
{
    TestGearWindow* window = nullptr;
    TestGear* gear = addDeckToUserLayout(&window);
    Layout* layout = manager().currentLayout();
    ASSERT_NE(layout, nullptr);
    // This is the text the test gear gives as its routing. The action has to copy it into the
    // layout item.
    gear->routing = "{\"external\":[]}";
    // Marked dirty beforehand, so that a clean layout afterwards proves the action saved it.
    layout->setDirty(true);
    act(window, "ACTION_OUTPUT_CHANGE", "1,0,2,3");
    // Of the four numbers the third reaches the gear one lower, 2 becoming 1, and the others
    // arrive unchanged.
    EXPECT_EQ(gear->outputChannels, QStringList({"1,0,1,3"}));
    EXPECT_EQ(window->layoutItem()->output(), gear->routing);
    EXPECT_FALSE(layout->isDirty()); // written

    // Not four integers, a negative cell or a channel below 1: nothing is written anywhere.
    gear->routing = "changed";
    // In turn: too few numbers, too many, a letter, a negative first and second number, a last
    // number of 0, and an empty text.
    for (const char* bad : {"1,0,2", "1,0,2,3,4", "a,0,1,1", "-1,0,1,1", "1,-2,1,1", "1,0,1,0", ""}) {
        act(window, "ACTION_OUTPUT_CHANGE", QString::fromLatin1(bad));
        EXPECT_EQ(gear->outputChannels.size(), 1) << bad;
    }
    // The gear's routing has been "changed" since, so the old text here shows that no rejected
    // value led to a new copy.
    EXPECT_EQ(window->layoutItem()->output(), "{\"external\":[]}");
}

TEST_F(GearWindowTest, ColourChangeRecoloursRecountsSavesAndTells)
{
    TestGearWindow* window = nullptr;
    addDeckToUserLayout(&window);
    // newItem() leaves the colour invalid, and the window manager filled in this one for the deck.
    ASSERT_EQ(window->color(), QColor("#0d9aac"));
    QSignalSpy colour(window, &KavelWindow::colorChanged);
    QSignalSpy menu(windowManager.get(), &WindowManager::refreshGearMenu);
    // The layout is made dirty first, so the clean state checked below can only come from a save.
    manager().currentLayout()->setDirty(true);

    act(window, "ACTION_CHANGE_GEAR_COLOR", "#b59200");
    EXPECT_EQ(window->color(), QColor("#b59200"));
    EXPECT_EQ(window->layoutItem()->color(), QColor("#b59200"));
    // The first two entries count the old and the new colour. The single deck is now counted under
    // the second and no longer under the first.
    EXPECT_EQ(manager().playerColorUseCounts().mid(0, 2), QList<int>({0, 1}));
    EXPECT_FALSE(manager().currentLayout()->isDirty());
    // The colour signal may come more than once for one change, but the gear menu must be
    // refreshed exactly once.
    EXPECT_GE(colour.count(), 1);
    EXPECT_EQ(menu.count(), 1);
    // The colour is part of the icon's address, so a new colour gives a new address and QML asks
    // for the image again.
    EXPECT_EQ(window->gearIconUrl(), QUrl("image://geariconprovider/player_#b59200"));

    // A name that is no colour changes nothing and counts nothing.
    colour.clear();
    act(window, "ACTION_CHANGE_GEAR_COLOR", "not a colour");
    EXPECT_EQ(window->color(), QColor("#b59200"));
    EXPECT_EQ(manager().playerColorUseCounts().mid(0, 2), QList<int>({0, 1}));
    EXPECT_EQ(colour.count(), 0);
    // This spy was not cleared, so a count still at 1 means that the rejected colour sent no
    // further signal.
    EXPECT_EQ(menu.count(), 1);
}

TEST_F(GearWindowTest, GearReachesItsWindow)
{
    TestGearWindow* window = nullptr;
    TestGear* gear = placedDeck(&window);
    EXPECT_EQ(gear->iconUrl(), QUrl("image://geariconprovider/player_#0d9aac"));
    EXPECT_EQ(window->layoutItem()->typeIndex(), 0);
    EXPECT_EQ(window->contentProperty("typeIndex").toInt(), 0);
    gear->setTypeIndex(2);
    EXPECT_EQ(window->contentProperty("typeIndex").toInt(), 2);
    // The title counts from one while the index counts from zero, so index 2 reads "Player 3".
    EXPECT_EQ(window->contentProperty("numberedTitle").toString(), "Player 3");

    gear->setWheelResolution(512);
    gear->setTouchInformation("touch");
    gear->setWheelMode("WHEELMODE_3F41");
    gear->setLoopWheelMode("WHEELMODE_RELATIVE");
    // The test content records each call as the method's name and its argument, which checks both
    // the forwarding and its order.
    EXPECT_EQ(window->contentProperty("calls").toStringList(),
              QStringList({"setWheelResolution 512", "setTouchInformation touch", "setWheelMode WHEELMODE_3F41",
                           "setLoopWheelMode WHEELMODE_RELATIVE"}));
    // An invalid QVariant stands for no argument, so the record is the bare method name.
    window->invokeContentMethod("refresh", QVariant());
    EXPECT_EQ(window->contentProperty("calls").toStringList().last(), "refresh");

    journal.clear();
    gear->setMidiLearnButtonState("ACTION_PLAY", 2);
    // The learn state goes to the window's own method, which writes to the journal, and not
    // through the recorded calls of the content.
    EXPECT_EQ(journal, QStringList({"learn state ACTION_PLAY 2"}));
    gear->setRoutingText("text");
    EXPECT_EQ(window->title(), "Player");
}

TEST_F(GearWindowTest, SetGearWithoutItemWritesNoTypeIndex)
{
    TestGearWindow window(GEARTYPE_PLAYER, windowManager.get(), QColor("#505050"));
    TestGear gear(GEARTYPE_PLAYER, 4, nullptr);
    window.setGear(&gear);
    EXPECT_EQ(window.gear(), &gear);
    // The gear was made with number 4, yet the content still has -1: without a layout item,
    // setGear() binds the gear but passes no index on.
    EXPECT_EQ(window.contentProperty("typeIndex").toInt(), -1);
}

TEST_F(GearWindowTest, GearModelShowsAndTogglesTheWindow)
{
    TestGearWindow* window = nullptr;
    placedDeck(&window);
    GearModel* model = factory->model();
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    EXPECT_TRUE(model->index(0, 0).data(GearModel::GearWindowVisibleRole).toBool());
    EXPECT_TRUE(model->index(0, 0).data(GearModel::TitlebarVisibleRole).toBool());

    // The argument is the gear's row in the model. The change must reach the window itself as well
    // as the model.
    factory->gearVisibilityChanged(0);
    EXPECT_FALSE(window->isVisible());
    // The same values can be read by role or by column: column 4 is the window's visibility and
    // column 7 the title bar's.
    EXPECT_FALSE(model->index(0, 4).data().toBool());
    factory->titlebarVisibilityChanged(0);
    EXPECT_FALSE(window->isTitlebarVisible());
    EXPECT_FALSE(model->index(0, 7).data().toBool());
    // Each toggle reports exactly one change, for its own cell. The count is asserted first
    // because at() needs both entries.
    ASSERT_EQ(changed.count(), 2);
    EXPECT_EQ(changed.at(0).at(0).value<QModelIndex>(), model->index(0, 4));
    EXPECT_EQ(changed.at(1).at(0).value<QModelIndex>(), model->index(0, 7));
}

// Without a window nothing is made. With one, the gear takes its type from the window, both are
// bound to each other and the gear is initialised once.
TEST_F(GearWindowTest, CreateBackendMakesAttachesAndPublishes)
{
    factory->createBackend(nullptr);
    EXPECT_EQ(factory->model()->rowCount(), 0);
    TestGearWindow window(GEARTYPE_MIXER, windowManager.get(), QColor("#505050"));
    factory->createBackend(&window);
    ASSERT_EQ(factory->model()->rowCount(), 1);
    auto* gear = static_cast<TestGear*>(factory->gear(0));
    EXPECT_EQ(gear->gearType(), GEARTYPE_MIXER);
    EXPECT_EQ(gear->window(), &window);
    EXPECT_EQ(window.gear(), gear);
    EXPECT_EQ(gear->initializeCount, 1);
    // The window is a local object, so the gear that points at it is destroyed through the factory
    // while the window still exists.
    factory->destroyGear(gear);
}

// This is the reverse of applying an item: pixels become fractions again. The window's y of 30 +
// 0.1 * 700 = 100 has to give (100 - 30) / 700 = 0.1.
TEST_F(GearWindowTest, LayoutItemDescribesALiveWindow)
{
    manager().setSceneSize(QSize(1000, 730));
    TestGearWindow* window = nullptr;
    TestGear* gear = placedDeck(&window, newItem(GEARTYPE_PLAYER, 0.2, 0.1, 0.3, 0.5));
    // Routing and name are set before the item is built, because its constructor reads them from
    // the gear at that moment.
    gear->routing = "routing";
    gear->setName("Deck");
    const LayoutItem item(window);
    EXPECT_DOUBLE_EQ(item.x(), 0.2);
    EXPECT_DOUBLE_EQ(item.y(), 0.1);
    EXPECT_DOUBLE_EQ(item.width(), 0.3);
    EXPECT_DOUBLE_EQ(item.height(), 0.5);
    EXPECT_EQ(item.color(), QColor("#0d9aac"));
    EXPECT_EQ(item.color().alpha(), 255);
    EXPECT_EQ(item.output(), "routing");
    EXPECT_EQ(item.name(), "Deck");
    EXPECT_EQ(item.uuid(), gear->uuid());
    EXPECT_EQ(item.gearType(), GEARTYPE_PLAYER);
    // An item made this way only describes the window and does not bind to it. The window keeps
    // the item it was given.
    EXPECT_EQ(item.window(), nullptr);

    // A window with neither gear nor item still gives an item: the type is 0 and y is a plain 30,
    // not a fraction.
    TestGearWindow bare(GEARTYPE_PLAYER, windowManager.get(), QColor("#505050"));
    const LayoutItem none(&bare);
    EXPECT_EQ(none.gearType(), 0);
    EXPECT_DOUBLE_EQ(none.y(), 30.0);
}

// The provider as QML reaches it, recording the ids it is asked for.
class RecordingIconProvider : public GearIconProvider
{
  public:
    // Notes the id and then lets the real provider make the image, so the loading checked through
    // QML is the real one.
    QPixmap requestPixmap(const QString& id, QSize* size, const QSize& requestedSize) override
    {
        ids.append(id);
        return GearIconProvider::requestPixmap(id, size, requestedSize);
    }
    QStringList ids;
};

TEST_F(GearWindowTest, IconProviderTintsTheTemplate)
{
    GearIconProvider provider;
    // An id without an underscore and colour gives a null pixmap, not an untinted template.
    EXPECT_TRUE(provider.requestPixmap("player", nullptr, QSize()).isNull());
    QSize size;
    const QImage icon = provider.requestPixmap("player_#0d9aac", &size, QSize(64, 64)).toImage();
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(size, QSize(24, 24)); // the file's size, whatever was asked
    // The disc of the platter is drawn in full grey: there the colour shows as it is.
    bool found = false;
    // Only fully opaque pixels count, as the smoothed edges are partly transparent. name() leaves
    // alpha out, so it is checked separately. Both loops stop at the first match.
    for (int y = 0; y < icon.height() && !found; ++y)
        for (int x = 0; x < icon.width() && !found; ++x)
            found = icon.pixelColor(x, y).alpha() == 255 && icon.pixelColor(x, y).name() == "#0d9aac";
    EXPECT_TRUE(found);

    // The engine takes ownership of a provider added to it, so this one is made with new and never
    // deleted here.
    auto* recording = new RecordingIconProvider();
    view->engine()->removeImageProvider("geariconprovider");
    view->engine()->addImageProvider("geariconprovider", recording);
    QQmlComponent component(view->engine());
    component.setData("import QtQuick\nImage { source: \"image://geariconprovider/player_#505050\" }", QUrl());
    std::unique_ptr<QObject> image(component.create());
    ASSERT_NE(image, nullptr);
    settle();
    // The provider gets the id without scheme and provider name, and with the "#" and colour
    // intact. If they were cut off as a URL fragment, no tint could be worked out.
    EXPECT_EQ(recording->ids, QStringList({"player_#505050"}));
    EXPECT_EQ(image->property("status").toInt(), 1); // Image.Ready
    EXPECT_EQ(image->property("sourceSize").toSize(), QSize(24, 24));
}

} // namespace
