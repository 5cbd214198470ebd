#pragma once

#include "engine/DataReadCombinedAbs.h"
#include "engine/fx/AudioEffectIf.h"
#include "engine/fx/AudioEffectParameterNotificationIf.h"
#include "os/thread/CriticalSection.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace engine::fx
{

// The base of every engine effect: a node of the audio graph with a plain face and a seekable face, a list of the
// effect's own parameter records, per-parameter automation, a bypass switch and a name.
//
// An effect class:
// - holds its EffectParameter records as members, builds them in its constructor and registers each through
//   registerParameter() in its documented order; names the records whose automation its seekable face evaluates
//   through setAutomatedParameters(); registers its node faces with the ConnectionManager, and unregisters them in
//   its destructor;
// - writes what it does to one stereo frame in processFrame(); most classes give the position-less slot a body that
//   calls the other with position 0;
// - gives the faces its processing by overriding process() with readPerFrame() (the base leaves both faces as the
//   plain pulls: the mix of the inputs).
//
// Threads and locks:
// - The AudioEffectIf operations run on the GUI, controller and deck threads, never on the audio thread. They find
//   records by walking the parameter list, which is filled in the constructor and emptied in the destructor and not
//   changed in between. Text values are copied under the effect's value lock, which the audio thread never takes.
// - The faces' process() runs on the thread that pulls the node (one thread at a time per face; the audio thread, or
//   a thread rendering the graph). On that path the effect takes only its critical section, once per automated
//   parameter (one with a curve) and buffer on the seekable face, and allocates nothing once the buffer size is
//   steady and the smoothers exist.
// - The critical section (automation lock) guards the creation, use and deletion of the records' curves and paths.
//   Path building happens under it on the GUI thread (markAutomationChanged), never on the audio thread.
class AudioEffectAbs : public AudioEffectIf, public DataReadCombinedAbs, public AudioEffectParameterNotificationIf
{
  public:
    static constexpr int kBeatFractionCount = 9;

    AudioEffectAbs();
    ~AudioEffectAbs() override;

    // AudioEffectIf
    void setSampleRate(double rate) override;
    [[nodiscard]] double sampleRate() const override;
    void setBypassed(int32_t bypassed) override;
    [[nodiscard]] int32_t isBypassed() const override;
    void getParameters(std::vector<EffectParameter>& parameters) override;
    void getParameter(EffectParameter& parameter) override;
    [[nodiscard]] EffectParameter getParameter(const String& name) override;
    void setParameter(const EffectParameter& parameter) override;
    [[nodiscard]] String valueText(const EffectParameter& parameter) override;
    [[nodiscard]] bool hasAutomation(const EffectParameter& parameter) override;
    [[nodiscard]] AutomationCurve* automation(const EffectParameter& parameter) override;
    void setAutomationMode(const EffectParameter& parameter, int32_t mode) override;
    void markAutomationChanged(const EffectParameter& parameter) override;
    void setAutomationTimeScale(const EffectParameter& parameter, double timeScale) override;
    void clearAutomation(const EffectParameter& parameter) override;
    [[nodiscard]] const String& name() const override;
    void setName(const String& name) override;

    // One stereo frame, changed in place; `position` is the frame's position on the seekable face. The base does
    // nothing. Audio thread: no allocation, no lock.
    virtual void processFrame(float& left, float& right, int64_t position) noexcept;
    virtual void processFrame(float& left, float& right) noexcept;

    // AudioEffectParameterNotificationIf
    void addParameter(EffectParameter* record) override;
    void removeParameter(EffectParameter* record) override;
    // The base writes the number appended to an empty String.
    void valueText(String& text, const EffectParameter& record, double value) override;

    // The faces: the mix of the inputs (plain), the sum of the inputs at the position (seekable).
    int process(float* buffer, int bytes) noexcept override;
    int process(float* buffer, int bytes, int64_t position) noexcept override;

    // Fractions of a beat for tempo-synced lengths: 1/32, 1/16, 1/8, 3/16, 1/4, 3/8, 1, 2, 4, and their labels
    // ("1.0f/32.0f" ...). The index is kept inside 0..8.
    [[nodiscard]] float beatFraction(int index) const noexcept;
    [[nodiscard]] const String& beatFractionLabel(int index) const noexcept;

  protected:
    // The record's value for the next frame: with a curve and filled per-frame values, the next of them (the last
    // one again once all were handed out); otherwise the value at frameCounterM (a record in mode 2 whose curve was
    // not evaluated for this buffer gives its stored value), after which frameCounterM advances. Audio thread; no
    // lock, no allocation once the record's smoother exists.
    [[nodiscard]] float currentValue(EffectParameter& record) noexcept;
    // For a record with a curve: under the critical section, fills its per-frame values for a stereo buffer of
    // `bytes` bytes starting at `start` (resized first when the frame count changed, which allocates when it grows);
    // then rewinds the read index. Records without a curve take no lock. Audio thread.
    void evaluateAutomation(EffectParameter& record, int bytes, int64_t start) noexcept;

    // Sets the record's owner to this effect, builds its smoother when it is in mode 1, and appends it to the
    // parameter list. Constructor only.
    void registerParameter(EffectParameter& record);
    // The records whose automation the seekable face evaluates, in order. Constructor only.
    void setAutomatedParameters(std::initializer_list<EffectParameter*> records);

    // The per-frame reads, for process() overrides. Plain: the mix of the inputs, then (unless bypassed)
    // processFrame(left, right) on every stereo frame. Seekable: the inputs at `position`, then (unless bypassed)
    // evaluateAutomation() for every automated record and processFrame(left, right, position + i) on frame i.
    // Both return `bytes`.
    int readPerFrame(float* buffer, int bytes) noexcept;
    int readPerFrame(float* buffer, int bytes, int64_t position) noexcept;

    // The effect's record with that id; null when none.
    [[nodiscard]] EffectParameter* findParameter(int32_t id) const noexcept;

  private:
    std::vector<EffectParameter*> parametersM;          // borrowed, registration order
    std::vector<EffectParameter*> automatedParametersM; // borrowed, fixed per class
    os::thread::CriticalSection automationLockM;
    os::thread::CriticalSection valueLockM; // text values; never on the audio thread
    std::array<float, kBeatFractionCount> beatFractionsM{};
    std::array<String, kBeatFractionCount> beatFractionLabelsM;
    std::atomic<double> sampleRateM{44100.0};
    std::atomic<int32_t> bypassedM{0};
    String effectNameM{""};
};

} // namespace engine::fx
