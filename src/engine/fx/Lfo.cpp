/*
 * Computes a waveform value directly from a frame number, with next() supplying a running counter;
 * only the sine carries a correction from one evaluation to the next.
 */
#include "engine/fx/Lfo.h"

#include <cmath>

namespace
{
const double kPi = 4.0 * std::atan(1.0);
} // namespace

double Lfo::valueAt(int64_t n) noexcept
{
    const double t = static_cast<double>(n);
    double w = 0.0;
    // Tested before the frequency, so an unknown shape gives 0.0 and not the offset.
    if (shapeM != 0 && shapeM != 1 && shapeM != 3)
        return 0.0;
    if (!std::isfinite(frequencyM))
        return offsetM; // the waveform counts as 0
    switch (shapeM) {
    case 0:
        if (frequencyM != lastFrequencyM || std::isnan(lastFrequencyM)) {
            // Going from 1 to 2 Hz at frame 11,025 moves the argument from a quarter to half a
            // turn; the phase takes back a quarter, and the sine stays at 1.
            phaseM += (lastFrequencyM - frequencyM) * 2.0 * kPi * t / kFramesPerSecond;
            lastFrequencyM = frequencyM;
            if (!std::isfinite(phaseM))
                phaseM = 0.0;
        }
        w = std::sin(frequencyM * 2.0 * kPi * t / kFramesPerSecond + phaseM);
        break;
    case 1:
        w = std::fmod(frequencyM * (2.0 / kFramesPerSecond) * t, 2.0) - 1.0;
        if (invertedM)
            w = -w;
        break;
    case 3: {
        // At 1 Hz, d is 1 at frame 0, 0.5 at 11,025 and 0 at 22,050, giving 1, 0 and -1.
        const double d = std::fabs(std::fmod(frequencyM * (2.0 / kFramesPerSecond) * t, 2.0) - 1.0);
        w = 2.0 * (invertedM ? 1.0 - d : d) - 1.0;
        break;
    }
    default:
        return 0.0;
    }
    return offsetM + depthM * w;
}

double Lfo::next(bool advance) noexcept
{
    const double value = valueAt(frameCounterM);
    if (advance)
        ++frameCounterM;
    return value;
}
