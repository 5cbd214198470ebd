#include "base/primitives/Utf8.h"

namespace base
{

namespace
{

// The code point of the well-formed sequence at b[i] and its length in bytes; 0 when there is none.
int sequenceAt(const unsigned char* b, uint64_t i, uint64_t count, uint32_t& c)
{
    const unsigned char lead = b[i];
    if (lead < 0x80) {
        c = lead;
        return 1;
    }
    if (lead < 0xC2 || lead > 0xF4)
        return 0;
    const int trail = lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
    // The second byte's range excludes overlong forms (E0, F0), surrogates (ED) and values above U+10FFFF (F4).
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    if (lead == 0xE0)
        lo = 0xA0;
    else if (lead == 0xF0)
        lo = 0x90;
    else if (lead == 0xED)
        hi = 0x9F;
    else if (lead == 0xF4)
        hi = 0x8F;
    if (i + static_cast<uint64_t>(trail) >= count)
        return 0; // cut short by the end of the input
    c = lead & (0x3Fu >> trail);
    for (int k = 1; k <= trail; ++k) {
        const unsigned char t = b[i + static_cast<uint64_t>(k)];
        if (t < (k == 1 ? lo : 0x80) || t > (k == 1 ? hi : 0xBF))
            return 0;
        c = (c << 6) | (t & 0x3Fu);
    }
    return 1 + trail;
}

} // namespace

std::vector<uint32_t> decodeUtf8(const char* bytes, uint64_t count, bool replaceInvalid)
{
    std::vector<uint32_t> decoded;
    if (bytes == nullptr)
        return decoded;
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    decoded.reserve(count);
    uint64_t i = 0;
    while (i < count) {
        uint32_t c = 0;
        const int length = sequenceAt(b, i, count, c);
        if (length == 0 && !replaceInvalid)
            break;
        decoded.push_back(length == 0 ? 0xFFFDu : c);
        i += length == 0 ? 1 : static_cast<uint64_t>(length);
    }
    return decoded;
}

} // namespace base
