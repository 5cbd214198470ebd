#pragma once

#include "workspace/WindowManager.h"

#include <QColor>
#include <QCursor>
#include <QList>
#include <QPointer>
#include <QQuickItem>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QUrl>
#include <QVariant>

class LayoutItem;
class UtilityWindow;

Q_MOC_INCLUDE("workspace/UtilityWindow.h")

// The base of every window on the workspace scene: gear windows and utility windows. A window is an item on the
// window manager's scene that hosts exactly one QML component (its content, built from the component cache on the
// window manager's engine), keeps its geometry and state in step with the layout item that describes it, and owns
// the utility windows opened from it.
//
// The window's size always equals its content's; without content (a component that failed) it is empty and every
// content operation does nothing or gives the neutral value (0 sizes, minimum size (-1, -1), transparent colour,
// invalid property).
//
// The content's actionPerformed(QString, QVariant) reaches handleAction through a queued connection: an action is
// handled on a later turn of the event loop, never inside the QML signal, so the window's state may have changed in
// between.
//
// Ownership: a window has no QObject parent. It owns its content and its child windows (deleted with it, children
// first). A window destroyed while it is on the scene leaves the window manager's lists first.
//
// GUI thread only.
class KavelWindow : public QQuickItem
{
    Q_OBJECT

  public:
    // The edge bits of a resize by mouse (hitResizeBorder); a corner sets one bit of each axis.
    enum ResizeEdge
    {
        Horizontal = 1,
        Vertical = 2,
        Top = 4,
        Bottom = 8,
        Left = 16,
        Right = 32,
    };

    // The border width (px) inside the content that starts a resize, and the height of the title strip.
    static constexpr int kResizeBorder = 5;
    static constexpr int kTitleStripHeight = 30;
    static constexpr int kTitleButtonWidth = 25;

    // Builds the content of `url` on the window manager's engine. With an owner the window becomes one of the
    // owner's child windows.
    KavelWindow(const QUrl& url, WindowManager* windowManager, const QColor& colour, KavelWindow* ownerWindow);
    ~KavelWindow() override;
    KavelWindow(const KavelWindow&) = delete;
    KavelWindow& operator=(const KavelWindow&) = delete;

    [[nodiscard]] virtual bool isMaximized() const { return maximised_; }
    // Stores the flag (and the layout item's); the geometry is not changed.
    virtual void setMaximized(bool maximised);
    // Covers the workspace below the top strip, or goes back to the geometry kept when it was maximised.
    virtual void toggleMaximized();
    // Child windows first, then the layout item's flag, then the window itself.
    virtual void setVisible(bool visible);
    virtual void toggleVisible();
    // A valid colour becomes the content's "color" (six-digit name, alpha dropped), every child's colour and the
    // layout item's colour; colorChanged is emitted in every case.
    virtual void setColor(const QColor& colour);
    // Stores the pointer only; gear windows apply the item.
    virtual void setLayoutItem(LayoutItem* item);
    // The content's method "setMidiLearnEnabled" and its "state" ("midilearn", "normal"), then every child window.
    // Without content nothing happens, the children included.
    virtual void setMidiLearnEnabled(bool on);
    virtual void setMidiLearnButtonState(const QString& action, const QVariant& state);
    virtual void setMidiLearnClearRange(int first, int last);
    virtual void changeComponentValue(const QString& name, const QVariant& value) = 0;
    // Presses and releases of Shift, Control and Alt, from the window manager.
    virtual void modifierKeyPressed(int key);
    virtual void modifierKeyReleased(int key);

    [[nodiscard]] int contentWidth() const;
    [[nodiscard]] int contentHeight() const;
    // ("minWidth", "minHeight") of the content; (-1, -1) without content.
    [[nodiscard]] QSize minimumSize() const;
    // The larger of the value and the content's minimum; the window's size follows.
    void setContentWidth(int width);
    void setContentHeight(int height);
    // The content's "color"; transparent black without content.
    [[nodiscard]] QColor color() const;
    // A failed set is silent; the getter gives an invalid value without content.
    Q_INVOKABLE void setContentProperty(const QString& name, const QVariant& value);
    Q_INVOKABLE QVariant contentProperty(const QString& name) const;
    [[nodiscard]] QQuickItem* content() const { return content_; }
    [[nodiscard]] const QUrl& contentUrl() const { return contentUrl_; }

    // A braced QUuid text made at construction.
    [[nodiscard]] const QString& objectId() const { return id_; }
    [[nodiscard]] int zValue() const { return static_cast<int>(z()); }
    // Also the layout item's z while the shown layout is a user layout.
    void setZValue(int z);
    void setContentCursor(const QCursor& cursor);
    [[nodiscard]] WindowManager* windowManager() const { return windowManager_; }
    [[nodiscard]] KavelWindow* ownerWindow() const { return ownerWindow_; }
    // The window without owner at the end of the owner chain.
    [[nodiscard]] KavelWindow* topWindow();

    [[nodiscard]] bool hasLayoutItem() const { return layoutItem_ != nullptr; }
    [[nodiscard]] LayoutItem* layoutItem() const { return layoutItem_; }

    // Whether `point` (item coordinates) lies in the 5 px resize border; `edges` gets the ResizeEdge bits, and the
    // resize start geometry (scene position, content size) is recorded when it does.
    bool hitResizeBorder(const QPointF& point, int& edges);
    // The top 30 px of the window except its rightmost 25 px (the title button): where a drag starts.
    [[nodiscard]] bool isInTitleStrip(const QPointF& point) const;
    [[nodiscard]] const QRectF& resizeStartGeometry() const { return resizeStartGeometry_; }
    // Writes position and size as fractions of the workspace below the top strip into the layout item (not while
    // maximised), then the maximised flag. Nothing without a layout item.
    void storeRelativeGeometry();
    void setRestoreFractions(double x, double y, double width, double height);
    // "x,y widthxheight": the scene position ('g', 6 digits) and the content size, shown while the window moves.
    [[nodiscard]] QString shapeText() const;

    // Every programmatic move: the window manager's snapping decides the position while the window is on the
    // scene (the requested rectangle is the new position with the current size).
    void moveTo(const QPointF& position);
    [[nodiscard]] bool isMovable() const { return movable_; }
    // Whether the window manager's drag code may move this window.
    void setMovable(bool movable) { movable_ = movable; }

    [[nodiscard]] QList<KavelWindow*> childWindows() const { return childWindows_; }
    // Appends unless null, this window or already a child.
    void addChildWindow(KavelWindow* window);
    // Drops from the list (without deleting) the first child whose content's "windowId" equals `id`.
    void removeChildWindowById(const QString& id);

    // Opens the option or tool window of `actionId` from this window: null when this window already has it open
    // (that one comes forward) or the id names no utility window.
    Q_INVOKABLE UtilityWindow* createUtilityWindow(const QString& actionId);
    // The component of each utility window's action id; empty for any other id.
    [[nodiscard]] static QUrl utilityWindowUrl(const QString& actionId);

  signals:
    void colorChanged();

  public slots:
    // "ACTION_RESIZE_WINDOW" (a size) resizes this window, "ACTION_RESIZE_WINDOW#<objectId>" the child window of
    // that id; "CREATE_AND_SHOW_POPUP_FROM_FILE" (a map: "file", "container", "properties") builds a popup from a
    // file under qrc:/data/components/ and shows it beside its container; "SHOW_POPUP" (a QML list, a list of
    // objects or one item) shows the first item as a popup of this window. Every other id has no effect here.
    virtual void handleAction(const QString& id, const QVariant& value);

  private slots:
    // The content's queued actions: handled now, or after a running layout switch.
    void receiveAction(const QString& id, const QVariant& value);

  protected:
    // Drops and wheel turns stop at the window, so that they never reach the items below it.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

  private:
    void followContentSize();
    void resizeThroughSnapping(const QVariant& value);
    // The two popup actions (KavelWindowPopups.cpp).
    void createAndShowPopupFromFile(const QVariant& value);
    void showPopup(const QVariant& value);
    void removeChildWindow(KavelWindow* window);

    QQuickItem* content_ = nullptr;
    QPointer<WindowManager> windowManager_;
    KavelWindow* ownerWindow_ = nullptr;
    QList<KavelWindow*> childWindows_;
    double restoreX_ = 0.0;
    double restoreY_ = 0.0;
    double restoreWidth_ = 0.0;
    double restoreHeight_ = 0.0;
    QRectF resizeStartGeometry_;
    bool maximised_ = false;
    bool movable_ = true;
    QUrl contentUrl_;
    QString id_;
    LayoutItem* layoutItem_ = nullptr;
};
