/*
 * Produces a sine test tone in place of the audio it receives, along two paths that both end in
 * tone(). The positioned path works by the block: it reads the input, takes the generator lock,
 * prepares the values of parameters that have a curve, then makes each frame from its position.
 * The plain path counts its own frames and uses the stored numbers. Both paths share the last
 * frequency and the phase, so a frequency change met on one carries over to the other.
 */
#include "engine/fx/SignalGenerator.h"

#include "engine/fx/ParameterRecords.h"

#include <cmath>
#include <numbers>

namespace engine::fx
{
namespace
{

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr int kStereoFrameBytes = 8;

} // namespace

SignalGenerator::SignalGenerator(ConnectionManager* connections)
    : facesM(*this, connections, "SignalGenerator", kUserEffect, NodeFaceRegistration::Faces::PlainAndSeekable)
{
    records::makeNumber(recordsM[kFreq], "Freq", kFreq, 1000.0 / kFrequencyScale, AutomationSmoothed);
    records::makeNumber(recordsM[kAmp], "Amp", kAmp, 1.0, AutomationSmoothed);
    registerParameter(recordsM[kFreq]);
    registerParameter(recordsM[kAmp]);
}

void SignalGenerator::setParameter(const EffectParameter& parameter)
{
    // When no record is found for the id, the call changes nothing.
    if (EffectParameter* record = findParameter(parameter.idM))
        records::storeNumber(*record, records::numberOf(parameter));
}

bool SignalGenerator::hasAutomation(const EffectParameter& parameter)
{
    // Waits for a positioned block in progress, which holds this lock from its curve check to its
    // last frame; the same goes for the curve operations below.
    os::thread::ScopedCriticalSection lock(generatorLockM);
    return AudioEffectAbs::hasAutomation(parameter);
}

AutomationCurve* SignalGenerator::automation(const EffectParameter& parameter)
{
    os::thread::ScopedCriticalSection lock(generatorLockM);
    return AudioEffectAbs::automation(parameter);
}

void SignalGenerator::setAutomationMode(const EffectParameter& parameter, int32_t mode)
{
    os::thread::ScopedCriticalSection lock(generatorLockM);
    AudioEffectAbs::setAutomationMode(parameter, mode);
}

void SignalGenerator::markAutomationChanged(const EffectParameter& parameter)
{
    os::thread::ScopedCriticalSection lock(generatorLockM);
    AudioEffectAbs::markAutomationChanged(parameter);
}

void SignalGenerator::setAutomationTimeScale(const EffectParameter& parameter, double timeScale)
{
    os::thread::ScopedCriticalSection lock(generatorLockM);
    AudioEffectAbs::setAutomationTimeScale(parameter, timeScale);
}

void SignalGenerator::clearAutomation(const EffectParameter& parameter)
{
    os::thread::ScopedCriticalSection lock(generatorLockM);
    AudioEffectAbs::clearAutomation(parameter);
}

double SignalGenerator::positionedValue(int record) noexcept
{
    const std::vector<float>& values = frameValuesM[static_cast<size_t>(record)];
    if (hasCurveM[static_cast<size_t>(record)] && !values.empty()) {
        // Past the buffer's values (more steps than frames) the last one holds.
        const auto index = static_cast<size_t>(std::min<int64_t>(readIndexM, static_cast<int64_t>(values.size()) - 1));
        return values[index];
    }
    EffectParameter& parameter = recordsM[static_cast<size_t>(record)];
    const double value = parameter.valueWithoutCurve();
    parameter.frameCounterM.store(parameter.frameCounterM.load(std::memory_order_relaxed) + 1,
                                  std::memory_order_relaxed);
    return value;
}

float SignalGenerator::tone(double t, double f, double a) noexcept
{
    // At the moment of change 2 pi f t + phase must come out the same for the old and the new
    // frequency, so the phase takes up the difference: from 1,000 to 1,001 Hz at t = 0.5 s it
    // moves by -pi. The first call counts as a change from 0 Hz, which makes the tone start at
    // sin(0).
    if (f != lastFrequencyM)
        phaseM += (lastFrequencyM - f) * kTwoPi * t;
    lastFrequencyM = f;
    return static_cast<float>(std::sin(kTwoPi * f * t + phaseM) * a);
}

void SignalGenerator::processFrame(float& left, float& right, int64_t position) noexcept
{
    const double t = static_cast<double>(position) / sampleRate();
    const double f = kFrequencyScale * positionedValue(kFreq);
    const double a = positionedValue(kAmp);
    // Advanced once per frame, after both parameters, so that they read the same index.
    ++readIndexM;
    left = right = tone(t, f, a);
}

void SignalGenerator::processFrame(float& left, float& right) noexcept
{
    const double t = static_cast<double>(frameCountM) / sampleRate();
    ++frameCountM;
    const double f = kFrequencyScale * records::numberOf(recordsM[kFreq]);
    const double a = records::numberOf(recordsM[kAmp]);
    left = right = tone(t, f, a);
}

int SignalGenerator::process(float* buffer, int bytes) noexcept
{
    return readPerFrame(buffer, bytes);
}

int SignalGenerator::process(float* buffer, int bytes, int64_t position) noexcept
{
    // The input is read before the lock is taken, so curve operations do not wait for it; a
    // bypassed effect returns here without writing the tone.
    const int result = DataReadSeekableAbs::read(buffer, bytes, position);
    if (isBypassed() != 0)
        return result;
    // 4,096 bytes are 512 frames; bytes beyond the last whole frame get no tone.
    const int64_t frames = bytes / kStereoFrameBytes;
    os::thread::ScopedCriticalSection lock(generatorLockM);
    readIndexM = 0;
    for (int k = 0; k < kRecords; ++k) {
        EffectParameter& record = recordsM[static_cast<size_t>(k)];
        // Settled once per block, so that each of its frames takes the record's value the same
        // way.
        const bool curve = record.automationM.load(std::memory_order_acquire) != nullptr;
        hasCurveM[static_cast<size_t>(k)] = curve;
        if (curve && frames > 0) {
            std::vector<float>& values = frameValuesM[static_cast<size_t>(k)];
            values.resize(static_cast<size_t>(frames)); // allocates only for a larger buffer than any before
            record.fillAutomation(position, values);
        }
    }
    for (int64_t i = 0; i < frames; ++i)
        processFrame(buffer[2 * i], buffer[2 * i + 1], position + i);
    return result;
}

} // namespace engine::fx
