#pragma once

#include <vector>

// A finite impulse response filter over doubles: out = sum of coefficient[k] x input of k steps ago.
//
// Built off the audio thread (the constructor allocates); process() allocates nothing. One thread at a time.
class FirFilter
{
public:
    // Copies `count` coefficients; the state starts at zero.
    FirFilter(const double* coefficients, int count);

    // One step: shifts the state by one place, puts `input` in front and returns the weighted sum.
    double process(double input) noexcept;

    [[nodiscard]] int tapCount() const noexcept { return static_cast<int>(coefficientsM.size()); }

private:
    std::vector<double> coefficientsM;
    std::vector<double> stateM;
};
