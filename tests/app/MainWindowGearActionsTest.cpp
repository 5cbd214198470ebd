// The dispatcher's gear and layout rows on a real window manager with test gears and layout files in a temporary
// home: which rows act under the lock and the shown layout, a requested gear's window, selecting layouts with and
// without the confirmation, renaming, creating, copying and removing layouts, and the two layout dialogs.
#include "MainWindowFixture.h"

#include "LayoutWriting.h"
#include "TestGear.h"
#include "workspace/GearModel.h"
#include "workspace/GearWindow.h"
#include "workspace/Layout.h"
#include "workspace/LayoutItem.h"
#include "workspace/LayoutModel.h"
#include "workspace/WindowCache.h"
#include "workspace/WindowManager.h"
#include "workspace/WorkspaceView.h"

#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace
{

using kestro::test::MainWindowTest;
using kestro::test::PlannedItem;
using kestro::test::TestGear;

// Well formed, so it passes as an id while naming no layout. start() also compares against it to
// decide whether to restore a layout at all.
const QString kMissingId = QStringLiteral("{9b2f0c55-0000-4000-8000-00000000dead}");

// A gear window whose content names the size a requested gear starts with (420 x 260).
class RequestedWindow : public GearWindow
{
  public:
    // One class serves every gear type: the type is handed in and reported back by gearType(),
    // while the content is the same for all.
    RequestedWindow(GearType type, WindowManager* manager, const QColor& colour)
        : GearWindow(manager, QUrl(QStringLiteral("qrc:/test/RequestedGearWindow.qml")), colour)
        , type_(type)
    {}
    [[nodiscard]] GearType gearType() const override { return type_; }
    void changeComponentValue(const QString&, const QVariant&) override {}

  private:
    GearType type_;
};

// Places and sizes are fractions of the window. The decks stand side by side, each a quarter wide
// and half as high: four of them start at 0, 0.25, 0.5 and 0.75 and fill the width, so a fifth
// would lie outside.
QList<PlannedItem> decks(int count)
{
    QList<PlannedItem> items;
    for (int n = 0; n < count; ++n)
        items.append(PlannedItem{GEARTYPE_PLAYER, n, QRectF(0.25 * n, 0.0, 0.25, 0.5)});
    return items;
}

// Each test writes layouts with layout(), opens a window on one of them with start(), and sends
// actions through act(). start() may be called again within a test: it replaces the whole window
// and reads the settings and files anew, which is how the tests see what was really saved.
class GearActionsTest : public MainWindowTest
{
  protected:
    void TearDown() override
    {
        // Closes window and factory while the items are still there; the base then finds both
        // pointers empty and only has the URL handler and the harness left to undo.
        closeWindow();
        MainWindowTest::TearDown();
    }

    // Writes a layout file; returns its id.
    QString layout(const QString& name, int deckCount, bool user)
    {
        // The number runs on through both kinds within a test, so no two files share a name and
        // files of one kind sort in the order of writing: the first user layout is
        // UserLayoutTest0001.lof.
        const QString file = QStringLiteral("%1LayoutTest%2.lof")
                                 .arg(user ? QStringLiteral("User") : QStringLiteral("Default"))
                                 .arg(++files_, 4, 10, QLatin1Char('0'));
        // The check below is not a fatal one, since a fatal assertion cannot stand in a function
        // that returns a value.
        const QString id = kestro::test::writeLayoutWithItems(file, decks(deckCount), name);
        EXPECT_FALSE(id.isEmpty()) << name.toStdString();
        return id;
    }

    // A main window with test gears showing the layout (kind, id) under the lock; windows can be made for the
    // given gear types.
    void start(int kind, const QString& id, bool locked,
               const QList<GearType>& windowTypes = {GEARTYPE_PLAYER, GEARTYPE_MIXER, GEARTYPE_BROWSER,
                                                     GEARTYPE_EFFECTS})
    {
        closeWindow();
        selectLayout(kind, id, locked);
        createWindow(true);
        // Factory and window makers must be in place before the layout is restored, because
        // restoring already makes the gears and windows of its items.
        manager().setGearFactory(factory.get());
        for (GearType type : windowTypes) {
            // The type is captured by value: the maker is called long after this loop has moved
            // on.
            manager().windowCache()->setWindowMaker(type, [type](WindowManager* windows, const QColor& colour) {
                return new RequestedWindow(type, windows, colour);
            });
        }
        // A missing layout stays unshown.
        if (id != kMissingId)
            window->restoreLastLayout();
        settle();
    }

    void closeWindow()
    {
        // The windows point at the items: those go last.
        window.reset();
        factory.reset();
        items_.clear();
    }

    // A deck bound to a window on the scene, outside every layout; it is at the end of the gear model.
    Gear* bindDeck()
    {
        // The item belongs to no layout, so `items_` keeps it alive for as long as the window that
        // points at it.
        auto* item = items_.emplace_back(std::make_unique<LayoutItem>()).get();
        item->setGearType(GEARTYPE_PLAYER);
        item->setX(0.1);
        item->setY(0.1);
        item->setWidth(0.3);
        item->setHeight(0.3);
        item->setColor(QColor());
        // Asks for type index 0, the first deck, so the shown layout must not hold a first deck
        // already.
        Gear* gear = factory->createGear(GEARTYPE_PLAYER, 0);
        GearWindow* gearWindow = manager().createWindowForItem(item);
        // Gear and window are linked in both directions before the gear is published, so that
        // nobody reading the model meets a deck without its window.
        gear->setWindow(gearWindow);
        gearWindow->setGear(gear);
        factory->publishGear(gear);
        manager().addGearWindow(gearWindow, false);
        return gear;
    }

    // Calls the dispatcher directly, so a test can check the result on the next line, except for
    // what an action leaves to the event loop.
    void act(const QString& id, const QVariant& value = QVariant()) { window->handleAction(id, value); }

    [[nodiscard]] QList<Gear*> gears() const { return factory->model()->gears(); }
    // The visible modal dialog's object name; empty without one.
    [[nodiscard]] QString dialogName() const
    {
        // A dialog that exists but is hidden counts as none, so waiting for an empty name means
        // waiting until the dialog has closed.
        const QQuickItem* dialog = manager().modalDialog();
        return dialog != nullptr && dialog->isVisible() ? dialog->objectName() : QString();
    }
    [[nodiscard]] QVariant topBarValue(const char* name) const { return topBar().property(name); }
    [[nodiscard]] QString shownName() const
    {
        // Empty when no layout is shown, which lets the tables below use an empty name for that
        // state.
        const Layout* shown = manager().currentLayout();
        return shown != nullptr ? shown->name() : QString();
    }

  private:
    int files_ = 0;
    // Held by pointer so that the items keep their addresses when the vector grows; the windows
    // keep those addresses.
    std::vector<std::unique_ptr<LayoutItem>> items_;
};

// ---------------------------------------------------------------------------------------------------------------
// The four gear rows under the lock and the shown layout.

TEST_F(GearActionsTest, GearRowsActOnlyWhenTheLockAndTheShownLayoutAllowThem)
{
    const QString user = layout(QStringLiteral("Empty user"), 0, true);
    const QString supplied = layout(QStringLiteral("Empty supplied"), 0, false);
    struct Case
    {
        const char* name;
        int kind;
        QString id;
        bool locked;
        // Whether each of the four actions is expected to take effect.
        bool request, titlebar, visibility, remove;
    };
    // Every layout is of type 1, a supplied one too; without a shown layout only the title bar toggles.
    const Case cases[] = {
        {"user, unlocked", 1, user, false, true, true, true, true},
        {"user, locked", 1, user, true, false, false, false, false},
        {"supplied, unlocked", 0, supplied, false, true, true, true, true},
        {"supplied, locked", 0, supplied, true, false, false, false, false},
        {"none, unlocked", 0, kMissingId, false, false, true, false, false},
        {"none, locked", 0, kMissingId, true, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Settings and window are made anew for each case, but the two layout files are shared and
        // carry changes from one case to the next.
        start(c.kind, c.id, c.locked);
        ASSERT_EQ(manager().currentLayout() != nullptr, c.id != kMissingId);
        Gear* deck = bindDeck();
        ASSERT_EQ(manager().isLayoutLocked(), c.locked);
        GearWindow* deckWindow = deck->window();
        // Taken before the request below. It stays right afterwards, since a requested gear is
        // added behind the deck.
        const auto position = static_cast<int>(gears().indexOf(deck));

        // A gear requested in an earlier case may have joined the layout.
        const qsizetype count = gears().size();
        act(QStringLiteral("ACTION_REQUEST_GEAR"), static_cast<int>(GEARTYPE_BROWSER));
        EXPECT_EQ(gears().size(), count + (c.request ? 1 : 0));

        // The state is read before the toggle, so the check holds whatever state the window starts
        // in.
        const bool titlebar = deckWindow->isTitlebarVisible();
        act(QStringLiteral("ACTION_TOGGLE_TITLEBAR"), position);
        EXPECT_EQ(deckWindow->isTitlebarVisible(), c.titlebar ? !titlebar : titlebar);

        const bool visible = deckWindow->isVisible();
        act(QStringLiteral("ACTION_TOGGLE_GEAR_VISIBILITY"), position);
        EXPECT_EQ(deckWindow->isVisible(), c.visibility ? !visible : visible);

        // Removal comes last because the other rows need the deck. Afterwards `deck` and
        // `deckWindow` are only compared as addresses and must not be read through.
        act(QStringLiteral("ACTION_REMOVE_GEAR"), position);
        EXPECT_EQ(gears().contains(deck), !c.remove);
        EXPECT_EQ(manager().gearWindows().contains(deckWindow), !c.remove);
    }
}

TEST_F(GearActionsTest, GearRowsReadAnyNumberAndIgnoreEverythingElse)
{
    start(1, layout(QStringLiteral("Empty"), 0, true), false);
    struct Case
    {
        const char* name;
        QVariant value;
        bool added;
    };
    // What counts is the type of the value, not whether it could be converted: the text "2" and a
    // bool are refused although QVariant could turn both into an int. Of real numbers, those that
    // fit no int are refused too, such as NaN and 1e12, which is above 2147483647.
    const Case cases[] = {
        {"int", QVariant(2), true},
        {"double", QVariant(2.0), true},
        {"long long", QVariant(qlonglong(2)), true},
        {"text", QVariant(QStringLiteral("2")), false},
        {"bool", QVariant(true), false},
        {"nothing", QVariant(), false},
        {"not a number", QVariant(std::nan("")), false},
        {"too large", QVariant(1e12), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const qsizetype before = gears().size();
        act(QStringLiteral("ACTION_REQUEST_GEAR"), c.value);
        EXPECT_EQ(gears().size(), before + (c.added ? 1 : 0));
    }
    // A position that is no number removes nothing.
    act(QStringLiteral("ACTION_REMOVE_GEAR"), QStringLiteral("0"));
    // Three of the eight cases added a gear and the text position removed none. The double 0.0
    // below is read as position 0, which leaves two.
    EXPECT_EQ(gears().size(), 3);
    act(QStringLiteral("ACTION_REMOVE_GEAR"), 0.0);
    EXPECT_EQ(gears().size(), 2);
}

// ---------------------------------------------------------------------------------------------------------------
// A requested gear.

TEST_F(GearActionsTest, RequestedGearIsCentredBoundPublishedAndJoinsTheUserLayout)
{
    start(1, layout(QStringLiteral("Empty"), 0, true), false);
    // The path is noted before the requests so that the file itself can be read at the end, to
    // show that they were saved without a separate step.
    const QString file = manager().currentLayout()->filePath();
    // Only a mixer starts with subcomponents; the other types are expected to have an empty list.
    const QStringList mixerParts = {QStringLiteral("EQ"), QStringLiteral("Volume & Gain"), QStringLiteral("Headphones"),
                                    QStringLiteral("Crossfader")};
    struct Case
    {
        GearType type;
        QStringList subcomponents;
    };
    const Case cases[] = {{GEARTYPE_MIXER, mixerParts},
                          {GEARTYPE_PLAYER, {}},
                          {GEARTYPE_BROWSER, {}},
                          {GEARTYPE_EFFECTS, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        act(QStringLiteral("ACTION_REQUEST_GEAR"), static_cast<int>(c.type));
        ASSERT_FALSE(gears().isEmpty());
        // A new gear is the last in the model. The cast relies on the test gear makers that
        // createWindow(true) put into the factory.
        auto* gear = static_cast<TestGear*>(gears().constLast());
        ASSERT_EQ(gear->gearType(), c.type);
        GearWindow* gearWindow = gear->window();
        ASSERT_NE(gearWindow, nullptr);
        EXPECT_EQ(gearWindow->gear(), gear);
        EXPECT_EQ(gear->initializeCount, 1);
        // The routing is not applied during the request; the check at the end of the test looks
        // for it after the event loop has run.
        EXPECT_TRUE(gear->pendingRoutingText().isEmpty());

        // The content's initial size, centred on the main window by whole-pixel halves.
        EXPECT_EQ(gearWindow->contentWidth(), 420);
        EXPECT_EQ(gearWindow->contentHeight(), 260);
        // Integer halves, as QRect::center() gives them: (1366 - 1) / 2 = 682 less 210 is 472, and
        // (768 - 1) / 2 = 383 less 130 is 253. Halving the full width would give 683 and miss by
        // one pixel.
        EXPECT_EQ(gearWindow->position().toPoint(), QPoint((kWidth - 1) / 2 - 210, (kHeight - 1) / 2 - 130));
        EXPECT_TRUE(gearWindow->isMovable());
        EXPECT_TRUE(manager().gearWindows().contains(gearWindow));

        const LayoutItem* item = gearWindow->layoutItem();
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->subcomponents(), c.subcomponents);
        // The shared uuid is what ties a gear to its item, and the file check below looks for the
        // same text.
        EXPECT_EQ(item->uuid(), gear->uuid());
        // The item stores a fraction of the window width, here 472 / 1366, about 0.346.
        EXPECT_DOUBLE_EQ(item->x(), gearWindow->position().x() / kWidth);
        // The cast only satisfies the list's element type; nothing is changed through it.
        EXPECT_TRUE(manager().currentLayout()->items().contains(const_cast<LayoutItem*>(item)));
    }
    // The first deck took the first deck colour; the layout file holds every gear.
    EXPECT_EQ(factory->gearOfType(GEARTYPE_PLAYER, 0)->window()->color(), QColor(WindowManager::playerColors().first()));
    QFile written(file);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray bytes = written.readAll();
    for (const Gear* gear : gears())
        EXPECT_TRUE(bytes.contains(gear->uuid().toUtf8())) << gear->uuid().toStdString();
    // Its default routing is applied once the event loop runs.
    settle();
    // The first gear is the mixer of the first case. The expected list has one entry, so the
    // routing must have been applied exactly once.
    EXPECT_EQ(static_cast<TestGear*>(gears().first())->routingTexts, QStringList{QString()});
}

TEST_F(GearActionsTest, RequestedWindowInASuppliedLayoutStaysInPlaceAndIsKept)
{
    const QString supplied = layout(QStringLiteral("Supplied"), 1, false);
    start(0, supplied, false);
    ASSERT_EQ(gears().size(), 1);
    act(QStringLiteral("ACTION_REQUEST_GEAR"), static_cast<int>(GEARTYPE_MIXER));
    ASSERT_EQ(gears().size(), 2);
    Gear* mixer = gears().last();
    GearWindow* gearWindow = mixer->window();
    ASSERT_NE(gearWindow, nullptr);
    // In a supplied layout the new window cannot be moved, unlike in a user layout, yet it still
    // becomes part of the layout.
    EXPECT_FALSE(gearWindow->isMovable());
    EXPECT_TRUE(manager().gearWindows().contains(gearWindow));
    const QList<LayoutItem*> items = manager().currentLayout()->items();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items.last()->gearType(), static_cast<int>(GEARTYPE_MIXER));
    EXPECT_EQ(items.last()->uuid(), mixer->uuid());
    // Copied because the next start() destroys this gear; only the uuid can find it again.
    const QString uuid = mixer->uuid();

    EXPECT_GT(gearWindow->zValue(), gears().first()->window()->zValue()) << "a new window shows on top";
    // Gives the position in the current model, or -1 when the gear is gone. Searching by uuid
    // avoids relying on the order in which a restart makes the gears.
    auto positionOf = [this](const QString& wanted) {
        for (qsizetype n = 0; n < gears().size(); ++n) {
            if (gears().at(n)->uuid() == wanted)
                return static_cast<int>(n);
        }
        return -1;
    };

    // Written into the layout: the next start shows the deck and the mixer again.
    start(0, supplied, false);
    ASSERT_EQ(gears().size(), 2);
    const int position = positionOf(uuid);
    // The position is used as an index below, so a missing gear has to end the test here.
    ASSERT_GE(position, 0);
    EXPECT_EQ(gears().at(position)->window()->zValue(), 1.0) << "still on top";
    EXPECT_EQ(manager().currentLayout()->items().size(), 2);

    // Removing it is kept too.
    act(QStringLiteral("ACTION_REMOVE_GEAR"), position);
    ASSERT_EQ(gears().size(), 1);
    // A third start reads the file again, so one gear and one item show that the removal was saved
    // and not just done in memory.
    start(0, supplied, false);
    EXPECT_EQ(gears().size(), 1);
    EXPECT_EQ(manager().currentLayout()->items().size(), 1);
}

TEST_F(GearActionsTest, GearWithoutAWindowLeavesNothingBehind)
{
    // Windows only for the mixer and the browser.
    start(1, layout(QStringLiteral("Empty"), 0, true), false, {GEARTYPE_MIXER, GEARTYPE_BROWSER});
    for (GearType type : {GEARTYPE_PLAYER, GEARTYPE_EFFECTS}) {
        SCOPED_TRACE(static_cast<int>(type));
        // Noted before each request: a deck may take a colour before its window turns out to be
        // impossible, and that use has to be given back.
        const QList<int> colours = manager().playerColorUseCounts();
        act(QStringLiteral("ACTION_REQUEST_GEAR"), static_cast<int>(type));
        EXPECT_TRUE(gears().isEmpty());
        EXPECT_TRUE(manager().gearWindows().isEmpty());
        EXPECT_TRUE(manager().currentLayout()->items().isEmpty());
        // Type index 0 must be free again, or the next gear of this type would no longer be the
        // first.
        EXPECT_FALSE(factory->usedTypeIndexes().value(type).contains(0));
        EXPECT_EQ(manager().playerColorUseCounts(), colours);
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Selecting layouts.

TEST_F(GearActionsTest, SelectingAsksFirstOnlyWhenDecksWouldClose)
{
    const QString four = layout(QStringLiteral("Four decks"), 4, false);
    const QString two = layout(QStringLiteral("Two decks"), 2, false);
    const QString duo = layout(QStringLiteral("Duo"), 2, true);
    const QString quad = layout(QStringLiteral("Quad"), 4, true);
    struct Case
    {
        const char* name;
        // Kind and id of the layout shown at the start; `action` and `target` then select another.
        int shownKind;
        QString shown;
        bool locked;
        QString action;
        QString target;
        QVariantList closing; // empty: no confirmation
        QString after;
        // True unless the outcome is an unlocked user layout: supplied layouts, the lock and the
        // lack of a shown layout each keep the menus locked.
        bool menusLocked;
    };
    const QString selectDefault = QStringLiteral("ACTION_SELECT_DEFAULT_LAYOUT");
    const QString selectUser = QStringLiteral("ACTION_SELECT_USER_LAYOUT");
    // The closing decks are counted from 1 and are those beyond the target's number: from four
    // decks to two, decks 3 and 4 close. An equal or larger number needs no question, and the lock
    // does not prevent selecting.
    const Case cases[] = {
        {"supplied, fewer decks", 0, four, false, selectDefault, two, {3, 4}, "Two decks", true},
        {"supplied, more decks", 0, two, false, selectDefault, four, {}, "Four decks", true},
        {"user, fewer decks, locked", 1, quad, true, selectUser, duo, {3, 4}, "Duo", true},
        {"user, more decks", 1, duo, false, selectUser, quad, {}, "Quad", false},
        {"user, more decks, locked", 1, duo, true, selectUser, quad, {}, "Quad", true},
        {"user, as many decks", 0, two, false, selectUser, duo, {}, "Duo", false},
        {"nothing shown", 0, kMissingId, false, selectDefault, two, {}, "Two decks", true},
        {"shown supplied layout again", 0, two, false, selectDefault, two, {}, "Two decks", true},
        {"unknown id, no decks shown", 0, kMissingId, false, selectUser, kMissingId, {}, QString(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start(c.shownKind, c.shown, c.locked);
        const QString before = shownName();
        // Switched on beforehand so that finding it off shows that the action did it, even while
        // the confirmation is still waiting.
        window->setTopBarProperty(QStringLiteral("activityIndicatorOn"), true);

        act(c.action, c.target);
        EXPECT_FALSE(topBarValue("activityIndicatorOn").toBool());
        if (!c.closing.isEmpty()) {
            ASSERT_EQ(dialogName(), QStringLiteral("confirmLayoutSwitch"));
            EXPECT_EQ(manager().modalDialog()->property("closingDecks").toList(), c.closing);
            // Until it is confirmed, the earlier layout stays shown. The confirming action carries
            // no id; the selection is remembered from the action before.
            EXPECT_EQ(shownName(), before);
            act(QStringLiteral("ACTION_CONFIRM_SELECT_LAYOUT"));
        }
        EXPECT_EQ(dialogName(), QString());
        EXPECT_EQ(shownName(), c.after);
        // The layouts here hold nothing but decks, so the number of gears must equal the number of
        // deck items.
        if (manager().currentLayout() != nullptr)
            EXPECT_EQ(gears().size(), manager().currentLayout()->itemsOfType(GEARTYPE_PLAYER).size());
        EXPECT_EQ(topBarValue("gearMenuLocked").toBool(), c.menusLocked);
        EXPECT_EQ(topBarValue("layoutMenuLocked").toBool(), c.menusLocked);
    }
}

TEST_F(GearActionsTest, ReselectingTheShownUserLayoutIsRefused)
{
    const QString duo = layout(QStringLiteral("Duo"), 2, true);
    start(1, duo, false);
    // Comparing the gear pointers later shows that the same gears are still there, not just
    // equally many.
    const QList<Gear*> before = gears();
    window->setTopBarProperty(QStringLiteral("activityIndicatorOn"), true);

    // Also when the menu sends the id without braces.
    act(QStringLiteral("ACTION_SELECT_USER_LAYOUT"), QUuid::fromString(duo).toString(QUuid::WithoutBraces));
    ASSERT_EQ(dialogName(), QStringLiteral("cancelActionDialog"));
    QQuickItem* dialog = manager().modalDialog();
    EXPECT_EQ(dialog->property("infoText").toString(), QStringLiteral("Layout switch failed."));
    EXPECT_EQ(dialog->property("cancelButtonText").toString(), QStringLiteral("OK"));
    EXPECT_EQ(gears(), before);
    // The refusal leaves the indicator on, whereas a selection that is accepted or awaits
    // confirmation turns it off.
    EXPECT_TRUE(topBarValue("activityIndicatorOn").toBool());

    // Its one button closes it.
    settle();
    // The event loop has run first because click() aims by the button's place and size, which need
    // a finished dialog.
    auto* ok = dialog->findChild<QQuickItem*>(QStringLiteral("cancelButton"));
    ASSERT_NE(ok, nullptr);
    EXPECT_TRUE(ok->isVisible());
    EXPECT_FALSE(dialog->findChild<QQuickItem*>(QStringLiteral("confirmButton"))->isVisible());
    click(ok);
    // The click is only the start of closing, so the test waits instead of checking at once.
    EXPECT_TRUE(waitUntil([this] { return dialogName().isEmpty(); }));
    EXPECT_EQ(shownName(), QStringLiteral("Duo"));

    // So does Return.
    act(QStringLiteral("ACTION_SELECT_USER_LAYOUT"), duo);
    ASSERT_EQ(dialogName(), QStringLiteral("cancelActionDialog"));
    settle();
    // The key goes to the view without focusing a button first, so the open dialog has to have the
    // keyboard by itself.
    QTest::keyClick(window->view(), Qt::Key_Return);
    EXPECT_TRUE(waitUntil([this] { return dialogName().isEmpty(); }));
}

TEST_F(GearActionsTest, ConfirmationDialogSwitchesOnlyThroughItsSwitchButton)
{
    const QString four = layout(QStringLiteral("Four decks"), 4, false);
    const QString two = layout(QStringLiteral("Two decks"), 2, false);
    const QString solo = layout(QStringLiteral("Solo"), 1, true);
    start(0, four, false);

    // Cancel only closes the dialog.
    act(QStringLiteral("ACTION_SELECT_DEFAULT_LAYOUT"), two);
    ASSERT_EQ(dialogName(), QStringLiteral("confirmLayoutSwitch"));
    settle();
    click(manager().modalDialog()->findChild<QQuickItem*>(QStringLiteral("cancelButton")));
    EXPECT_TRUE(waitUntil([this] { return dialogName().isEmpty(); }));
    // Gives a switch that was wrongly left in the queue the time to happen before the checks.
    settle();
    EXPECT_EQ(shownName(), QStringLiteral("Four decks"));
    EXPECT_EQ(gears().size(), 4);

    // A later selection replaces the waiting one; the dialog names the decks that close.
    act(QStringLiteral("ACTION_SELECT_USER_LAYOUT"), solo);
    ASSERT_EQ(dialogName(), QStringLiteral("confirmLayoutSwitch"));
    QQuickItem* dialog = manager().modalDialog();
    // Going from four decks to one closes decks 2 to 4. If the cancelled selection were still
    // waiting, the text would name only decks 3 and 4.
    EXPECT_TRUE(dialog->property("infoText").toString().contains(QStringLiteral("Deck 2, Deck 3 and Deck 4 close")))
        << dialog->property("infoText").toString().toStdString();
    settle();
    click(dialog->findChild<QQuickItem*>(QStringLiteral("confirmButton")));
    // Waits for the layout's name rather than for the dialog to close, since the switch is what
    // the button is for.
    EXPECT_TRUE(waitUntil([this] { return shownName() == QStringLiteral("Solo"); }));
    EXPECT_EQ(gears().size(), 1);
    EXPECT_EQ(dialogName(), QString());
}

// ---------------------------------------------------------------------------------------------------------------
// Renaming, creating, copying, removing.

TEST_F(GearActionsTest, RenameNamesTheLayoutAfterThePrefix)
{
    const QString first = layout(QStringLiteral("First"), 0, true);
    const QString second = layout(QStringLiteral("Second"), 0, true);
    // The first layout is shown while the second is renamed, so a rename that went to the shown
    // layout would be noticed.
    start(1, first, false);
    struct Case
    {
        const char* name;
        QString idText;
        QString newName;
    };
    const Case cases[] = {
        {"braced", second, QStringLiteral("Warm-up")},
        {"without braces", QUuid::fromString(second).toString(QUuid::WithoutBraces), QStringLiteral("Peak time")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The id is part of the action's name and the value carries the new name. Both spellings
        // of the id must lead to the same layout.
        act(QStringLiteral("ACTION_RENAME_LAYOUT_") + c.idText, c.newName);
        EXPECT_EQ(manager().userLayout(second)->name(), c.newName);
        EXPECT_EQ(manager().userLayout(first)->name(), QStringLiteral("First"));
        // Written at once, though it is not the shown layout.
        QFile file(manager().userLayout(second)->filePath());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_TRUE(file.readAll().contains(c.newName.toUtf8()));
    }
    // Another letter case is no rename.
    act(QStringLiteral("action_rename_layout_") + second, QStringLiteral("Nope"));
    // Still the name given by the last case of the loop.
    EXPECT_EQ(manager().userLayout(second)->name(), QStringLiteral("Peak time"));
}

TEST_F(GearActionsTest, CreateWritesANewUserLayoutAndSelectsIt)
{
    const QString empty = layout(QStringLiteral("Empty"), 0, true);
    start(1, empty, false);
    act(QStringLiteral("ACTION_CREATE_LAYOUT"));
    const Layout* created = manager().currentLayout();
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->name(), QStringLiteral("Untitled"));
    EXPECT_EQ(manager().currentLayoutKind(), 1);
    // The id differs from the empty layout's, so a new layout was made and the old one was not
    // just renamed.
    EXPECT_NE(created->id().toString(), empty);
    EXPECT_TRUE(QFileInfo::exists(created->filePath()));
    // The layout written at the start and the new one.
    EXPECT_EQ(manager().layouts(1).size(), 2);
    EXPECT_EQ(dialogName(), QString());
    EXPECT_FALSE(topBarValue("gearMenuLocked").toBool());

    // With decks shown, selecting the new empty layout asks first.
    start(1, layout(QStringLiteral("Duo"), 2, true), false);
    act(QStringLiteral("ACTION_CREATE_LAYOUT"));
    EXPECT_EQ(dialogName(), QStringLiteral("confirmLayoutSwitch"));
    EXPECT_EQ(shownName(), QStringLiteral("Duo"));
    // Empty, the first Untitled, Duo and a second Untitled: the new layout is written even though
    // selecting it still waits for an answer.
    EXPECT_EQ(manager().layouts(1).size(), 4);
}

TEST_F(GearActionsTest, CopyKeepsEveryWindowInAnEditableCopy)
{
    const QString two = layout(QStringLiteral("Two decks"), 2, false);
    start(0, two, false);
    // The same pointers are expected after the copy: the decks run on and only the layout around
    // them changes.
    const QList<Gear*> before = gears();
    act(QStringLiteral("ACTION_COPY_LAYOUT"));
    const Layout* copy = manager().currentLayout();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(manager().currentLayoutKind(), 1);
    EXPECT_EQ(copy->name(), QStringLiteral("Untitled"));
    EXPECT_EQ(copy->itemsOfType(GEARTYPE_PLAYER).size(), 2);
    EXPECT_TRUE(QFileInfo::exists(copy->filePath()));
    EXPECT_EQ(gears(), before);
    // The copy has as many decks as the layout it came from, so none would close and nothing is
    // asked.
    EXPECT_EQ(dialogName(), QString());
    EXPECT_FALSE(topBarValue("gearMenuLocked").toBool());
    EXPECT_FALSE(topBarValue("layoutMenuLocked").toBool());

    // Without a shown layout a copy is a new layout.
    start(0, kMissingId, false);
    act(QStringLiteral("ACTION_COPY_LAYOUT"));
    EXPECT_EQ(shownName(), QStringLiteral("Untitled"));
    EXPECT_EQ(manager().currentLayoutKind(), 1);
    EXPECT_TRUE(manager().currentLayout()->items().isEmpty());
}

TEST_F(GearActionsTest, RemoveNeedsAnUnlockedLayout)
{
    const QString shown = layout(QStringLiteral("Shown"), 0, true);
    const QString other = layout(QStringLiteral("Other"), 0, true);
    // The locked pass comes first because the unlocked one removes the layout that both passes
    // need.
    for (bool locked : {true, false}) {
        SCOPED_TRACE(locked);
        start(1, shown, locked);
        // Read before the action, as the layout can no longer be asked for its path once it is
        // removed.
        const QString file = manager().userLayout(other)->filePath();
        act(QStringLiteral("ACTION_REMOVE_LAYOUT"), other);
        EXPECT_EQ(manager().userLayout(other) != nullptr, locked);
        EXPECT_EQ(QFileInfo::exists(file), locked);
        EXPECT_EQ(shownName(), QStringLiteral("Shown"));
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Actions that arrive while a layout is created.

TEST_F(GearActionsTest, ActionArrivingWhileALayoutIsCreatedRunsInTheNewLayout)
{
    start(1, layout(QStringLiteral("Empty"), 0, true), false);
    // Queued as the gear menu queues it; the creation's event processing delivers it.
    QMetaObject::invokeMethod(window.get(), "handleAction", Qt::QueuedConnection,
                              Q_ARG(QString, QStringLiteral("ACTION_REQUEST_GEAR")),
                              Q_ARG(QVariant, QVariant(static_cast<int>(GEARTYPE_MIXER))));
    act(QStringLiteral("ACTION_CREATE_LAYOUT"));
    // Creating the layout has delivered the queued request by now, but the request must be held
    // back rather than act on a layout that is being replaced.
    EXPECT_TRUE(gears().isEmpty());
    ASSERT_EQ(shownName(), QStringLiteral("Untitled"));
    Layout* created = manager().currentLayout();

    // Waiting runs the event loop, which lets the held request go ahead. The mixer must then be in
    // the new layout, whose pointer was taken before the wait.
    EXPECT_TRUE(waitUntil([this] { return gears().size() == 1; }));
    ASSERT_EQ(created->items().size(), 1);
    EXPECT_EQ(created->items().first()->gearType(), static_cast<int>(GEARTYPE_MIXER));
}

} // namespace
