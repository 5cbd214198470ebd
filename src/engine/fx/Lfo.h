#pragma once

#include <cstdint>

// A low-frequency oscillator evaluated from a frame index instead of an accumulated phase, so it never drifts however
// long it runs. It always counts 44,100 frames per second.
//
// Shapes: 0 sine, 1 ramp (rises from -1 to 1 once per period; falls when inverted), 3 triangle (+1 at frame 0, -1 at
// half a period; mirrored when inverted); any other code gives 0.0. The result is offset + depth x waveform. The sine
// stays continuous when its frequency changes: the phase absorbs the change at the evaluated frame.
//
// A plain value held inside one effect and used by the thread that reads it; no allocation, no lock. A frequency that
// is not finite gives the waveform 0 and leaves the phase alone, so a NaN never sticks in the oscillator.
class Lfo
{
  public:
    static constexpr double kFramesPerSecond = 44100.0;

    Lfo() = default;

    void setFrequency(double hz) noexcept { frequencyM = hz; }
    void setDepth(double depth) noexcept { depthM = depth; }
    void setOffset(double offset) noexcept { offsetM = offset; }
    void setShape(int32_t shape) noexcept { shapeM = shape; }
    void setInverted(bool inverted) noexcept { invertedM = inverted; }

    // The value at frame n (updates the sine's phase correction when the frequency changed).
    [[nodiscard]] double valueAt(int64_t n) noexcept;
    // valueAt() of the frame counter; the counter then grows by one when `advance` is true.
    [[nodiscard]] double next(bool advance) noexcept;

    [[nodiscard]] double frequency() const noexcept { return frequencyM; }
    [[nodiscard]] int64_t frameCounter() const noexcept { return frameCounterM; }

  private:
    double frequencyM = 0.0;
    double depthM = 0.0;
    double offsetM = 0.0;
    int32_t shapeM = 0;
    double lastFrequencyM = 0.0; // of the previous sine evaluation
    double phaseM = 0.0;         // radians
    bool invertedM = false;
    int64_t frameCounterM = 0;
};
