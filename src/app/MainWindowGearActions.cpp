// The main window's gear and layout actions: adding, removing and showing gears from the gear menu, and selecting,
// confirming, renaming, creating, copying and removing layouts from the layout menu.
#include "app/MainWindow.h"

#include "workspace/Gear.h"
#include "workspace/GearFactory.h"
#include "workspace/GearWindow.h"
#include "workspace/Layout.h"
#include "workspace/LayoutItem.h"
#include "workspace/WindowManager.h"

#include <QDebug>
#include <QQuickItem>
#include <QSet>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace
{

const QString kConfirmLayoutSwitchUrl = QStringLiteral("qrc:/data/components/dialogs/ConfirmLayoutSwitch.qml");
const QString kCancelActionUrl = QStringLiteral("qrc:/data/components/dialogs/CancelActionDialog.qml");
const QString kNotificationUrl = QStringLiteral("qrc:/data/components/dialogs/LayoutSwitchNotificationDialog.qml");

// A number sent from QML (an int, or a JavaScript number as a double) as an int; nothing for any other value, texts
// included, and for a number no int can hold.
std::optional<int> intValue(const QVariant& value)
{
    switch (value.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
        break;
    default:
        return std::nullopt;
    }
    const double number = value.toDouble();
    if (!std::isfinite(number) || number < std::numeric_limits<int>::min() ||
        number > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(number);
}

// A layout id as the layout models keep it: a uuid in braces. A text that is no uuid stays as it is (it names no
// layout).
QString layoutIdText(const QVariant& value)
{
    const QString text = value.toString();
    const QUuid uuid = QUuid::fromString(text);
    return uuid.isNull() ? text : uuid.toString();
}

int deckCount(const Layout* layout)
{
    return layout != nullptr ? static_cast<int>(layout->itemsOfType(GEARTYPE_PLAYER).size()) : 0;
}

// The decks (numbered from 1) of the shown layout that switching to `target` closes: those whose type index the
// target has no deck for.
QVariantList closingDecks(const Layout* shown, const Layout* target)
{
    QSet<int> kept;
    if (target != nullptr) {
        for (const LayoutItem* item : target->itemsOfType(GEARTYPE_PLAYER))
            kept.insert(item->typeIndex());
    }
    QList<int> numbers;
    if (shown != nullptr) {
        for (const LayoutItem* item : shown->itemsOfType(GEARTYPE_PLAYER)) {
            if (!kept.contains(item->typeIndex()))
                numbers.append(item->typeIndex() + 1);
        }
    }
    std::sort(numbers.begin(), numbers.end());
    QVariantList decks;
    for (int number : std::as_const(numbers))
        decks.append(number);
    return decks;
}

} // namespace

bool MainWindow::hasTypedLayout() const
{
    const Layout* layout = windowManager_->currentLayout();
    return layout != nullptr && layout->type() == 1;
}

bool MainWindow::gearRowsEnabled() const
{
    return !windowManager_->isLayoutLocked() && hasTypedLayout();
}

void MainWindow::updateMenuLocks()
{
    // One rule after every selection: a supplied layout is never edited, a user layout follows the lock.
    const bool locked = !windowManager_->isUserLayoutShown() || windowManager_->isLayoutLocked();
    setTopBarProperty(QStringLiteral("gearMenuLocked"), locked);
    setTopBarProperty(QStringLiteral("layoutMenuLocked"), locked);
}

void MainWindow::requestGear(const QVariant& value)
{
    const std::optional<int> type = intValue(value);
    if (!type || !gearRowsEnabled())
        return;
    GearFactory* factory = windowManager_->gearFactory();
    if (factory == nullptr)
        return;
    const auto gearType = static_cast<GearType>(*type);
    Gear* gear = factory->createGear(gearType, 0);
    if (gear == nullptr)
        return;

    // The layout takes the item when the window joins it; until then it is ours.
    auto* item = new LayoutItem();
    item->setGearType(*type);
    if (gearType == GEARTYPE_MIXER)
        item->setSubcomponents({QStringLiteral("EQ"), QStringLiteral("Volume & Gain"), QStringLiteral("Headphones"),
                                QStringLiteral("Crossfader")});
    item->setColor(windowManager_->defaultGearColor(gearType));
    GearWindow* window = windowManager_->createWindowForItem(item);
    if (window == nullptr) {
        // Nothing of the request stays behind: the deck colour, the gear with its type index, the item.
        windowManager_->gearColorChanged(gearType, item->color().name(), QString());
        factory->destroyGear(gear);
        delete item;
        return;
    }
    item->setUuid(gear->uuid());

    // A content that names no initial size keeps its own.
    const QVariant initialWidth = window->contentProperty(QStringLiteral("initialWidth"));
    const QVariant initialHeight = window->contentProperty(QStringLiteral("initialHeight"));
    if (initialWidth.isValid())
        window->setContentWidth(initialWidth.toInt());
    if (initialHeight.isValid())
        window->setContentHeight(initialHeight.toInt());
    const int right = width() - 1;
    const int bottom = height() - 1;
    window->moveTo(QPointF(right / 2 - window->contentWidth() / 2, bottom / 2 - window->contentHeight() / 2));
    window->storeRelativeGeometry();

    // An empty routing text gives the gear the default routing.
    gear->setPendingRoutingText(QString());
    gear->setWindow(window);
    gear->loadSettings();
    window->setGear(gear);
    window->loadSettings();
    factory->publishGear(gear);

    const bool movable = windowManager_->isLayoutEditable();
    window->setMovable(movable);
    windowManager_->addGearWindow(window, true);
    // Putting it on the scene follows the lock alone; a window added to a supplied layout stays where it is.
    window->setMovable(movable);
    // A supplied layout does not take the item: the window still reads it, so it stays ours until the end.
    const Layout* shown = windowManager_->currentLayout();
    if (shown == nullptr || !shown->items().contains(item))
        unownedItems_.emplace_back(item);
}

void MainWindow::removeGearAction(const QVariant& value)
{
    const std::optional<int> position = intValue(value);
    if (!position || !gearRowsEnabled() || windowManager_->gearFactory() == nullptr)
        return;
    windowManager_->removeGear(windowManager_->gearFactory()->gear(*position), true);
}

void MainWindow::toggleTitlebar(const QVariant& value)
{
    const std::optional<int> position = intValue(value);
    if (!position || windowManager_->isLayoutLocked() || windowManager_->gearFactory() == nullptr)
        return;
    windowManager_->gearFactory()->titlebarVisibilityChanged(*position);
}

void MainWindow::toggleGearVisibility(const QVariant& value)
{
    const std::optional<int> position = intValue(value);
    if (!position || !gearRowsEnabled() || windowManager_->gearFactory() == nullptr)
        return;
    windowManager_->gearFactory()->gearVisibilityChanged(*position);
}

void MainWindow::selectLayout(int kind, const QString& id)
{
    WindowManager* windows = windowManager_;
    Layout* shown = windows->currentLayout();
    const Layout* target = kind == 1 ? windows->userLayout(id) : windows->defaultLayout(id);
    if (deckCount(target) < deckCount(shown)) {
        // Decks would close: the switch waits for the user's answer.
        windows->setPendingLayoutSwitch(kind, id);
        windows->showModalDialog(kConfirmLayoutSwitchUrl);
        if (QQuickItem* dialog = windows->modalDialog())
            dialog->setProperty("closingDecks", closingDecks(shown, target));
    } else {
        windows->showModalDialog(kNotificationUrl);
        if (kind == 1)
            windows->setUserLayout(id);
        else
            windows->setIXOLayout(id);
        updateMenuLocks();
        windows->closeModalDialog();
    }
    setTopBarProperty(QStringLiteral("activityIndicatorOn"), false);
}

void MainWindow::selectDefaultLayout(const QVariant& value)
{
    selectLayout(0, layoutIdText(value));
}

void MainWindow::selectUserLayout(const QVariant& value)
{
    const QString id = layoutIdText(value);
    const Layout* target = windowManager_->userLayout(id);
    const Layout* shown = windowManager_->currentLayout();
    if (target != nullptr && shown != nullptr && target->id() == shown->id()) {
        windowManager_->closeModalDialog();
        windowManager_->showModalDialog(kCancelActionUrl);
        if (QQuickItem* dialog = windowManager_->modalDialog()) {
            dialog->setProperty("infoText", QStringLiteral("Layout switch failed."));
            dialog->setProperty("cancelButtonText", QStringLiteral("OK"));
        }
        return;
    }
    selectLayout(1, id);
}

void MainWindow::confirmSelectLayout(const QVariant& /*value*/)
{
    windowManager_->confirmPendingLayoutSwitch();
    updateMenuLocks();
}

void MainWindow::removeLayoutAction(const QVariant& value)
{
    if (windowManager_->isLayoutLocked())
        return;
    windowManager_->removeLayout(layoutIdText(value));
    updateMenuLocks();
}

void MainWindow::renameLayoutAction(const QString& id, const QVariant& value)
{
    qDebug().noquote() << "rename" << id << value.toString();
    // The layout id follows the prefix; a uuid holds no "_", so it is the last piece.
    const QString layoutId = layoutIdText(id.split(QLatin1Char('_')).constLast());
    windowManager_->renameLayout(layoutId, value.toString());
    // The new name is written at once: a layout that is not shown would otherwise lose it when the program ends.
    Layout* renamed = windowManager_->userLayout(layoutId);
    if (renamed == nullptr)
        return;
    if (renamed == windowManager_->currentLayout())
        windowManager_->saveLayout();
    else
        renamed->save(false);
}

void MainWindow::createLayoutAction(const QVariant& /*value*/)
{
    windowManager_->showModalDialog(kNotificationUrl);
    windowManager_->processEventsDeferringOperations();
    Layout* layout = windowManager_->createLayout();
    // The layout shown so far is written before the new one replaces it.
    windowManager_->saveLayout();
    if (layout == nullptr) {
        windowManager_->closeModalDialog();
        return;
    }
    handleAction(QStringLiteral("ACTION_SELECT_USER_LAYOUT"), layout->id().toString());
}

void MainWindow::copyLayoutAction(const QVariant& /*value*/)
{
    if (windowManager_->currentLayout() == nullptr) {
        handleAction(QStringLiteral("ACTION_CREATE_LAYOUT"), QString());
        return;
    }
    windowManager_->showModalDialog(kNotificationUrl);
    windowManager_->processEventsDeferringOperations();
    Layout* copy = windowManager_->copyCurrentLayout();
    // The window manager shows the copy already; selecting the shown layout again would only be refused.
    if (copy != nullptr && windowManager_->currentLayout() != copy)
        handleAction(QStringLiteral("ACTION_SELECT_USER_LAYOUT"), copy->id().toString());
    windowManager_->saveLayout();
    updateMenuLocks();
    windowManager_->closeModalDialog();
}
