#pragma once

#include <cstdint>
#include <vector>

namespace engine::fx
{

// An integer-length delay line of doubles: a ring of maximum + 1 values. With delay d, process() returns the input of
// d calls earlier (d = 0: the input itself). A delay above the maximum is clamped to it.
//
// Built (allocating) by its effect's constructor; process(), setDelay(), peekNext() and clear() allocate nothing and
// take no lock. One thread at a time: the thread that reads the effect. A line built with maximum 0 has no ring: it
// passes its input through and peekNext() gives 0.
class DelayLine
{
  public:
    DelayLine(uint32_t delay, uint32_t maximumDelay);
    virtual ~DelayLine() = default;
    DelayLine(const DelayLine&) = delete;
    DelayLine& operator=(const DelayLine&) = delete;

    // A d equal to the current delay changes nothing; otherwise the read position moves to the write position minus
    // min(d, maximum), wrapped into the ring.
    void setDelay(uint32_t frames) noexcept;
    // Stores x, returns the value at the read position, advances both positions.
    double process(double x) noexcept;
    // The value at the read position: what process() returns next whenever the delay is at least 1. With delay 0 it
    // is the oldest value of the ring (maximum + 1 calls old).
    [[nodiscard]] double peekNext() const noexcept;
    [[nodiscard]] double lastOutput() const noexcept { return lastOutputM; }
    [[nodiscard]] uint32_t delay() const noexcept { return delayM; }
    [[nodiscard]] uint32_t capacity() const noexcept { return static_cast<uint32_t>(ringM.size()); }
    // Zeroes the ring; the last output stays.
    void clear() noexcept;
    // Zeroes the ring and the last output (after a value that was not finite reached the line).
    void reset() noexcept;

  private:
    std::vector<double> ringM;
    uint32_t delayM = 0;
    uint32_t writeM = 0;
    uint32_t readM = 0;
    double lastOutputM = 0.0;
};

} // namespace engine::fx
