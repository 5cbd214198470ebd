#pragma once

#include <cstdint>

// A sample count split into days, hours, minutes, seconds and milliseconds at 44,100 Hz, for the clip and play times
// of the deck views. Each getter computes its chain afresh from the stored count: whole days are removed first, then
// whole hours, and so on; every intermediate count is truncated to a whole number of samples. Negative counts give
// non-positive parts. A value type; any thread.
class SampleTime
{
  public:
    explicit SampleTime(int64_t samples) noexcept
        : countM(static_cast<double>(samples))
    {}

    [[nodiscard]] double sampleRate() const noexcept { return rateM; }
    [[nodiscard]] double sampleCount() const noexcept { return countM; }

    [[nodiscard]] int32_t days() const noexcept;
    [[nodiscard]] int32_t hours() const noexcept;
    [[nodiscard]] int32_t minutes() const noexcept;
    [[nodiscard]] int32_t seconds() const noexcept;
    [[nodiscard]] int32_t milliseconds() const noexcept;

  private:
    double rateM = 44100.0;
    double countM = 0.0;
};
