#pragma once

#include <cstdint>
#include <memory>
#include <vector>

// Downsampling at a fixed rational step from kernels computed once: the decoder wrapper's path from a source rate
// above 44,100 Hz (48,000, 88,200, 96,000 ...) to the engine's rate.
//
// With the step P / Q in lowest terms (48,000 / 44,100 = 160 / 147), output frame j lies at source position j x P / Q,
// whose fraction is one of the Q values k / Q. The kernel of each of those phases is the low-pass kernel that
// LimiterSampleformatConversion computes for a step above 1 (InterpolationTable::lowPassKernel), made once here in
// single precision, and the output frame is one inner product of it with the 33 source frames around the position
// (16 before to 16 after, as in LimiterSampleformatConversion). Positions are whole numbers, so the phases are exact
// and a read at any output position gives the same frames as one conversion of everything before it.
//
// Made off the audio thread (forRates allocates and takes a lock); convert() is const, allocates nothing and may run
// on any thread. Rate pairs share one object.
class RationalResampler
{
  public:
    // Rate pairs whose step needs more phases than this use the per-frame kernel of LimiterSampleformatConversion.
    static constexpr int32_t MaxPhases = 441;
    static constexpr int32_t Taps = 33;
    // The source frame of tap 0 lies this many frames before the position.
    static constexpr int32_t CentreTap = 16;

    // The resampler from `sourceRate` to `outputRate`, or null when the step is not above 1 or needs more than
    // MaxPhases phases.
    [[nodiscard]] static std::shared_ptr<const RationalResampler> forRates(int32_t sourceRate, int32_t outputRate);

    // The first source frame output frame `outputFrame` reads at tap 0: floor(outputFrame x P / Q) - 16.
    [[nodiscard]] int64_t firstTapFrame(int64_t outputFrame) const noexcept
    {
        return outputFrame * stepNumeratorM / stepDenominatorM - CentreTap;
    }

    // Writes `frames` interleaved float frames of `channels` channels for output frames `firstOutputFrame` onward.
    // `window` holds interleaved float source frames from source frame `windowStart`; it must reach from
    // firstTapFrame(firstOutputFrame) to firstTapFrame(last output frame) + 32.
    void convert(const float* window, int64_t windowStart, int32_t channels, float* out, int64_t firstOutputFrame,
                 int32_t frames) const noexcept;

    [[nodiscard]] int64_t stepNumerator() const noexcept { return stepNumeratorM; }
    [[nodiscard]] int64_t stepDenominator() const noexcept { return stepDenominatorM; }

    RationalResampler(int64_t numerator, int64_t denominator);

  private:
    int64_t stepNumeratorM;   // P
    int64_t stepDenominatorM; // Q
    // Per phase: the 33 taps (plainM), and taps 0 to 31 each written twice for two interleaved channels (stereoM).
    std::vector<float> plainM;
    std::vector<float> stereoM;
};
