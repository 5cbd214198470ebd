#include "skin/ComponentCache.h"

#include <QQmlComponent>
#include <QQmlEngine>

#include <utility>

namespace skin
{

ComponentCache* ComponentCache::instance()
{
    static auto* cache = new ComponentCache(); // never destroyed, see the class comment
    return cache;
}

QQmlComponent* ComponentCache::component(QQmlEngine* engine, const QUrl& url)
{
    ComponentCache& cache = *instance();
    const auto found = cache.components_.constFind(url);
    if (found != cache.components_.cend())
        return found->component;
    if (engine == nullptr)
        return nullptr;
    if (!cache.watchedEngines_.contains(engine)) {
        // Direct: the engine's destroyed() is emitted on the GUI thread, before its children are deleted.
        cache.watchedEngines_.insert(engine, QObject::connect(engine, &QObject::destroyed, [](QObject* gone) {
                                         instance()->engineDestroyed(gone);
                                     }));
    }
    auto* created = new QQmlComponent(engine, url);
    cache.components_.insert(url, Entry{created, engine});
    return created;
}

void ComponentCache::clear()
{
    ComponentCache& cache = *instance();
    // Taken out first, so that a component's destructor that reaches the cache finds it empty.
    const QMap<QUrl, Entry> components = std::exchange(cache.components_, {});
    const QHash<QObject*, QMetaObject::Connection> watched = std::exchange(cache.watchedEngines_, {});
    for (const Entry& entry : components)
        delete entry.component;
    for (const QMetaObject::Connection& connection : watched)
        QObject::disconnect(connection);
}

void ComponentCache::engineDestroyed(QObject* engine)
{
    watchedEngines_.remove(engine);
    QList<QQmlComponent*> dropped;
    for (auto it = components_.begin(); it != components_.end();) {
        if (it->engine == engine) {
            dropped.append(it->component);
            it = components_.erase(it);
        } else {
            ++it;
        }
    }
    qDeleteAll(dropped);
}

} // namespace skin
