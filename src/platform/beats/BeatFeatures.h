#pragma once

#include <cstdint>
#include <vector>

namespace platform::beats
{

// What the beat tracker keeps of a track while it is fed: onset strengths per hop in three bands and the beats of
// aubio's tempo tracker. About 12 bytes per 256 frames and 4 per 32 (2.3 MB for five minutes at 44,100 Hz); the audio
// itself is not kept.
struct BeatFeatures
{
    double sampleRate = 44100.0;
    int32_t hop = 256;          // frames between two onset values
    double firstHopFrame = 0.0; // the frame that onset value 0 describes; value h describes firstHopFrame + h * hop
    // Onset strength (rise of the band's spectral magnitude) per hop: below 150 Hz (kicks), 400 Hz to 5 kHz (snares,
    // claps), above 5 kHz (hi-hats, cymbals).
    std::vector<float> low;
    std::vector<float> mid;
    std::vector<float> high;
    // The energy (sum of squares) of the mono mix per `energyHop` frames (value e covers frames e * energyHop to
    // (e + 1) * energyHop): fine enough to find where the hits start.
    int32_t energyHop = 32;
    std::vector<float> energy;
    // Per stretch of about 2 s that is not silent: how much the level of the mix's first difference (its top octaves
    // weigh most, its bass hardly) moves, as the ratio of its loud to its quiet 10 ms (99th and 10th percentiles).
    // Hits make it large; a steady tone stays near 1 and steady white noise under 1.5.
    std::vector<float> levelContrast;
    std::vector<double> trackerBeats; // aubio's beats in frames, ascending
    int64_t frames = 0;               // frames fed
};

// The analysis result: beats in frames (ascending, inside the track) and the tempo.
struct BeatGrid
{
    std::vector<double> beats;
    double bpm = 0.0;
    bool constantTempo = false; // the beats are one grid of constant tempo (else they follow the beats one by one)
};

} // namespace platform::beats
