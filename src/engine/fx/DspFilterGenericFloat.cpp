/*
 * Runs a recursive filter one sample at a time, from coefficients and two histories of past inputs
 * and outputs. The constructor fixes the sizes; setCoefficients() swaps values only and keeps the
 * histories, so filtering continues across a change until clear() empties them.
 */
#include "engine/fx/DspFilterGenericFloat.h"

#include "engine/fx/DspGuards.h"

#include <algorithm>

namespace engine::fx
{

DspFilterGenericFloat::DspFilterGenericFloat(uint32_t nb, const float* b, uint32_t na, const float* a)
    : bM(b, b + nb)
{
    if (na == 0)
        aM.assign(1, 1.0f);
    else
        aM.assign(a, a + na);
    // Copied out first, since the loop over aM overwrites aM[0]. For b = {2} and a = {4, 1} the
    // result is {0.5} and {1, 0.25}.
    const double a0 = aM[0];
    if (a0 != 1.0 && a0 != 0.0) {
        for (float& c : bM)
            c = static_cast<float>(static_cast<double>(c) / a0);
        for (float& c : aM)
            c = static_cast<float>(static_cast<double>(c) / a0);
    }
    inputHistoryM.assign(bM.size() > 1 ? bM.size() - 1 : 0, 0.0f);
    outputHistoryM.assign(aM.size() - 1, 0.0f);
}

uint32_t DspFilterGenericFloat::process(const float* input, float* output, uint32_t count) noexcept
{
    const size_t nb = bM.size();
    const size_t na = aM.size();
    for (uint32_t i = 0; i < count; ++i) {
        const float x = input[i];
        double acc = nb > 0 ? static_cast<double>(x * bM[0]) : 0.0;
        for (size_t k = 1; k < nb; ++k)
            acc += static_cast<double>(inputHistoryM[k - 1] * bM[k]);
        for (size_t k = 1; k < na; ++k)
            acc -= static_cast<double>(outputHistoryM[k - 1] * aM[k]);
        const auto y = static_cast<float>(acc);
        if (nb > 1) {
            // Source and target overlap one place apart, so the copy must run from the back.
            std::copy_backward(inputHistoryM.begin(), inputHistoryM.end() - 1, inputHistoryM.end());
            inputHistoryM[0] = x;
        }
        if (na > 1) {
            std::copy_backward(outputHistoryM.begin(), outputHistoryM.end() - 1, outputHistoryM.end());
            // Only the fed-back value is flushed; the output gets y as computed.
            outputHistoryM[0] = dsp::flushed(y);
        }
        output[i] = y;
    }
    return count;
}

void DspFilterGenericFloat::setCoefficients(uint32_t nb, const float* b, uint32_t na, const float* a) noexcept
{
    // Shorter lists leave the remaining old coefficients in place.
    std::copy_n(b, std::min<size_t>(nb, bM.size()), bM.begin());
    std::copy_n(a, std::min<size_t>(na, aM.size()), aM.begin());
}

void DspFilterGenericFloat::clear() noexcept
{
    std::fill(inputHistoryM.begin(), inputHistoryM.end(), 0.0f);
    std::fill(outputHistoryM.begin(), outputHistoryM.end(), 0.0f);
}

} // namespace engine::fx
