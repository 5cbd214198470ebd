/*
 * Turns a map into text by recursion: serialize walks the members, and writeValue picks the form
 * by the variant's type, going back to serialize for a nested map and through writeList for a
 * list. They all append to the one string handed down, so call order is text order. Two
 * process-wide flags limit the warnings about values that will not read back.
 */
#include "common/JsonWriter.h"

#include "os/file/LogFile.h"

#include <QStringList>
#include <QVariantList>

#include <atomic>
#include <cmath>
#include <limits>

namespace common
{

namespace
{

constexpr const char* kPrefix = "JsonWriter";

std::atomic<bool> quoteLogged{false};
std::atomic<bool> numberLogged{false};

// "[", the elements written by `write` separated by ",", "]".
template <class List, class Element>
void writeList(const List& list, QString& text, void (*write)(const Element&, QString&))
{
    text += u'[';
    for (qsizetype i = 0; i < list.size(); ++i) {
        // The comma goes before an element, not after it: an empty list gives "[]", and no
        // trailing comma arises, which the reader refuses.
        if (i > 0)
            text += u',';
        write(list[i], text);
    }
    text += u']';
}

} // namespace

void JsonWriter::serialize(const QVariantMap& map, QString& text)
{
    text += u'{';
    bool first = true;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (!first)
            text += u',';
        first = false;
        writeString(it.key(), text);
        text += u':';
        writeValue(it.value(), text);
    }
    text += u'}';
}

void JsonWriter::writeValue(const QVariant& value, QString& text)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
        text += value.toString();
        return;
    case QMetaType::Double:
        writeDouble(value.toDouble(), text);
        return;
    case QMetaType::QVariantMap:
        serialize(value.toMap(), text);
        return;
    case QMetaType::QVariantList:
        writeList(value.toList(), text, &JsonWriter::writeValue);
        return;
    case QMetaType::QStringList:
        writeList(value.toStringList(), text, &JsonWriter::writeString);
        return;
    default:
        // Every other type through its variant text; an invalid variant has the empty text.
        writeString(value.toString(), text);
        return;
    }
}

void JsonWriter::writeString(const QString& string, QString& text)
{
    // exchange() returns the old value, so one caller alone logs; it comes last, so that a plain
    // string leaves the flag unset. The text a'b would read back as a, and the parse then fails at
    // b.
    if ((string.contains(u'"') || string.contains(u'\'')) && !quoteLogged.exchange(true))
        log_message(kPrefix, "a text holding a quote will not read back: %s", qUtf8Printable(string));
    text += u'"';
    text += string;
    text += u'"';
}

void JsonWriter::writeDouble(double value, QString& text)
{
    const QString written = QVariant(value).toString();
    // A text without "." and "e" reads back as an int, which holds 32 bits.
    const bool integralText = !written.contains(u'.') && !written.contains(u'e');
    // 2147483648.0 is written without a point and is one past the largest int, so it does not read
    // back; 0.5 has a point and does.
    const bool readsBack =
        std::isfinite(value) &&
        (!integralText || (value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max()));
    if (!readsBack && !numberLogged.exchange(true))
        log_message(kPrefix, "a number will not read back: %s", qUtf8Printable(written));
    text += written;
}

} // namespace common
