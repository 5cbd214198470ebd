#pragma once

#include "base/primitives/String.h"

#include <QByteArray>
#include <QString>

// Names cross between the controller layer's String and the models' QString as UTF-8.
namespace mappingui
{

inline String toString(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    return String::fromUtf8(bytes.constData(), static_cast<uint64_t>(bytes.size()));
}

inline QString toQString(const String& text)
{
    return QString::fromUtf8(text.c_str());
}

} // namespace mappingui
