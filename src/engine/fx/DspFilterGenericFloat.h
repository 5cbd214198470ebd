#pragma once

#include <cstdint>
#include <vector>

namespace engine::fx
{

// A direct-form-I recursive filter of any order with float coefficients:
//   y[n] = b[0] x[n] + sum b[k] x[n-k] - sum a[k] y[n-k]   (a[0] is taken as 1 and not applied)
// Each product is formed in float and the sums in double.
//
// Built (allocating) by its effect's constructor; process(), setCoefficients() and clear() allocate nothing and take
// no lock. One thread at a time: the thread that reads the effect.
class DspFilterGenericFloat
{
  public:
    // Copies the coefficients; when a[0] is neither 1 nor 0, every coefficient is divided by it (in double, stored
    // as float). Histories start at zero. na of 0 counts as a = {1}.
    DspFilterGenericFloat(uint32_t nb, const float* b, uint32_t na, const float* a);
    virtual ~DspFilterGenericFloat() = default;

    // Filters `count` samples (input and output may be the same buffer); returns count.
    virtual uint32_t process(const float* input, float* output, uint32_t count) noexcept;
    // Copies the coefficients over the current ones without normalising (callers pass a[0] = 1). Counts above the
    // sizes given at construction are cut to them.
    virtual void setCoefficients(uint32_t nb, const float* b, uint32_t na, const float* a) noexcept;

    // Zeroes both histories.
    void clear() noexcept;

    [[nodiscard]] const std::vector<float>& b() const noexcept { return bM; }
    [[nodiscard]] const std::vector<float>& a() const noexcept { return aM; }

  private:
    std::vector<float> bM;
    std::vector<float> aM;
    std::vector<float> inputHistoryM;  // nb - 1 entries, newest first
    std::vector<float> outputHistoryM; // na - 1 entries, newest first
};

} // namespace engine::fx
