#pragma once

#include <QJSValue>
#include <QObject>
#include <QQmlListReference>
#include <QVariant>
#include <QVariantList>

namespace workspace
{

// A QML value as it arrives from a `var` parameter: JavaScript values (objects, arrays) become plain variants (maps,
// lists, objects).
inline QVariant plainQmlValue(const QVariant& value)
{
    if (value.metaType() == QMetaType::fromType<QJSValue>())
        return value.value<QJSValue>().toVariant();
    return value;
}

// The first object of a QML list reference, a list of objects, a list of variants or a single object, as popup
// requests send them. Null, with `empty` set, when there is none or the first element is null.
inline QObject* firstQmlObject(const QVariant& qmlValue, bool* empty)
{
    const QVariant value = plainQmlValue(qmlValue);
    QObject* first = nullptr;
    if (value.metaType() == QMetaType::fromType<QQmlListReference>()) {
        const auto list = value.value<QQmlListReference>();
        first = list.isValid() && list.count() > 0 ? list.at(0) : nullptr;
    } else if (value.metaType() == QMetaType::fromType<QObjectList>()) {
        const auto list = value.value<QObjectList>();
        first = list.isEmpty() ? nullptr : list.first();
    } else if (value.metaType() == QMetaType::fromType<QVariantList>()) {
        const QVariantList list = value.toList();
        first = list.isEmpty() ? nullptr : plainQmlValue(list.first()).value<QObject*>();
    } else {
        first = value.value<QObject*>();
    }
    *empty = first == nullptr;
    return first;
}

} // namespace workspace
