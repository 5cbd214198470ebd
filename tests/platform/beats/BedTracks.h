#pragma once

#include "platform/beats/DrumPatterns.h"

#include <cstdint>
#include <string>
#include <vector>

// Generated hits over a steady bed, and joined tracks, for the beat tracker's tests and its evaluation command: a
// kick, a clap or both at a fixed tempo over a sustained tone, a chord, white or pink noise or a vinyl-like crackle
// (or the bed alone, which has no beat); 44,100 Hz stereo.
namespace kestro::test
{

enum class Hits
{
    None,        // the bed alone
    Kick,        // a kick on every beat
    Clap,        // a clap on every beat
    KickAndClap, // a kick on every beat, a clap on 2 and 4
};

enum class Bed
{
    Silence,
    Sine,       // one sustained sine at toneHz, `level` its amplitude
    Chord,      // three sustained notes (A3, C#4, E4), `level` the amplitude of each
    WhiteNoise, // `level` its RMS, each channel its own noise
    PinkNoise,  // the same, with equal energy per octave
    Crackle,    // a vinyl-like crackle: random clicks and a few louder pops over a faint hiss and a rumble below 25 Hz,
                // `level` the pops' peak
    BrownNoise, // noise falling 6 dB per octave (a rumble), `level` its RMS, each channel its own
    Pad,        // a detuned pad: a chord of two slightly detuned saw-like voices per note (their beating makes it
                // swell and fade), slowly opening and closing, `level` its RMS
    Hum,        // mains hum: 50 Hz and its harmonics with a little buzz, `level` its RMS
};

struct BedTrackSpec
{
    Hits hits = Hits::Kick;
    double bpm = 120.0;
    double seconds = 60.0;
    double hitPeak = 0.7;           // the kick's and the clap's sample peak
    double kickRiseSeconds = 0.001; // how long the kick takes to rise to its peak (a soft one: several ms)
    Bed bed = Bed::Silence;
    double level = 0.0;
    double toneHz = 1000.0;
    double firstBeatSeconds = 0.3;
    uint32_t seed = 1;
    // No steady pulse: each interval between hits drawn at random for a local tempo from slowestBpm to fastestBpm
    // (`bpm` is not used); the beats are the hits.
    bool irregular = false;
    double slowestBpm = 36.0;
    double fastestBpm = 120.0;
};

// The level `db` decibels from `peak` (negative: below it).
[[nodiscard]] double levelBelow(double peak, double db);

// The track, and its true beats (every beat of the tempo from firstBeatSeconds, also where the bed plays alone).
[[nodiscard]] DrumTrack renderBedTrack(const BedTrackSpec& spec);

// "kick 120 BPM + white noise -27 dB" and the like, for messages and the evaluation table.
[[nodiscard]] std::string describe(const BedTrackSpec& spec);

// `second` appended to `first` as they are: the beats of both, the second's moved to where it starts, so that the
// join breaks the phase wherever the first track ends.
[[nodiscard]] DrumTrack joinTracks(const DrumTrack& first, const DrumTrack& second);

} // namespace kestro::test
