#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

namespace common
{

// Writes the program's own JSON dialect (see JsonReader), with no whitespace and no line ends:
//
// - bool, int, double: the QVariant text, unquoted ("true", "-12", "0.5"; an integral double without a point, so
//   2.0 is written as "2" and reads back as an int).
// - QVariantMap: "{", then "\"key\":value" per key in ascending key order, separated by ",", then "}".
// - QVariantList: "[", the elements separated by ",", "]". QStringList: the same, each element quoted.
// - Anything else (unsigned and 64-bit integers, characters, dates, an invalid variant ...): the QVariant text
//   between double quotes; an invalid variant gives "\"\"".
//
// Example: {"internal":["a","b"],"level":3}.
//
// Strings are written as they are, without escapes, so a key or string holding a quote of either kind gives a text
// that does not read back (nor does a double that is not finite, or an integral one beyond the 32-bit range, which
// reads back as 0). The writer cannot fail; the first such value of each kind in a run is logged ("JsonWriter").
// GUI thread (any one thread at a time).
class JsonWriter
{
  public:
    // Appends the text of `map` to `text` (callers pass an empty text).
    static void serialize(const QVariantMap& map, QString& text);

  private:
    static void writeValue(const QVariant& value, QString& text);
    static void writeString(const QString& string, QString& text);
    static void writeDouble(double value, QString& text);
};

} // namespace common
