#pragma once

#include "platform/beats/BeatFeatures.h"

#include <string>
#include <vector>

namespace platform::beats
{

// The DJ range a constant tempo is folded into. Most dance music sits between 70 BPM (downtempo, slow hip-hop) and
// 180 BPM (drum and bass, jungle); a pulse outside it is taken as half or double the beat. The range is wider than
// an octave, so 85 and 170 BPM both fit: between those the drums decide (see chooseBeatLevel), not the range.
constexpr double kMinGridBpm = 70.0;
constexpr double kMaxGridBpm = 180.0;

// How the beat was chosen (for the tests and the evaluation command).
struct BeatChoice
{
    double pulseBpm = 0.0;    // the pulse fitted over the whole track, per minute
    double beatBpm = 0.0;     // the beat chosen from it (0: none)
    double offset = 0.0;      // the beat's offset from the pulse's grid, in beats
    double score = 0.0;       // the chosen beat's score
    bool steady = false;      // the onsets kept their place on the beat's constant grid
    double localBpm = 0.0;    // when not steady: the beat chosen in the busiest window alone
    double attackShift = 0.0; // how far the grid moved onto the attacks, in seconds
    double contrast = 0.0;    // the track's level contrast (levelContrast)
    std::string log;          // every candidate's score
};

// The level contrast of the liveliest stretches of a track: the upper quartile of features.levelContrast; 0 when it
// has none (silent, shorter than a stretch, or gathered without it).
[[nodiscard]] double levelContrast(const BeatFeatures& features);

// Below this level contrast a track has no hits to place beats on (a steady tone, noise): no grid and no tempo.
// Measured: tones 1.0-1.2, white noise 1.4; real music (18 game soundtracks) 4.7 and more.
constexpr double kMinLevelContrast = 2.0;

// Turns what a tracker gathered into the beat grid (none when the track has a level contrast below kMinLevelContrast):
// 1. a pulse of the drum pattern (a power-of-two multiple of its beat) from the autocorrelation of all onsets, or
//    the tempo whose grid gathers clearly more of the onsets over the whole track when that is of another family;
// 2. that pulse fitted where the onsets are busiest, then by least squares over the whole track;
// 3. the beat (which power-of-two multiple of the pulse, in 70-180 BPM, and at which quarter of it) from the kick
//    and snare pattern folded over the fitted pulse (chooseBeatLevel); when that beat falls between the pulse's grid
//    points, the pattern folded over another family's grid instead if it is clearly plainer there; then the pulse
//    itself when the beat is one of half its tempo half a pulse off its grid (keepOnThePulseGrid);
// 4. the beat grid's phase and period by least squares on the kick and snare onsets over the whole track, the period
//    with a hit whose onset strength peaks twice taken at one time between its peaks (which does not jump when a
//    lossy encoding changes which of two near-equal peaks is the higher);
// 5. when the onsets drift off that grid and another tempo fits a stretch of the track measurably better
//    (isSteady, tempoHolds), first the other tempo families that gather many onsets, then, when none holds either
//    or when `followTempoChanges` is set, the tracker's own beats, corrected (followTrackerBeats) and cut into
//    segments of constant tempo (constantSegments), instead of the one constant grid;
// 6. the grid moved onto the hits' attacks (attackOffset), and the tempo taken from it (gridBpm).
// Any thread; allocates (a few times the features' size).
[[nodiscard]] BeatGrid fitBeatGrid(const BeatFeatures& features, bool followTempoChanges,
                                   BeatChoice* diagnostics = nullptr);

// The tempo of a beat list: the least-squares slope of the beats over their index, per minute; 0 with fewer than
// two beats. For a constant grid it is the grid's own tempo; for a changing one, the tempo that fits it best overall.
[[nodiscard]] double gridBpm(const std::vector<double>& beats, double sampleRate);

} // namespace platform::beats
