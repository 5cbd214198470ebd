#pragma once

#include "engine/fx/DelayLine.h"

#include <array>
#include <cstdint>
#include <memory>

namespace engine::fx
{

// A mono reverberator in the six-comb, six-allpass layout of the NRev reverberator: six parallel feedback combs whose
// feedback sets the decay time T60 (seconds to fall by 60 dB), three allpasses in series, a one-pole low-pass, one
// more allpass, and two output allpasses that give a left and a right tap. process() returns (left + right) / 4 of
// the wet taps plus the dry input (mix 0.3).
//
// Built (allocating its twelve lines) by its effect's constructor; process(), setT60() and clear() allocate nothing
// and take no lock. One thread at a time: the thread that reads the effect.
class ReverbT60
{
  public:
    static constexpr int kCombCount = 6;
    static constexpr int kAllpassCount = 6;

    ReverbT60(float t60, uint64_t sampleRate);
    virtual ~ReverbT60() = default;
    ReverbT60(const ReverbT60&) = delete;
    ReverbT60& operator=(const ReverbT60&) = delete;

    // Comb coefficient i = 10^(-3 x delay_i / (rate x T)). A T below 0 or not finite counts as 0 (no comb feedback):
    // a coefficient above 1 would make the combs grow without bound. Recomputes only when T changed.
    void setT60(float seconds) noexcept;
    double process(double x) noexcept;
    // Silences every line (the last outputs included) and the low-pass; the coefficients stay.
    void clear() noexcept;

    [[nodiscard]] float t60() const noexcept { return t60M; }
    [[nodiscard]] uint32_t combDelay(int i) const noexcept { return combsM[static_cast<size_t>(i)]->delay(); }
    [[nodiscard]] uint32_t allpassDelay(int i) const noexcept { return allpassesM[static_cast<size_t>(i)]->delay(); }
    [[nodiscard]] double combCoefficient(int i) const noexcept { return combCoefficientsM[static_cast<size_t>(i)]; }

  private:
    void computeCoefficients(float seconds) noexcept;

    float t60M = 0.0f;
    uint64_t sampleRateM;
    std::array<std::unique_ptr<DelayLine>, kAllpassCount> allpassesM;
    std::array<std::unique_ptr<DelayLine>, kCombCount> combsM;
    double allpassCoefficientM = 0.7;
    std::array<double, kCombCount> combCoefficientsM{};
    double lowpassStateM = 0.0;
    double effectMixM = 0.3;
    double lastLeftM = 0.0;
    double lastRightM = 0.0;
};

} // namespace engine::fx
