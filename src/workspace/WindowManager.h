#pragma once

#include "workspace/Cliploader.h"
#include "workspace/GearType.h"

#include <QColor>
#include <QList>
#include <QModelIndex>
#include <QObject>
#include <QPixmap>
#include <QPointF>
#include <QPointer>
#include <QQuickItem>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>

#include <functional>
#include <memory>
#include <utility>

class ContextMenu;
class Gear;
class GearFactory;
class GearWindow;
class LayoutItem;
class WindowCache;
class KavelWindow;
class Layout;
class LayoutModel;
class QKeyEvent;
class QMouseEvent;
class QQmlEngine;
class QWheelEvent;
class UtilityWindow;

// The workspace: the one scene item that holds every window of the user interface, with the lists and stacking
// order of the windows, the utility windows, the single modal dialog, the deck colours, the MIDI-learn and
// layout-lock modes and the two layout models.
//
// The scene is a plain item that the workspace view shows as its only root; its size is the scene size (the view
// fills the main window). Everything on it is its child, so z values compare globally: windows 0 to n - 1, the
// routing overview 999, the top bar and the modal dialog 1000, menus above 1000.
//
// The window manager is given the view's QML engine (the one engine of windows, menus and dialogs) and the receiver
// of the dialogs' actions (an object with the slot handleAction(QString, QVariant): the main window). It must be
// destroyed before that engine. It owns the scene item, the windows on the scene and the modal dialog.
//
// Settings: "windowmanager/selectedlayout_type", "windowmanager/selectedlayout_id" and "windowmanager/layoutlock"
// are read at construction and written at destruction.
//
// GUI thread only.
class WindowManager : public QObject
{
    Q_OBJECT

  public:
    // The band at the top of the scene that the top bar occupies; windows stay below it.
    static constexpr int kTopStrip = 30;
    static constexpr int kSnapDistance = 10;
    static constexpr int kDialogZ = 1000;
    // Menus stack from here up (the first open menu at kMenuZ + 1), above the windows and the top bar.
    static constexpr int kMenuZ = 1000;
    // The layout shown when no other is chosen.
    static const QString kStandardDefaultLayoutId;
    // The colour of every gear that is not a deck, and of a deck when all deck colours are in use.
    static const QString kDefaultGearColor;

    // `actionReceiver` gets the modal dialogs' actions (slot handleAction(QString, QVariant)); it may be null.
    WindowManager(QQmlEngine* engine, QObject* actionReceiver, QObject* parent = nullptr);
    ~WindowManager() override;
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    [[nodiscard]] QQmlEngine* engine() const { return engine_; }
    // The root item of the workspace; the view shows it.
    [[nodiscard]] QQuickItem* sceneItem() const { return scene_.get(); }

    // The whole scene (the view's size) and the workspace below the top strip; the dialog follows, menus close.
    void setSceneSize(const QSize& size);
    [[nodiscard]] int sceneWidth() const { return sceneWidth_; }
    [[nodiscard]] int sceneHeight() const { return sceneHeight_; }
    [[nodiscard]] int workspaceWidth() const { return workspaceWidth_; }
    [[nodiscard]] int workspaceHeight() const { return workspaceHeight_; }
    [[nodiscard]] int topStrip() const { return kTopStrip; }

    // Stacking. The windows list in stacking order (z 0 to n - 1 after bringToFront).
    [[nodiscard]] QList<KavelWindow*> windows() const { return windows_; }
    [[nodiscard]] QList<KavelWindow*> utilityWindows() const { return utilityWindows_; }
    // Raises the window above all others and renumbers every window's z 0 to n - 1; nothing while the layout is
    // locked.
    void bringToFront(KavelWindow* window);
    // The highest window whose rectangle (scene position, content size) holds the position; null when none and
    // over an open context menu.
    [[nodiscard]] KavelWindow* windowAt(const QPointF& scenePosition) const;
    // Takes a window off the scene and out of the lists; the windows above it come down by one. Not deleted.
    void removeWindowItem(KavelWindow* window);

    // The rectangle a window is to take when it asks for `requested` from `start`: snapped to the other visible
    // windows and kept inside the scene below the top strip (workspace::snapWindowRect). Every programmatic move and
    // resize asks it. Returns `requested` while snapping is suppressed or Shift is held.
    [[nodiscard]] QRectF snapWindowGeometry(KavelWindow* window, const QRectF& start, const QRectF& requested);
    // Puts the window at the rectangle's position with its size as content size, without snapping again.
    void placeWindow(KavelWindow* window, const QRectF& rect);
    // How far the requested rectangle and the other window's (position, content size) overlap inside the scene.
    [[nodiscard]] QSize overlapWithWindow(const QRectF& requested, const KavelWindow* other) const;
    // Suppressed by layout building (setSnappingSuppressed) or by a held Shift key.
    [[nodiscard]] bool isSnappingSuppressed() const { return snappingSuppressed_ || shiftHeld_; }
    void setSnappingSuppressed(bool suppressed) { snappingSuppressed_ = suppressed; }

    // Mouse moving and resizing of windows. A press in a window's title strip starts a move, a press on its 5 px
    // border a resize (in user layouts, and for windows of no layout); the release writes the geometry into the
    // window's layout item. Nothing moves while the layout is locked, nor a window of a supplied layout.
    [[nodiscard]] bool isMovingWindow() const { return moving_; }
    [[nodiscard]] bool isResizingWindow() const { return resizing_; }
    [[nodiscard]] KavelWindow* activeWindow() const;
    // The resize edge bits of the running press (KavelWindow::ResizeEdge); 0 between presses.
    [[nodiscard]] int resizeEdges() const { return resizeEdges_; }
    [[nodiscard]] QPointF lastPressPosition() const { return lastPressPosition_; }
    // One step of a move or resize by mouse (scene position of the pointer).
    void dragMoveWindow(KavelWindow* window, const QPointF& scenePosition);
    void dragResizeWindow(KavelWindow* window, const QPointF& scenePosition);

    // Utility windows. A main-window utility window (no owner) at (x, y): null when one with that window id is on
    // the scene (it comes forward). Not yet on the scene.
    UtilityWindow* createUtilityWindow(const QUrl& url, int x, int y, const QString& id);
    // A utility window of `owner`, centred on it: null without an owner, or when the owner has one with that window
    // id on the scene (it comes forward). Not yet on the scene.
    UtilityWindow* openUtilityWindow(const QUrl& url, KavelWindow* owner, const QString& id);
    // Puts the window on the scene above every other, with the focus.
    void addUtilityWindow(KavelWindow* window);
    [[nodiscard]] UtilityWindow* utilityWindow(KavelWindow* owner, const QString& id) const;
    // Closes the utility window of `owner` whose objectId is `id`; none found changes nothing.
    void closeUtilityWindow(KavelWindow* owner, const QString& id);
    // Closes the window whose objectId is `id`, or logs that none has it.
    void removeUtilityWindow(const QString& id);

    [[nodiscard]] QQuickItem* modalDialog() const { return modalDialog_; }

    // Context menus. Shows the menu beside the anchor its content names ("anchor", "x, y, widthxheight"), above the
    // windows and a visible dialog, with the focus; the window manager then owns it. Refused (false, lastMenuId
    // emptied, the caller keeps the menu) without content or with an empty or unreadable anchor.
    bool showContextMenu(ContextMenu* menu);
    // The open menus, the last opened last.
    [[nodiscard]] QList<ContextMenu*> openMenus() const { return openMenus_; }
    // The menu id of the last opened menu; resetMenuRules empties it.
    [[nodiscard]] const QString& lastMenuId() const { return lastMenuId_; }
    // The flags the press handling reads.
    [[nodiscard]] bool isMenuAreaAboutToBeClicked() const { return menuAreaAboutToBeClicked_; }
    [[nodiscard]] bool isMenuButtonAboutToBeClicked() const { return menuButtonAboutToBeClicked_; }
    [[nodiscard]] bool popupExceptionFlag() const { return popupExceptionFlag_; }
    // With an empty id whether any menu is open; otherwise whether an open menu's content has that "menuId".
    Q_INVOKABLE bool isPopupOpen(const QString& id) const;
    Q_INVOKABLE bool isPopupOpen() const { return isPopupOpen(QString()); }
    Q_INVOKABLE void setPopupExceptionFlag(bool state) { popupExceptionFlag_ = state; }

    // Deck colours.
    [[nodiscard]] static QStringList playerColors();
    // For a deck the first unused deck colour (now counted as used), else "#505050".
    [[nodiscard]] QColor defaultGearColor(GearType type);
    // How many decks use each deck colour, in the order of playerColors().
    [[nodiscard]] QList<int> playerColorUseCounts() const;

    // Modes.
    Q_INVOKABLE bool isMidiLearnOn() const { return midiLearnOn_; }
    [[nodiscard]] bool isOverviewOn() const { return overviewOn_; }
    void setOverview(QObject* overview) { overview_ = overview; }
    [[nodiscard]] QObject* overview() const { return overview_; }

    // Gear windows and their gears.
    // The factory whose gears the windows show (borrowed); raiseWindowToTop finds gears by position through it.
    void setGearFactory(GearFactory* factory) { gearFactory_ = factory; }
    [[nodiscard]] GearFactory* gearFactory() const { return gearFactory_; }
    [[nodiscard]] WindowCache* windowCache() const { return windowCache_; }
    // The application's one clip loader: the deck windows hand their drag events to it.
    [[nodiscard]] workspace::Cliploader* cliploader() const { return cliploader_.get(); }
    void refillWindowCache();
    [[nodiscard]] QList<GearWindow*> gearWindows() const;
    // A window of the item's gear type from the cache with the item applied (an invalid colour first becomes the
    // type's default colour) and the MIDI-learn mode set; not yet on the scene. Null for a null item or a type
    // without windows.
    GearWindow* createWindowForItem(LayoutItem* item);
    // Puts a window that has a gear on the scene. With addToLayout it comes to the front, its item joins the shown
    // layout (a supplied one too), the layout is saved and the gear's pending routing text is applied.
    void addGearWindow(GearWindow* window, bool addToLayout);
    // Takes the window off the scene (and its item out of the shown layout when asked) and back to the cache.
    void removeGearWindow(GearWindow* window, bool removeFromLayout);
    [[nodiscard]] bool isGearWindowWithGear(const QQuickItem* item) const;
    // Brings the window of the gear at that position of the gear model forward; only in a user layout.
    Q_INVOKABLE void raiseWindowToTop(int position);
    // Every gear window takes its geometry from its layout item's fractions of the workspace (a maximised window in a
    // user layout the whole workspace). Run whenever the scene changes size.
    void fitWindowsToScene();
    // The rectangle the window of an item takes on a workspace of that size below the top strip: each fraction to
    // whole pixels, halves away from zero.
    [[nodiscard]] static QRect itemRect(const LayoutItem& item, int workspaceWidth, int workspaceHeight);

    // The shown layout and the layout models.
    [[nodiscard]] int currentLayoutKind() const { return currentLayoutKind_; }
    [[nodiscard]] const QString& currentLayoutId() const { return currentLayoutId_; }
    // The shown layout in the model of its kind; null when the id is empty or names none.
    [[nodiscard]] Layout* currentLayout() const;
    // Whether the shown layout is an existing user layout (the kind the user edits).
    [[nodiscard]] bool isUserLayoutShown() const;
    [[nodiscard]] Layout* defaultLayout(const QString& id) const;
    [[nodiscard]] Layout* userLayout(const QString& id) const;
    // 1 the user layouts, 0 the supplied layouts; null for any other kind.
    [[nodiscard]] LayoutModel* layoutModel(int kind) const;
    [[nodiscard]] QList<Layout*> layouts(int kind) const;
    // False exactly when the shown layout is an existing, unlocked user layout.
    Q_INVOKABLE bool isCurrentLayoutLocked() const;
    // The layout lock is off and the shown layout is a user layout.
    Q_INVOKABLE bool isLayoutEditable() const;
    Q_INVOKABLE bool isCurrentLayoutDefaultLayout() const { return currentLayoutKind_ == 0; }
    // Whether the window is one of the workspace's windows (false for null).
    [[nodiscard]] bool hasWindow(const KavelWindow* window) const;

    // Layout switching. switchToLayout builds the windows of `layout`: windows and gears of the same type and type
    // index are kept and only placed anew, the others are built (items of types without gear or window makers are
    // skipped) or removed; the gear model follows the item order, the factory's indexes become the layout's. It
    // leaves the current kind and id to its callers and always returns true. Snapping is suppressed meanwhile;
    // refreshGearMenu and layoutSwitched follow.
    bool switchToLayout(Layout* layout, bool userLayout);
    // Shows the stored layout at start, always switching. A size with both sides at least 0 becomes the scene size
    // (and the workspace's when it has none yet). A stored layout that no longer exists gives the standard default
    // layout (a log line when that is missing too); with no layout at all a new "Untitled" user layout is made.
    //
    // Layout files that were damaged (the layout models set them aside when they read the folder) are repaired
    // first where they can be: a supplied layout file whose copy the supplied folder holds is written again from it.
    // When the stored layout was lost that way and neither it nor the standard default layout can be shown, another
    // readable layout is: the first supplied one, else the first user layout. What was found and done is kept for
    // takeLayoutRepairs().
    void restoreLastLayout(const QSize& size);
    // The folder that holds the supplied layout files as they were delivered ("DefaultLayout0001.lof", ...); empty
    // (the default) when there is none to restore damaged ones from.
    void setSuppliedLayoutsFolder(const QString& folder) { suppliedLayoutsFolder_ = folder; }
    struct LayoutRepair
    {
        QString fileName; // the damaged file's name
        QString keptAs;   // the name it was set aside under, in the layouts folder
        bool restored;    // a supplied file written again from its delivered copy
    };
    // The damaged layout files restoreLastLayout met since the last call (to be told to the user once).
    [[nodiscard]] QList<LayoutRepair> takeLayoutRepairs() { return std::exchange(layoutRepairs_, {}); }
    // The switch that waits for the user's confirmation (confirmPendingLayoutSwitch runs it).
    void setPendingLayoutSwitch(int kind, const QString& id);
    // A new user layout named "Untitled", written at once and not selected.
    Layout* createLayout();
    // A copy of the shown layout, made the shown user layout, its items taken from the windows.
    Layout* copyCurrentLayout();
    // Every gear window describes itself in `layout`.
    void fillLayoutFromWindows(Layout* layout);
    // The miniature of a layout for the layout menus ("layouticons").
    [[nodiscard]] QPixmap layoutIcon(const QString& id, int kind, const QSize& size) const;

    // A layout switch processes pending events once (so the notification dialog paints). Window and layout
    // operations that arrive from that event processing would run on a half-built workspace: while it lasts,
    // deferIfSwitching stores `operation` (and returns true) to run it once the layout operation has finished.
    // Otherwise it returns false and the caller goes on at once.
    [[nodiscard]] bool isSwitchingLayout() const { return switchEventsDepth_ > 0; }
    bool deferIfSwitching(std::function<void()> operation);
    // Processes pending events once (user input stays queued) as a layout switch does, so that a dialog just shown
    // paints: window and layout operations that arrive meanwhile are deferred the same way.
    void processEventsDeferringOperations();

    // The workspace view's input. Each handler gets the event and `deliver`, which hands the event to the items of
    // the scene; the handler decides whether and when to call it.
    using Delivery = std::function<void()>;
    void mousePressEvent(QMouseEvent* event, const Delivery& deliver);
    void mouseMoveEvent(QMouseEvent* event, const Delivery& deliver);
    void mouseReleaseEvent(QMouseEvent* event, const Delivery& deliver);
    void mouseDoubleClickEvent(QMouseEvent* event, const Delivery& deliver);
    void keyPressEvent(QKeyEvent* event, const Delivery& deliver);
    void keyReleaseEvent(QKeyEvent* event, const Delivery& deliver);
    void wheelEvent(QWheelEvent* event, const Delivery& deliver);

  signals:
    void refreshGearMenu();
    // Before and after a layout switch. layoutSwitched comes while the windows are built, before the switched-to layout
    // is the current one; layoutShown follows once currentLayout() names it (a selection, a copy).
    void layoutAboutToChange(Layout* layout);
    void layoutSwitched();
    void layoutShown();
    // Connected to the user-layout model's dataChanged, which passes on the indexes of that model only.
    void layoutChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight);
    void modalDialogClosed();
    // A context menu opened or closed; the id is its ContextMenu::menuId.
    void popupOpened(const QString& id);
    void popupClosed(const QString& id);

  public slots:
    // Selects a supplied layout (an empty id: the standard default layout) or a user layout.
    void setIXOLayout(const QString& id);
    void setUserLayout(const QString& id);
    // Shows the notification dialog, runs the pending switch and hides the dialog.
    void confirmPendingLayoutSwitch();
    void renameLayout(const QString& id, const QString& name);
    void removeLayout(const QString& layoutId);
    // Copies every gear's routing text into its item, then writes the shown layout.
    void saveLayout();
    // Announces that the shown layout's icon changed.
    void refreshLayoutIcons();
    // Saves the window's and the gear's settings, parts them, takes the window off the scene and destroys the gear.
    // A gear without a window is only destroyed.
    void removeGear(Gear* gear, bool removeFromLayout);
    // Every gear window shows the learn state or leaves it; leaving it ends the learns the gears still wait for.
    void setMidiLearnOn(bool midiLearnEnabled);
    void setOverviewOn(bool overviewOn) { overviewOn_ = overviewOn; }
    bool isLayoutLocked() const { return layoutLocked_; }
    // Gear windows cannot be moved or resized while the lock is on.
    void setLayoutLocked(bool locked);
    // A deck's colour use moves from the old colour to the new one (never below 0); refreshGearMenu for every type.
    void gearColorChanged(GearType gearType, const QString& oldColor, const QString& newColor);
    // Replaces the modal dialog by the component at `url`, covering the scene; a message that is not empty goes to the
    // dialog's "message" property when it has one.
    void showModalDialog(const QString& url, const QString& message);
    void showModalDialog(const QString& url);
    // Hides the dialog and emits modalDialogClosed; nothing without a dialog.
    void closeModalDialog();
    // Closes the dialog only while it is the one made from `url`: a progress dialog's end leaves another dialog
    // the user opened meanwhile (an about box, a confirmation) standing.
    void closeModalDialogShowing(const QUrl& url);
    // Closes an open menu: the menus opened after it first, then it gives its content back, leaves the scene,
    // popupClosed is emitted and it is deleted once control is back in the event loop (it may be closing from its
    // content's own handler). A menu that is not open (or null) is left alone.
    void hideContextMenu(ContextMenu* menu);
    // Closes every open context menu, the last opened first.
    void hideContextMenus();
    // Closes the menus opened after `menu` (all of them when it is not open).
    void hideContextMenusOnTopOf(ContextMenu* menu);
    void resetMenuRules() { lastMenuId_.clear(); }
    void setMenuAreaAboutToBeClicked(bool clicked) { menuAreaAboutToBeClicked_ = clicked; }
    void setMenuButtonAboutToBeClicked(bool clicked) { menuButtonAboutToBeClicked_ = clicked; }
    // The menu that sent it (when it is open) tells its declaring item the result and closes.
    void closeMenuSlot(const QVariant& returnValue);

  private slots:
    // A dialog's queued action goes on to the action receiver, after a running layout switch.
    void forwardDialogAction(const QString& id, const QVariant& value);

  private:
    // Takes the damaged files the layout models set aside, restores the supplied ones that have a delivered copy and
    // records them all; true when there was any.
    bool repairLayouts();
    struct ColorUse
    {
        QString name;
        int uses = 0;
    };

    // Keeps snapping suppressed for a block and restores the state it found.
    class SnappingSuppression
    {
      public:
        explicit SnappingSuppression(WindowManager& manager)
            : manager_(manager)
            , before_(manager.snappingSuppressed_)
        {
            manager_.snappingSuppressed_ = true;
        }
        ~SnappingSuppression() { manager_.snappingSuppressed_ = before_; }
        SnappingSuppression(const SnappingSuppression&) = delete;
        SnappingSuppression& operator=(const SnappingSuppression&) = delete;

      private:
        WindowManager& manager_;
        bool before_;
    };
    // Marks a layout operation; deferred operations are posted when the outermost one ends.
    class LayoutOperation
    {
      public:
        explicit LayoutOperation(WindowManager& manager);
        ~LayoutOperation();
        LayoutOperation(const LayoutOperation&) = delete;
        LayoutOperation& operator=(const LayoutOperation&) = delete;

      private:
        WindowManager& manager_;
    };

    // A fraction of a workspace extent in whole pixels, halves away from zero.
    [[nodiscard]] static int toPixels(double fraction, int extent);
    // Reuses the old window of the item's gear (taken off `oldWindows`) or builds a new gear and window; null when
    // no gear can be made for the item.
    Gear* placeItem(LayoutItem* item, QList<GearWindow*>& oldWindows, bool userLayout);
    // The gear's pending routing text is applied once its output lists have taken their queued refresh, so that
    // routes into gears made just before are found.
    void applyRoutingSoon(Gear* gear);
    void runDeferredOperations();
    // Mouse handling (WindowManagerDragging.cpp).
    [[nodiscard]] KavelWindow* windowForPress(const QPointF& scenePosition) const;
    [[nodiscard]] ContextMenu* menuAt(const QPointF& scenePosition) const;
    [[nodiscard]] bool mayReshape(const KavelWindow* window) const;
    void updateHoverCursor(const QPointF& scenePosition);
    void endPress();
    void selectIds(int kind, const QString& id);
    void setEveryWindowMovable(bool movable);

    void readSettings();
    void writeSettings() const;
    void deleteModalDialog();
    void changeColorUse(const QString& name, int delta);
    void closeMenuWithResult(ContextMenu* menu, const QVariant& returnValue);
    [[nodiscard]] bool isOverOpenMenu(const QPointF& scenePosition) const;
    // Hides a closed utility window and deletes it once control is back in the loop, or with the window manager when
    // that goes first (a window closed in the same batch of events as the quit).
    void discardUtilityWindow(KavelWindow* window);

    QQmlEngine* engine_;
    WindowCache* windowCache_ = nullptr;
    // Released after the windows, which cancel their requests as they go.
    std::unique_ptr<workspace::Cliploader> cliploader_ = std::make_unique<workspace::Cliploader>();
    GearFactory* gearFactory_ = nullptr;
    QPointer<QObject> actionReceiver_;
    std::unique_ptr<QQuickItem> scene_;
    QList<KavelWindow*> windows_;
    // Gear windows are windows too; the gear-window code fills this list.
    QList<KavelWindow*> gearWindows_;
    QList<KavelWindow*> utilityWindows_;
    // Closed utility windows waiting for their deferred deletion; the destructor deletes those still there.
    QList<QPointer<KavelWindow>> discardedWindows_;
    int sceneWidth_ = -1;
    int sceneHeight_ = -1;
    int workspaceWidth_ = -1;
    int workspaceHeight_ = -1;
    LayoutModel* userLayouts_ = nullptr;
    LayoutModel* defaultLayouts_ = nullptr;
    QList<ColorUse> playerColorUse_;
    int currentLayoutKind_ = 0;
    QString currentLayoutId_;
    QString suppliedLayoutsFolder_;
    QList<LayoutRepair> layoutRepairs_;
    bool snappingSuppressed_ = false;
    bool shiftHeld_ = false;
    // The running press: what it started, where, and where the window stood.
    bool moving_ = false;
    bool resizing_ = false;
    int pressX_ = -1;
    int pressY_ = -1;
    QPointF lastPressPosition_;
    QPointF pressWindowPosition_;
    QPointer<KavelWindow> activeWindow_;
    int resizeEdges_ = 0;
    bool layoutLocked_ = false;
    bool midiLearnOn_ = false;
    bool overviewOn_ = false;
    QQuickItem* modalDialog_ = nullptr;
    QUrl modalDialogUrl_;
    QPointer<QObject> overview_;
    QList<ContextMenu*> openMenus_;
    QString lastMenuId_;
    bool menuAreaAboutToBeClicked_ = false;
    bool menuButtonAboutToBeClicked_ = false;
    bool popupExceptionFlag_ = false;
    int pendingLayoutKind_ = 0;
    QString pendingLayoutId_ = QString(QChar(1));
    // Nesting of layout operations, and of the event processing inside a switch.
    int layoutOperationDepth_ = 0;
    int switchEventsDepth_ = 0;
    QList<std::function<void()>> deferredOperations_;
};
