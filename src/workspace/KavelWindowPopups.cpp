// The window's popup actions: a popup built from a QML file beside its container, and a popup the window's content
// declares.
#include "skin/ComponentCache.h"
#include "workspace/ContextMenu.h"
#include "workspace/KavelWindow.h"
#include "workspace/MenuPlacement.h"
#include "workspace/QmlValue.h"

#include <QDebug>
#include <QQmlComponent>
#include <QQmlEngine>

namespace
{

// Only a prefix: the caller's "file" text is appended to it unchanged, so the closing slash is
// needed.
const QString kComponentsRoot = QStringLiteral("qrc:/data/components/");

QString describe(const QObject* object)
{
    QString text;
    // The temporary QDebug is destroyed at the end of this statement and flushes into `text`, so
    // the string is complete on return. A null object prints as well, which the failure message in
    // createAndShowPopupFromFile() needs.
    QDebug(&text).nospace() << object;
    return text;
}

// Shows the menu; a refused menu is deleted here (its content with it when it is marked so).
void showOrDiscard(WindowManager* windowManager, ContextMenu* menu)
{
    if (windowManager == nullptr || !windowManager->showContextMenu(menu))
        delete menu;
}

} // namespace

void KavelWindow::createAndShowPopupFromFile(const QVariant& value)
{
    const QVariantMap map = workspace::plainQmlValue(value).toMap();
    QQmlEngine* engine = windowManager_ != nullptr ? windowManager_->engine() : nullptr;
    QQmlComponent* component =
        skin::ComponentCache::component(engine, QUrl(kComponentsRoot + map.value(QStringLiteral("file")).toString()));
    if (component == nullptr)
        return;
    // create() needs a component that has finished loading. The component came from the cache, so
    // it is not deleted here.
    if (!component->isReady()) {
        qDebug().noquote() << component->errorString();
        return;
    }
    QObject* object = component->create();
    auto* popup = qobject_cast<QQuickItem*>(object);
    // A QML root that is no visual item cannot be a popup and has no other owner yet, so it goes
    // at once.
    if (popup == nullptr)
        delete object;
    auto* container =
        qobject_cast<QQuickItem*>(workspace::plainQmlValue(map.value(QStringLiteral("container"))).value<QObject*>());
    // The popup has no parent at this point, so it must be deleted by hand when only the container
    // is missing.
    if (container == nullptr || popup == nullptr) {
        qDebug().noquote() << "Unable to open popup. Container: " + describe(container) + ", popup: " + describe(popup);
        delete popup;
        return;
    }
    // Keeps the QML garbage collector away from the popup; from here its lifetime follows its
    // parent and the menu.
    QQmlEngine::setObjectOwnership(popup, QQmlEngine::CppOwnership);
    // The first parent decides lifetime, the second decides where the item is drawn.
    popup->setParent(container);
    popup->setParentItem(container);
    // Takes the container's top left corner through scene coordinates into those of the scene
    // item. With that item unscaled at (0, 30), a corner at (300, 200) in the scene becomes (300,
    // 170).
    const QPointF scenePosition = windowManager_->sceneItem()->mapFromScene(container->mapToScene(QPointF(0, 0)));
    popup->setProperty(
        "anchor", menu_placement::anchorText(QRectF(scenePosition, QSizeF(container->width(), container->height()))));

    const QVariant properties = workspace::plainQmlValue(map.value(QStringLiteral("properties")));
    if (properties.canConvert<QVariantMap>()) {
        const QVariantMap values = properties.toMap();
        for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
            const QVariant entry = workspace::plainQmlValue(it.value());
            if (QObject* held = entry.value<QObject*>()) {
                qDebug() << "Not null";
                // A free object goes with the popup; one that already belongs somewhere stays there.
                if (held->parent() == nullptr)
                    held->setParent(popup);
            }
            // setProperty() returns false for a name the popup does not declare, though Qt then
            // still stores the value as a dynamic property.
            if (!popup->setProperty(it.key().toLatin1().constData(), entry))
                qWarning().noquote() << "The popup" << component->url().toString() << "has no property" << it.key();
        }
    }

    auto* menu = new ContextMenu();
    menu->setDeleteContentOnClose(true);
    // Checked first because the signal is optional. The queued connection lets the popup's own
    // handler finish before receiveAction() runs.
    if (popup->metaObject()->indexOfSignal("actionPerformed(QString,QVariant)") >= 0)
        connect(popup, SIGNAL(actionPerformed(QString, QVariant)), this, SLOT(receiveAction(QString, QVariant)),
                Qt::QueuedConnection);
    menu->setContent(popup);
    showOrDiscard(windowManager_, menu);
}

void KavelWindow::showPopup(const QVariant& value)
{
    // Tells an empty value apart from one whose first object is not a visual item; the latter ends
    // silently below.
    bool empty = true;
    QObject* first = workspace::firstQmlObject(value, &empty);
    if (empty) {
        qDebug() << "ref count 0";
        return;
    }
    auto* content = qobject_cast<QQuickItem*>(first);
    if (content == nullptr)
        return;
    auto* menu = new ContextMenu();
    menu->setAnchorItem(this);
    menu->setContent(content);
    // A content without this property yields 0, and the menu then keeps its own placement mode.
    const int preferred = content->property("preferredOpeningDirection").toInt();
    if (preferred != 0)
        menu->setPlacementMode(preferred);
    showOrDiscard(windowManager_, menu);
}
