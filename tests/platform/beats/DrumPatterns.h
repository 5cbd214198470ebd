#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Generated drum tracks with known beats, for the beat tracker's tests, its evaluation command and its benchmark.
// Kick, snare and hi-hat are synthesised here (decaying sine sweeps and noise bursts), placed on a 16-step grid per
// bar with a little timing jitter and velocity variation, over a faint noise floor; 44,100 Hz stereo.
namespace kestro::test
{

enum class DrumPattern
{
    Clicks,         // a short click on every beat, nothing else
    FourOnTheFloor, // kick on every beat, clap on 2 and 4, off-beat open hats over soft sixteenth hats
    Breakbeat,      // two-bar break: kicks on 1 and the "and" of 1 and of 3, snare on 2 and 4 with ghost notes,
                    // nothing on beat 3; eighth hats
    HipHop,         // two-bar boom-bap: kicks on 1, the "and" of 2 / 3, snare on 2 and 4; swung eighth hats
    Syncopated,     // two-bar pattern with kicks off the beat (the "a" of 1, the "and" of 3), snare on 2 and 4,
                    // accented sixteenth hats
    DrumAndBass,    // two-bar two-step break: kicks on 1 and the "and" of 3 (and of 1 in the second bar), snare on
                    // 2 and 4 with ghost notes; eighth hats. Meant at 160-180 BPM
    TwoStepBreak,   // two-bar two-step break as played: kicks on 1 and the "and" of 2 (and of 3 in the second bar),
                    // snare on 2 and 4 with ghost notes, swung sixteenth hats. Meant at 160-180 BPM, where its snare
                    // falls every 0.69 s, as the beats of a half-time reading would
    AmenBreak,      // four-bar break as sampled in jungle: kicks on 1 and its "and" and around 3, snare on 2 and 4
                    // with ghost notes around it, a snare roll (two strokes a sixteenth) through the last beat of the
                    // fourth bar, eighth hats. Meant at 160-180 BPM
    Shuffle,        // two-bar triplet shuffle: kicks on 1, 3 and the last triplet of 3, ghost kicks on the other
                    // triplet eighths, snare and hats alike on every triplet eighth (the kicks alone mark the beat)
};

struct KitSounds;

[[nodiscard]] const char* patternName(DrumPattern pattern);
// patternName without its hyphens and spaces: a part of a test case's name.
[[nodiscard]] std::string patternIdentifier(DrumPattern pattern);

struct DrumTrackSpec
{
    DrumPattern pattern = DrumPattern::FourOnTheFloor;
    double bpm = 120.0;
    double seconds = 30.0;
    // When non-zero the tempo changes to this value: at half the length (step) or gradually over the whole length
    // (ramp).
    double endBpm = 0.0;
    bool ramp = false;
    double firstBeatSeconds = 0.25; // where beat 0 falls
    double jitterMs = 2.0;          // standard deviation of each hit's timing error (clipped at three times it)
    double noiseLevel = 0.002;      // RMS of the white noise floor
    uint32_t seed = 1;
    // Sampled instruments in place of the synthesised kick, snare and hats (clicks stay synthesised); not owned.
    const KitSounds* kit = nullptr;
    // When breakdownTo > breakdownFrom (seconds): a breakdown there, the drums silent, chord stabs on the off-beats
    // over a soft pad instead (the tempo goes on).
    double breakdownFrom = 0.0;
    double breakdownTo = 0.0;
    // A sub-bass line under the drums: a low sine, one note every two beats (on 1 and 3), gliding in over 10 ms.
    bool subBass = false;
    // When non-zero, where the off-beat sixteenths fall inside their eighth (0.5 straight, more: swung) in place of
    // the pattern's own.
    double swing16 = 0.0;
};

struct DrumTrack
{
    std::vector<float> samples; // interleaved stereo, 44,100 Hz
    std::vector<double> beats;  // the true beats in frames (before jitter), ascending, all inside the track
};

[[nodiscard]] DrumTrack renderDrumTrack(const DrumTrackSpec& spec);

// "four-on-the-floor 128 BPM" and the like, for messages.
[[nodiscard]] std::string describe(const DrumTrackSpec& spec);

} // namespace kestro::test
