/*
 * Implements the shared half of an effect: parameter calls act on records looked up by id, and
 * node pulls turn a mixed buffer into processed frames. Numbers, flags and modes are atomics,
 * texts are copied under the value lock and curves are guarded by the automation lock. On a
 * seekable pull, readPerFrame() mixes the inputs, evaluateAutomation() prepares per-frame values
 * for the automated records, and processFrame() overrides can collect them through currentValue().
 * Registration belongs in construction, because lookups walk the list without a lock.
 */
#include "engine/fx/AudioEffectAbs.h"

#include <QPainterPath>

#include <algorithm>

namespace engine::fx
{
namespace
{

constexpr auto kRelaxed = std::memory_order_relaxed;
// Two channels of 4-byte floats, so a 4096-byte buffer holds 512 frames.
constexpr int kStereoFrameBytes = 2 * 4;

constexpr float kBeatFractions[AudioEffectAbs::kBeatFractionCount] = {
    1.0f / 32.0f, 1.0f / 16.0f, 1.0f / 8.0f, 3.0f / 16.0f, 1.0f / 4.0f,
    3.0f / 8.0f,  1.0f / 1.0f,  2.0f / 1.0f, 4.0f / 1.0f,
};
constexpr const char* kBeatFractionLabels[AudioEffectAbs::kBeatFractionCount] = {
    "1.0f/32.0f", "1.0f/16.0f", "1.0f/8.0f", "3.0f/16.0f", "1.0f/4.0f",
    "3.0f/8.0f",  "1.0f/1.0f",  "2.0f/1.0f", "4.0f/1.0f",
};

[[nodiscard]] int beatIndex(int index) noexcept
{
    return std::clamp(index, 0, AudioEffectAbs::kBeatFractionCount - 1);
}

} // namespace

AudioEffectAbs::AudioEffectAbs()
{
    for (int k = 0; k < kBeatFractionCount; ++k) {
        beatFractionsM[static_cast<size_t>(k)] = kBeatFractions[k];
        beatFractionLabelsM[static_cast<size_t>(k)] = String(kBeatFractionLabels[k]);
    }
}

AudioEffectAbs::~AudioEffectAbs()
{
    // Records that outlive the effect (none that are members of it) must not call back into it.
    for (EffectParameter* record : parametersM)
        record->ownerM = nullptr;
}

// The first match wins, so ids must be unique within an effect.
EffectParameter* AudioEffectAbs::findParameter(int32_t id) const noexcept
{
    for (EffectParameter* record : parametersM) {
        if (record->idM == id)
            return record;
    }
    return nullptr;
}

void AudioEffectAbs::setSampleRate(double rate)
{
    sampleRateM.store(rate, kRelaxed);
}

double AudioEffectAbs::sampleRate() const
{
    return sampleRateM.load(kRelaxed);
}

void AudioEffectAbs::setBypassed(int32_t bypassed)
{
    bypassedM.store(bypassed, kRelaxed);
}

int32_t AudioEffectAbs::isBypassed() const
{
    return bypassedM.load(kRelaxed);
}

void AudioEffectAbs::getParameters(std::vector<EffectParameter>& parameters)
{
    // Keeps setParameter() from replacing a text while it is being copied.
    os::thread::ScopedCriticalSection lock(valueLockM);
    for (const EffectParameter* record : parametersM)
        parameters.push_back(*record);
}

void AudioEffectAbs::getParameter(EffectParameter& parameter)
{
    const EffectParameter* record = findParameter(parameter.idM);
    if (record == nullptr)
        return;
    os::thread::ScopedCriticalSection lock(valueLockM);
    parameter = *record;
}

EffectParameter AudioEffectAbs::getParameter(const String& name)
{
    std::vector<EffectParameter> parameters;
    // Goes through the virtual getParameters(), so an effect that builds its records on demand is
    // searched by name as well.
    getParameters(parameters);
    for (const EffectParameter& parameter : parameters) {
        if (parameter.nameM == name)
            return parameter;
    }
    return EffectParameter();
}

void AudioEffectAbs::setParameter(const EffectParameter& parameter)
{
    EffectParameter* record = findParameter(parameter.idM);
    if (record == nullptr)
        return;
    os::thread::ScopedCriticalSection lock(valueLockM);
    // Copied field by field, because assigning the whole record would also touch the effect's own
    // owner, mode and curve state. The relaxed stores give a reader without the lock no order
    // between a value and its flag.
    record->intValueM.store(parameter.intValueM.load(kRelaxed), kRelaxed);
    record->doubleValueM.store(parameter.doubleValueM.load(kRelaxed), kRelaxed);
    record->textValueM = parameter.textValueM;
    record->hasIntM.store(parameter.hasIntM.load(kRelaxed), kRelaxed);
    record->hasDoubleM.store(parameter.hasDoubleM.load(kRelaxed), kRelaxed);
    record->hasTextM.store(parameter.hasTextM.load(kRelaxed), kRelaxed);
}

String AudioEffectAbs::valueText(const EffectParameter& parameter)
{
    if (const EffectParameter* record = findParameter(parameter.idM))
        return record->valueText();
    String text("");
    text += parameter.hasDoubleM.load(kRelaxed) ? parameter.doubleValueM.load(kRelaxed)
                                                : static_cast<double>(parameter.intValueM.load(kRelaxed));
    return text;
}

bool AudioEffectAbs::hasAutomation(const EffectParameter& parameter)
{
    const EffectParameter* record = findParameter(parameter.idM);
    if (record == nullptr)
        return false;
    // The lock keeps the curve from being deleted during the check, but the answer may be out of
    // date once it is released.
    os::thread::ScopedCriticalSection lock(automationLockM);
    return record->automationM.load(std::memory_order_acquire) != nullptr;
}

AutomationCurve* AudioEffectAbs::automation(const EffectParameter& parameter)
{
    EffectParameter* record = findParameter(parameter.idM);
    if (record == nullptr)
        return nullptr;
    os::thread::ScopedCriticalSection lock(automationLockM);
    return record->automation();
}

void AudioEffectAbs::setAutomationMode(const EffectParameter& parameter, int32_t mode)
{
    EffectParameter* record = findParameter(parameter.idM);
    if (record == nullptr)
        return;
    if (mode == AutomationSmoothed)
        record->prepareSmoother(); // here, not on the audio thread's first smoothed read
    // The release store comes after the smoother is built, so a thread that acquires the smoothed
    // mode also sees the finished smoother.
    record->automationModeM.store(mode, std::memory_order_release);
}

void AudioEffectAbs::markAutomationChanged(const EffectParameter& parameter)
{
    EffectParameter* record = findParameter(parameter.idM);
    if (record == nullptr)
        return;
    // Must come before the automationPath() call, which rebuilds an existing path only when this
    // flag is set. Without a curve the flag simply stays set.
    record->pathDirtyM.store(true, std::memory_order_release);
    os::thread::ScopedCriticalSection lock(automationLockM);
    if (AutomationCurve* curve = record->automationM.load(std::memory_order_acquire))
        (void)automationPath(*curve, record->pathDirtyM, record->pathCacheM); // rebuilds the dirty path
}

// Does not mark the path dirty: paths are built from unscaled point positions, and the scale is
// applied when a position is looked up.
void AudioEffectAbs::setAutomationTimeScale(const EffectParameter& parameter, double timeScale)
{
    if (EffectParameter* record = findParameter(parameter.idM))
        record->timeScaleM.store(timeScale, kRelaxed);
}

void AudioEffectAbs::clearAutomation(const EffectParameter& parameter)
{
    EffectParameter* record = findParameter(parameter.idM);
    if (record == nullptr)
        return;
    // evaluateAutomation() reads the curve under this same lock, so deletion waits until a running
    // fill has finished.
    os::thread::ScopedCriticalSection lock(automationLockM);
    record->clearAutomation();
}

const String& AudioEffectAbs::name() const
{
    return effectNameM;
}

void AudioEffectAbs::setName(const String& name)
{
    effectNameM = name;
}

// With these empty bodies, an effect that overrides just one of the two slots leaves the frames of
// the other slot unchanged.
void AudioEffectAbs::processFrame(float&, float&, int64_t) noexcept {}

void AudioEffectAbs::processFrame(float&, float&) noexcept {}

void AudioEffectAbs::addParameter(EffectParameter* record)
{
    parametersM.push_back(record);
}

void AudioEffectAbs::removeParameter(EffectParameter* record)
{
    const auto found = std::find(parametersM.begin(), parametersM.end(), record);
    if (found != parametersM.end())
        parametersM.erase(found);
    // The record must leave this list too, since the seekable readPerFrame() dereferences its
    // entries without a check.
    automatedParametersM.erase(std::remove(automatedParametersM.begin(), automatedParametersM.end(), record),
                               automatedParametersM.end());
}

void AudioEffectAbs::valueText(String& text, const EffectParameter&, double value)
{
    text = String("");
    text += value;
}

int AudioEffectAbs::process(float* buffer, int bytes) noexcept
{
    return DataReadAbs::read(buffer, bytes);
}

int AudioEffectAbs::process(float* buffer, int bytes, int64_t position) noexcept
{
    return DataReadSeekableAbs::read(buffer, bytes, position);
}

float AudioEffectAbs::beatFraction(int index) const noexcept
{
    return beatFractionsM[static_cast<size_t>(beatIndex(index))];
}

const String& AudioEffectAbs::beatFractionLabel(int index) const noexcept
{
    return beatFractionLabelsM[static_cast<size_t>(beatIndex(index))];
}

// Each call consumes one frame of the record, so a processFrame() that needs the value twice must
// keep it in a local variable.
float AudioEffectAbs::currentValue(EffectParameter& record) noexcept
{
    std::vector<float>& values = record.frameValuesM;
    // The curve test matters because frameValuesM keeps its old contents after a curve is cleared.
    if (!values.empty() && record.automationM.load(kRelaxed) != nullptr) {
        const int64_t last = static_cast<int64_t>(values.size()) - 1;
        const int64_t index = std::clamp<int64_t>(record.frameReadIndexM, 0, last);
        // The index stops one past the end. With 3 values it goes 0, 1, 2, 3 and stays at 3, which
        // the clamp above turns into 2, repeating the last value.
        if (record.frameReadIndexM <= last)
            ++record.frameReadIndexM;
        return values[static_cast<size_t>(index)];
    }
    // The curve itself is read only under the critical section (evaluateAutomation): mode 2 gives the stored value.
    const int64_t counter = record.frameCounterM.load(kRelaxed);
    const double value = record.valueWithoutCurve();
    record.frameCounterM.store(counter + 1, kRelaxed);
    return static_cast<float>(value);
}

void AudioEffectAbs::evaluateAutomation(EffectParameter& record, int bytes, int64_t start) noexcept
{
    const int64_t frames = bytes / kStereoFrameBytes;
    // Unlocked first test, so that records without a curve cost no lock on the audio thread.
    if (frames > 0 && record.automationM.load(kRelaxed) != nullptr) {
        os::thread::ScopedCriticalSection lock(automationLockM);
        // Tested again under the lock, because clearAutomation() may have removed the curve since
        // the first test.
        if (record.automationM.load(std::memory_order_acquire) != nullptr) {
            if (record.frameValuesM.size() != static_cast<size_t>(frames))
                record.frameValuesM.resize(static_cast<size_t>(frames));
            record.fillAutomation(start, record.frameValuesM);
        }
    }
    // Rewound even when nothing was filled, so the next currentValue() starts at the first frame
    // of this buffer.
    record.frameReadIndexM = 0;
}

void AudioEffectAbs::registerParameter(EffectParameter& record)
{
    record.ownerM = this;
    // A record may already be built in smoothed mode, in which case setAutomationMode() never ran
    // to prepare its smoother.
    if (record.automationModeM.load(kRelaxed) == AutomationSmoothed)
        record.prepareSmoother();
    addParameter(&record);
}

void AudioEffectAbs::setAutomatedParameters(std::initializer_list<EffectParameter*> records)
{
    automatedParametersM.assign(records.begin(), records.end());
}

int AudioEffectAbs::readPerFrame(float* buffer, int bytes) noexcept
{
    const int result = DataReadAbs::read(buffer, bytes);
    // Tested after the read, so a bypassed effect still pulls its inputs and passes on their mix.
    if (bypassedM.load(kRelaxed) != 0)
        return result;
    // Integer division drops a partial frame: 20 bytes give 2 frames, and the last 4 bytes stay as
    // mixed.
    const int64_t frames = bytes / kStereoFrameBytes;
    for (int64_t i = 0; i < frames; ++i)
        processFrame(buffer[2 * i], buffer[2 * i + 1]);
    return result;
}

int AudioEffectAbs::readPerFrame(float* buffer, int bytes, int64_t position) noexcept
{
    const int result = DataReadSeekableAbs::read(buffer, bytes, position);
    if (bypassedM.load(kRelaxed) != 0)
        return result;
    // Must run before the frame loop, which reads the values filled here. While bypassed, this
    // step is skipped along with the frames.
    for (EffectParameter* record : automatedParametersM)
        evaluateAutomation(*record, bytes, position);
    const int64_t frames = bytes / kStereoFrameBytes;
    for (int64_t i = 0; i < frames; ++i)
        processFrame(buffer[2 * i], buffer[2 * i + 1], position + i);
    return result;
}

} // namespace engine::fx
