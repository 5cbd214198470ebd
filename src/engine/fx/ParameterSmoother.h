#pragma once

#include "engine/fx/FirFilter.h"

// Smooths a parameter value read once per frame: a 23-tap FIR low-pass, symmetric, whose taps sum to 1.0. A step of
// the input reaches the output fully after 23 reads; the filter's delay is 11 reads.
//
// Built off the audio thread where possible (the constructor allocates); process() allocates nothing. One thread at
// a time.
class ParameterSmoother
{
  public:
    static constexpr int kTapCount = 23;

    ParameterSmoother();

    // One step of the filter.
    double process(double input) noexcept { return filterM.process(input); }

    // The taps, in order.
    [[nodiscard]] static const double* coefficients() noexcept;

  private:
    FirFilter filterM;
};
