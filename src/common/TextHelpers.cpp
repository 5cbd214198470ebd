#include "common/TextHelpers.h"

#include <array>

namespace common
{

QString stringToQString(const String& text)
{
    if (text.isUnset())
        return QString();
    // toWideChar() writes two units for each code point above the BMP and one for every other.
    qsizetype units = 0;
    for (uint64_t i = 0; i + 1 < text.size(); ++i) {
        const uint32_t c = text.at(i);
        units += (c >= 0x10000 && c <= 0x10FFFF) ? 2 : 1;
    }
    // Sized, not zero-terminated: a U+0000 inside the text is kept.
    return QString(reinterpret_cast<const QChar*>(text.toWideChar()), units);
}

String qStringToString(const QString& text)
{
    if (text.isNull())
        return String();
    String result(u"");
    result.appendUtf16(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<uint64_t>(text.size()));
    return result;
}

QString wheelModeLabel(int mode)
{
    static constexpr std::array<const char*, 7> kLabels = {"3F:40", "3F:41", "40:41", "00:01", "7F:00", "7F:01", "ABS"};
    if (mode < 1 || mode > static_cast<int>(kLabels.size()))
        return QString();
    return QString::fromLatin1(kLabels[static_cast<size_t>(mode - 1)]);
}

} // namespace common
