/*
 * Wraps one QML item in a scene window and keeps the item's size, the window's size and the layout
 * item's record in agreement. A size is written to the content first and comes back to the window
 * through the content's change signals. Actions from the content pass through receiveAction, which
 * postpones them while a layout switch runs, and then reach handleAction. Maximising, restoring
 * and storing geometry all work in fractions of the workspace below the top strip, so they still
 * fit after the scene changes size. Visibility, colour and MIDI learn run down the tree of child
 * windows, which the destructor also deletes.
 */
#include "workspace/KavelWindow.h"

#include "skin/ComponentCache.h"
#include "workspace/LayoutItem.h"
#include "workspace/QmlValue.h"
#include "workspace/UtilityWindow.h"
#include "workspace/WindowManager.h"

#include <QDebug>
#include <QDragEnterEvent>
#include <QMetaMethod>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QUuid>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <utility>

namespace
{

// Serves both as a complete id and as the prefix of the form that adds '#' and a child's objectId.
const QString kResizeAction = QStringLiteral("ACTION_RESIZE_WINDOW");

// Finds signals and slots as well as plain methods, including those declared in QML. The signature
// is normalised because the meta object stores it in that form, without spaces after commas.
bool hasMethod(const QObject* object, const char* signature)
{
    return object->metaObject()->indexOfMethod(QMetaObject::normalizedSignature(signature).constData()) >= 0;
}

} // namespace

KavelWindow::KavelWindow(const QUrl& url, WindowManager* windowManager, const QColor& colour, KavelWindow* ownerWindow)
    : windowManager_(windowManager)
    , ownerWindow_(ownerWindow)
    , contentUrl_(url)
    , id_(QUuid::createUuid().toString())
{
    // QML receives windows from invokable methods; it must never collect them.
    QQmlEngine::setObjectOwnership(this, QQmlEngine::CppOwnership);
    setFlag(QQuickItem::ItemIsFocusScope);
    // The drag handlers at the end of the class are called only with this flag set.
    setFlag(QQuickItem::ItemAcceptsDrops);

    QQmlEngine* engine = windowManager != nullptr ? windowManager->engine() : nullptr;
    QQmlComponent* component = skin::ComponentCache::component(engine, url);
    // When the component is not ready the window still comes into being with a null content_,
    // which is why the later methods test it.
    if (component != nullptr && component->isReady()) {
        QObject* object = component->create();
        content_ = qobject_cast<QQuickItem*>(object);
        // A root object that is not a QQuickItem has no other owner, so it is deleted here.
        if (content_ == nullptr)
            delete object;
    }
    if (component != nullptr && component->isError())
        qDebug().noquote() << component->errorString();

    if (content_ != nullptr) {
        // The destructor deletes the content, so the QML engine must not collect it as well.
        QQmlEngine::setObjectOwnership(content_, QQmlEngine::CppOwnership);
        content_->setParentItem(this);
        content_->setAcceptedMouseButtons(Qt::LeftButton);
        content_->setProperty("color", colour.name());
        // Makes the id known to QML. removeChildWindowById compares this property, while
        // handleAction compares objectId().
        content_->setProperty("windowId", id_);
        // The content got its first size inside create(), before the connections below exist, so
        // that size has to be fetched once by hand.
        followContentSize();
        connect(content_, &QQuickItem::widthChanged, this, &KavelWindow::followContentSize);
        connect(content_, &QQuickItem::heightChanged, this, &KavelWindow::followContentSize);
        // The signal is declared in QML and has no C++ member pointer, hence the text-based
        // connect. The test avoids a failed connect for content that does not declare it.
        if (hasMethod(content_, "actionPerformed(QString,QVariant)"))
            connect(content_, SIGNAL(actionPerformed(QString, QVariant)), this, SLOT(receiveAction(QString, QVariant)),
                    Qt::QueuedConnection);
    }
    if (ownerWindow_ != nullptr)
        ownerWindow_->addChildWindow(this);
}

KavelWindow::~KavelWindow()
{
    if (windowManager_ != nullptr)
        windowManager_->removeWindowItem(this);
    if (ownerWindow_ != nullptr)
        ownerWindow_->removeChildWindow(this);
    // The list is emptied and each child's owner cleared before the delete. Otherwise the child's
    // destructor would call removeChildWindow on a window that is itself being destroyed.
    const QList<KavelWindow*> children = std::exchange(childWindows_, {});
    for (KavelWindow* child : children) {
        child->ownerWindow_ = nullptr;
        delete child;
    }
    // setParentItem sets only the visual parent, not the QObject parent, so the content would not
    // be deleted without this line.
    delete content_;
}

void KavelWindow::setMaximized(bool maximised)
{
    maximised_ = maximised;
    if (layoutItem_ != nullptr)
        layoutItem_->setMaximized(maximised);
}

void KavelWindow::toggleMaximized()
{
    if (windowManager_ == nullptr)
        return;
    const int w = windowManager_->sceneWidth();
    const int h = windowManager_->sceneHeight();
    const int top = windowManager_->topStrip();
    // A scene that has not been given its size holds no maximised window.
    if (w <= 0 || h <= 0)
        return;
    const int workspaceHeight = h - top;
    if (workspaceHeight <= 0)
        return;
    // Flipped only after the size checks, so a call that returns early leaves the flag and the
    // geometry as they were.
    maximised_ = !maximised_;
    // The geometry to go back to is kept as a layout item keeps it (fractions of the workspace below the top strip),
    // so that a window shown maximised from its item comes back to the item's place. Both ways are placed exactly:
    // snapping a move with the old size could pull the window onto a neighbour's edge.
    if (maximised_) {
        // Read before placeWindow changes the geometry. Example: in a scene 840 high with a top
        // strip of 40 the workspace is 800, so a window at y 240 and 400 high gives 0.25 and 0.5.
        // Restored in a scene 1640 high (workspace 1600) it gets y 40 + 400 = 440 and height 800.
        restoreX_ = position().x() / w;
        restoreY_ = (position().y() - top) / workspaceHeight;
        restoreWidth_ = static_cast<double>(contentWidth()) / w;
        restoreHeight_ = static_cast<double>(contentHeight()) / workspaceHeight;
        windowManager_->placeWindow(this, QRectF(0, top, w, workspaceHeight));
    } else {
        const auto x = static_cast<int>(std::lround(w * restoreX_));
        const auto y = top + static_cast<int>(std::lround(workspaceHeight * restoreY_));
        const auto width = static_cast<int>(std::lround(w * restoreWidth_));
        const auto height = static_cast<int>(std::lround(workspaceHeight * restoreHeight_));
        windowManager_->placeWindow(this, QRectF(x, y, width, height));
    }
    // Unlike setMaximized, which writes the item's flag in every case, the toggle records it only
    // while a user layout is shown.
    if (layoutItem_ != nullptr && windowManager_->isUserLayoutShown())
        layoutItem_->setMaximized(maximised_);
}

void KavelWindow::setVisible(bool visible)
{
    for (KavelWindow* child : childWindows_)
        child->setVisible(visible);
    if (layoutItem_ != nullptr)
        layoutItem_->setVisible(visible);
    QQuickItem::setVisible(visible);
}

void KavelWindow::toggleVisible()
{
    setVisible(!isVisible());
}

void KavelWindow::setColor(const QColor& colour)
{
    if (content_ != nullptr && colour.isValid()) {
        content_->setProperty("color", colour.name());
        for (KavelWindow* child : childWindows_)
            child->setColor(colour);
    }
    // Going through name() drops the alpha, so the item stores the same colour the content shows.
    if (layoutItem_ != nullptr && colour.isValid())
        layoutItem_->setColor(QColor(colour.name()));
    emit colorChanged();
}

void KavelWindow::setLayoutItem(LayoutItem* item)
{
    layoutItem_ = item;
}

void KavelWindow::setMidiLearnEnabled(bool on)
{
    if (content_ == nullptr)
        return;
    if (hasMethod(content_, "setMidiLearnEnabled(QVariant)"))
        QMetaObject::invokeMethod(content_, "setMidiLearnEnabled", Q_ARG(QVariant, QVariant(on)));
    content_->setProperty("state", on ? QStringLiteral("midilearn") : QStringLiteral("normal"));
    for (KavelWindow* child : childWindows_)
        child->setMidiLearnEnabled(on);
}

// This and the three empty methods below are hooks: a derived window overrides just those it
// reacts to.
void KavelWindow::setMidiLearnButtonState(const QString& /*action*/, const QVariant& /*state*/) {}

void KavelWindow::setMidiLearnClearRange(int /*first*/, int /*last*/) {}

void KavelWindow::modifierKeyPressed(int /*key*/) {}

void KavelWindow::modifierKeyReleased(int /*key*/) {}

// QVariant::toInt rounds a fractional QML width to the nearest whole number: 100.6 gives 101.
int KavelWindow::contentWidth() const
{
    return content_ != nullptr ? content_->property("width").toInt() : 0;
}

int KavelWindow::contentHeight() const
{
    return content_ != nullptr ? content_->property("height").toInt() : 0;
}

QSize KavelWindow::minimumSize() const
{
    if (content_ == nullptr)
        return QSize(-1, -1);
    return QSize(content_->property("minWidth").toInt(), content_->property("minHeight").toInt());
}

void KavelWindow::setContentWidth(int width)
{
    if (content_ == nullptr)
        return;
    // With a "minWidth" of 320 a request for 200 stores 320. A missing "minWidth" reads as 0, so a
    // negative request ends at 0.
    content_->setProperty("width", std::max(width, content_->property("minWidth").toInt()));
    followContentSize();
}

void KavelWindow::setContentHeight(int height)
{
    if (content_ == nullptr)
        return;
    content_->setProperty("height", std::max(height, content_->property("minHeight").toInt()));
    followContentSize();
}

QColor KavelWindow::color() const
{
    if (content_ == nullptr)
        return QColor(0, 0, 0, 0);
    // The property may hold a QColor or a text, depending on how the QML declares it. A text that
    // names no colour gives an invalid QColor.
    const QVariant value = content_->property("color");
    if (value.metaType() == QMetaType::fromType<QColor>())
        return QColor(value.value<QColor>().name());
    return QColor(value.toString());
}

void KavelWindow::setContentProperty(const QString& name, const QVariant& value)
{
    // A name the content does not declare becomes a dynamic property on it, which QML bindings do
    // not see.
    if (content_ != nullptr)
        content_->setProperty(name.toLatin1().constData(), value);
}

QVariant KavelWindow::contentProperty(const QString& name) const
{
    return content_ != nullptr ? content_->property(name.toLatin1().constData()) : QVariant();
}

void KavelWindow::setZValue(int z)
{
    setZ(z);
    // Stacking changes made while another kind of layout is shown stay out of the item.
    if (layoutItem_ != nullptr && windowManager_ != nullptr && windowManager_->isUserLayoutShown())
        layoutItem_->setZ(z);
}

void KavelWindow::setContentCursor(const QCursor& cursor)
{
    if (content_ != nullptr)
        content_->setCursor(cursor);
}

KavelWindow* KavelWindow::topWindow()
{
    KavelWindow* window = this;
    // The loop ends because an owner is set only at construction, from a window that already
    // exists, and later only cleared; the chain cannot form a ring.
    while (window->ownerWindow_ != nullptr)
        window = window->ownerWindow_;
    return window;
}

bool KavelWindow::hitResizeBorder(const QPointF& point, int& edges)
{
    const int w = contentWidth();
    const int h = contentHeight();
    // Both limits of the border count. Example: in a 400 by 300 content the point (398, 3) gives
    // Vertical | Top = 6 and Horizontal | Right = 33, together 39.
    edges = 0;
    if (point.y() >= 0 && point.y() <= kResizeBorder)
        edges |= Vertical | Top;
    if (point.y() <= h && h - point.y() <= kResizeBorder)
        edges |= Vertical | Bottom;
    if (point.x() >= 0 && point.x() <= kResizeBorder)
        edges |= Horizontal | Left;
    if (point.x() <= w && w - point.x() <= kResizeBorder)
        edges |= Horizontal | Right;
    if (edges == 0)
        return false;
    // Recorded on a hit only; after a miss the geometry of the previous hit is still there.
    resizeStartGeometry_ = QRectF(position().x(), position().y(), w, h);
    return true;
}

bool KavelWindow::isInTitleStrip(const QPointF& point) const
{
    // In a window 400 wide, x 374 leaves 26 and belongs to the strip, while x 375 leaves 25 and
    // belongs to the button. Negative coordinates are not rejected, so the caller passes a point
    // inside the window.
    return point.y() <= kTitleStripHeight && contentWidth() - point.x() > kTitleButtonWidth;
}

void KavelWindow::storeRelativeGeometry()
{
    if (layoutItem_ == nullptr || windowManager_ == nullptr)
        return;
    const int w = windowManager_->sceneWidth();
    const int top = windowManager_->topStrip();
    const int workspaceHeight = windowManager_->sceneHeight() - top;
    // A maximised window fills the workspace, and storing that would overwrite the place it
    // returns to. The size tests keep the divisions away from zero; the flag below is written
    // either way.
    if (!maximised_ && w > 0 && workspaceHeight > 0) {
        layoutItem_->setX(position().x() / w);
        layoutItem_->setY((position().y() - top) / workspaceHeight);
        layoutItem_->setWidth(static_cast<double>(contentWidth()) / w);
        layoutItem_->setHeight(static_cast<double>(contentHeight()) / workspaceHeight);
    }
    layoutItem_->setMaximized(maximised_);
}

// Takes the same fractions toggleMaximized keeps for itself, unchecked. They are used at the next
// restore, and maximising through toggleMaximized overwrites them.
void KavelWindow::setRestoreFractions(double x, double y, double width, double height)
{
    restoreX_ = x;
    restoreY_ = y;
    restoreWidth_ = width;
    restoreHeight_ = height;
}

QString KavelWindow::shapeText() const
{
    return QString::number(position().x(), 'g', 6) + QLatin1Char(',') + QString::number(position().y(), 'g', 6) +
           QLatin1Char(' ') + QString::number(contentWidth()) + QLatin1Char('x') + QString::number(contentHeight());
}

void KavelWindow::moveTo(const QPointF& position)
{
    // A window that is not directly on the manager's scene is placed exactly, without snapping.
    if (windowManager_ == nullptr || parentItem() == nullptr || parentItem() != windowManager_->sceneItem()) {
        setPosition(position);
        return;
    }
    // Both rectangles have the same size, so the request is a pure move, and only the top left
    // corner of the answer is used.
    const QSizeF size(width(), height());
    const QRectF snapped =
        windowManager_->snapWindowGeometry(this, QRectF(this->position(), size), QRectF(position, size));
    setPosition(snapped.topLeft());
}

void KavelWindow::addChildWindow(KavelWindow* window)
{
    // Refusing duplicates matters for ownership: the destructor deletes each entry, so a window
    // listed twice would be deleted twice.
    if (window == nullptr || window == this || childWindows_.contains(window))
        return;
    childWindows_.append(window);
}

void KavelWindow::removeChildWindowById(const QString& id)
{
    for (qsizetype i = 0; i < childWindows_.size(); ++i) {
        // Once dropped, the child is no longer deleted with this window. It keeps its owner
        // pointer, and its own destructor's removeChildWindow call then finds nothing to remove.
        if (childWindows_.at(i)->contentProperty(QStringLiteral("windowId")).toString() == id) {
            childWindows_.removeAt(i);
            return;
        }
    }
}

void KavelWindow::removeChildWindow(KavelWindow* window)
{
    childWindows_.removeOne(window);
}

QUrl KavelWindow::utilityWindowUrl(const QString& actionId)
{
    static const QHash<QString, QString> components = {
        {QStringLiteral("ACTION_OUTPUT"), QStringLiteral("gear/AudioOutputWindow.qml")},
        {QStringLiteral("ACTION_CONTROL"), QStringLiteral("gear/ControlWindow.qml")},
        {QStringLiteral("ACTION_OPTIONS"), QStringLiteral("workspace/OptionsWindow.qml")},
        {QStringLiteral("ACTION_DECK_OPTIONS"), QStringLiteral("player/DeckOptionsWindow.qml")},
        {QStringLiteral("ACTION_MIXER_OPTIONS"), QStringLiteral("mixer/MixerOptionsWindow.qml")},
        {QStringLiteral("ACTION_EFFECTS_OPTIONS"), QStringLiteral("effects/EffectsOptionsWindow.qml")},
        {QStringLiteral("ACTION_ADDEFFECTS"), QStringLiteral("effects/AddEffectsWindow.qml")},
    };
    // An unknown id gives an empty URL, which createUtilityWindow takes as the sign to open
    // nothing.
    const auto found = components.constFind(actionId);
    if (found == components.constEnd())
        return QUrl();
    return QUrl(QStringLiteral("qrc:/data/components/") + found.value());
}

UtilityWindow* KavelWindow::createUtilityWindow(const QString& actionId)
{
    const QUrl url = utilityWindowUrl(actionId);
    // An id of no utility window opens nothing (an empty window could never be closed).
    if (url.isEmpty() || windowManager_ == nullptr)
        return nullptr;
    UtilityWindow* window = windowManager_->openUtilityWindow(url, this, actionId);
    if (window == nullptr)
        return nullptr;
    static const QStringList optionWindows = {
        QStringLiteral("ACTION_OPTIONS"),
        QStringLiteral("ACTION_DECK_OPTIONS"),
        QStringLiteral("ACTION_MIXER_OPTIONS"),
        QStringLiteral("ACTION_EFFECTS_OPTIONS"),
    };
    // The opener's colour is copied once, as text, before the window is handed to
    // addUtilityWindow. A later setColor reaches the child's "color" but does not refresh
    // "gearColor".
    if (optionWindows.contains(actionId))
        window->setContentProperty(QStringLiteral("gearColor"), color().name());
    windowManager_->addUtilityWindow(window);
    return window;
}

void KavelWindow::handleAction(const QString& id, const QVariant& value)
{
    if (id == kResizeAction) {
        resizeThroughSnapping(value);
    } else if (id == QLatin1String("CREATE_AND_SHOW_POPUP_FROM_FILE")) {
        createAndShowPopupFromFile(value);
    } else if (id == QLatin1String("SHOW_POPUP")) {
        showPopup(value);
    } else if (id.startsWith(kResizeAction + QLatin1Char('#'))) {
        // The text after the last '#' is the child's objectId; a braced UUID contains no '#'
        // itself. Only direct children are searched.
        const QString childId = id.mid(id.lastIndexOf(QLatin1Char('#')) + 1);
        for (KavelWindow* child : childWindows_) {
            if (child->objectId() == childId) {
                // Calls the child's resize directly, so an override of handleAction in the child
                // does not see this action.
                child->resizeThroughSnapping(value);
                break;
            }
        }
    }
}

void KavelWindow::receiveAction(const QString& id, const QVariant& value)
{
    // The postponed call holds copies of the id and value and a QPointer, because the window may
    // be destroyed before the switch ends. It enters receiveAction again, so it is checked anew
    // for a running switch.
    if (windowManager_ != nullptr &&
        windowManager_->deferIfSwitching([window = QPointer<KavelWindow>(this), id, value] {
            if (window != nullptr)
                window->receiveAction(id, value);
        }))
        return;
    handleAction(id, value);
}

void KavelWindow::resizeThroughSnapping(const QVariant& value)
{
    const QVariant plain = workspace::plainQmlValue(value);
    // A value that cannot be read as a size is dropped and the window stays as it is.
    if (!plain.canConvert<QSizeF>())
        return;
    const QSizeF size = plain.toSizeF();
    // Both rectangles start at the present position, so only the right and bottom edges differ
    // between them.
    const QRectF requested(position(), size);
    const QRectF current(position(), QSizeF(width(), height()));
    if (windowManager_ == nullptr) {
        // Without a manager there is nothing to snap to: fractions are cut off and the setters
        // still enforce the content's minimum.
        setContentWidth(static_cast<int>(size.width()));
        setContentHeight(static_cast<int>(size.height()));
        return;
    }
    windowManager_->placeWindow(this, windowManager_->snapWindowGeometry(this, current, requested));
}

// Size flows one way, from content to window. Nothing here writes the window's size back to the
// content, so the change signals cannot start a loop.
void KavelWindow::followContentSize()
{
    if (content_ != nullptr)
        setSize(QSizeF(content_->width(), content_->height()));
}

void KavelWindow::dragEnterEvent(QDragEnterEvent* event)
{
    // Accepting the enter event makes this window the drag's target, so that the move and leave
    // events that follow come here too.
    event->accept();
}

void KavelWindow::dragMoveEvent(QDragMoveEvent* event)
{
    event->accept();
}

void KavelWindow::dragLeaveEvent(QDragLeaveEvent* event)
{
    event->accept();
}

void KavelWindow::wheelEvent(QWheelEvent* event)
{
    event->accept();
}
