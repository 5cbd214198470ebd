#include "common/TextHelpers.h"

#include <array>

namespace common
{

QString stringToQString(const String& text)
{
    if (text.isUnset())
        return QString();
    // Written from the code points, as toWideChar() writes them (two units above the BMP, U+FFFD for a surrogate or a
    // value past U+10FFFF), but without its buffer: that buffer lives in the String, and another thread may convert
    // the same text at the same time (a clip's title, shown by the deck and read by the notification thread). A
    // U+0000 inside the text is kept.
    QString out(QLatin1String(""));
    out.reserve(static_cast<qsizetype>(text.size()));
    for (uint64_t i = 0; i + 1 < text.size(); ++i) {
        const uint32_t c = text.at(i);
        if (c >= 0xD800 && c <= 0xDFFF) {
            out.append(QChar(0xFFFD));
        } else if (c >= String::kRawByteBase + 0x80 && c <= String::kRawByteBase + 0xFF) {
            // A file name's raw byte (common::fileNameToString): its text form.
            out.append(QChar(static_cast<char16_t>(0xEF00 + (c - String::kRawByteBase))));
        } else if (c < 0x10000) {
            out.append(QChar(static_cast<char16_t>(c)));
        } else if (c <= 0x10FFFF) {
            out.append(QChar(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10))));
            out.append(QChar(static_cast<char16_t>(0xDC00 + (c & 0x3FF))));
        } else {
            out.append(QChar(0xFFFD));
        }
    }
    return out;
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
