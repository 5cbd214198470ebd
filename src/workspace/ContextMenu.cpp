#include "workspace/ContextMenu.h"

#include "skin/ComponentCache.h"
#include "workspace/KavelWindow.h"
#include "workspace/MenuPlacement.h"
#include "workspace/WindowManager.h"

#include <QCursor>
#include <QDebug>
#include <QDragEnterEvent>
#include <QHash>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QScopedValueRollback>
#include <QWheelEvent>

namespace
{

bool hasSignature(const QObject* object, const char* signature)
{
    return object != nullptr &&
           object->metaObject()->indexOfMethod(QMetaObject::normalizedSignature(signature).constData()) >= 0;
}

// Only properties the object declares: a write never adds a dynamic property to an object of another kind.
void writeDeclared(QObject* object, const char* name, const QVariant& value)
{
    if (object != nullptr && object->metaObject()->indexOfProperty(name) >= 0)
        object->setProperty(name, value);
}

void connectActionsToOwner(QQuickItem* content, QObject* owner)
{
    if (owner == nullptr || !hasSignature(content, "actionPerformed(QString,QVariant)") ||
        !hasSignature(owner, "handleAction(QString,QVariant)"))
        return;
    // Queued like the window's own content: an action is handled on a later turn, never inside the QML signal. A
    // window takes it through its receiver, which holds it back while a layout switch runs.
    const auto type = static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::UniqueConnection);
    if (qobject_cast<KavelWindow*>(owner) != nullptr)
        QObject::connect(content, SIGNAL(actionPerformed(QString, QVariant)), owner,
                         SLOT(receiveAction(QString, QVariant)), type);
    else
        QObject::connect(content, SIGNAL(actionPerformed(QString, QVariant)), owner,
                         SLOT(handleAction(QString, QVariant)), type);
}

} // namespace

ContextMenu::ContextMenu()
{
    QQmlEngine::setObjectOwnership(this, QQmlEngine::CppOwnership);
    setFlag(QQuickItem::ItemIsFocusScope);
    setFlag(QQuickItem::ItemAcceptsDrops);
    setVisible(false);
}

ContextMenu::ContextMenu(QObject* owner, const QString& /*name*/, const QUrl& url)
    : ContextMenu()
{
    if (owner == nullptr)
        return;
    owner_ = qobject_cast<KavelWindow*>(owner);
    QQmlEngine* engine =
        owner_ != nullptr && owner_->windowManager() != nullptr ? owner_->windowManager()->engine() : qmlEngine(owner);
    QQmlComponent* component = skin::ComponentCache::component(engine, url);
    if (component == nullptr || !component->isReady()) {
        if (component != nullptr && component->isError())
            qDebug().noquote() << component->errorString();
        return;
    }
    QObject* object = component->create();
    auto* item = qobject_cast<QQuickItem*>(object);
    if (item == nullptr) {
        delete object;
        return;
    }
    QQmlEngine::setObjectOwnership(item, QQmlEngine::CppOwnership);
    // Nobody declared this content: the menu keeps it and deletes it when it lets it go.
    item->setParent(this);
    item->setParentItem(this);
    item->setAcceptedMouseButtons(Qt::LeftButton);
    content_ = item;
    ownsContent_ = true;
    setSize(QSizeF(item->width(), item->height()));
    connectActionsToOwner(item, owner);
}

ContextMenu::~ContextMenu()
{
    releaseContent();
}

void ContextMenu::setAnchorItem(KavelWindow* window)
{
    owner_ = window;
    setParentItem(window);
}

void ContextMenu::setContent(QQuickItem* item)
{
    if (content_ != nullptr)
        releaseContent();
    content_ = item;
    if (item == nullptr)
        return;
    writeDeclared(item->parent(), "menuOpen", true);
    savedParentItem_ = item->parentItem();
    savedParent_ = item->parent();
    item->setParentItem(this);
    item->setAcceptedMouseButtons(Qt::LeftButton);
    item->setCursor(QCursor(Qt::PointingHandCursor));
    // Keys (Escape) go to the content while the menu has the focus.
    item->setFocus(true);
    const QQuickItem* root = sceneRoot();
    const QSizeF size(item->width(), item->height());
    setSize(root != nullptr && !root->size().isEmpty() ? size.boundedTo(root->size()) : size);

    connect(item, &QQuickItem::heightChanged, this, &ContextMenu::contentHeightChangedSlot, Qt::UniqueConnection);
    connect(item, &QQuickItem::widthChanged, this, &ContextMenu::contentWidthChangedSlot, Qt::UniqueConnection);
    if (hasSignature(item, "closeMenu(QVariant)"))
        connect(item, SIGNAL(closeMenu(QVariant)), this, SIGNAL(closeMenu(QVariant)), Qt::QueuedConnection);
    connectActionsToOwner(item, owner_);
}

void ContextMenu::setArrowPosition(float position)
{
    arrowPosition_ = position;
    writeContent("arrowPosition", static_cast<double>(position));
}

int ContextMenu::popupWidth() const
{
    return content_ != nullptr ? content_->property("width").toInt() : 0;
}

int ContextMenu::popupHeight() const
{
    return content_ != nullptr ? content_->property("height").toInt() : 0;
}

QString ContextMenu::menuId() const
{
    QString id;
    if (owner_ != nullptr)
        id += QLatin1Char('_') + owner_->objectId();
    if (content_ != nullptr)
        id += QLatin1Char('_') + content_->property("menuId").toString();
    return id;
}

void ContextMenu::releaseContent()
{
    if (content_ != nullptr) {
        QQuickItem* item = content_;
        // The size slots and the closeMenu relay belong to this menu only.
        disconnect(item, nullptr, this, nullptr);
        writeDeclared(item->parent(), "menuOpen", false);
        // Set also where the item only looks hidden because the menu is.
        item->setVisible(false);
        // Back with its declaring item, it must not take the focus there.
        if (item->hasFocus())
            item->setFocus(false);
        if (deleteContentOnClose_ || ownsContent_) {
            item->setParentItem(nullptr);
            // The content may be the one asking to close, from its own handler.
            item->deleteLater();
            deleteContentOnClose_ = false;
        } else {
            if (savedParent_ != nullptr && item->parent() != savedParent_)
                item->setParent(savedParent_.data());
            item->setParentItem(savedParentItem_);
        }
        savedParent_ = nullptr;
        savedParentItem_ = nullptr;
        content_ = nullptr;
        ownsContent_ = false;
    }
    preferredDirection_ = 0;
}

void ContextMenu::notifyMenuClosed(const QVariant& returnValue)
{
    QObject* declaring = savedParent_;
    if (!hasSignature(declaring, "menuClosed(QVariant)"))
        return;
    QMetaObject::invokeMethod(declaring, "menuClosed", Q_ARG(QVariant, returnValue));
}

void ContextMenu::place(bool resetArrow, bool allowFlip)
{
    // Measuring the content with each arrow type changes its size; those changes are part of this placement.
    if (placing_)
        return;
    const QScopedValueRollback<bool> placing(placing_, true);
    QQuickItem* root = sceneRoot();
    QQuickItem* parent = parentItem();

    menu_placement::Input input;
    input.anchor = anchorRect_;
    input.view = root != nullptr ? QRectF(QPointF(0, 0), root->size()) : QRectF();
    input.preferred = preferredDirection_;
    input.current = arrowType_;
    input.resetArrow = resetArrow;
    input.allowFlip = allowFlip;
    input.hasContent = content_ != nullptr;
    input.currentPosition = root != nullptr ? mapToItem(root, QPointF(0, 0)) : position();
    input.currentArrowPosition = arrowPosition_;
    QHash<int, QSizeF> measured;
    input.sizeFor = [this, &measured](int type) {
        if (!measured.contains(type))
            measured.insert(type, contentSizeFor(type));
        return measured.value(type);
    };

    const menu_placement::Result result = menu_placement::place(input);
    if (content_ != nullptr) {
        arrowType_ = result.arrowType;
        writeContent("arrowType", arrowType_);
    }
    if (!result.moved)
        return;
    setSize(result.menuSize);
    // A content larger than the scene is cut at the scene's edge.
    setClip(QSizeF(popupWidth(), popupHeight()) != result.menuSize && content_ != nullptr);
    setPosition(root != nullptr && parent != nullptr ? parent->mapFromItem(root, result.position) : result.position);
    if (content_ != nullptr)
        setArrowPosition(static_cast<float>(result.arrowPosition));
}

void ContextMenu::contentHeightChangedSlot()
{
    contentSizeChanged();
}

void ContextMenu::contentWidthChangedSlot()
{
    contentSizeChanged();
}

void ContextMenu::contentSizeChanged()
{
    if (content_ == nullptr || placing_)
        return;
    const QQuickItem* root = sceneRoot();
    const QSizeF size(content_->width(), content_->height());
    setSize(root != nullptr && !root->size().isEmpty() ? size.boundedTo(root->size()) : size);
    // The change may come from inside one of the content's bindings, which placing (it writes "arrowType") would
    // run again: the menu is placed once control is back in the event loop.
    if (replacePending_)
        return;
    replacePending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            replacePending_ = false;
            if (content_ != nullptr)
                place(true, true);
        },
        Qt::QueuedConnection);
}

QQuickItem* ContextMenu::sceneRoot() const
{
    QQuickItem* root = parentItem();
    if (root == nullptr)
        return nullptr;
    const QQuickItem* top = window() != nullptr ? window()->contentItem() : nullptr;
    while (root->parentItem() != nullptr && root->parentItem() != top)
        root = root->parentItem();
    return root;
}

QSizeF ContextMenu::contentSizeFor(int arrowType)
{
    if (content_ == nullptr)
        return QSizeF(0, 0);
    writeContent("arrowType", arrowType);
    return QSizeF(popupWidth(), popupHeight());
}

void ContextMenu::writeContent(const char* name, const QVariant& value)
{
    writeDeclared(content_, name, value);
}

void ContextMenu::dragEnterEvent(QDragEnterEvent* event)
{
    event->accept();
}

void ContextMenu::dragMoveEvent(QDragMoveEvent* event)
{
    event->accept();
}

void ContextMenu::dragLeaveEvent(QDragLeaveEvent* event)
{
    event->accept();
}

void ContextMenu::wheelEvent(QWheelEvent* event)
{
    event->accept();
}
