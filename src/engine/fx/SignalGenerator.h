#pragma once

#include "engine/fx/AudioEffectAbs.h"
#include "engine/fx/NodeFaceRegistration.h"
#include "os/thread/CriticalSection.h"

#include <array>
#include <cstdint>
#include <vector>

namespace engine::fx
{

// "SignalGenerator": a test tone. Both faces replace their input with sin(2 pi f t + phase) x a on both channels,
// f = 16,000 Hz x "Freq" and a = "Amp"; when f changes the phase is shifted so that the waveform stays continuous.
// The seekable face takes t from the frame position and evaluates both parameters (curves, smoothing); the plain face
// takes t from its own frame count and the stored values, unsmoothed. Registered, but no part of the program creates
// it.
//
// Parameters: "Freq" (id 0, number, 0.0625 = 1,000 Hz) and "Amp" (id 1, number, 1.0), both smoothed (mode 1).
//
// Threads and locks: the generator's own critical section guards its automation state: the curve operations
// (hasAutomation ... clearAutomation, GUI and deck threads) hold it around the base's, and the seekable face holds it
// for the whole of its processing (curve flags, per-frame values, every frame). The plain face takes no lock. The
// faces allocate nothing once the per-frame vectors have the buffer's size and the smoothers exist.
class SignalGenerator : public AudioEffectAbs
{
  public:
    static constexpr double kFrequencyScale = 16000.0; // Hz at "Freq" 1.0

    // `connections` null: the process-wide connection manager.
    explicit SignalGenerator(ConnectionManager* connections = nullptr);

    // Stores the argument's number into "Freq" or "Amp" (hasDoubleM set).
    void setParameter(const EffectParameter& parameter) override;
    [[nodiscard]] bool hasAutomation(const EffectParameter& parameter) override;
    [[nodiscard]] AutomationCurve* automation(const EffectParameter& parameter) override;
    void setAutomationMode(const EffectParameter& parameter, int32_t mode) override;
    void markAutomationChanged(const EffectParameter& parameter) override;
    void setAutomationTimeScale(const EffectParameter& parameter, double timeScale) override;
    void clearAutomation(const EffectParameter& parameter) override;

    // Audio thread.
    void processFrame(float& left, float& right, int64_t position) noexcept override;
    void processFrame(float& left, float& right) noexcept override;
    int process(float* buffer, int bytes) noexcept override;
    int process(float* buffer, int bytes, int64_t position) noexcept override;

  private:
    enum Record
    {
        kFreq = 0,
        kAmp = 1,
        kRecords = 2
    };

    // The record's value for the positioned step: its next per-frame value when it has a curve, else its value
    // without a curve (smoothed in mode 1), after which its frame counter advances.
    [[nodiscard]] double positionedValue(int record) noexcept;
    // One output sample at time t (seconds) for frequency f (Hz) and amplitude a; keeps the phase continuous.
    [[nodiscard]] float tone(double t, double f, double a) noexcept;

    os::thread::CriticalSection generatorLockM;
    int64_t frameCountM = 0;     // plain face
    double lastFrequencyM = 0.0; // Hz
    double phaseM = 0.0;         // radians
    std::array<EffectParameter, kRecords> recordsM;
    std::array<bool, kRecords> hasCurveM{};                // generator lock
    std::array<std::vector<float>, kRecords> frameValuesM; // generator lock
    int64_t readIndexM = 0;                                // generator lock
    NodeFaceRegistration facesM;
};

} // namespace engine::fx
