#pragma once

#include <cstddef>
#include <vector>

// A finite impulse response filter over doubles: out = sum of coefficient[k] x input of k steps ago.
//
// The state is a ring held twice over (2 x taps values, each input written at its place and one tap count further),
// so that the newest `taps` inputs always lie contiguously from the head: a step writes two values and runs one dot
// product, instead of shifting the whole state. The sum runs in the same order as over a shifted state, so the output
// is the same to the bit. While the input holds one value for as long as the filter is (a parameter at rest, the usual
// case), the state no longer changes and the step returns the previous output without summing.
//
// Built off the audio thread (the constructor allocates); process() allocates nothing. One thread at a time.
class FirFilter
{
  public:
    // Copies `count` coefficients; the state starts at zero.
    FirFilter(const double* coefficients, int count);

    // One step: puts `input` in front of the state and returns the weighted sum.
    double process(double input) noexcept;

    [[nodiscard]] int tapCount() const noexcept { return static_cast<int>(coefficientsM.size()); }

  private:
    std::vector<double> coefficientsM;
    std::vector<double> ringM;        // 2 x taps
    std::size_t headM = 0;            // where the newest input lies; the one k steps older lies at headM + k
    unsigned long long lastBitsM = 0; // the bits of the newest input (0.0 at the start, as the state)
    std::size_t sameM = 0;            // steps in a row that brought those bits, up to the tap count
    double outputM = 0.0;             // the last output
};
