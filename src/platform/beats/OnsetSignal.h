#pragma once

#include <cstddef>
#include <vector>

// Building blocks of the beat-grid fit: onset-strength signals sampled once per hop, their peaks and their
// correlations. Plain functions on vectors; any thread.
namespace platform::beats::onset
{

// One peak of an onset-strength signal.
struct Peak
{
    double hop = 0.0;      // position in hops, refined between hops
    double strength = 0.0; // the signal's value at the peak
};

// The signal scaled to an RMS of 1 (unchanged when it is silent).
[[nodiscard]] std::vector<double> normalised(const std::vector<float>& signal);

// Local maxima that exceed every value within `radius` hops on both sides and `threshold`, refined to a fraction
// of a hop by a parabola through the three values around them. Ascending.
[[nodiscard]] std::vector<Peak> peaks(const std::vector<double>& signal, int radius, double threshold);

// The maximum of the signal smoothed by a Gaussian of `sigma` hops that a hill climb from `start` (hops) reaches: the
// mode that mean-shift from `start` converges to, refined to a thousandth of a hop. A hit whose onset strength rises
// in two near-equal peaks a few hops apart has one such maximum between them, reached from either peak, and a small
// change of the signal (a lossy codec's) moves it little, while the raw signal's higher peak can swap. Negative values
// count as 0; `start` itself when the signal around it is all 0 or flat.
[[nodiscard]] double smoothedPeak(const std::vector<double>& signal, double start, double sigma);

// A threshold that keeps peaks of at least `share` of a typical strong peak: the median of the `strongCount`
// strongest local maxima (a caller passes about one per second of audio, fewer than a drum track's hits and more
// than its accents, while a noise floor's many small maxima stay below). 0 for a signal without maxima.
[[nodiscard]] double strongPeakThreshold(const std::vector<double>& signal, double share, size_t strongCount);

// Correlation of the mean-removed signals a and b for lags 0..maxLag: r[l] = sum a[h] * b[h + l], divided by the
// product of their norms (1 for a signal that equals the other at lag 0). Zeros when either is silent.
[[nodiscard]] std::vector<double> correlation(const std::vector<double>& a, const std::vector<double>& b,
                                              size_t maxLag);

// The largest value of `values` within `reach` indexes of `index` (whole indexes); 0 when none lies inside.
[[nodiscard]] double maxNear(const std::vector<double>& values, double index, double reach);

// The lag of the highest local maximum of `acf` in [minLag, maxLag], refined by a parabola; 0 when there is none.
[[nodiscard]] double strongestLag(const std::vector<double>& acf, double minLag, double maxLag);

} // namespace platform::beats::onset
