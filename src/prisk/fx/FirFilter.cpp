/*
 * Turns each input sample into a weighted sum of the latest inputs, newest first.
 */
#include "prisk/fx/FirFilter.h"

#include <cstddef>

FirFilter::FirFilter(const double* coefficients, int count)
    : coefficientsM(coefficients, coefficients + (count > 0 ? count : 0))
    , stateM(coefficientsM.size(), 0.0)
{}

double FirFilter::process(double input) noexcept
{
    if (stateM.empty())
        return 0.0;
    // Copies run from the oldest end, because going upwards would smear stateM[0] over all places.
    for (std::size_t k = stateM.size() - 1; k > 0; --k)
        stateM[k] = stateM[k - 1];
    stateM[0] = input;
    double sum = 0.0;
    for (std::size_t k = 0; k < stateM.size(); ++k)
        sum += coefficientsM[k] * stateM[k];
    return sum;
}
