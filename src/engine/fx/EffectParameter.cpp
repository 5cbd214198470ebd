/*
 * Copies parameter records, works out their value under the current automation mode, and creates
 * and frees the objects they own. Each read loads automationModeM once and then ends in the stored
 * numbers, one step of the smoother, or the curve functions, which are handed pathDirtyM and
 * pathCacheM along with the curve. The curve and the smoother are made on first request and
 * published through atomic pointers. Copies take over plain values but none of the owned objects,
 * so each record frees only what it made itself.
 */
#include "engine/fx/EffectParameter.h"

#include "engine/fx/AudioEffectParameterNotificationIf.h"
#include "engine/fx/AutomationPath.h"
#include "engine/fx/ParameterSmoother.h"

namespace
{
constexpr auto kRelaxed = std::memory_order_relaxed;
} // namespace

EffectParameter::EffectParameter(const EffectParameter& other)
{
    copyCommonFields(other);
}

EffectParameter& EffectParameter::operator=(const EffectParameter& other)
{
    // Without this return, assigning a record to itself would clear its ownerM below.
    if (this == &other)
        return *this;
    copyCommonFields(other);
    pathDirtyM.store(other.pathDirtyM.load(kRelaxed), kRelaxed);
    // From here on valueText() formats the bare number and the destructor no longer calls
    // removeParameter().
    ownerM = nullptr;
    return *this;
}

// Each atomic is loaded and stored separately, so the copy is no single snapshot: a write from
// another thread in between can leave a new number beside an old flag.
void EffectParameter::copyCommonFields(const EffectParameter& other)
{
    nameM = other.nameM;
    intValueM.store(other.intValueM.load(kRelaxed), kRelaxed);
    doubleValueM.store(other.doubleValueM.load(kRelaxed), kRelaxed);
    textValueM = other.textValueM;
    hasIntM.store(other.hasIntM.load(kRelaxed), kRelaxed);
    hasDoubleM.store(other.hasDoubleM.load(kRelaxed), kRelaxed);
    hasTextM.store(other.hasTextM.load(kRelaxed), kRelaxed);
    valueTypeM = other.valueTypeM;
    parameterTypeM = other.parameterTypeM;
    idM = other.idM;
    groupKindM = other.groupKindM;
    notAutomatableM = other.notAutomatableM;
    automationModeM.store(other.automationModeM.load(kRelaxed), kRelaxed);
    frameCounterM.store(other.frameCounterM.load(kRelaxed), kRelaxed);
    timeScaleM.store(other.timeScaleM.load(kRelaxed), kRelaxed);
}

EffectParameter::~EffectParameter()
{
    delete automationM.exchange(nullptr);
    deletePathCache();
    deleteSmoother();
    // The owner is called from the body, while nameM and the other members still exist; they are
    // destroyed only after it.
    if (ownerM != nullptr)
        ownerM->removeParameter(this);
}

double EffectParameter::storedValue() const noexcept
{
    if (hasDoubleM.load(kRelaxed))
        return doubleValueM.load(kRelaxed);
    if (hasIntM.load(kRelaxed))
        return static_cast<double>(intValueM.load(kRelaxed));
    return 0.0;
}

void EffectParameter::prepareSmoother()
{
    if (smootherM.load(std::memory_order_acquire) != nullptr)
        return;
    auto* made = new ParameterSmoother();
    ParameterSmoother* expected = nullptr;
    // Two threads may both get past the test above. The exchange lets one pointer in, and the
    // loser deletes its own object, so both go on with the same smoother.
    if (!smootherM.compare_exchange_strong(expected, made, std::memory_order_acq_rel))
        delete made; // another thread was first
}

double EffectParameter::smoothedStep()
{
    ParameterSmoother* smoother = smootherM.load(std::memory_order_acquire);
    if (smoother == nullptr) {
        prepareSmoother();
        // Loaded again because the object now in place may be another thread's.
        smoother = smootherM.load(std::memory_order_acquire);
    }
    return smoother->process(doubleValueM.load(kRelaxed));
}

double EffectParameter::valueAt(int64_t position)
{
    switch (automationModeM.load(std::memory_order_acquire)) {
    case AutomationStatic:
        return storedValue();
    case AutomationSmoothed:
        return smoothedStep();
    case AutomationFromCurve: {
        AutomationCurve* curve = automationM.load(std::memory_order_acquire);
        if (curve == nullptr)
            return doubleValueM.load(kRelaxed);
        const std::optional<double> value =
            automationValueAt(*curve, position, timeScaleM.load(kRelaxed), pathDirtyM, pathCacheM);
        if (!value)
            return doubleValueM.load(kRelaxed);
        // Cut to single precision, the width fillAutomation() writes: a curve value of 0.1 comes
        // back as about 0.100000001.
        return static_cast<double>(static_cast<float>(*value));
    }
    default:
        return 0.0;
    }
}

double EffectParameter::valueWithoutCurve()
{
    switch (automationModeM.load(std::memory_order_acquire)) {
    case AutomationStatic:
        return storedValue();
    case AutomationSmoothed:
        return smoothedStep();
    case AutomationFromCurve:
        return doubleValueM.load(kRelaxed);
    default:
        return 0.0;
    }
}

String EffectParameter::valueText() const
{
    // Unlike storedValue(), this falls back to intValueM without testing hasIntM.
    const double number =
        hasDoubleM.load(kRelaxed) ? doubleValueM.load(kRelaxed) : static_cast<double>(intValueM.load(kRelaxed));
    String text("");
    if (ownerM != nullptr)
        ownerM->valueText(text, *this, number);
    else
        text += number;
    return text;
}

void EffectParameter::fillAutomation(int64_t start, std::vector<float>& values)
{
    // Loads the number once before the loop, so the whole buffer gets one value even if it is
    // changed meanwhile.
    const auto fillStored = [this, &values] {
        const float stored = static_cast<float>(doubleValueM.load(kRelaxed));
        for (float& value : values)
            value = stored;
    };
    switch (automationModeM.load(std::memory_order_acquire)) {
    case AutomationStatic:
        fillStored();
        break;
    case AutomationSmoothed:
        for (float& value : values) {
            value = static_cast<float>(smoothedStep());
            // A separate load and store is enough because only the reading thread advances the
            // counter.
            frameCounterM.store(frameCounterM.load(kRelaxed) + 1, kRelaxed);
        }
        break;
    case AutomationFromCurve: {
        AutomationCurve* curve = automationM.load(std::memory_order_acquire);
        // The null test comes first, so the curve is never dereferenced when absent; a false
        // result also falls back to the stored value.
        if (curve == nullptr ||
            !fillAutomationValues(*curve, start, timeScaleM.load(kRelaxed), values, pathDirtyM, pathCacheM))
            fillStored();
        break;
    }
    default:
        break;
    }
}

AutomationCurve* EffectParameter::automation()
{
    AutomationCurve* curve = automationM.load(std::memory_order_acquire);
    if (curve == nullptr) {
        curve = new AutomationCurve();
        // Set before the pointer is published: a thread that loads the new curve with acquire also
        // sees the flag. The mode is left alone, so the curve has no effect on values until
        // automationModeM is 2.
        pathDirtyM.store(true, std::memory_order_release);
        automationM.store(curve, std::memory_order_release);
    }
    return curve;
}

void EffectParameter::clearAutomation()
{
    automationModeM.store(AutomationStatic, kRelaxed);
    delete automationM.exchange(nullptr, std::memory_order_acq_rel);
    deletePathCache();
}

void EffectParameter::deletePathCache()
{
    delete pathCacheM;
    pathCacheM = nullptr;
}

void EffectParameter::deleteSmoother()
{
    // The exchange empties the member before the object is deleted, and deleting null does
    // nothing, so repeated calls are harmless.
    delete smootherM.exchange(nullptr, std::memory_order_acq_rel);
}
