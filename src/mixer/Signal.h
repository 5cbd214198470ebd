#pragma once

#include "engine/DataReadAbs.h"
#include "engine/fx/EffectParameter.h"
#include "mixer/MeterFlow.h"
#include "mixer/MixerEngineContext.h"

#include <array>
#include <atomic>
#include <vector>

namespace engine::fx
{
class AudioEffectIf;
} // namespace engine::fx

// The quantised level of a meter value: 40 steps per unit, truncated, in single precision.
[[nodiscard]] float vuLevel(float value) noexcept;

// One channel strip of the mixer: behind its source a private chain of input gain (with an automatic mode),
// three-band equaliser, filter and volume with pre-fader meters. The strip keeps copies of the parameters it writes
// so that each setting is one call. The filter stage is the strip's cue point, the volume stage its output; the
// mixer connects the output to a crossfader bus and, with the cue on, the filter stage to the cue bus.
//
// The strip object itself is never registered or connected: the audio runs only through its stages.
//
// Threads: built and destroyed by the mixer on the thread that changes the routing. The setters run on the GUI
// thread or a controller's thread (they write atomics only: the copies' value fields, the band values and the kill
// flags); the meter reads run on the GUI thread. No lock.
class Signal : public engine::DataReadAbs
{
  public:
    Signal(engine::DataReadAbs* source, const MixerEngineContext& engine);
    ~Signal() override;
    Signal(const Signal&) = delete;
    Signal& operator=(const Signal&) = delete;

    int process(float* buffer, int bytes) noexcept override { return read(buffer, bytes); }

    [[nodiscard]] engine::DataReadAbs* source() const { return source_; }
    [[nodiscard]] engine::DataReadAbs* bus() const { return bus_.load(std::memory_order_acquire); }
    void setBus(engine::DataReadAbs* bus) { bus_.store(bus, std::memory_order_release); }
    // The volume stage's node (the strip's output) and the filter stage's node (its cue point); null when the
    // factory gave no effect for that stage.
    [[nodiscard]] engine::DataReadAbs* outputNode() const;
    [[nodiscard]] engine::DataReadAbs* cueNode() const;

    // Band knobs 0..1 (0.5 unity). While the band's kill is on, a knob move is only stored; the kill's release
    // brings it back.
    void setEqHigh(float value);
    void setEqMid(float value);
    void setEqLow(float value);
    void setHighKill(bool on);
    void setMidKill(bool on);
    void setLowKill(bool on);
    [[nodiscard]] bool isHighKilled() const { return bands_[kHigh].killed.load(std::memory_order_acquire); }
    void setFilter(float value);
    void setGain(float value);
    void setVolume(float value);
    // On writes "Mode" 0, off 2.
    void setAutoGain(bool on);

    // Once per meter pass, before the reads: notes whether audio still reaches the volume stage (MeterFlow).
    void beginMeterPass();
    [[nodiscard]] bool isAudioFlowing() const { return flowing_; }
    // Pre-fader meters: the current value (0 while no audio flows), and whether its quantised level differs from the
    // one read last.
    bool readVuLeft(float& value);
    bool readVuRight(float& value);
    bool readVuPeakLeft(float& value);
    bool readVuPeakRight(float& value);

    // A copy of the named parameter of the stage, or of the first stage holding one when `stage` is null; an empty
    // record when none matches.
    [[nodiscard]] EffectParameter findParameter(const String& name, engine::fx::AudioEffectIf* stage) const;
    // The stage at a chain index (0 gain, 1 equaliser, 2 filter, 3 volume), or null.
    [[nodiscard]] engine::fx::AudioEffectIf* stage(int index) const;

  private:
    enum Band
    {
        kHigh = 0,
        kMid = 1,
        kLow = 2,
    };
    struct BandState
    {
        std::atomic<float> value{0.0f};
        std::atomic<bool> killed{false};
    };

    void setBand(Band band, float value);
    void setKill(Band band, bool on);
    [[nodiscard]] engine::DataReadAbs* outputNodeOf(int index) const;
    static void writeReal(engine::fx::AudioEffectIf* stage, EffectParameter& record, double value);
    static void writeInteger(engine::fx::AudioEffectIf* stage, EffectParameter& record, int64_t value);
    bool readMeter(EffectParameter& record, int meter, float& value);

    ConnectionManager& connections_;
    engine::DataReadAbs* source_;
    std::vector<engine::fx::AudioEffectIf*> stages_; // owned, chain order
    std::array<EffectParameter, 3> bandRecords_;    // "GainHigh", "GainMid", "GainLow"
    EffectParameter knob_;
    EffectParameter gain_;
    EffectParameter mode_;
    EffectParameter volume_;
    EffectParameter vuPreLeft_;
    EffectParameter vuPreRight_;
    EffectParameter vuPreMaxLeft_;
    EffectParameter vuPreMaxRight_;
    std::atomic<engine::DataReadAbs*> bus_{nullptr};
    std::array<float, 4> levels_{}; // GUI thread
    MeterFlow flow_;                // GUI thread
    bool flowing_ = true;           // GUI thread
    std::array<BandState, 3> bands_;
};
