#pragma once

#include <QString>
#include <QVariantMap>

namespace common
{

// Reads the program's own JSON dialect, the one JsonWriter writes: the gears' routing texts (which layouts store),
// layout data and the values of QML actions. Stored texts must keep reading back, so the rules are exact:
//
// - The text begins with "{" as its very first character (no byte-order mark, no leading whitespace); whatever
//   follows the object's closing "}" is ignored.
// - Strings have no escapes: every character between the quotes is literal, a backslash included. A string value
//   begins with " or ' and ends at the next quote of either kind; a member name must begin with " and also ends at
//   the next quote of either kind. The end of the text also ends a name or a string.
// - Whitespace (QChar::isSpace) may stand after "{" and "[", around ":" and ",", and before "}" or "]".
// - A number is a run of decimal digits (QChar::isDigit), "e", "+", "-" and "." beginning with a digit or "-".
//   With "." or "e" it reads as a double, otherwise as a 32-bit int; a text that does not convert (out of range,
//   malformed) reads as 0. A capital "E" is not part of a number.
// - "true" and "false" read as bools, "null" as an invalid QVariant. A literal must be followed directly by ",",
//   "]" or "}": "true }" fails.
// - An object reads as a QVariantMap (a repeated name keeps its last value), an array as a QVariantList. A trailing
//   "," before "}" or "]" fails.
// - Objects and arrays nest at most kMaxDepth deep, the outer object included; a deeper text fails (such texts may
//   come from another machine, and reading them must not exhaust the stack).
//
// Malformed input is reported only by the false result; nothing is logged. GUI thread (any one thread at a time).
class JsonReader
{
  public:
    static constexpr int kMaxDepth = 256;

    // True when `text` holds a well-formed object at its start. `result` (passed empty) receives its members; on
    // false it holds the members of the outer object read before the error.
    [[nodiscard]] static bool parse(const QString& text, QVariantMap& result);
};

} // namespace common
