#pragma once

#include "platform/beats/DrumSignals.h"

#include <cstddef>
#include <vector>

// Fitting a grid of constant tempo to onsets. Plain functions; any thread.
namespace platform::beats
{

// The least-squares fits take onsets within an eighth of the period, at most kMaxToleranceSeconds, of a grid point
// (sixteenths and ghost notes stay out), narrowing to three times the residual spread but not below
// kMinToleranceSeconds.
constexpr double kMaxToleranceSeconds = 0.04;
constexpr double kMinToleranceSeconds = 0.004;
// How far the onsets of a steady track may drift from their usual place on its grid, over a run of 16 periods.
constexpr double kSteadyLimitSeconds = 0.02;

// Grid points at phase + n * period (frames), n any integer.
struct GridFit
{
    double phase = 0.0;
    double period = 0.0;
};

// How far from a grid point an onset may lie and still count as on it (see kMaxToleranceSeconds).
[[nodiscard]] double matchTolerance(double period, double sampleRate);

// The signed distance from `frame` to the nearest grid point; `index` receives that point's n.
[[nodiscard]] double distanceToGrid(double frame, const GridFit& fit, double* index = nullptr);

// Weighted least squares of onset = phase + n * period over the onsets in [from, to) that lie within `tolerance` of
// the grid, repeated from the new grid (the tolerance narrowed as above) until it settles. `onsets` ascending.
[[nodiscard]] GridFit leastSquares(const std::vector<Onset>& onsets, const GridFit& start, double from, double to,
                                   double tolerance, double sampleRate);

// True when the onsets keep their place on the grid through the track (`length` frames): in each run of 16 periods
// that holds at least 8 onsets and a quarter of the median run's onset weight, the shift of the grid that gathers the
// most onset weight (within a quarter period) stays within kSteadyLimitSeconds of the median shift. The grid's
// eighths (its beats and the points halfway between them) gather alike, so that a stretch whose hits fall off the
// beat (chord stabs on the off-beats in a breakdown) keeps its place. This is the measure by which a constant grid
// fits the onsets worse than beats that follow the tempo: a tempo change moves the runs apart, by more than
// kSteadyLimitSeconds somewhere on its way; the pattern's own off-grid notes move every run alike.
[[nodiscard]] bool isSteady(const std::vector<Onset>& onsets, const GridFit& fit, double length, double sampleRate);

// The share of the onsets' weight that a grid of `period` frames gathers at its best phase (within about 12 ms of a
// grid point).
[[nodiscard]] double alignmentShare(const std::vector<Onset>& onsets, double period, double sampleRate);

// How far from the grid's period tempoHolds looks for a better local tempo, how much of that tempo's alignment the
// grid's own period must keep, and over how many periods. Measured: a ramp of 0.5 % over a minute keeps 0.77 in its
// first and last 32 beats; steady game soundtracks keep at least 0.91 everywhere.
constexpr double kTempoSearch = 0.03;
constexpr double kTempoHoldShare = 0.85;
constexpr double kTempoRunPeriods = 32.0;
// The least move of the beat's place, in periods, that tempoHolds takes for a phase break inside a run: below an
// eighth of a beat, above the few hundredths that a ramp of 0.5 % moves between runs half a run apart.
constexpr double kPhaseBreakShare = 1.0 / 12.0;
// How much of the onsets either side of such a break the grid's period must gather, as a share of what it gathers of
// the other side's. Measured: a real track joined to itself a quarter beat off 0.92; hats on every other triplet of
// 104, then four on the floor at 125, on the grid at 156: 0.31.
constexpr double kPhaseBreakAlike = 0.6;

// True when no stretch of the track measurably keeps another tempo: in each run of kTempoRunPeriods periods that holds
// at least 8 onsets and a quarter of the median run's onset weight (as isSteady takes them), the grid's period at its
// best phase
// gathers at least kTempoHoldShare of the onset weight that the best period within kTempoSearch of it gathers. Where
// the hits only move to another place in the bar (a syncopated section, off-beat stabs), the period still fits; where
// the tempo changes, another period fits better. A run with a phase break inside it holds too: the runs half a run
// before and after it each hold, alike on the grid's period (kPhaseBreakAlike), their beats kPhaseBreakShare of a
// period or more apart on the grid's half-beats.
[[nodiscard]] bool tempoHolds(const std::vector<Onset>& onsets, const GridFit& fit, double length, double sampleRate);

// A fit first made where the onsets are busiest, then widened over the whole track.
struct TrackFit
{
    GridFit window;          // the fit in the busiest window alone
    double windowFrom = 0.0; // that window, in frames
    double windowTo = 0.0;
    GridFit whole; // the fit over the whole track
};

// Searches the window of at least 12 s (and 8 periods) that holds the most onset weight for the period (within 6 %
// of `period`, which may be the mean of a changing tempo) and phase that gather the most onset weight, fits it
// there by least squares, then widens the least-squares fit step by step (doubling the window) until it covers the
// whole track (`length` frames). `onsets` ascending and not empty.
[[nodiscard]] TrackFit fitWholeTrack(const std::vector<Onset>& onsets, double period, double length, double sampleRate);

// True when the periods `a` and `b` differ by a power of two, within the ratio `within` (1.005: 0.5 %).
[[nodiscard]] bool sameFamily(double a, double b, double within = 1.005);

// True when the periods `a` and `b` lie at 3:2 or 4:3 of each other, up to powers of two, within the ratio `within`
// (1.01: 1 %): the tempo families that a shuffle's triplets or a phase break can mistake for each other.
[[nodiscard]] bool threeToTwoOrFourToThree(double a, double b, double within = 1.01);

// One tempo of alignmentCandidates: a grid period (frames) and the share of all onset weight that the grid of that
// period gathers at its best phase.
struct Alignment
{
    double period = 0.0;
    double share = 0.0;
};

// The strongest of `periods` (frames) after `best`: the periods taken in order, each one whose share (alignmentShare)
// is above the best so far becoming the best. What that scan takes to the last bit; a period whose grid cannot gather
// more than the best so far is not smoothed.
[[nodiscard]] Alignment strongestAlignment(const std::vector<Onset>& onsets, const std::vector<double>& periods,
                                           Alignment best, double sampleRate);

// The periods from `minPeriod` to `maxPeriod` frames whose grid, at its best phase, gathers the most onset weight over
// the whole track (within about 12 ms of a grid point), strongest first, at most `count` of them, each a local
// maximum, refined to 0.01 % of the period; periods related to a stronger one by a power of two (within 0.5 %) are
// left out. The fit of one constant grid by maximising onset alignment, for when the onsets' autocorrelation misleads
// (melodic music whose patterns repeat at three or six beats).
[[nodiscard]] std::vector<Alignment> alignmentCandidates(const std::vector<Onset>& onsets, double minPeriod,
                                                         double maxPeriod, std::size_t count, double sampleRate);

// Beats of constant tempo segment by segment: `beats` (ascending, following a tempo that changes) cut into runs of
// consecutive beats that each lie within `tolerance` frames of one straight line (least squares over the beat index),
// the longest first from the start, each of at least `minBeats` beats (a shorter tail joins the run before it); every
// beat then moves onto its run's line, so that each run is a grid of its own constant tempo.
[[nodiscard]] std::vector<double> constantSegments(const std::vector<double>& beats, double tolerance,
                                                   std::size_t minBeats);

} // namespace platform::beats
