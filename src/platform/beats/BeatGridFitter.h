#pragma once

#include "platform/beats/BeatFeatures.h"

#include <array>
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
    double pulseBpm = 0.0;      // the pulse fitted over the whole track, per minute
    double beatBpm = 0.0;       // the beat chosen from it (0: none)
    double offset = 0.0;        // the beat's offset from the pulse's grid, in beats
    double score = 0.0;         // the chosen beat's score
    bool steady = false;        // the onsets kept their place on the beat's constant grid
    double localBpm = 0.0;      // when not steady: the beat chosen in the busiest window alone
    double attackShift = 0.0;   // how far the grid moved onto the attacks, in seconds
    double hitContrast = 0.0;   // how much the liveliest band's level moves (hitContrast)
    double pulseStrength = 0.0; // how regularly the onsets repeat at the pulse (the autocorrelation there)
    size_t pieces = 0;          // the pieces of constant tempo the onsets made, when they drift off one grid
    std::string log;            // every candidate's score
};

// How much the level of steady noise moves by itself in each band (the ratio BeatFeatures::bandContrast measures): it
// depends on how many frequency bins a band spans, not on the noise's spectrum. Measured on white and pink noise
// 20-40 dB under full scale: 2.5-2.8 below 150 Hz (three bins), 1.9-2.0 from 150 to 400 Hz (six), 1.2 above (a
// hundred and more).
constexpr std::array<double, 4> kNoiseBandContrast = {2.8, 2.0, 1.2, 1.2};

// The hit contrast of a track: in each band the upper quartile of its contrasts over the stretches (its liveliest
// stretches), as a multiple of steady noise's (kNoiseBandContrast), and the largest of them; 0 when no band has any.
// A kick that stands out below 150 Hz counts whatever a bed of noise, hiss or a tone fills in the other bands.
// `perBand`, when given, receives each band's multiple.
[[nodiscard]] double hitContrast(const BeatFeatures& features, std::array<double, 4>* perBand = nullptr);

// Below this hit contrast a track has no hits to place beats on (a steady tone, a chord, noise): no grid and no
// tempo. Measured: tones, chords and white and pink noise 1.0 and less; game soundtracks 3.0 and more; a kick or a
// clap under white or pink noise 20 dB under its peak 4.8 and more.
constexpr double kMinHitContrast = 2.0;
// Between this and kMinHitContrast the hits stand out of a loud bed only a little (a kick under pink noise 6 dB or
// mains hum 12 dB under its peak measured 1.5-1.9): they get a grid only where their onsets keep a clear pulse (a
// pulse strength of at least kMinFaintPulseStrength; kicks under such beds measured 0.2 and more, hits at random 0.09
// and less).
constexpr double kMinFaintHitContrast = 1.4;
constexpr double kMinFaintPulseStrength = 0.2;

// Turns what a tracker gathered into the beat grid (none, with the reason, when the track has a hit contrast below
// kMinHitContrast, see below, or no steady pulse):
// 1. a pulse of the drum pattern (a power-of-two multiple of its beat) from the autocorrelation of all onsets, or
//    the tempo whose grid gathers clearly more of the onsets over the whole track when that is of another family;
//    none when the onsets repeat at the pulse no more regularly than random hits (kMinPulseStrength): then only
//    step 8's local look, from no grid, where the onsets must keep their place on each piece it finds (isSteady);
// 2. that pulse fitted where the onsets are busiest, then by least squares over the whole track;
// 3. the beat (which power-of-two multiple of the pulse, in 70-180 BPM, and at which quarter of it) from the kick
//    and snare pattern folded over the fitted pulse (chooseBeatLevel); when that beat falls between the pulse's grid
//    points, the pattern folded over another family's grid instead if it is clearly plainer there (a little
//    plainer for a family at 3:2 or 4:3 of the pulse, as a shuffle's triplets make, whose beat lies on its own
//    grid's points; such a family is asked also when the beat lies on the pulse's points, and must be far plainer);
//    then the pulse itself when the beat is one of half its tempo half a pulse off its grid (keepOnThePulseGrid);
// 4. the beat grid's phase and period by least squares on the kick and snare onsets over the whole track, the period
//    with a hit whose onset strength peaks twice taken at one time between its peaks (which does not jump when a
//    lossy encoding changes which of two near-equal peaks is the higher);
// 5. when the onsets drift off that grid and another tempo fits a stretch of the track measurably better
//    (isSteady, tempoHolds), first the other tempo families that gather many onsets; with `followTempoChanges` set,
//    the tracker's own beats, corrected (followTrackerBeats) and cut into segments of constant tempo
//    (constantSegments), instead of the one constant grid;
// 6. otherwise, where the onsets do not keep their place on that grid, pieces of constant tempo, each fitted on its
//    own (fitPieces, from the beat where the onsets are busiest): a tempo change or a join of tracks with a phase
//    break between them gets a piece on each side; where one tempo holds they replace the constant grid only when
//    they lie on clearly more of the onsets (kPieceGain); when no piece keeps a steady pulse, only step 8's local
//    look, from no grid (parts at tempi far apart whose hits together keep none, which the tracking near the whole
//    track's pulse finds only one of);
// 7. where one tempo holds but the phase of the kicks and snares on its beats moves for good (a join of two tracks of
//    one tempo, even half a beat off), pieces of that tempo on their own phases (splitAtPhaseBreaks; of another tempo
//    family where their onsets take one, as a shuffle read at 3:4 of its beat), when they lie on clearly more of the
//    onsets; none where the pieces turn out to be of two tempo families (a change of tempo, for step 8);
// 8. every piece folded into kMinGridBpm..kMaxGridBpm (foldIntoRange); then a local look: where the strongest tempo
//    of windows of a dozen seconds keeps, over a stretch, a tempo family other than the grid's (parts at tempi far
//    apart, or a phase break that a grid at 4:3 of the beat catches both sides of), each such stretch fitted on its
//    own (or the whole track within the windows' family) and its pieces put together, when they lie on clearly
//    more of the onsets or split the track more plainly (from no grid: stretches of two families or more); the grid
//    moved onto the hits' attacks (attackOffset), and the tempo taken from it (gridBpm), or, across a phase break
//    between pieces, the tempo the pieces share.
// A track whose hit contrast lies between kMinFaintHitContrast and kMinHitContrast gets its grid only with a pulse
// strength of at least kMinFaintPulseStrength.
// Any thread; allocates (a few times the features' size).
[[nodiscard]] BeatGrid fitBeatGrid(const BeatFeatures& features, bool followTempoChanges,
                                   BeatChoice* diagnostics = nullptr);

// Each piece of `grid` (the whole grid when it is one constant grid or beats that follow the tempo) with its tempo
// folded into kMinGridBpm..kMaxGridBpm: a beat inserted halfway between every two while it is slower, every second
// beat left out while it is faster; pieceStarts follow. fitBeatGrid applies it to every grid it returns, whichever
// step found it (a kick under a loud bed read by one step at half its tempo came out at 66.5 BPM).
void foldIntoRange(BeatGrid& grid, double sampleRate);

// The tempo of a beat list: the least-squares slope of the beats over their index, per minute; 0 with fewer than
// two beats. For a constant grid it is the grid's own tempo; for a changing one, the tempo that fits it best overall.
[[nodiscard]] double gridBpm(const std::vector<double>& beats, double sampleRate);

} // namespace platform::beats
