#pragma once

#include <vector>

namespace platform::beats
{

// An onset of the drums: its frame and strength.
struct Onset
{
    double frame = 0.0;
    double weight = 0.0;
};

// The kicks and snares of a track as the beat fits see them.
struct DrumSignals
{
    std::vector<double> kick;   // onset strength per hop below 150 Hz, scaled to an RMS of 1
    std::vector<double> snare;  // onset strength per hop from 400 Hz to 5 kHz, scaled to an RMS of 1
    std::vector<Onset> onsets;  // the peaks of kick + snare, ascending
    double firstHopFrame = 0.0; // hop h lies at firstHopFrame + h * hop
    double hop = 256.0;
    double sampleRate = 44100.0;
};

} // namespace platform::beats
