// The window manager's gear windows: taking them from the cache for layout items, putting them on the scene,
// removing them with their gears, and saving the shown layout.

#include "workspace/Gear.h"
#include "workspace/GearFactory.h"
#include "workspace/GearWindow.h"
#include "workspace/Layout.h"
#include "workspace/LayoutItem.h"
#include "workspace/LayoutModel.h"
#include "workspace/WindowCache.h"
#include "workspace/WindowManager.h"

#include <QDebug>
#include <QPointer>

#include <algorithm>

// Puts gear windows on the scene, takes them off again and saves the layout they belong to.
// createWindowForItem gets a window from the cache, the caller pairs it with a gear, and
// addGearWindow or placeItem enters it in the window lists. removeGear saves and detaches the
// pair, then removeGearWindow hands the window back to the cache. currentLayoutKind_ and
// currentLayoutId_ decide which layout an added item reaches, so both must match what is on screen
// before a window is added.
void WindowManager::refillWindowCache()
{
    windowCache_->refill();
}

// Returns a list of its own, so a caller such as removeLayout can remove windows while it walks
// the result. The unchecked cast holds because addGearWindow and placeItem append only GearWindow
// objects.
QList<GearWindow*> WindowManager::gearWindows() const
{
    QList<GearWindow*> result;
    result.reserve(gearWindows_.size());
    for (KavelWindow* window : gearWindows_)
        result.append(static_cast<GearWindow*>(window));
    return result;
}

// Gives null for a null item or when the cache yields no window, and the caller must handle both.
// The window is not yet on the scene or in any list, and has no gear from here.
GearWindow* WindowManager::createWindowForItem(LayoutItem* item)
{
    if (item == nullptr)
        return nullptr;
    const SnappingSuppression suppression(*this);
    if (!item->color().isValid())
        item->setColor(defaultGearColor(static_cast<GearType>(item->gearType())));
    GearWindow* window = windowCache_->take(item->gearType());
    if (window != nullptr) {
        window->setLayoutItem(item);
        window->layoutItemApplied();
        window->setMidiLearnEnabled(midiLearnOn_);
    }
    return window;
}

void WindowManager::addGearWindow(GearWindow* window, bool addToLayout)
{
    if (window == nullptr || window->gear() == nullptr) {
        qDebug() << "UNABLE to add gear";
        return;
    }
    window->setParentItem(scene_.get());
    // The lists are checked first, so adding the same window twice leaves one entry in each.
    if (!windows_.contains(window))
        windows_.append(window);
    if (!gearWindows_.contains(window))
        gearWindows_.append(window);
    window->setMovable(!layoutLocked_);
    LayoutItem* item = window->layoutItem();
    window->setMaximized(item != nullptr && item->isMaximized());
    if (!addToLayout || currentLayoutId_.isEmpty())
        return;
    if (currentLayoutKind_ != 1) {
        // A gear the user adds to a supplied layout is kept in it, as in a layout of the user's own.
        Layout* layout = defaultLayout(currentLayoutId_);
        if (item == nullptr || layout == nullptr)
            return;
        bringToFront(window);
        // Read after bringToFront, so the item stores the z the window has once it is raised.
        item->setZ(static_cast<int>(window->zValue()));
        defaultLayouts_->addLayoutItem(layout, item);
        refreshLayoutIcons();
        saveLayout();
        applyRoutingSoon(window->gear());
        return;
    }
    window->forceActiveFocus(Qt::OtherFocusReason);
    bringToFront(window);
    if (item != nullptr) {
        Layout* layout = userLayout(currentLayoutId_);
        if (layout == nullptr) {
            // The shown id names no layout (its file went away): the window starts a new one.
            layout = new Layout();
            layout->setName(QStringLiteral("Untitled"));
            userLayouts_->addLayout(layout);
            // refreshLayoutIcons looks the layout up by this id and would miss the new one if it
            // still held the old id.
            currentLayoutId_ = layout->id().toString();
        }
        userLayouts_->addLayoutItem(layout, item);
    }
    refreshLayoutIcons();
    saveLayout();
    applyRoutingSoon(window->gear());
}

void WindowManager::applyRoutingSoon(Gear* gear)
{
    // A gear made before the mixer finds the mixer's inputs in its output list only after the list's queued
    // refresh: the routing text is applied once the event loop has run.
    QMetaObject::invokeMethod(
        this,
        [gear = QPointer<Gear>(gear)] {
            // The gear may be deleted before the queued call runs; the QPointer is then null and
            // nothing happens.
            if (gear != nullptr)
                gear->applyPendingRoutingText();
        },
        Qt::QueuedConnection);
}

void WindowManager::removeGear(Gear* gear, bool removeFromLayout)
{
    if (gear == nullptr)
        return;
    // During a switch's event processing the removal is only queued, and this call returns with
    // the gear still alive. The guard makes the queued run harmless if the gear has gone by then.
    if (deferIfSwitching([this, guarded = QPointer<Gear>(gear), removeFromLayout] {
            if (guarded != nullptr)
                removeGear(guarded, removeFromLayout);
        }))
        return;
    GearWindow* window = gear->window();
    if (window != nullptr) {
        // Settings are saved while window and gear still point at each other. Both links are cut
        // before removeGearWindow, so the window reaches the cache without a pointer to a gear
        // about to be destroyed.
        window->saveSettings();
        gear->saveSettings();
        gear->prepareForRemoval();
        window->releaseBackend();
        gear->setWindow(nullptr);
        window->setGear(nullptr);
        removeGearWindow(window, removeFromLayout);
    }
    // Whichever branch runs, the caller must not use the gear pointer afterwards.
    if (gear->factory() != nullptr)
        gear->factory()->destroyGear(gear);
    else
        delete gear;
}

void WindowManager::removeGearWindow(GearWindow* window, bool removeFromLayout)
{
    if (window == nullptr)
        return;
    // Gives back the use counted for this deck's colour. switchToLayout counts an old window's
    // colour just before removing it so that this step balances.
    if (window->gearType() == GEARTYPE_PLAYER)
        changeColorUse(window->color().name(), -1);
    for (KavelWindow* child : window->childWindows())
        removeWindowItem(child);
    LayoutItem* item = window->layoutItem();
    if (item != nullptr)
        item->setWindow(nullptr);
    // Leaving the scene lowers the windows above it.
    removeWindowItem(window);
    // The shown layout, a supplied one too, forgets a gear the user removes.
    if (removeFromLayout && item != nullptr && currentLayout() != nullptr) {
        layoutModel(currentLayoutKind_)->removeLayoutItem(currentLayout(), item);
        saveLayout();
    }
    // Comes last, because the steps above still read the window and its item.
    windowCache_->push(window);
}

bool WindowManager::isGearWindowWithGear(const QQuickItem* item) const
{
    // Only addresses are compared, so any item may be passed; null, a foreign item or a gear
    // window without a gear gives false.
    for (KavelWindow* window : gearWindows_) {
        if (window == item)
            return static_cast<GearWindow*>(window)->gear() != nullptr;
    }
    return false;
}

void WindowManager::raiseWindowToTop(int position)
{
    Gear* gear = gearFactory_ != nullptr ? gearFactory_->gear(position) : nullptr;
    if (gear != nullptr && isUserLayoutShown() && gear->window() != nullptr)
        bringToFront(gear->window());
}

// Items hold fractions of the workspace, and each value is rounded on its own: a width of 0.25 in
// a workspace 1001 wide is 250.25, so 250 pixels. Only y is shifted, because the workspace starts
// below the top strip.
QRect WindowManager::itemRect(const LayoutItem& item, int workspaceWidth, int workspaceHeight)
{
    return {toPixels(item.x(), workspaceWidth), toPixels(item.y(), workspaceHeight) + kTopStrip,
            toPixels(item.width(), workspaceWidth), toPixels(item.height(), workspaceHeight)};
}

void WindowManager::fitWindowsToScene()
{
    // The sizes are negative until the workspace is first given one, and fractions of that would
    // make no usable rectangle.
    if (workspaceWidth_ <= 0 || workspaceHeight_ <= 0)
        return;
    const SnappingSuppression suppression(*this);
    for (GearWindow* window : gearWindows()) {
        const LayoutItem* item = window->layoutItem();
        if (item == nullptr)
            continue;
        // Maximised counts only in a user layout; under a supplied one the window takes its item's
        // rectangle.
        const QRect rect = window->isMaximized() && isUserLayoutShown()
                               ? QRect(0, kTopStrip, workspaceWidth_, workspaceHeight_)
                               : itemRect(*item, workspaceWidth_, workspaceHeight_);
        // The size first: the move keeps the window inside the scene with the size it will have.
        window->setContentWidth(rect.width());
        window->setContentHeight(rect.height());
        window->moveTo(rect.topLeft());
        window->setContentProperty(QStringLiteral("shapeText"), window->shapeText());
    }
}

void WindowManager::saveLayout()
{
    // The routing lives in the gears, so it is copied into the items before the model writes them.
    for (GearWindow* window : gearWindows()) {
        if (window->gear() != nullptr && window->layoutItem() != nullptr)
            window->layoutItem()->setOutput(window->gear()->routingText());
    }
    Layout* layout = currentLayout();
    LayoutModel* model = layoutModel(currentLayoutKind_);
    if (layout == nullptr || model == nullptr)
        return;
    qDebug().noquote() << "saving layout" << layout->id().toString();
    model->saveLayout(layout, currentLayoutKind_ == 0);
    model->refreshAll();
}

void WindowManager::refreshLayoutIcons()
{
    LayoutModel* model = layoutModel(currentLayoutKind_);
    if (model == nullptr)
        return;
    const QModelIndex index = model->indexOfId(currentLayoutId_, 1);
    emit layoutChanged(index, index);
    model->setData(index, QVariant(), LayoutModel::IconRole);
}

void WindowManager::changeColorUse(const QString& name, int delta)
{
    for (ColorUse& use : playerColorUse_) {
        if (use.name == name) {
            // Held at zero: a count of 0 with a delta of -1 stays 0. A colour name not in the list
            // changes nothing.
            use.uses = std::max(0, use.uses + delta);
            return;
        }
    }
}
