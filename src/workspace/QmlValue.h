#pragma once

#include <QJSValue>
#include <QVariant>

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

} // namespace workspace
