/*
 * Gives insert effects their registration with the connection manager, a guard around each frame
 * step and helpers for reading knobs and beat data. A derived constructor registers the faces and
 * its destructor takes them out again, with a flag that makes repeated removal harmless. While
 * audio runs, processFrame() cleans the input, calls the derived step and checks what comes out.
 */
#include "engine/fx/InsertEffectAbs.h"

#include "engine/ConnectionManager.h"
#include "engine/fx/DspGuards.h"

#include <cmath>

namespace engine::fx
{
namespace
{

constexpr int kInsertTypeFlags = 4;
constexpr int kChannels = 2;

} // namespace

InsertEffectAbs::InsertEffectAbs(ConnectionManager* manager)
    : managerM(manager != nullptr ? manager : ConnectionManager::instance())
{}

InsertEffectAbs::~InsertEffectAbs()
{
    // Does nothing when the derived destructor has already unregistered; by now the derived
    // members are gone.
    unregisterFaces();
}

void InsertEffectAbs::registerFaces(const char* plainName, const char* seekableName)
{
    managerM->registerItem(this, &plainFace(), true, true, String(plainName), kInsertTypeFlags, kChannels, kChannels);
    managerM->registerSeekableItem(this, &seekableFace(), true, true, String(seekableName), kInsertTypeFlags, kChannels,
                                   kChannels);
    registeredM = true;
}

void InsertEffectAbs::unregisterFaces()
{
    if (!registeredM)
        return;
    // Cleared first, so that a further call returns at once.
    registeredM = false;
    managerM->unregisterItem(&plainFace());
    managerM->unregisterSeekableItem(&seekableFace());
}

int InsertEffectAbs::process(float* buffer, int bytes) noexcept
{
    return readPerFrame(buffer, bytes);
}

int InsertEffectAbs::process(float* buffer, int bytes, int64_t position) noexcept
{
    return readPerFrame(buffer, bytes, position);
}

void InsertEffectAbs::processFrame(float& left, float& right, int64_t position) noexcept
{
    // Cleaned before the step, since a NaN that entered a feedback path would keep coming back.
    left = dsp::finiteOr(left, 0.0f);
    right = dsp::finiteOr(right, 0.0f);
    seekableStep(left, right, position);
    // One bad channel silences both, because resetState() clears the state of the whole effect.
    if (!std::isfinite(left) || !std::isfinite(right)) {
        resetState();
        left = right = 0.0f;
    }
}

void InsertEffectAbs::processFrame(float& left, float& right) noexcept
{
    left = dsp::finiteOr(left, 0.0f);
    right = dsp::finiteOr(right, 0.0f);
    plainStep(left, right);
    if (!std::isfinite(left) || !std::isfinite(right)) {
        resetState();
        left = right = 0.0f;
    }
}

float InsertEffectAbs::knob(EffectParameter& record, float fallback) noexcept
{
    return dsp::finiteOr(currentValue(record), fallback);
}

int32_t InsertEffectAbs::beatLength() const noexcept
{
    // The cast picks the stream info of the plain face, whichever face is being read.
    const int32_t length = static_cast<const DataReadAbs&>(*this).streamInfo().beatLength();
    return length > 0 ? length : 0;
}

int InsertEffectAbs::fractionIndex(float value) noexcept
{
    const float k = std::trunc(8.0f * value);
    // Written as a negation so that a NaN lands here too. Both bounds are tested before the cast,
    // as converting a float outside the range of int is undefined. 0.49 gives 3, 0.5 gives 4 and
    // 1.0 gives 8.
    if (!(k > 0.0f))
        return 0;
    if (k > 8.0f)
        return 8;
    return static_cast<int>(k);
}

double InsertEffectAbs::workingSampleRate() const noexcept
{
    const double rate = sampleRate();
    // A NaN fails both comparisons and so gives 44,100.
    return rate >= 1.0 && rate <= 1e7 ? rate : 44100.0;
}

// Only fills the record; the caller can still change fields before registering it, as Gater does
// to get an integer.
void InsertEffectAbs::makeNumber(EffectParameter& record, const char* name, int32_t id, double value,
                                 int32_t parameterType)
{
    record.nameM = String(name);
    record.idM = id;
    record.valueTypeM = 5;
    record.hasIntM = false;
    record.hasDoubleM = true;
    record.hasTextM = false;
    record.doubleValueM = value;
    record.parameterTypeM = parameterType;
    record.groupKindM = 0;
    record.notAutomatableM = 0;
    record.automationModeM = AutomationStatic;
}

} // namespace engine::fx
