/*
 * Walks a HID report descriptor to learn whether reports carry ids, and frames incoming reports by
 * that answer so that byte 0 holds the id either way.
 */
#include "platform/controllers/HidReports.h"

#include <algorithm>

#include <cstring>

namespace platform::controllers
{

bool descriptorDeclaresReportIds(const uint8_t* descriptor, size_t count)
{
    size_t i = 0;
    while (descriptor != nullptr && i < count)
    {
        const uint8_t prefix = descriptor[i];
        if (prefix == 0xFE) // long item: size, tag, data
        {
            if (i + 1 >= count)
                return false;
            // Three header bytes plus the data: a size byte of 5 moves on by 8.
            i += 3 + descriptor[i + 1];
            continue;
        }
        // Size code 3 stands for four data bytes.
        const size_t size = (prefix & 3) == 3 ? 4 : (prefix & 3);
        if (i + 1 + size > count)
            return false;
        // The mask drops the size bits, so 0x85 matches too.
        if ((prefix & 0xFC) == 0x84) // global item, tag 8: Report ID
            return true;
        i += 1 + size;
    }
    return false;
}

int frameReport(bool numbered, const uint8_t* raw, int count, uint8_t* out, size_t capacity)
{
    if (count <= 0 || capacity == 0)
        return count;
    if (numbered)
    {
        const size_t n = std::min(static_cast<size_t>(count), capacity);
        std::memmove(out, raw, n);
        return static_cast<int>(n);
    }
    const size_t n = std::min(static_cast<size_t>(count), capacity - 1);
    // Moved before the 0 is written, which would otherwise overwrite the first byte when `out` is
    // `raw`.
    std::memmove(out + 1, raw, n);
    out[0] = 0;
    return static_cast<int>(n + 1);
}

} // namespace platform::controllers
