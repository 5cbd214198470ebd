// A window's popups: "SHOW_POPUP" with a popup its content declares, "CREATE_AND_SHOW_POPUP_FROM_FILE" with a popup
// built from a file beside its container, from C++ values and from clicks in the QML.
#include "PopupTestSupport.h"
#include "workspace/MenuPlacement.h"

#include <QPointer>
#include <QQmlListReference>
#include <QTest>

#include <gtest/gtest.h>

namespace
{

using kestro::test::DebugCapture;
using kestro::test::PopupTest;

const QString kShowPopup = QStringLiteral("SHOW_POPUP");
// Both actions go through handleAction, but their values differ: this one takes a map with a file,
// a container and optional properties, while "SHOW_POPUP" takes the popup item itself or a list
// holding it.
const QString kFromFile = QStringLiteral("CREATE_AND_SHOW_POPUP_FROM_FILE");

// Adds to the popup fixture a second way in, the file button, which serves as the container of
// popups built from files. Tests either call handleAction on the window or click in the view.
class KavelWindowPopupsTest : public PopupTest
{
  protected:
    void SetUp() override
    {
        PopupTest::SetUp();
        // A skip in the base SetUp leaves that function alone, so it is checked again here;
        // otherwise the lines below would use a window that may not have been built.
        if (IsSkipped())
            return;
        // Requests name files such as "test/ScenePopup.qml", which resolve under
        // qrc:/data/components/. The redirects answer those addresses with the test's own content,
        // the second one with a component that fails to load.
        redirect(QUrl(QStringLiteral("qrc:/data/components/test/ScenePopup.qml")), kPopupUrl);
        redirect(QUrl(QStringLiteral("qrc:/data/components/test/Broken.qml")),
                 QUrl(QStringLiteral("qrc:/test/BrokenWindow.qml")));
        fileButton = window->content()->findChild<QQuickItem*>(QStringLiteral("fileButton"));
        // A fatal failure in SetUp keeps the test body from running, so the tests use the button
        // without checking it.
        ASSERT_NE(fileButton, nullptr);
    }
    // The "properties" key is left out when there are none, so the window also meets requests
    // without it. A null container is allowed and is used to provoke a refusal.
    QVariantMap request(const QString& file, QObject* container, const QVariantMap& properties = {}) const
    {
        QVariantMap map{{QStringLiteral("file"), file}, {QStringLiteral("container"), QVariant::fromValue(container)}};
        if (!properties.isEmpty())
            map.insert(QStringLiteral("properties"), properties);
        return map;
    }
    // Content of the popup opened last, or null when none is open, so a test asserts that a popup
    // is open before it uses the result.
    QQuickItem* shownContent() const
    {
        const QList<ContextMenu*> menus = windowManager->openMenus();
        return menus.isEmpty() ? nullptr : menus.last()->content();
    }
    // Maps the top left corner and takes the item's size as it is, so the result holds for items
    // that are neither scaled nor rotated against the scene.
    QRectF sceneRectOf(const QQuickItem* item) const
    {
        return QRectF(item->mapToItem(windowManager->sceneItem(), QPointF(0, 0)), item->size());
    }
    // The row of the shown popup with that text, in the view's coordinates.
    QPoint rowCentre(const QString& text) const
    {
        // The popup's column lays its rows out when the scene is polished.
        EXPECT_TRUE(waitUntil([this] {
            // Read afresh on each poll, because the popup may not be open yet when the wait
            // begins.
            const QQuickItem* content = shownContent();
            return content != nullptr && content->height() > 2 * 20;
        }));
        // Repeater rows are child items, not QObject children.
        QList<QQuickItem*> items{shownContent()};
        // Walks the item tree level by level: the first item is taken off the front and its
        // children go to the back, until the row is found or the list runs out.
        while (!items.isEmpty()) {
            // Null when no popup was open: the wait above records its failure without leaving the
            // function, and the walk then ends at the missing row.
            const QQuickItem* row = items.takeFirst();
            if (row == nullptr)
                continue;
            // The text alone could also match a label inside a row; the triggered() signal picks
            // out the item that acts on a click.
            if (row->property("text").toString() == text && row->metaObject()->indexOfSignal("triggered()") >= 0)
                return row->mapToScene(QPointF(row->width() / 2, row->height() / 2)).toPoint();
            items.append(row->childItems());
        }
        ADD_FAILURE() << "no row " << text.toStdString();
        return QPoint();
    }

    QQuickItem* fileButton = nullptr;
};

TEST_F(KavelWindowPopupsTest, ShowPopupTakesEveryFormOfList)
{
    // The anchor text reads "x, y, width x height" in scene pixels: here a rectangle at (400,
    // 300), 90 wide and 28 high. Without an anchor the window manager refuses the popup.
    popup->setProperty("anchor", QStringLiteral("400, 300, 90x28"));
    // Different C++ types a QVariant can carry for the same popup; the window has to unwrap each
    // of them to the same item.
    const std::pair<const char*, QVariant> forms[] = {
        {"list reference", QVariant::fromValue(QQmlListReference(holder, "data"))},
        {"variant list", QVariantList{QVariant::fromValue<QObject*>(popup)}},
        {"object list", QVariant::fromValue(QObjectList{popup})},
        {"single item", QVariant::fromValue<QObject*>(popup)},
    };
    for (const auto& [name, value] : forms) {
        window->handleAction(kShowPopup, value);
        ASSERT_EQ(windowManager->openMenus().size(), 1) << name;
        const ContextMenu* menu = windowManager->openMenus().first();
        EXPECT_EQ(menu->content(), popup) << name;
        EXPECT_EQ(menu->owner(), window) << name;
        EXPECT_EQ(windowManager->lastMenuId(), "_" + window->objectId() + "_testMenu") << name;
        EXPECT_TRUE(holder->property("menuOpen").toBool()) << name;
        // Hiding in each round keeps the count of open menus at one and hands the popup back to
        // its holder, ready for the next form.
        windowManager->hideContextMenus();
        EXPECT_EQ(popup->parentItem(), holder) << name;
    }

    // The content's opening direction is the one tried first.
    popup->setProperty("preferredOpeningDirection", 4);
    window->handleAction(kShowPopup, QVariant::fromValue<QObject*>(popup));
    ASSERT_EQ(windowManager->openMenus().size(), 1);
    EXPECT_EQ(windowManager->openMenus().first()->arrowType(), 4);
    // The menu's right edge meets the anchor's left edge at x = 400, so direction 4 places it to
    // the left of the anchor.
    EXPECT_EQ(windowManager->openMenus().first()->x() + windowManager->openMenus().first()->width(), 400);
}

TEST_F(KavelWindowPopupsTest, ShowPopupWithNothingInTheListShowsNothing)
{
    DebugCapture debug;
    // An item without children gives a list reference that is valid but has count 0, a different
    // case from the empty variant list above.
    QQuickItem childless;
    window->handleAction(kShowPopup, QVariantList{});
    window->handleAction(kShowPopup, QVariant::fromValue(QQmlListReference(&childless, "children")));
    EXPECT_EQ(DebugCapture::lines(), QStringList({"ref count 0", "ref count 0"}));
    EXPECT_FALSE(windowManager->isPopupOpen());

    // A popup without an anchor is refused, and the window keeps nothing of it.
    window->handleAction(kShowPopup, QVariant::fromValue<QObject*>(popup));
    EXPECT_FALSE(windowManager->isPopupOpen());
    EXPECT_EQ(popup->parentItem(), holder);
    EXPECT_FALSE(holder->property("menuOpen").toBool());
}

TEST_F(KavelWindowPopupsTest, ClickingTheMenuButtonShowsTheDeclaredPopupAndItsRowsAct)
{
    QTest::mouseClick(view.get(), Qt::LeftButton, Qt::NoModifier, centreOf("menuButton"));
    // The click's action is handled on a later turn of the event loop, so the popup is waited for.
    ASSERT_TRUE(waitUntil([&] { return windowManager->isPopupOpen(); }));
    ASSERT_TRUE(windowManager->isPopupOpen("testMenu"));
    const ContextMenu* menu = windowManager->openMenus().first();
    const QQuickItem* button = window->content()->findChild<QQuickItem*>(QStringLiteral("menuButton"));
    EXPECT_EQ(menu->anchorRect(), sceneRectOf(button));
    EXPECT_EQ(menu->arrowType(), 1);
    // The menu's top edge lies on the button's bottom edge: arrow type 1 goes with a popup below
    // its anchor.
    EXPECT_EQ(menu->y(), sceneRectOf(button).bottom());

    QTest::mouseClick(view.get(), Qt::LeftButton, Qt::NoModifier, rowCentre(QStringLiteral("Cue")));
    ASSERT_TRUE(waitUntil([&] { return !windowManager->isPopupOpen(); }));
    EXPECT_FALSE(windowManager->isPopupOpen());
    // The row's click is seen on both sides: the QML holder keeps "cue", and the window receives
    // the action with value 1.
    EXPECT_EQ(holder->property("lastResult").toString(), "cue");
    ASSERT_FALSE(window->handled.isEmpty());
    EXPECT_EQ(window->handled.last().id, "ACTION_TEST_POPUP");
    EXPECT_EQ(window->handled.last().value.toInt(), 1);
}

TEST_F(KavelWindowPopupsTest, APopupFromAFileBelongsToItsContainerAndTakesItsProperties)
{
    // This object has no parent and the one below has; that difference decides whether the popup
    // takes it over.
    auto* free = new QObject();
    QPointer<QObject> freeWatch = free;
    QObject keeper;
    auto* kept = new QObject(&keeper);

    window->handleAction(kFromFile, request(QStringLiteral("test/ScenePopup.qml"), fileButton,
                                            {{QStringLiteral("menuId"), QStringLiteral("fromFile")},
                                             {QStringLiteral("model"), QVariant::fromValue(free)}}));
    ASSERT_TRUE(windowManager->isPopupOpen("fromFile"));
    QPointer<QQuickItem> first = shownContent();
    // This is the QObject parent, which decides lifetime, not the visual parent item.
    EXPECT_EQ(first->parent(), fileButton);
    EXPECT_EQ(first->property("anchor").toString(), menu_placement::anchorText(sceneRectOf(fileButton)));
    EXPECT_EQ(windowManager->openMenus().first()->anchorRect(), sceneRectOf(fileButton));
    EXPECT_EQ(first->property("model").value<QObject*>(), free);
    EXPECT_EQ(free->parent(), first); // a free object goes with the popup
    // Unlike the id of a declared popup, this one has no window id between the underscore and the
    // menu id.
    EXPECT_EQ(windowManager->lastMenuId(), "_fromFile");

    // Its actions reach the window on a later turn.
    ASSERT_TRUE(QMetaObject::invokeMethod(first, "actionPerformed", Q_ARG(QString, QStringLiteral("ACTION_TEST_FILE")),
                                          Q_ARG(QVariant, 9)));
    settle();
    ASSERT_FALSE(window->handled.isEmpty());
    EXPECT_EQ(window->handled.last().id, "ACTION_TEST_FILE");

    windowManager->hideContextMenus();
    // The deletion may wait for a later turn, so the event loop runs before the pointers are
    // checked.
    settle();
    EXPECT_TRUE(first.isNull());
    EXPECT_TRUE(freeWatch.isNull());

    // An object that belongs somewhere stays there.
    window->handleAction(kFromFile, request(QStringLiteral("test/ScenePopup.qml"), fileButton,
                                            {{QStringLiteral("model"), QVariant::fromValue(kept)}}));
    ASSERT_TRUE(windowManager->isPopupOpen());
    EXPECT_EQ(kept->parent(), &keeper);
    windowManager->hideContextMenus();
    settle();
    // Still in the list, so the object was neither moved to the popup nor deleted with it.
    EXPECT_EQ(keeper.children(), QObjectList({kept}));
}

TEST_F(KavelWindowPopupsTest, APopupFromAFileSaysWhatWentWrong)
{
    {
        // The capture covers the two refusals and ends with this block; the message of the third
        // case is read from the harness.
        DebugCapture debug;
        window->handleAction(kFromFile, request(QStringLiteral("test/ScenePopup.qml"), nullptr));
        ASSERT_EQ(DebugCapture::lines().size(), 1);
        EXPECT_TRUE(DebugCapture::lines().first().startsWith("Unable to open popup. Container: "));
        EXPECT_FALSE(windowManager->isPopupOpen());

        window->handleAction(kFromFile, request(QStringLiteral("test/Broken.qml"), fileButton));
        // The captured lines add up over the block: one from the missing container, one from the
        // broken file.
        ASSERT_EQ(DebugCapture::lines().size(), 2);
        EXPECT_TRUE(DebugCapture::lines().last().contains("Broken")) << DebugCapture::lines().last().toStdString();
        EXPECT_FALSE(windowManager->isPopupOpen());
    }
    // A property the popup lacks is named; the popup still opens.
    window->handleAction(
        kFromFile, request(QStringLiteral("test/ScenePopup.qml"), fileButton, {{QStringLiteral("noSuchProperty"), 1}}));
    const QStringList messages = harness().takeMessages();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages.first().contains("noSuchProperty"));
    EXPECT_TRUE(windowManager->isPopupOpen());
    // No popup is left behind on the container.
    windowManager->hideContextMenus();
    settle();
    int popups = 0;
    // The button may have other children, so a popup is recognised by its "menuId" property.
    for (const QObject* child : fileButton->children())
        popups += child->metaObject()->indexOfProperty("menuId") >= 0 ? 1 : 0;
    EXPECT_EQ(popups, 0);
}

TEST_F(KavelWindowPopupsTest, ClickingTheFileButtonOpensAPopupWithTheQmlValues)
{
    QTest::mouseClick(view.get(), Qt::LeftButton, Qt::NoModifier, centreOf("fileButton"));
    ASSERT_TRUE(waitUntil([&] { return windowManager->isPopupOpen(); }));
    ASSERT_TRUE(windowManager->isPopupOpen("fromFile"));
    // A plain pointer is enough while the popup is open; it must not be used after the row click
    // below, which closes the popup.
    const QQuickItem* content = shownContent();
    EXPECT_EQ(content->property("rowCount").toInt(), 2);
    EXPECT_EQ(content->parent(), fileButton);
    EXPECT_EQ(windowManager->openMenus().first()->anchorRect(), sceneRectOf(fileButton));

    QTest::mouseClick(view.get(), Qt::LeftButton, Qt::NoModifier, rowCentre(QStringLiteral("Loop")));
    ASSERT_TRUE(waitUntil([&] { return !windowManager->isPopupOpen(); }));
    EXPECT_FALSE(windowManager->isPopupOpen());
}

} // namespace
