/*
 * Builds QML objects inside a window and turns load errors, missing contract members and printed
 * warnings into gtest failures. The first live harness installs a process-wide message handler
 * that collects warnings in a shared list, and the last one to go puts the previous handler back.
 * Both create functions pass their component to finish(), which parents the item and sets its
 * properties before completing it. Because the list is shared, a message belongs to whichever
 * harness takes it first, through takeMessages() or on destruction.
 */
#include "support/QmlHarness.h"

#include "support/UiSetup.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMetaMethod>
#include <QMutex>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickItem>

#include <gtest/gtest.h>

namespace kestro::test
{

namespace
{
// The messages printed while a harness lives. Qt calls the handler on the thread that prints; QML prints on the
// GUI thread, image loading may print from another.
QMutex messagesLock;
QStringList messages;
QtMessageHandler previousHandler = nullptr;
int liveHarnesses = 0;

void captureMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    // Debug and info texts are only passed on, so a console.log() in a component does not fail the
    // test.
    if (type != QtDebugMsg && type != QtInfoMsg) {
        QMutexLocker lock(&messagesLock);
        messages.append(text);
    }
    if (previousHandler != nullptr)
        previousHandler(type, context, text);
}

QStringList takeCaptured()
{
    // Swapping under the lock empties the shared list in the same step, so each message is handed
    // out once.
    QMutexLocker lock(&messagesLock);
    QStringList taken;
    taken.swap(messages);
    return taken;
}
} // namespace

QmlHarness::QmlHarness()
{
    // Installed before the engine exists, so that warnings from its setup are caught too. Only the
    // first harness installs it: a second would save captureMessage as its own predecessor, and
    // the handler would call itself without end.
    if (liveHarnesses++ == 0)
        previousHandler = qInstallMessageHandler(captureMessage);
    engine_ = std::make_unique<QQmlEngine>();
    setUpApplicationEngine(*engine_);
    // Warnings that the engine reports go through the message handler above as well.
    engine_->setOutputWarningsToStandardError(true);
    window_ = std::make_unique<QQuickWindow>();
    window_->setColor(QColor(0x12, 0x14, 0x17));
    window_->resize(800, 600);
}

QmlHarness::~QmlHarness()
{
    // The window and the engine go before the messages are taken, so warnings printed while they
    // are torn down still count as failures.
    window_.reset();
    engine_.reset();
    for (const QString& message : takeCaptured())
        ADD_FAILURE() << "QML message: " << message.toStdString();
    if (--liveHarnesses == 0)
        qInstallMessageHandler(previousHandler);
}

std::unique_ptr<QObject> QmlHarness::create(const QUrl& url, const QVariantMap& properties)
{
    QQmlComponent component(engine_.get(), url, QQmlComponent::PreferSynchronous);
    return finish(component, properties, url.toString());
}

std::unique_ptr<QObject> QmlHarness::createFromText(const QByteArray& qml, const QUrl& baseUrl,
                                                    const QVariantMap& properties)
{
    QQmlComponent component(engine_.get());
    component.setData(qml, baseUrl);
    return finish(component, properties, baseUrl.toString());
}

std::unique_ptr<QObject> QmlHarness::finish(QQmlComponent& component, const QVariantMap& properties,
                                            const QString& what)
{
    // A component that is still loading is reported here; beginCreate() then yields null because
    // it is not ready, and the caller gets null.
    if (component.isLoading())
        ADD_FAILURE() << what.toStdString() << " did not load synchronously";
    if (component.isError()) {
        ADD_FAILURE() << what.toStdString() << ": " << component.errorString().toStdString();
        return nullptr;
    }
    QObject* object = component.beginCreate(engine_->rootContext());
    if (object == nullptr) {
        ADD_FAILURE() << what.toStdString() << ": " << component.errorString().toStdString();
        return nullptr;
    }
    // Between beginCreate() and completeCreate() the bindings have not run yet. Parent and initial
    // properties must be set in this gap, or a binding that uses them would first see null or
    // default values and print a warning.
    if (auto* item = qobject_cast<QQuickItem*>(object))
        item->setParentItem(window_->contentItem());
    if (!properties.isEmpty())
        component.setInitialProperties(object, properties);
    component.completeCreate();
    // Unlike the errors above, one found at this stage fails the test but still returns the
    // object.
    if (component.isError())
        ADD_FAILURE() << what.toStdString() << ": " << component.errorString().toStdString();
    // The returned unique_ptr deletes the object, so the QML garbage collector must never do so as
    // well.
    QQmlEngine::setObjectOwnership(object, QQmlEngine::CppOwnership);
    return std::unique_ptr<QObject>(object);
}

QImage QmlHarness::grab(int width, int height)
{
    window_->resize(width, height);
    window_->show();
    settle(50);
    return window_->grabWindow();
}

void QmlHarness::settle(int ms)
{
    QElapsedTimer timer;
    timer.start();
    // Makes one pass even when ms is 0. Deferred deletions are sent by hand because
    // processEvents() does not deliver them by itself.
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    } while (timer.elapsed() < ms);
}

QStringList QmlHarness::takeMessages()
{
    return takeCaptured();
}

void QmlHarness::expectContract(const QObject* object, const QmlContract& contract, const QString& what)
{
    ASSERT_NE(object, nullptr) << what.toStdString();
    const QMetaObject* meta = object->metaObject();
    for (const QString& name : contract.properties)
        EXPECT_GE(meta->indexOfProperty(name.toLatin1().constData()), 0)
            << what.toStdString() << " lacks the property " << name.toStdString();
    // Normalising turns "f( const QString & )" into "f(QString)", the form the meta-object stores.
    // indexOfMethod() finds signals as well as slots, so the type check keeps a signal from
    // passing as a method.
    auto findMethod = [meta](const QString& signature, QMetaMethod::MethodType type) {
        const QByteArray normalised = QMetaObject::normalizedSignature(signature.toLatin1().constData());
        const int index = meta->indexOfMethod(normalised.constData());
        return index >= 0 && meta->method(index).methodType() == type;
    };
    for (const QString& signature : contract.methods)
        EXPECT_TRUE(findMethod(signature, QMetaMethod::Method) || findMethod(signature, QMetaMethod::Slot))
            << what.toStdString() << " lacks the method " << signature.toStdString();
    for (const QString& signature : contract.signalSignatures)
        EXPECT_TRUE(findMethod(signature, QMetaMethod::Signal))
            << what.toStdString() << " lacks the signal " << signature.toStdString();
}

QQuickItem* findItem(QQuickItem* root, const QString& name)
{
    if (root == nullptr)
        return nullptr;
    if (root->objectName() == name)
        return root;
    const QList<QQuickItem*> children = root->childItems();
    // Depth first: a match deep below the first child wins over the second child itself.
    for (QQuickItem* child : children) {
        if (QQuickItem* found = findItem(child, name))
            return found;
    }
    return nullptr;
}

} // namespace kestro::test
