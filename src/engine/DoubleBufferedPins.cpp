#include "engine/DoubleBuffered.h"

namespace detail
{
namespace
{

// Pins are nearly always released in reverse order; the record is searched from the top.
constexpr int kMaxPins = 64;

struct PinRecord
{
    const void* owners[kMaxPins];
    int depth;
    int overflow; // pins that did not fit
};

thread_local PinRecord pins{};

} // namespace

void notePinned(const void* owner) noexcept
{
    PinRecord& record = pins;
    if (record.depth < kMaxPins)
        record.owners[record.depth++] = owner;
    else
        ++record.overflow;
}

void noteUnpinned(const void* owner) noexcept
{
    PinRecord& record = pins;
    for (int i = record.depth - 1; i >= 0; --i) {
        if (record.owners[i] == owner) {
            for (int j = i; j + 1 < record.depth; ++j)
                record.owners[j] = record.owners[j + 1];
            --record.depth;
            return;
        }
    }
    if (record.overflow > 0)
        --record.overflow;
}

bool mayHoldPin(const void* owner) noexcept
{
    const PinRecord& record = pins;
    if (record.overflow > 0)
        return true;
    for (int i = record.depth - 1; i >= 0; --i) {
        if (record.owners[i] == owner)
            return true;
    }
    return false;
}

} // namespace detail
