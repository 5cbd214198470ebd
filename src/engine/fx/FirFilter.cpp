/*
 * Computes the weighted sum over a doubled ring and skips the work once a repeated input has
 * filled it.
 */
#include "engine/fx/FirFilter.h"

#include <bit>

FirFilter::FirFilter(const double* coefficients, int count)
    : coefficientsM(coefficients, coefficients + (count > 0 ? count : 0))
    , ringM(2 * coefficientsM.size(), 0.0)
{}

double FirFilter::process(double input) noexcept
{
    const std::size_t taps = coefficientsM.size();
    if (taps == 0)
        return 0.0;
    // Comparing bits keeps 0.0 and -0.0 apart and lets a repeated NaN count as unchanged.
    const auto bits = std::bit_cast<unsigned long long>(input);
    if (bits == lastBitsM) {
        if (sameM >= taps)
            return outputM; // every value of the state is this input already: the sum is the last one
        ++sameM;
    } else {
        lastBitsM = bits;
        sameM = 1;
    }
    // The head moves backwards: with 4 taps it goes 0, 3, 2, 1.
    headM = headM == 0 ? taps - 1 : headM - 1;
    ringM[headM] = input;
    ringM[headM + taps] = input;
    const double* state = ringM.data() + headM;
    const double* coefficients = coefficientsM.data();
    double sum = 0.0;
    for (std::size_t k = 0; k < taps; ++k)
        sum += coefficients[k] * state[k];
    outputM = sum;
    return sum;
}
