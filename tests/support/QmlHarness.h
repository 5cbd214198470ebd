#pragma once

#include <QByteArray>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <memory>

class QQuickItem;

namespace kestro::test
{

// The first item of that object name in the item tree below `root`, `root` included (Repeater rows are found too,
// which QObject::findChild misses); null when there is none.
QQuickItem* findItem(QQuickItem* root, const QString& name);

// What a component promises its callers: property names, method and signal signatures as the meta-object
// normalises them ("setButtonState(QVariant,QVariant)", "actionPerformed(QString,QVariant)").
struct QmlContract
{
    QStringList properties;
    QStringList methods;
    QStringList signalSignatures;
};

// Loads skin components as the application does (setUpApplicationEngine) into an offscreen window drawn by the
// software scene graph, and fails the running test on every QML error and on every warning printed while it
// lives (a binding that reads null, a missing image, a type error...), unless the test takes the messages itself
// with takeMessages(). Needs the UI test main (QApplication, resources, IXO types). GUI thread.
class QmlHarness
{
  public:
    QmlHarness();
    ~QmlHarness();
    QmlHarness(const QmlHarness&) = delete;
    QmlHarness& operator=(const QmlHarness&) = delete;

    [[nodiscard]] QQmlEngine& engine() { return *engine_; }
    [[nodiscard]] QQuickWindow& window() { return *window_; }

    // Creates the component at `url` with the initial properties, as a child of the window's content item when it
    // is an item. Null (and a test failure) when the component has errors.
    std::unique_ptr<QObject> create(const QUrl& url, const QVariantMap& properties = {});
    // The same for QML text, resolved relative to `baseUrl` (such as a file in qrc:/data/components/...).
    std::unique_ptr<QObject> createFromText(const QByteArray& qml, const QUrl& baseUrl,
                                            const QVariantMap& properties = {});

    // Shows the window at the given size and lets it draw; returns what it shows.
    QImage grab(int width, int height);
    // Processes pending events (queued signals, image loads, animations) for about `ms` milliseconds.
    void settle(int ms = 50);

    // Messages captured since the last call; taken messages no longer fail the test.
    QStringList takeMessages();

    // Checks that the object's meta-object has each property, method and signal of the contract; each missing
    // one is a test failure naming it.
    static void expectContract(const QObject* object, const QmlContract& contract, const QString& what);

  private:
    std::unique_ptr<QObject> finish(QQmlComponent& component, const QVariantMap& properties, const QString& what);

    std::unique_ptr<QQmlEngine> engine_;
    std::unique_ptr<QQuickWindow> window_;
};

} // namespace kestro::test
