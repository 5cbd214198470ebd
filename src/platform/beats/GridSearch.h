#pragma once

#include "platform/beats/DrumSignals.h"
#include "platform/beats/GridFit.h"

#include <cstddef>
#include <vector>

// The exhaustive search for the grid that gathers the most onset weight, without scoring every candidate. Plain
// functions; any thread.
namespace platform::beats
{

// Onsets [first, last) of an ascending list.
struct OnsetSpan
{
    const Onset* first = nullptr;
    const Onset* last = nullptr;
};

// How much onset weight of the spans lies close to `grid` (a Gaussian of `sigma` frames around each point): each
// span's sum in onset order, the spans' sums added in span order.
[[nodiscard]] double gatheredWeight(const std::vector<OnsetSpan>& spans, const GridFit& grid, double sigma);

// What scanning `candidates` in order and taking a candidate whose gatheredWeight is above the best so far (starting
// from `bestScore`) ends with: the index of the first candidate of the highest weight when that weight is above
// `bestScore` (which then becomes that weight), else candidates.size() (`bestScore` unchanged). The result is that
// scan's to the last bit, but ranges of consecutive candidates of one period are first bounded together (a grid point
// moves no further than its phase does, so no onset lies nearer to any of them than to the range's middle phase less
// half the range's width), the ranges of the highest bounds split and bounded again down to single candidates, and a
// range whose bound stays under the best weight found is not scored.
[[nodiscard]] std::size_t strongestGrid(const std::vector<OnsetSpan>& spans, const std::vector<GridFit>& candidates,
                                        double sigma, double& bestScore);

// What scanning `candidates` in order and taking a candidate whose gatheredWeight is above the best so far by more
// than `margin` (starting from `bestScore`) ends with: the index of the candidate taken last (`bestScore` then its
// weight), else candidates.size() (`bestScore` unchanged). The result is that scan's to the last bit, but candidates
// of one period near each other in phase are first bounded together, as strongestGrid bounds them, and a candidate
// whose bound cannot clear the best so far by the margin is not scored.
[[nodiscard]] std::size_t lastClearlyAbove(const std::vector<OnsetSpan>& spans, const std::vector<GridFit>& candidates,
                                           double sigma, double margin, double& bestScore);

// The shift of `grid` (within `reach` of a period either way, in steps of `step` frames) at which the spans' onsets
// gather the most weight (a Gaussian of `sigma` frames); the nearest to 0 of equal ones (shifts tried outwards, each
// taken when it gathers more than the best so far by 1e-9), 0 where none gathers more than the grid itself.
[[nodiscard]] double bestPhaseShift(const std::vector<OnsetSpan>& spans, const GridFit& grid, double sigma,
                                    double reach, double step);

} // namespace platform::beats
