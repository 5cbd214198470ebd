/*
 * Builds a QML view for an item written in C++ and reaches the window manager through that item's
 * QML context. Neither function keeps state: what it needs is looked up from the host at each
 * call.
 */
#include "library/BrowserViewSupport.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>

namespace sw::application
{

QQuickItem* createBrowserView(QQuickItem* host, const QString& url, const char* what)
{
    QQmlEngine* engine = qmlEngine(host);
    if (engine == nullptr)
        return nullptr;
    QQmlComponent component(engine, QUrl(url));
    // Creation is split in two because bindings and Component.onCompleted run at completeCreate();
    // by then "browser" and the parent item are set. A component that is not ready gives a null
    // object and ends in the warning below.
    QObject* object = component.isReady() ? component.beginCreate(qmlContext(host)) : nullptr;
    auto* item = qobject_cast<QQuickItem*>(object);
    if (item == nullptr) {
        qWarning().noquote() << "The" << what << "cannot be shown:" << component.errorString();
        delete object;
        return nullptr;
    }
    QQmlEngine::setObjectOwnership(item, QQmlEngine::CppOwnership);
    item->setProperty("browser", QVariant::fromValue<QObject*>(host));
    item->setParentItem(host);
    component.completeCreate();
    item->setSize(host->size());
    item->setFocus(true);
    return item;
}

bool showBrowserDialog(const QQuickItem* host, const QString& url, const QString& message)
{
    const QQmlContext* context = qmlContext(host);
    QObject* windows = context != nullptr ? context->contextProperty(QStringLiteral("windowManager")).value<QObject*>()
                                          : nullptr;
    if (windows == nullptr) {
        qWarning().noquote() << "No window manager to show" << url;
        return false;
    }
    return QMetaObject::invokeMethod(windows, "showModalDialog", Q_ARG(QString, url), Q_ARG(QString, message));
}

} // namespace sw::application
