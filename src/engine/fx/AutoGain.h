#pragma once

#include "engine/fx/AudioEffectAbs.h"
#include "engine/fx/NodeFaceRegistration.h"

#include <atomic>
#include <cstdint>

namespace engine::fx
{

// "AutoGain": the input gain at the head of a mixer channel strip. The plain face multiplies both channels by
// 2 x the knob value ("Gain"; 0.5 is unity, 0 silence, 1 twice the level). The seekable face is the plain sum of its
// inputs. Stereo in and out; plain face only.
//
// Parameters, built on each getParameters(): "Mode" (id 0, integer, 0; the mixer sets 2 when it builds a strip),
// "Gain" (id 1, number: the gain in dB, -40 at knob 0, 0 at 0.5, +10 at 1), "Reset" (id 2, integer, 0), "Interval"
// (id 3, integer, a quarter second of frames). getParameter() by record answers "Gain" with the knob value instead
// (the position the mixer's knob shows). "Mode", "Interval" and "Reset" are stored and reported and do not act on the
// audio. It holds no records, so the curve operations do nothing.
//
// Threads: setParameter() (GUI, controller threads) writes single fields without a lock; the audio thread reads the
// knob value once per frame (a frame may still use the previous value). The per-frame step allocates and locks
// nothing.
class AutoGain : public AudioEffectAbs
{
  public:
    // `connections` null: the process-wide connection manager.
    explicit AutoGain(ConnectionManager* connections = nullptr);

    void getParameters(std::vector<EffectParameter>& parameters) override;
    void getParameter(EffectParameter& parameter) override;
    void setParameter(const EffectParameter& parameter) override;

    // Audio thread.
    void processFrame(float& left, float& right) noexcept override;
    int process(float* buffer, int bytes) noexcept override;
    using AudioEffectAbs::process;

    // dB = knob x 80 - 40 below 0.5, else (knob - 0.5) x 20.
    [[nodiscard]] static float gainInDb(float knob) noexcept;

  private:
    void setKnob(float knob) noexcept;

    std::atomic<int32_t> modeM{0};
    std::atomic<float> gainDbM{0.0f};
    std::atomic<int32_t> intervalM;
    std::atomic<float> knobM{0.5f};
    NodeFaceRegistration facesM;
};

} // namespace engine::fx
