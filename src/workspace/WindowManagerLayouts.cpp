// The window manager's layouts: switching between them (reusing the windows and gears both layouts share),
// selecting a supplied or a user layout, restoring the last one at start, creating, copying, renaming and removing
// user layouts, and drawing their miniatures.
#include "mappingui/DeviceListModelIf.h"
#include "workspace/Gear.h"
#include "workspace/GearFactory.h"
#include "workspace/GearModel.h"
#include "workspace/GearWindow.h"
#include "workspace/KavelWindow.h"
#include "workspace/Layout.h"
#include "workspace/LayoutItem.h"
#include "workspace/LayoutMiniature.h"
#include "workspace/LayoutModel.h"
#include "workspace/WindowManager.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QPainter>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

namespace
{

const QString kNotificationDialog = QStringLiteral("qrc:/data/components/dialogs/LayoutSwitchNotificationDialog.qml");
const QString kNewLayoutName = QStringLiteral("Untitled");

} // namespace

WindowManager::LayoutOperation::LayoutOperation(WindowManager& manager)
    : manager_(manager)
{
    ++manager_.layoutOperationDepth_;
}

WindowManager::LayoutOperation::~LayoutOperation()
{
    if (--manager_.layoutOperationDepth_ == 0 && !manager_.deferredOperations_.isEmpty())
        QMetaObject::invokeMethod(
            &manager_, [manager = &manager_] { manager->runDeferredOperations(); }, Qt::QueuedConnection);
}

bool WindowManager::deferIfSwitching(std::function<void()> operation)
{
    if (switchEventsDepth_ == 0 || !operation)
        return false;
    deferredOperations_.append(std::move(operation));
    return true;
}

void WindowManager::processEventsDeferringOperations()
{
    const LayoutOperation operation(*this);
    ++switchEventsDepth_;
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    --switchEventsDepth_;
}

void WindowManager::runDeferredOperations()
{
    // Inside another switch's event processing they keep waiting; that switch posts them again when it ends.
    if (switchEventsDepth_ > 0)
        return;
    // Run in arrival order; one that starts another switch may defer further operations, which come after these.
    const QList<std::function<void()>> operations = std::exchange(deferredOperations_, {});
    for (const std::function<void()>& operation : operations)
        operation();
}

int WindowManager::toPixels(double fraction, int extent)
{
    return static_cast<int>(std::lround(fraction * extent));
}

bool WindowManager::hasWindow(const KavelWindow* window) const
{
    return window != nullptr && windows_.contains(const_cast<KavelWindow*>(window));
}

bool WindowManager::switchToLayout(Layout* layout, bool userLayout)
{
    const LayoutOperation operation(*this);
    emit layoutAboutToChange(layout);
    const bool snappingWasSuppressed = snappingSuppressed_;
    snappingSuppressed_ = true;

    for (ColorUse& use : playerColorUse_)
        use.uses = 0;
    const QList<LayoutItem*> items = layout != nullptr ? layout->items() : QList<LayoutItem*>();
    // Counts restart from the new layout's own deck colours, so that a deck built for it takes a colour no other
    // deck of the layout shows.
    for (const LayoutItem* item : items) {
        if (item->gearType() == GEARTYPE_PLAYER && item->color().isValid())
            changeColorUse(item->color().name(), +1);
    }

    QList<GearWindow*> oldWindows = gearWindows();
    for (GearWindow* window : std::as_const(oldWindows)) {
        // Hidden for the switch only: the item keeps whether the user shows the window.
        LayoutItem* item = window->layoutItem();
        const bool shown = item == nullptr || item->isVisible();
        window->setVisible(false);
        if (item != nullptr)
            item->setVisible(shown);
    }
    // Lets the notification dialog paint. Window and layout operations that arrive meanwhile wait for the end of the
    // operation.
    processEventsDeferringOperations();
    // A window may have gone while events ran.
    oldWindows.removeIf([this](GearWindow* window) { return !gearWindows_.contains(window); });

    QMap<GearType, QSet<int>> typeIndexes;
    for (const LayoutItem* item : items)
        typeIndexes[static_cast<GearType>(item->gearType())].insert(item->typeIndex());
    if (gearFactory_ != nullptr)
        gearFactory_->clearTypeIndexes();

    Layout* shownBefore = currentLayout();
    for (qsizetype n = 0; n < items.size(); ++n) {
        LayoutItem* item = items.at(n);
        Gear* gear = placeItem(item, oldWindows, userLayout);
        if (gear == nullptr)
            continue;
        if (gearFactory_ != nullptr)
            gearFactory_->model()->moveGear(gear, static_cast<int>(n));
        if (shownBefore != nullptr && shownBefore != layout)
            shownBefore->moveItem(item->gearType(), item->typeIndex(), static_cast<int>(n));
    }

    for (GearWindow* window : std::as_const(oldWindows)) {
        // The old window's colour is counted for its own removal, which uncounts it.
        if (window->gearType() == GEARTYPE_PLAYER)
            changeColorUse(window->color().name(), +1);
        if (window->gear() != nullptr)
            removeGear(window->gear(), false);
        else
            removeGearWindow(window, false);
    }
    if (gearFactory_ != nullptr)
        gearFactory_->setTypeIndexes(typeIndexes);

    KavelWindow* focus = nullptr;
    for (GearWindow* window : gearWindows()) {
        window->setContentProperty(QStringLiteral("shapeText"), window->shapeText());
        if (window->gear() != nullptr)
            applyRoutingSoon(window->gear());
        window->setVisible(window->layoutItem() == nullptr || window->layoutItem()->isVisible());
        if (window->gear() != nullptr && window->gear()->deviceListModel() != nullptr)
            window->gear()->deviceListModel()->refreshMidiLearnStates();
        if (focus == nullptr || window->zValue() > focus->zValue())
            focus = window;
    }
    if (focus != nullptr)
        focus->forceActiveFocus(Qt::OtherFocusReason);

    // The suppression ends before the signals: their receivers may move windows.
    snappingSuppressed_ = snappingWasSuppressed;
    emit refreshGearMenu();
    emit layoutSwitched();
    return true;
}

Gear* WindowManager::placeItem(LayoutItem* item, QList<GearWindow*>& oldWindows, bool userLayout)
{
    const QRect placed = itemRect(*item, workspaceWidth_, workspaceHeight_);
    int x = placed.x();
    int y = placed.y();
    int width = placed.width();
    int height = placed.height();

    const auto reused = std::find_if(oldWindows.begin(), oldWindows.end(), [item](const GearWindow* window) {
        return window->gearType() == item->gearType() && window->gear() != nullptr &&
               window->gear()->typeIndex() == item->typeIndex();
    });
    if (reused != oldWindows.end()) {
        GearWindow* window = *reused;
        oldWindows.erase(reused);
        Gear* gear = window->gear();
        gear->setTypeIndex(item->typeIndex());
        window->setLayoutItem(item);
        // A supplied layout shows no window maximised; its item keeps the flag all the same.
        const bool itemMaximised = item->isMaximized();
        const bool maximised = userLayout && itemMaximised;
        if (maximised) {
            x = 0;
            y = kTopStrip;
            width = workspaceWidth_;
            height = workspaceHeight_;
        }
        window->setMaximized(maximised);
        window->setButtonState(QStringLiteral("ACTION_MAXIMIZE"), maximised);
        item->setMaximized(itemMaximised);
        window->moveTo(QPointF(x, y));
        window->setContentWidth(width);
        window->setContentHeight(height);
        window->setZValue(item->z());
        window->setColor(item->color());
        gear->setUuid(item->uuid());
        gear->setPendingRoutingText(item->output());
        return gear;
    }

    Gear* gear = gearFactory_ != nullptr
                     ? gearFactory_->createGear(static_cast<GearType>(item->gearType()), item->typeIndex())
                     : nullptr;
    if (gear == nullptr)
        return nullptr;
    if (!item->uuid().isEmpty())
        gear->setUuid(item->uuid());
    gear->setPendingRoutingText(item->output());
    GearWindow* window = createWindowForItem(item);
    if (window == nullptr) {
        // A gear whose window cannot be built would linger in the gear model, out of every layout's reach.
        qDebug() << "UNABLE to add gear";
        gearFactory_->destroyGear(gear);
        return nullptr;
    }
    gear->setWindow(window);
    gear->loadSettings();
    window->setGear(gear);
    window->loadSettings();
    gearFactory_->publishGear(gear);
    if (window->gear() != nullptr) {
        window->setParentItem(sceneItem());
        windows_.append(window);
        gearWindows_.append(window);
        window->setMaximized(item->isMaximized());
    } else {
        qDebug() << "UNABLE to add gear";
    }
    return gear;
}

void WindowManager::setEveryWindowMovable(bool movable)
{
    for (KavelWindow* window : std::as_const(gearWindows_))
        window->setMovable(movable);
}

void WindowManager::selectIds(int kind, const QString& id)
{
    userLayouts_->setSelectedId(kind == 1 ? id : QString());
    defaultLayouts_->setSelectedId(kind == 0 ? id : QString());
}

void WindowManager::setIXOLayout(const QString& id)
{
    if (deferIfSwitching([this, id] { setIXOLayout(id); }))
        return;
    const LayoutOperation operation(*this);
    saveLayout();
    const QString target = id.isEmpty() ? kStandardDefaultLayoutId : id;
    Layout* layout = defaultLayouts_->layoutById(target);
    if (layout == nullptr || (target == currentLayoutId_ && currentLayoutKind_ == 0))
        return;
    switchToLayout(layout, false);
    currentLayoutKind_ = 0;
    currentLayoutId_ = target;
    selectIds(0, target);
    setEveryWindowMovable(false);
    emit layoutShown();
}

void WindowManager::setUserLayout(const QString& id)
{
    if (deferIfSwitching([this, id] { setUserLayout(id); }))
        return;
    const LayoutOperation operation(*this);
    saveLayout();
    Layout* layout = userLayouts_->layoutById(id);
    if (layout == nullptr) {
        setIXOLayout(QString());
        return;
    }
    if (id == currentLayoutId_ && currentLayoutKind_ == 1)
        return;
    switchToLayout(layout, true);
    currentLayoutKind_ = 1;
    currentLayoutId_ = id;
    selectIds(1, id);
    userLayouts_->refreshAll();
    setEveryWindowMovable(isLayoutEditable());
    emit layoutShown();
}

void WindowManager::restoreLastLayout(const QSize& size)
{
    const LayoutOperation operation(*this);
    // The size the window had when it was last closed stands in only until the view tells the scene its own: a
    // layout restored later (after the first-run setup) is placed on the screen the window is on now.
    if (size.width() >= 0 && size.height() >= 0 && (sceneWidth_ < 0 || sceneHeight_ < 0)) {
        sceneWidth_ = size.width();
        sceneHeight_ = size.height();
        // A workspace that was never given its size takes this one: layouts are placed on it.
        if (workspaceWidth_ < 0 || workspaceHeight_ < 0) {
            workspaceWidth_ = size.width();
            workspaceHeight_ = size.height() - kTopStrip;
        }
    }
    const bool damaged = repairLayouts();
    if (userLayouts_->rowCount() == 0 && defaultLayouts_->rowCount() == 0) {
        Layout* layout = createLayout();
        saveLayout();
        if (layout != nullptr)
            setUserLayout(layout->id().toString());
        return;
    }
    const QString id = std::exchange(currentLayoutId_, QString());
    if (currentLayoutKind_ != 0 && !id.isEmpty()) {
        // An unknown user layout falls back to the standard default layout.
        setUserLayout(id);
    } else {
        // So does a stored supplied layout that no longer exists.
        setIXOLayout(defaultLayouts_->layoutById(id) != nullptr ? id : QString());
    }
    // A damaged file took the layout away: rather than an empty workspace, another layout that reads.
    if (currentLayout() == nullptr && damaged) {
        if (!defaultLayouts_->layouts().isEmpty())
            setIXOLayout(defaultLayouts_->layouts().constFirst()->id().toString(QUuid::WithBraces));
        else if (!userLayouts_->layouts().isEmpty())
            setUserLayout(userLayouts_->layouts().constFirst()->id().toString(QUuid::WithBraces));
    }
    if (currentLayout() == nullptr)
        qWarning().noquote() << "No layout to show: the stored layout" << id
                             << "and the standard default layout are both missing";
}

bool WindowManager::repairLayouts()
{
    bool found = false;
    for (LayoutModel* model : {defaultLayouts_, userLayouts_}) {
        for (const LayoutModel::SetAsideFile& file : model->takeSetAsideFiles()) {
            found = true;
            // Only supplied layouts have a delivered copy; the user's own have none to be written again from.
            const QString delivered = QDir(suppliedLayoutsFolder_).filePath(file.fileName);
            const bool restored = model == defaultLayouts_ && !suppliedLayoutsFolder_.isEmpty() &&
                                  QFileInfo::exists(delivered) &&
                                  model->restoreFile(delivered, file.fileName) != nullptr;
            layoutRepairs_.append({file.fileName, file.keptAs, restored});
        }
    }
    return found;
}

void WindowManager::setPendingLayoutSwitch(int kind, const QString& id)
{
    pendingLayoutKind_ = kind;
    pendingLayoutId_ = id;
}

void WindowManager::confirmPendingLayoutSwitch()
{
    if (deferIfSwitching([this] { confirmPendingLayoutSwitch(); }))
        return;
    const LayoutOperation operation(*this);
    if (modalDialog_ != nullptr) {
        modalDialog_->setProperty("visible", false);
        emit modalDialogClosed();
    }
    showModalDialog(kNotificationDialog);
    if (pendingLayoutKind_ == 1)
        setUserLayout(pendingLayoutId_);
    else
        setIXOLayout(pendingLayoutId_);
    closeModalDialog();
}

Layout* WindowManager::createLayout()
{
    if (deferIfSwitching([this] { createLayout(); }))
        return nullptr;
    auto* created = new Layout();
    created->setName(kNewLayoutName);
    created->setModel(userLayouts_);
    userLayouts_->addLayout(created);
    if (currentLayoutKind_ == 1) {
        const QModelIndex shown = userLayouts_->indexOfId(currentLayoutId_, 0);
        if (shown.isValid())
            userLayouts_->setData(shown, true, LayoutModel::DirtyRole);
    }
    return created;
}

Layout* WindowManager::copyCurrentLayout()
{
    if (deferIfSwitching([this] { copyCurrentLayout(); }))
        return nullptr;
    const LayoutOperation operation(*this);
    emit layoutAboutToChange(currentLayout());
    saveLayout();
    auto* copy = new Layout();
    copy->setName(kNewLayoutName);
    copy->setModel(userLayouts_);
    userLayouts_->addLayout(copy);
    currentLayoutKind_ = 1;
    currentLayoutId_ = copy->id().toString();
    fillLayoutFromWindows(copy);
    selectIds(1, currentLayoutId_);
    userLayouts_->setData(userLayouts_->indexOfId(currentLayoutId_, 0), true, LayoutModel::DirtyRole);
    setEveryWindowMovable(isLayoutEditable());
    emit layoutSwitched();
    emit layoutShown();
    return copy;
}

void WindowManager::fillLayoutFromWindows(Layout* layout)
{
    if (layout == nullptr)
        return;
    // The windows describe where they stand; taking their new items must not move them.
    const SnappingSuppression suppression(*this);
    for (GearWindow* window : gearWindows()) {
        auto* item = new LayoutItem(window);
        window->setLayoutItem(item);
        userLayouts_->addLayoutItem(layout, item);
    }
}

void WindowManager::renameLayout(const QString& id, const QString& name)
{
    userLayouts_->renameLayout(id, name);
}

void WindowManager::removeLayout(const QString& layoutId)
{
    if (deferIfSwitching([this, layoutId] { removeLayout(layoutId); }))
        return;
    const LayoutOperation operation(*this);
    // Only a shown user layout takes its windows along; the supplied layout that replaces it is never removed.
    if (layoutId == currentLayoutId_ && currentLayoutKind_ == 1) {
        showModalDialog(kNotificationDialog);
        for (GearWindow* window : gearWindows()) {
            if (window->gear() != nullptr)
                removeGear(window->gear(), false);
        }
        setIXOLayout(kStandardDefaultLayoutId);
        closeModalDialog();
    }
    userLayouts_->removeLayout(userLayouts_->layoutById(layoutId));
}

QPixmap WindowManager::layoutIcon(const QString& id, int kind, const QSize& size) const
{
    const Layout* layout = kind != 0 ? userLayouts_->layoutById(id) : defaultLayouts_->layoutById(id);
    const bool current = kind == currentLayoutKind_ && id == currentLayoutId_;
    return QPixmap::fromImage(
        drawLayoutMiniature(layout != nullptr ? layout->items() : QList<LayoutItem*>(), size, current));
}
