/*
 * Keeps the one tap table that both the constructor's filter and coefficients() use.
 */
#include "engine/fx/ParameterSmoother.h"

namespace
{

// Symmetric around tap 11.
constexpr double kTaps[ParameterSmoother::kTapCount] = {
    0.04230623, 0.04261261, 0.04289482, 0.04315176, 0.04338234, 0.04358551, 0.04376030, 0.04390588,
    0.04402168, 0.04410769, 0.04416566, 0.04421103, 0.04416566, 0.04410769, 0.04402168, 0.04390588,
    0.04376030, 0.04358551, 0.04338234, 0.04315176, 0.04289482, 0.04261261, 0.04230623,
};

} // namespace

ParameterSmoother::ParameterSmoother()
    : filterM(kTaps, kTapCount)
{}

// Points at constant static storage, so it stays valid without any smoother; kTapCount values.
const double* ParameterSmoother::coefficients() noexcept
{
    return kTaps;
}
