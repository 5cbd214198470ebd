#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace platform::beats
{

// Kick and snare onset strength folded over a cycle of a fitted pulse, so that the whole track's drum pattern is
// averaged into one or two bars. Plain data; any thread.
struct MetricalProfile
{
    double cycle = 0.0;        // frames
    std::vector<double> kick;  // mean strength per bin, scaled to a maximum of 1
    std::vector<double> snare; // likewise, less what the kicks leave in the snare band
    double kickLeak = 0.0;     // the share of the kick profile taken out of the snare profile
    // How alike the kick band folds over the even and over the odd cycles (foldProfile): near 0 where it holds only
    // noise, whose maxima a fold of a few cycles still puts anywhere; 1 where too few cycles were folded to tell.
    double kickAgreement = 1.0;

    // The strongest value within `reach` frames of `position` (frames from the cycle's start, taken modulo it).
    [[nodiscard]] double kickAt(double position, double reach) const { return at(kick, position, reach); }
    [[nodiscard]] double snareAt(double position, double reach) const { return at(snare, position, reach); }

  private:
    [[nodiscard]] double at(const std::vector<double>& values, double position, double reach) const;
};

// How far from a position an onset peak still counts as lying on it (the bands peak a few milliseconds apart).
constexpr double kPeakReachSeconds = 0.012;

// Folds `kick` and `snare` (onset strength per hop) over cycles of `cycle` frames, into bins of `hop` frames, and
// takes out of the snare profile what the kicks leave in the snare band. positions[i]: where hop firstHop + i falls
// on the folding timeline (frames, cycle 0 starting at 0), NaN to leave it out; hops outside them are left out.
[[nodiscard]] MetricalProfile foldProfile(const std::vector<double>& kick, const std::vector<double>& snare,
                                          size_t firstHop, const std::vector<double>& positions, double cycle,
                                          double hop, double sampleRate);

// A choice of beat in a profile: beats every `period` frames, the first `offset` frames into the cycle.
struct BeatLevel
{
    double period = 0.0;
    double offset = 0.0;
    double score = 0.0;
    // Twice the tempo of the best beat, placed on the snares of the backbeat found at that beat's points or between
    // them (chooseBeatLevel): the drums settle the tempo family, no other grid's fold is asked.
    bool onBackbeat = false;
};

// Weights of scoreBeatLevel's terms.
constexpr double kBetweenWeight = 0.5;
constexpr double kBackbeatWeight = 2.0;

// How far above the snare profile's median (what the band holds between the hits) the weakest of the snares that
// make a backbeat or a snare on every beat must stand. Noise in the snare band (a bed of noise under a soft kick)
// folds flat, and where the kicks' leak is taken out of it, the dip it leaves at the kicks makes the rest look like a
// snare between every two kicks: measured 1.3-3.5 times the median under white, pink and brown noise, where a kick at
// 75-90 BPM was read at twice its tempo; the snares on every beat of the generated drums 73 times and more, of real
// music 21 and more.
constexpr double kSnareOverFloor = 8.0;

// Below this kickAgreement (the correlation of the two halves' kick folds) the kick band tells nothing of the beat.
// Measured: a clap alone over pink noise 20 dB down, -0.03 to 0.03 folded over its own beat, up to 0.14 over a beat
// at 3:2 of it; the game soundtracks' folds -0.3 to 0.99, every fold of three of them under 0.16 (no kick of their
// own).
constexpr double kKickAgreement = 0.1;

// Scores one choice of beat: the mean strength on the beats, less kBetweenWeight times the mean strength halfway
// between them, plus kBackbeatWeight times the backbeat (snares on every second beat with kicks on the others: the
// snare's weakest such beat against its strongest other beat, capped by the strongest kick on the other beats; none
// where that weakest snare stands less than kSnareOverFloor times above the snare profile's median, nor where the
// kick band tells nothing, kKickAgreement: its noise's maxima are no kicks).
// `reach`: how far from a position an onset still counts (frames). The cycle must hold an even number of at least four
// beats.
[[nodiscard]] double scoreBeatLevel(const MetricalProfile& profile, double period, double offset, double reach);

// How strong the weakest snare on the beats must be, as a share of the strongest, to count as a snare on every beat.
// Folded over a few cycles only, one beat's snare can come out well under half the strongest (0.37 measured on a
// sampled clap); hip-hop's beats without a snare stay under 0.15.
constexpr double kSnareEveryBeatShare = 0.3;

// How strong the kicks in the middle halves of the beats must be, against the kick band on the snares, to count as
// kicks between them (snareOnEveryBeat). A deep snare's body reaches the kick band as strongly as the kicks do: an
// amen break on the house kit quantized to the sample, without any timing spread to soften its snares there, measured
// 0.905-0.978 and was read in half time. Over every generated table and the game soundtracks, the only other folds
// that this alone kept from doubling measured 0.04 and 0.675.
constexpr double kKicksAroundShare = 0.8;

// True when the beats (every `period` frames from `offset`) all carry a snare of at least kSnareEveryBeatShare of the
// strongest and kSnareOverFloor times the profile's median (in a cycle of eight beats or more, all but one in eight),
// the half-beats between them carry less snare than the beats, and more than half the beats' kick, or the middle
// halves of the beats at least kKicksAroundShare of the beats' kick.
[[nodiscard]] bool snareOnEveryBeat(const MetricalProfile& profile, double period, double offset, double reach);

// How much more plainly (scoreBeatLevel) the drums must fold at a third of a beat from the pulse grid's points than at
// the best of its quarters for the beat to lie there. The grid's phase is where every onset gathers; in a track played
// with a triplet feel over a straight accompaniment, the keys and hats can set it a third of a beat off the kicks and
// snares. Measured on the game soundtracks: such a track 1.71-1.74 in four encodings (its grid had sat 168 ms off
// the drums); every other track, and their joins, 1.43 at most; generated drums 1.25 at most. Whole-track folds of
// generated joins of tempi at 2:3 and 3:4 reach up to 3.3, and their pieces come out as before.
constexpr double kThirdBeatMargin = 1.5;

// The best-scoring beat among the periods pulse * 2^k whose tempo lies in [minBpm, maxBpm] and that divide the
// cycle into at least four beats, each at the offsets 0, 1/4, 1/2 and 3/4 of a beat, or at 1/3 and 2/3 of it where
// the drums fold there kThirdBeatMargin times as plainly as at the best quarter; then, when that beat has a
// snare on every beat and kicks between, or a snare on every half-beat and kicks on the beats (snareOnEveryBeat), the
// beat at twice its tempo on those snares if that lies in the range. Where the kick band tells nothing
// (kKickAgreement), a snare on every beat is as much the beat as a backbeat of twice the tempo: the tempo nearer the
// range's middle (geometric) is taken.
// `period` is 0 when none fits.
// `log`, when given, receives one line per candidate.
[[nodiscard]] BeatLevel chooseBeatLevel(const MetricalProfile& profile, double pulse, double sampleRate, double minBpm,
                                        double maxBpm, std::string* log = nullptr);

// How strong, as a share of the kicks and snares on a beat's own points, the kicks and snares on the pulse grid's
// points must be for a beat between those points to count as read half a pulse off (keepOnThePulseGrid).
constexpr double kOnThePulseShare = 0.5;

// `level` (a beat chosen from `profile` folded over the pulse grid, `pulse` frames apart), or the pulse itself (offset
// 0) when `level` is half a pulse off the pulse grid and the pulse's tempo is at most `maxBpm`:
// a beat at half the pulse's tempo between the pulse grid's points, though the kicks and snares also play on those
// points, was read half a pulse off, carried by the backbeat of accents between them (and snareOnEveryBeat, made on
// the wrong points, never doubles it). `log`, when given, is told when the pulse is taken.
[[nodiscard]] BeatLevel keepOnThePulseGrid(const MetricalProfile& profile, double pulse, const BeatLevel& level,
                                           double sampleRate, double maxBpm, std::string* log = nullptr);

// `offset` moved, by at most `range` frames, to where the beats (every `period` frames) gather the most kick and
// snare strength; bin by bin.
[[nodiscard]] double refineOffset(const MetricalProfile& profile, double period, double offset, double range);

} // namespace platform::beats
