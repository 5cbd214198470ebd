#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform::beats
{

// What the beat tracker keeps of a track while it is fed: onset strengths per hop in three bands, two energy envelopes
// and the beats of aubio's tempo tracker. About 12 bytes per 256 frames and 8 per 32 (3.9 MB for five minutes at
// 44,100 Hz); the audio itself is not kept.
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
    // The same for the mono mix high-passed at 100 Hz (fourth order): without a bass line's fundamentals and a kick's
    // body. Empty, or as long as `energy`.
    std::vector<float> upperEnergy;
    // Per band (below 150 Hz, 150-400 Hz, 400 Hz to 5 kHz, above 5 kHz), per stretch of about 2 s that is not silent:
    // how much the band's level moves, as the ratio of its loud to its quiet moments (the 99th and 10th percentiles
    // of its magnitude over 23 ms). A hit that stands out in a band makes that band's ratio large whatever plays in
    // the other bands; a steady tone, a chord or steady noise of any colour keeps every band's ratio small (noise's
    // depends only on how many frequency bins the band spans, not on the noise's spectrum).
    std::array<std::vector<float>, 4> bandContrast;
    int32_t contrastStretches = 0;    // the stretches measured, silent ones too
    std::vector<double> trackerBeats; // aubio's beats in frames, ascending
    int64_t frames = 0;               // frames fed
};

// Why a track got no beats.
enum class NoBeatReason
{
    None,          // it has beats
    TooShort,      // less than four seconds of audio
    NoHits,        // nothing stands out of a steady sound (a tone, a chord, noise, silence)
    NoSteadyPulse, // hits, but no tempo that they keep
};

// The reason in words, for the log.
[[nodiscard]] const char* describe(NoBeatReason reason);

// The analysis result: beats in frames (ascending, inside the track) and the tempo.
struct BeatGrid
{
    std::vector<double> beats;
    double bpm = 0.0;
    // The beats are one grid of constant tempo; else constant pieces (see pieceStarts), or, when the tracker follows
    // tempo changes (BeatTrackerIf::setFollowTempoChanges), the beats one by one.
    bool constantTempo = false;
    // With several pieces of constant tempo: the index of each piece's first beat, ascending, the first 0. A change of
    // tempo or phase lies between a piece's last beat and the next piece's first. Empty for one constant grid.
    std::vector<std::size_t> pieceStarts;
    NoBeatReason reason = NoBeatReason::None; // when `beats` is empty
};

} // namespace platform::beats
