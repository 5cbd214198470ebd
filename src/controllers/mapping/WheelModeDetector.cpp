/*
 * Guesses how a controller's wheel codes its movement from a run of its control-change values.
 * Samples pile up until 41 are kept; from then on each new one has the whole run judged again,
 * until a mode comes out and the run is dropped. The judgement rests on which marker values
 * occurred, how often values repeat and whether they lie mostly in the middle of the 7-bit range
 * or towards its ends.
 */
#include "controllers/mapping/WheelModeDetector.h"

#include "controllers/mapping/WheelMode.h"

#include <climits>

namespace os::mapping
{

bool WheelModeDetector::addSample(const MidiControlChange& sample)
{
    samples_.push_back(sample);
    if (samples_.size() >= kSamplesNeeded)
        detectedMode_ = detect();
    if (detectedMode_ == WHEELMODE_NOMODE)
        return false;
    samples_.clear();
    learning_ = false;
    return true;
}

int WheelModeDetector::detect() const
{
    if (samples_.size() < kSamplesNeeded)
        return WHEELMODE_NOMODE;
    int centred = 0;
    int edge = 0;
    bool seen0 = false, seen1 = false, seen63 = false, seen64 = false, seen65 = false, seen127 = false;
    int repeats = 0;
    int remembered[2] = {INT_MAX, INT_MAX};
    int replaceNext = 0;
    for (const MidiControlChange& sample : samples_) {
        const int full = sample.value();
        const int s = sample.is14Bit() ? full >> 7 : full;
        if (s >= 32 && s <= 95)
            ++centred;
        else
            ++edge;
        seen0 |= s == 0;
        seen1 |= s == 1;
        seen63 |= s == 63;
        seen64 |= s == 64;
        seen65 |= s == 65;
        seen127 |= s == 127;
        // Compares with the two values stored last, so a wheel that sends 1 seven times gives six
        // repeats and one that alternates 63 and 65 counts from the third sample on, while a
        // steady sweep gives none.
        if (full == remembered[0] || full == remembered[1]) {
            ++repeats;
        } else {
            remembered[replaceNext] = full;
            replaceNext ^= 1;
        }
    }

    const bool anyRelativeValue = seen0 || seen1 || seen127 || seen63 || seen64 || seen65;
    if (!anyRelativeValue || repeats <= 5)
        return WHEELMODE_ABSOLUTE;
    if (centred > edge) {
        if (seen63 && seen65)
            return WHEELMODE_3F41;
        if (seen63 && seen64)
            return WHEELMODE_3F40;
        if (seen64 && seen65)
            return WHEELMODE_4041;
        return WHEELMODE_NOMODE;
    }
    if (seen0 && seen1)
        return seen127 ? WHEELMODE_7F01 : WHEELMODE_0001;
    if (seen0 && seen127)
        return WHEELMODE_7F00;
    if (seen1 && seen127)
        return WHEELMODE_7F01;
    return WHEELMODE_NOMODE;
}

} // namespace os::mapping
