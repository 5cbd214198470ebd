#pragma once

#include "engine/fx/AudioEffectAbs.h"

#include <cstdint>

class ConnectionManager;

namespace engine::fx
{

// The base of the insert effects that the effects units offer (usage 1, category 2): stereo in and out, both faces
// registered with the connection manager (type flags 4, two input and two output channels), and a frame step that
// never lets a NaN or an infinity out or into its state.
//
// An insert effect class:
// - builds and registers its parameter records and names its automated ones (AudioEffectAbs), builds its DSP state,
//   then calls registerFaces() last in its constructor; its destructor calls unregisterFaces() first, so that the
//   graph has stopped reading the faces before any member is freed;
// - writes its frame steps in seekableStep() (the seekable face) and, when the plain face differs, plainStep();
//   resetState() silences its DSP state.
//
// Guard (both faces): an input sample that is not finite enters the step as 0; when the step leaves an output sample
// that is not finite (an overflow), resetState() runs and the frame is silent. Feedback state flushes values below
// 1e-30 to 0 (see DspGuards.h).
//
// Threads: as AudioEffectAbs. The steps and the helpers below run on the thread that reads the effect (the audio
// thread); they allocate nothing and take no lock.
class InsertEffectAbs : public AudioEffectAbs
{
  public:
    ~InsertEffectAbs() override;

    // Both faces: readPerFrame() (Flanger and Stutter add to it).
    int process(float* buffer, int bytes) noexcept override;
    int process(float* buffer, int bytes, int64_t position) noexcept override;

    // The guarded steps: seekableStep() with the position, plainStep().
    void processFrame(float& left, float& right, int64_t position) noexcept final;
    void processFrame(float& left, float& right) noexcept final;

    // The beat-fraction index of a knob value: trunc(8 v) in float, kept inside 0..8 (a NaN gives 0).
    [[nodiscard]] static int fractionIndex(float value) noexcept;

  protected:
    // `manager`: the connection manager the faces register with; null for the process-wide one.
    explicit InsertEffectAbs(ConnectionManager* manager);

    // Registers the plain face, then the seekable face, under these names. Constructor only (GUI or deck thread).
    void registerFaces(const char* plainName, const char* seekableName);
    // Unregisters both faces (the manager disconnects them and waits until no reader is left). Does nothing the
    // second time. Destructor only.
    void unregisterFaces();

    // One stereo frame in place. The plain face's step defaults to the seekable one at position 0.
    virtual void plainStep(float& left, float& right) noexcept { seekableStep(left, right, 0); }
    virtual void seekableStep(float& left, float& right, int64_t position) noexcept = 0;
    // Silences the DSP state (delay lines, filter histories, envelopes); parameters and counters stay.
    virtual void resetState() noexcept = 0;

    // currentValue() of the record; a NaN or an infinity reads as `fallback` (the record's initial value).
    [[nodiscard]] float knob(EffectParameter& record, float fallback) noexcept;
    // The frames of the current beat from the plain face's stream info (44,100 without a beat grid); never below 0.
    [[nodiscard]] int32_t beatLength() const noexcept;
    [[nodiscard]] float fractionOf(float value) const noexcept { return beatFraction(fractionIndex(value)); }
    // sampleRate(), or 44,100 when it is not a number from 1 to 10,000,000.
    [[nodiscard]] double workingSampleRate() const noexcept;

    // A number record: hasDoubleM with `value`, valueTypeM 5, group 0, automatable, mode 0.
    static void makeNumber(EffectParameter& record, const char* name, int32_t id, double value, int32_t parameterType);

  private:
    ConnectionManager* managerM;
    bool registeredM = false;
};

} // namespace engine::fx
