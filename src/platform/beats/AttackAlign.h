#pragma once

#include "platform/beats/BeatFeatures.h"

#include <vector>

namespace platform::beats
{

// How far a grid may move onto the hits' attack, either way.
constexpr double kMaxAttackShiftSeconds = 0.03;

// Where the hits on the beats start, relative to the beats (frames; negative: before them). The onset strengths the
// grid is fitted to rise over a window of 23 ms and peak where a hit's energy does, which for a kick with a long body
// is well after its attack; a DJ wants the beat on the attack. So the energy envelope around the beats of each run
// of 64 is summed (the run's beats folded onto one), the run's attack is where that sum, taken as an amplitude, first
// climbs a quarter of the way from its floor before the beat to its peak near it (passing over brief dips inside the
// hits' bodies), and the result is the median of the runs. Where a steady sound below 100 Hz fills the time before the
// hits (a bass line) and the energy above 100 Hz starts its rise clearly earlier, the bass has moved the whole mix's
// rise and the attack above 100 Hz is taken (see the .cpp). 0 when the envelope says nothing (no beats, silence).
// Any thread.
[[nodiscard]] double attackOffset(const BeatFeatures& features, const std::vector<double>& beats);

// attackOffset for each beat of a grid of pieces (`pieceStarts`, each piece's first beat; empty or one: a constant
// grid): `whole`, the whole grid's, except on a piece that tells its own attack (the median of its runs) where that
// lies more than 4 ms from it. The parts of a join can be of two sounds whose hits start at different times before
// their onsets' peaks, and the median over the whole grid is the longer part's. A piece tells its own attack when
// measured on two runs of 64 beats or more, or on one run of 32 beats or more whose hits stand plainly out of what
// lies between them (generated drums); the pieces of plain hits whose own attacks lie more than 4 ms apart each keep
// their own, though the whole grid's lies within 4 ms of both. A piece of fewer beats, or of one run of music without
// plain hits, keeps the whole grid's: the fold of a few dozen such beats can place the attack anywhere.
// Any thread.
[[nodiscard]] std::vector<double> pieceAttackOffsets(const BeatFeatures& features, const std::vector<double>& beats,
                                                     const std::vector<size_t>& pieceStarts, double whole);

} // namespace platform::beats
