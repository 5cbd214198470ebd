#pragma once

#include <QList>
#include <QObject>
#include <QQmlListProperty>

// A QML list over a QList of object pointers that does nothing but list: appending adds the pointer (no ownership
// change, no connection, no signal), clearing empties the list (nothing deleted or disconnected).
template <typename T> QQmlListProperty<T> plainQmlList(QObject* owner, QList<T*>* list)
{
    return QQmlListProperty<T>(
        owner, list,
        [](QQmlListProperty<T>* property, T* object) { static_cast<QList<T*>*>(property->data)->append(object); },
        [](QQmlListProperty<T>* property) { return static_cast<QList<T*>*>(property->data)->size(); },
        [](QQmlListProperty<T>* property, qsizetype index) -> T* {
            const auto* objects = static_cast<QList<T*>*>(property->data);
            return index >= 0 && index < objects->size() ? objects->at(index) : nullptr;
        },
        [](QQmlListProperty<T>* property) { static_cast<QList<T*>*>(property->data)->clear(); });
}
