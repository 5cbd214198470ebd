#pragma once

#include "base/primitives/String.h"

#include <QString>

namespace common
{

// Conversions between the engine's String and QString, and the short texts of engine values shown in the UI. Any
// thread; each call works on its own copies.

// The engine string's UTF-16 form without its terminating zero: an unset string gives a null QString, the empty
// string an empty (not null) one. Code points outside Unicode and lone surrogates become U+FFFD (String::toWideChar),
// but for the raw bytes of a file name (String::kRawByteBase + byte), which take their text form (FileNames.h).
[[nodiscard]] QString stringToQString(const String& text);
// A new engine string from the QString's UTF-16 units (a surrogate pair becomes one code point): a null QString gives
// the unset string, an empty one the empty string.
[[nodiscard]] String qStringToString(const QString& text);

// The short label of a controller wheel mode: 1 "3F:40", 2 "3F:41", 3 "40:41", 4 "00:01", 5 "7F:00", 6 "7F:01",
// 7 "ABS"; any other value gives an empty text.
[[nodiscard]] QString wheelModeLabel(int mode);

} // namespace common
