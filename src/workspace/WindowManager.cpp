/*
 * Runs the workspace scene: it stacks windows in one QQuickItem, shows a modal dialog among them,
 * hands out player colours and answers which layout is current. Opening a utility window first
 * searches for one already open and raises it; closing takes the window out of the scene and its
 * lists at once and deletes it later. Stacking works on windows_, and utilityWindows_ names the
 * utility windows in it. Settings are read in the constructor and written first in the destructor,
 * which then takes down menus, dialog, windows and cache in a fixed order.
 */
#include "workspace/WindowManager.h"

#include "os/file/Settings.h"
#include "skin/ComponentCache.h"
#include "workspace/Gear.h"
#include "workspace/GearFactory.h"
#include "workspace/GearWindow.h"
#include "workspace/KavelWindow.h"
#include "workspace/Layout.h"
#include "workspace/LayoutModel.h"
#include "workspace/UtilityWindow.h"
#include "workspace/WindowCache.h"

#include <QDebug>
#include <QQmlComponent>
#include <QQmlEngine>

#include <algorithm>
#include <utility>

namespace
{

const QString kLayoutTypeKey = QStringLiteral("windowmanager/selectedlayout_type");
const QString kLayoutIdKey = QStringLiteral("windowmanager/selectedlayout_id");
const QString kLayoutLockKey = QStringLiteral("windowmanager/layoutlock");

// The signature is normalised because the meta-object stores it that way, without extra spaces; an
// unknown method has index -1, which gives false.
bool hasMethod(const QObject* object, const char* signature)
{
    return object->metaObject()->indexOfMethod(QMetaObject::normalizedSignature(signature).constData()) >= 0;
}

} // namespace

const QString WindowManager::kStandardDefaultLayoutId = QStringLiteral("{00000000-0000-0000-0000-000000000001}");
const QString WindowManager::kDefaultGearColor = QStringLiteral("#505050");

WindowManager::WindowManager(QQmlEngine* engine, QObject* actionReceiver, QObject* parent)
    : QObject(parent)
    , engine_(engine)
    , actionReceiver_(actionReceiver)
    , scene_(std::make_unique<QQuickItem>())
{
    scene_->setObjectName(QStringLiteral("workspaceScene"));
    userLayouts_ = new LayoutModel(1, this);
    defaultLayouts_ = new LayoutModel(0, this);
    for (const QString& name : playerColors())
        playerColorUse_.append(ColorUse{name, 0});
    readSettings();
    windowCache_ = new WindowCache(this);
    // Only a change of the user layouts is the user model's to announce: a default layout's index is not its own.
    connect(this, &WindowManager::layoutChanged, userLayouts_,
            [models = userLayouts_](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
                if (topLeft.model() == models && bottomRight.model() == models)
                    emit models->dataChanged(topLeft, bottomRight);
            });
}

WindowManager::~WindowManager()
{
    writeSettings();
    // Menus give their contents back to the windows before those go.
    hideContextMenus();
    delete std::exchange(modalDialog_, nullptr);
    // A closed utility window whose deferred deletion has not run yet goes now, while its owner and the engine that
    // built its content still exist; the deletion drops its pending deferred delete.
    for (const QPointer<KavelWindow>& window : std::exchange(discardedWindows_, {}))
        delete window.data();
    // The layout is saved while the windows still have their gears; the loop below takes them
    // away.
    saveLayout();
    for (GearWindow* window : gearWindows()) {
        if (window->gear() != nullptr)
            removeGear(window->gear(), false);
    }
    delete std::exchange(windowCache_, nullptr);
    // Each window leaves the lists as it goes; a window takes its utility windows with it.
    while (!windows_.isEmpty()) {
        // Reading the last window afresh each round copes with one deletion removing several
        // entries, as an owner and its utility windows do. The removeAll afterwards only compares
        // the pointer, and it makes the loop end even if the window did not leave the list itself.
        KavelWindow* window = windows_.last();
        delete window;
        windows_.removeAll(window);
    }
}

void WindowManager::readSettings()
{
    os::file::Settings settings;
    // The type key decides for both values: without it the standard default layout is chosen. A
    // stored type without an id leaves the id empty, and currentLayout() then returns null.
    if (settings.contains(kLayoutTypeKey)) {
        currentLayoutKind_ = settings.value(kLayoutTypeKey).toInt();
        currentLayoutId_ = settings.value(kLayoutIdKey).toString();
    } else {
        currentLayoutKind_ = 0;
        currentLayoutId_ = kStandardDefaultLayoutId;
    }
    layoutLocked_ = settings.value(kLayoutLockKey, false).toBool();
}

void WindowManager::writeSettings() const
{
    os::file::Settings settings;
    settings.setValue(kLayoutTypeKey, currentLayoutKind_);
    settings.setValue(kLayoutIdKey, currentLayoutId_);
    settings.setValue(kLayoutLockKey, layoutLocked_);
}

void WindowManager::setSceneSize(const QSize& size)
{
    sceneWidth_ = size.width();
    sceneHeight_ = size.height();
    workspaceWidth_ = size.width();
    workspaceHeight_ = size.height() - kTopStrip;
    scene_->setSize(QSizeF(size));
    // A closed dialog is resized too, because closeModalDialog hides the item but keeps it.
    if (modalDialog_ != nullptr) {
        modalDialog_->setProperty("width", sceneWidth_);
        modalDialog_->setProperty("height", sceneHeight_);
    }
    hideContextMenus();
}

// Puts the window above the highest z, sorts the list by z and renumbers, so that z equals the
// index in windows_ and does not grow with each click. With z values 0, 1, 2, raising the first
// gives it 3; the sorted values 1, 2, 3 then become 0, 1, 2. While the layout is locked, neither
// order nor focus changes.
void WindowManager::bringToFront(KavelWindow* window)
{
    if (layoutLocked_ || window == nullptr)
        return;
    int highest = 0;
    for (const KavelWindow* each : std::as_const(windows_))
        highest = std::max(highest, each->zValue());
    window->setZValue(highest + 1);
    std::stable_sort(windows_.begin(), windows_.end(),
                     [](const KavelWindow* a, const KavelWindow* b) { return a->zValue() < b->zValue(); });
    for (qsizetype i = 0; i < windows_.size(); ++i)
        windows_.at(i)->setZValue(static_cast<int>(i));
    window->forceActiveFocus(Qt::OtherFocusReason);
}

KavelWindow* WindowManager::windowAt(const QPointF& scenePosition) const
{
    if (isOverOpenMenu(scenePosition))
        return nullptr;
    KavelWindow* found = nullptr;
    for (KavelWindow* window : windows_) {
        // position() is relative to the parent item, so this test holds for windows placed
        // directly in scene_. Where windows overlap, the one with the higher z wins.
        const QRectF rect(window->position(), QSizeF(window->contentWidth(), window->contentHeight()));
        if (rect.contains(scenePosition) && (found == nullptr || window->zValue() > found->zValue()))
            found = window;
    }
    return found;
}

// Takes the window out of the scene and the lists without deleting it; that is left to the caller.
// A window that is not in the scene is ignored, so a repeated call does no harm. Windows above it
// move down one: removing z 1 from 0, 1, 2, 3 leaves 0, 1, 2.
void WindowManager::removeWindowItem(KavelWindow* window)
{
    if (window == nullptr || window->parentItem() != scene_.get())
        return;
    const int z = window->zValue();
    window->setParentItem(nullptr);
    utilityWindows_.removeAll(window);
    gearWindows_.removeAll(window);
    windows_.removeAll(window);
    for (KavelWindow* other : std::as_const(windows_)) {
        if (other->zValue() > z)
            other->setZValue(other->zValue() - 1);
    }
}

// The id is searched among all utility windows, whoever owns them. Null means that an open one was
// raised and nothing was built, so the caller must not treat it as a failure.
UtilityWindow* WindowManager::createUtilityWindow(const QUrl& url, int x, int y, const QString& id)
{
    for (KavelWindow* window : std::as_const(utilityWindows_)) {
        auto* utility = dynamic_cast<UtilityWindow*>(window);
        if (utility != nullptr && utility->windowId() == id) {
            bringToFront(utility);
            return nullptr;
        }
    }
    auto* window = new UtilityWindow(url, this);
    window->moveTo(QPointF(x, y));
    window->setWindowId(id);
    return window;
}

// Unlike createUtilityWindow, the search covers only this owner's windows. Null comes back both
// when an open window was raised and when there is no owner to build one for.
UtilityWindow* WindowManager::openUtilityWindow(const QUrl& url, KavelWindow* owner, const QString& id)
{
    if (UtilityWindow* open = utilityWindow(owner, id)) {
        bringToFront(open);
        return nullptr;
    }
    if (owner == nullptr)
        return nullptr;
    auto* window = new UtilityWindow(url, owner);
    window->setWindowId(id);
    // Centred on the owner, in whole pixels.
    const QPointF local(static_cast<int>(owner->width()) / 2 - window->contentWidth() / 2,
                        static_cast<int>(owner->height()) / 2 - window->contentHeight() / 2);
    // Turns the offset inside the owner into a scene position. An owner 801 wide and a window 300
    // wide give 400 - 150 = 250; with an unscaled owner at x 100 the window lands at x 350. An
    // owner without a parent item cannot be mapped into the scene, so its own position is added
    // instead.
    const QPointF position =
        owner->parentItem() != nullptr ? owner->mapToItem(scene_.get(), local) : owner->position() + local;
    window->moveTo(position);
    return window;
}

void WindowManager::addUtilityWindow(KavelWindow* window)
{
    if (window == nullptr || windows_.contains(window))
        return;
    windows_.append(window);
    utilityWindows_.append(window);
    window->setParentItem(scene_.get());
    // The size already counts the new window: after three windows at z 0 to 2 it gets 4, which is
    // above them all. The gap goes with the next renumbering in bringToFront.
    window->setZValue(static_cast<int>(windows_.size()));
    window->forceActiveFocus(Qt::OtherFocusReason);
}

// A null owner finds the windows that have none.
UtilityWindow* WindowManager::utilityWindow(KavelWindow* owner, const QString& id) const
{
    for (KavelWindow* window : utilityWindows_) {
        auto* utility = dynamic_cast<UtilityWindow*>(window);
        if (utility != nullptr && utility->ownerWindow() == owner && utility->windowId() == id)
            return utility;
    }
    return nullptr;
}

void WindowManager::closeUtilityWindow(KavelWindow* owner, const QString& id)
{
    for (KavelWindow* window : std::as_const(utilityWindows_)) {
        // Compares the objectId, which names one particular window; utilityWindow() compares the
        // windowId, the action that opened it. The return after the removal is needed because the
        // list being walked has just changed.
        if (window->ownerWindow() == owner && window->objectId() == id) {
            removeWindowItem(window);
            discardUtilityWindow(window);
            return;
        }
    }
}

void WindowManager::removeUtilityWindow(const QString& id)
{
    for (KavelWindow* window : std::as_const(windows_)) {
        if (window->objectId() == id) {
            // Asked before removeWindowItem, which drops the window from utilityWindows_. Any
            // other window with this id only leaves the scene and is not deleted.
            const bool utility = utilityWindows_.contains(window);
            removeWindowItem(window);
            if (utility)
                discardUtilityWindow(window);
            return;
        }
    }
    qDebug().noquote() << QStringLiteral("WindowManager::removeUtilityWindow: Window with id %1 not found").arg(id);
}

void WindowManager::discardUtilityWindow(KavelWindow* window)
{
    // A closed utility window is never shown again (the next open builds a new one). It may be closing itself from
    // its own action handler, so it goes once control is back in the event loop; its owner forgets it then.
    window->setVisible(false);
    window->deleteLater();
    // The QPointers of windows deleted since then are null and are dropped here, so the list does
    // not grow. The rest stay for the destructor, in case the event loop never gets to them.
    discardedWindows_.removeAll(nullptr);
    discardedWindows_.append(window);
}

void WindowManager::showModalDialog(const QString& url, const QString& message)
{
    hideContextMenus();
    deleteModalDialog();
    QQmlComponent* component = skin::ComponentCache::component(engine_, QUrl(url));
    if (component == nullptr)
        return;
    // create() may return an object that is not a QQuickItem; the failed cast leaves dialog null,
    // and the object is deleted below instead of leaking.
    QObject* object = component->isReady() ? component->create() : nullptr;
    auto* dialog = qobject_cast<QQuickItem*>(object);
    if (dialog == nullptr) {
        delete object;
        qWarning().noquote() << "The dialog" << url << "cannot be shown:" << component->errorString();
        return;
    }
    // Keeps the JavaScript garbage collector from deleting the item while modalDialog_ points to
    // it.
    QQmlEngine::setObjectOwnership(dialog, QQmlEngine::CppOwnership);
    modalDialog_ = dialog;
    modalDialogUrl_ = QUrl(url);
    // With a negative scene size the dialog keeps its own size until setSceneSize sets one.
    if (sceneWidth_ >= 0 && sceneHeight_ >= 0) {
        dialog->setProperty("width", sceneWidth_);
        dialog->setProperty("height", sceneHeight_);
    }
    // A dialog with a message property shows the caller's message (what a confirmation is about).
    if (!message.isEmpty() && dialog->metaObject()->indexOfProperty("message") >= 0)
        dialog->setProperty("message", message);
    dialog->setZ(kDialogZ);
    dialog->setProperty("visible", true);
    // Both ends are looked up first, because a string-based connect to a missing signal fails only
    // at run time, with a warning. The queued connection lets the dialog's own handler finish
    // before the action runs, which may close or replace that dialog.
    if (actionReceiver_ != nullptr && hasMethod(dialog, "actionPerformed(QString,QVariant)") &&
        hasMethod(actionReceiver_, "handleAction(QString,QVariant)"))
        connect(dialog, SIGNAL(actionPerformed(QString, QVariant)), this, SLOT(forwardDialogAction(QString, QVariant)),
                Qt::QueuedConnection);
    dialog->setParentItem(scene_.get());
    dialog->forceActiveFocus(Qt::OtherFocusReason);
}

void WindowManager::forwardDialogAction(const QString& id, const QVariant& value)
{
    // The lambda copies id and value, since the references end with this call. When it runs, it
    // enters this method again and repeats the test.
    if (deferIfSwitching([this, id, value] { forwardDialogAction(id, value); }))
        return;
    if (actionReceiver_ != nullptr)
        QMetaObject::invokeMethod(actionReceiver_, "handleAction", Qt::DirectConnection, Q_ARG(QString, id),
                                  Q_ARG(QVariant, value));
}

void WindowManager::showModalDialog(const QString& url)
{
    showModalDialog(url, QString());
}

void WindowManager::closeModalDialog()
{
    if (modalDialog_ == nullptr)
        return;
    // Only hides the dialog; the item lives on until the next showModalDialog or the destructor.
    modalDialog_->setProperty("visible", false);
    emit modalDialogClosed();
}

void WindowManager::closeModalDialogShowing(const QUrl& url)
{
    // The address check keeps a late request for one dialog from closing another that has replaced
    // it.
    if (modalDialog_ != nullptr && modalDialogUrl_ == url)
        closeModalDialog();
}

void WindowManager::deleteModalDialog()
{
    if (modalDialog_ == nullptr)
        return;
    // The member is cleared first, so nothing called from here on finds the outgoing dialog.
    // Disconnecting stops its later signals from reaching forwardDialogAction.
    QQuickItem* dialog = std::exchange(modalDialog_, nullptr);
    modalDialogUrl_.clear();
    disconnect(dialog, nullptr, this, nullptr);
    dialog->setVisible(false);
    dialog->setParentItem(nullptr);
    // The dialog may be replacing itself from one of its own handlers.
    dialog->deleteLater();
}

QStringList WindowManager::playerColors()
{
    static const QStringList colours = {
        QStringLiteral("#0d9aac"), QStringLiteral("#b59200"), QStringLiteral("#70a900"), QStringLiteral("#c10051"),
        QStringLiteral("#b36300"), QStringLiteral("#b2b600"), QStringLiteral("#c33d11"), QStringLiteral("#00b69a"),
        QStringLiteral("#9d795a"), QStringLiteral("#6b998f"), QStringLiteral("#76899a"), QStringLiteral("#ad6b82"),
        QStringLiteral("#7a7a7a"), QStringLiteral("#676767"), QStringLiteral("#505050"), QStringLiteral("#2e2e2e"),
    };
    return colours;
}

// Claims the first palette colour nobody uses, so asking twice gives two colours: with counts 1,
// 0, 1 the second, "#b59200", is returned and its count becomes 1. Once all are in use, and for
// other gear types, the default grey is returned without being counted.
QColor WindowManager::defaultGearColor(GearType type)
{
    if (type == GEARTYPE_PLAYER) {
        for (ColorUse& use : playerColorUse_) {
            if (use.uses <= 0) {
                use.uses = 1;
                return QColor(use.name);
            }
        }
    }
    return QColor(kDefaultGearColor);
}

QList<int> WindowManager::playerColorUseCounts() const
{
    QList<int> counts;
    for (const ColorUse& use : playerColorUse_)
        counts.append(use.uses);
    return counts;
}

// Moves one use from the old colour to the new one. Names are compared as text, so "#C10051" would
// not match "#c10051", and a colour outside the palette is not counted. The count stops at 0, so
// that a surplus release cannot hide a later use.
void WindowManager::gearColorChanged(GearType gearType, const QString& oldColor, const QString& newColor)
{
    if (gearType == GEARTYPE_PLAYER) {
        for (ColorUse& use : playerColorUse_) {
            if (use.name == oldColor)
                use.uses = std::max(0, use.uses - 1);
            else if (use.name == newColor)
                ++use.uses;
        }
    }
    emit refreshGearMenu();
}

void WindowManager::setMidiLearnOn(bool midiLearnEnabled)
{
    midiLearnOn_ = midiLearnEnabled;
    for (KavelWindow* window : std::as_const(gearWindows_))
        window->setMidiLearnEnabled(midiLearnEnabled);
    // A learn still waiting for its control would take the controller's next message from its binding.
    if (!midiLearnEnabled && gearFactory_ != nullptr)
        for (int i = 0; Gear* gear = gearFactory_->gear(i); ++i)
            gear->endMidiLearn();
}

// Only gear windows are told; bringToFront and isLayoutEditable read the flag themselves.
void WindowManager::setLayoutLocked(bool locked)
{
    layoutLocked_ = locked;
    for (KavelWindow* window : std::as_const(gearWindows_))
        window->setMovable(!locked);
}

Layout* WindowManager::currentLayout() const
{
    if (currentLayoutId_.isEmpty())
        return nullptr;
    // The id is looked up in one model only, and any kind other than 0 selects the user layouts.
    return currentLayoutKind_ != 0 ? userLayouts_->layoutById(currentLayoutId_)
                                   : defaultLayouts_->layoutById(currentLayoutId_);
}

bool WindowManager::isUserLayoutShown() const
{
    const Layout* layout = currentLayout();
    return layout != nullptr && currentLayoutKind_ == 1 && layout->type() == 1;
}

Layout* WindowManager::defaultLayout(const QString& id) const
{
    return defaultLayouts_->layoutById(id);
}

Layout* WindowManager::userLayout(const QString& id) const
{
    return userLayouts_->layoutById(id);
}

LayoutModel* WindowManager::layoutModel(int kind) const
{
    if (kind == 1)
        return userLayouts_;
    if (kind == 0)
        return defaultLayouts_;
    return nullptr;
}

QList<Layout*> WindowManager::layouts(int kind) const
{
    const LayoutModel* model = layoutModel(kind);
    return model != nullptr ? model->layouts() : QList<Layout*>();
}

bool WindowManager::isCurrentLayoutLocked() const
{
    const Layout* layout = currentLayout();
    // Only an unlocked user layout counts as unlocked: a default layout, or no layout at all,
    // reports true.
    return !(layout != nullptr && currentLayoutKind_ == 1 && !layout->isLocked());
}

bool WindowManager::isLayoutEditable() const
{
    // Reads the workspace-wide lock; the lock of the layout itself is what isCurrentLayoutLocked
    // reports.
    return !layoutLocked_ && currentLayoutKind_ == 1;
}
