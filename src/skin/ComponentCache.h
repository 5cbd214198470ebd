#pragma once

#include <QHash>
#include <QMap>
#include <QMetaObject>
#include <QUrl>

class QObject;
class QQmlComponent;
class QQmlEngine;

namespace skin
{

// The process-wide cache of compiled QML components, one per URL, so that every window of a kind shares one
// compilation.
//
// Ownership: components have no QObject parent; the cache owns them. A component belongs to the engine that first
// asked for its URL, and while that engine lives every request for the URL returns it, also to another engine. When
// that engine is destroyed its components are deleted with it (as its children would be), so a later request builds
// a new component instead of handing out one of a dead engine. ComponentCache::clear() deletes every component; the
// main window's destructor calls it, after which no window may still use one.
//
// The cache never reloads: the caller checks the component's status and errors itself.
//
// Threads: GUI thread only. The instance is never destroyed (clear() empties it), so no component is deleted during
// static destruction after its engine.
class ComponentCache
{
  public:
    // The process-wide cache; every window constructor takes it before it asks for a component.
    static ComponentCache* instance();

    // The cached component for `url`; on the first request for it a component is created with `engine` and `url`
    // (Qt loads and compiles it then), stored and returned. Null when `engine` is null.
    static QQmlComponent* component(QQmlEngine* engine, const QUrl& url);
    // Deletes every cached component in URL order and empties the cache.
    static void clear();

  private:
    ComponentCache() = default;
    ComponentCache(const ComponentCache&) = delete;
    ComponentCache& operator=(const ComponentCache&) = delete;

    struct Entry
    {
        QQmlComponent* component = nullptr;
        QObject* engine = nullptr; // the engine it was made with
    };

    // Deletes the components made with `engine`, which is being destroyed.
    void engineDestroyed(QObject* engine);

    QMap<QUrl, Entry> components_;
    QHash<QObject*, QMetaObject::Connection> watchedEngines_;
};

} // namespace skin
