/*
 * Builds controller file names from a device name and a mapping name, and splits them back. Text
 * is handled as code points; encoding turns each into a unit of one character or one escape, so
 * cutting to the byte limit can never leave half an escape or half a character. fileName()
 * encodes, cuts and joins, while parseFileName() finds the separator in the still encoded text and
 * decodes the two sides only afterwards. A part that was cut comes back shortened.
 */
#include "controllers/mapping/ControllerFileNames.h"

#include <cstring>
#include <string>
#include <vector>

namespace os::mapping::filenames
{

namespace
{

std::u32string pointsOf(const String& s)
{
    std::u32string out;
    // size() counts the closing zero, which is left out here and added again by fromPoints().
    // Writing i + 1 < size also keeps a size of 0 from wrapping around.
    for (uint64_t i = 0; i + 1 < s.size(); ++i)
        out.push_back(s.at(i));
    return out;
}

String fromPoints(const std::u32string& points)
{
    std::vector<uint32_t> values(points.begin(), points.end());
    values.push_back(0);
    String out("");
    out.appendCodePoints(values.data(), values.size());
    return out;
}

int utf8Bytes(char32_t c)
{
    return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

// The encoded part as units that are never split: one character or one "%XX".
std::vector<std::u32string> encodedUnits(const String& part, bool devicePart)
{
    static const char32_t kHex[] = U"0123456789ABCDEF";
    std::vector<std::u32string> units;
    const std::u32string points = pointsOf(part);
    for (size_t i = 0; i < points.size(); ++i) {
        char32_t c = points[i];
        // Values that have no UTF-8 form would make a name the folder listing cannot give back.
        if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
            c = 0xFFFD;
        const bool escape = c == U'%' || c == U'/' || c == U'\\' || c < 0x20 || c == 0x7F || (i == 0 && c == U'.') ||
                            (devicePart && c == U'_');
        // Two digits are enough, since each escaped character is below 0x80: "a_b" as a device
        // part becomes "a%5Fb".
        if (escape)
            units.push_back(std::u32string{U'%', kHex[(c >> 4) & 0xF], kHex[c & 0xF]});
        else
            units.push_back(std::u32string(1, c));
    }
    return units;
}

int bytesOf(const std::vector<std::u32string>& units)
{
    int n = 0;
    for (const auto& unit : units) {
        for (const char32_t c : unit)
            n += utf8Bytes(c);
    }
    return n;
}

// Drops whole units from the end until at most `limit` bytes are left.
void cutTo(std::vector<std::u32string>& units, int limit)
{
    int n = bytesOf(units);
    // The limit may be negative, when the other part alone fills the name; the loop then stops at
    // an empty list.
    while (n > limit && !units.empty()) {
        for (const char32_t c : units.back())
            n -= utf8Bytes(c);
        units.pop_back();
    }
}

std::u32string joined(const std::vector<std::u32string>& units)
{
    std::u32string out;
    for (const auto& unit : units)
        out += unit;
    return out;
}

int hexDigit(char32_t c)
{
    if (c >= U'0' && c <= U'9')
        return static_cast<int>(c - U'0');
    if (c >= U'A' && c <= U'F')
        return static_cast<int>(c - U'A') + 10;
    if (c >= U'a' && c <= U'f')
        return static_cast<int>(c - U'a') + 10;
    return -1;
}

} // namespace

String deviceBaseName(const String& device)
{
    // At most one prefix is dropped, so "1- 2- Pad" becomes "2- Pad". The dash right after the
    // number keeps "1- " from matching "10- Pad".
    for (int n = 0; n <= 16; ++n) {
        const std::string prefix = std::to_string(n) + "- ";
        if (device.startsWith(prefix.c_str())) {
            const String rest = device.substr(prefix.size(), device.size());
            return rest.isUnset() ? String("") : rest;
        }
    }
    return device;
}

String encodePart(const String& part, bool devicePart)
{
    return fromPoints(joined(encodedUnits(part, devicePart)));
}

String decodePart(const String& encoded)
{
    const std::u32string points = pointsOf(encoded);
    std::u32string out;
    for (size_t i = 0; i < points.size(); ++i) {
        // Decoding is a single pass: "%2525" becomes "%25" and is not decoded again. An incomplete
        // escape such as a closing "%2" stays as text.
        if (points[i] == U'%' && i + 2 < points.size() && hexDigit(points[i + 1]) >= 0 &&
            hexDigit(points[i + 2]) >= 0) {
            out.push_back(static_cast<char32_t>(hexDigit(points[i + 1]) * 16 + hexDigit(points[i + 2])));
            i += 2;
        } else {
            out.push_back(points[i]);
        }
    }
    return fromPoints(out);
}

String fileName(const String& baseDevice, const String& name, const char* suffix)
{
    std::vector<std::u32string> device = encodedUnits(baseDevice, true);
    std::vector<std::u32string> part = encodedUnits(name, false);
    const int fixed = 1 + static_cast<int>(std::strlen(suffix));
    const int nameBytes = bytesOf(part);
    // The device part gives way first. With "_mapping.xml" fixed is 13, leaving 230 bytes: a name
    // of 30 bytes allows the device 200, while a name of 240 empties the device part and is then
    // itself cut to 230.
    cutTo(device, kMaxFileNameBytes - fixed - nameBytes);
    cutTo(part, kMaxFileNameBytes - fixed - bytesOf(device));
    std::u32string out = joined(device);
    out.push_back(U'_');
    out += joined(part);
    for (const char* s = suffix; *s != 0; ++s)
        out.push_back(static_cast<char32_t>(static_cast<unsigned char>(*s)));
    return fromPoints(out);
}

bool parseFileName(const String& file, const char* suffix, String& baseDevice, String& name)
{
    const std::u32string points = pointsOf(file);
    const size_t suffixLength = std::strlen(suffix);
    if (points.size() < suffixLength + 1)
        return false;
    const size_t stem = points.size() - suffixLength;
    for (size_t i = 0; i < suffixLength; ++i) {
        if (points[stem + i] != static_cast<char32_t>(static_cast<unsigned char>(suffix[i])))
            return false;
    }
    // The suffix may bring its own "_", so a separator at or past stem does not count:
    // "pad_mapping.xml" has stem 3 and its first "_" at 3, and fails. A missing "_" gives npos,
    // which fails the same test. Both outputs are written only on success.
    const size_t separator = points.find(U'_');
    if (separator >= stem)
        return false;
    baseDevice = decodePart(fromPoints(points.substr(0, separator)));
    name = decodePart(fromPoints(points.substr(separator + 1, stem - separator - 1)));
    return true;
}

} // namespace os::mapping::filenames
