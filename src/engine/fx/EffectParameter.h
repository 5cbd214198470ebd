#pragma once

#include "base/primitives/String.h"
#include "engine/fx/AutomationCurve.h"

#include <atomic>
#include <cstdint>
#include <vector>

class AutomationPath;
class ParameterSmoother;

namespace engine::fx
{
class AudioEffectParameterNotificationIf;
} // namespace engine::fx

// Where a parameter's value comes from (EffectParameter::automationModeM).
enum AutomationMode : int32_t
{
    AutomationStatic = 0,   // the stored value
    AutomationSmoothed = 1, // the stored floating-point value through ParameterSmoother, one step per read
    AutomationFromCurve = 2 // the curve's value at the position; the stored floating-point value without a curve
};

// One setting of an engine effect, as the effect holds it and as it travels by value to the UI, the mixer and the
// controller mappings.
//
// The value is a small variant: readers take doubleValueM when hasDoubleM is set, otherwise intValueM as a number
// (truth values are 0 and 1); textValueM when hasTextM is set. Number records that effects build set hasDoubleM and
// clear hasIntM. Option groups: a record with groupKindM 1 or 3 opens a choice named by its nameM, the following
// records with groupKindM 0 are its options (value 1.0 selected, 0.0 not), the next record with groupKindM 2 or 4
// closes it; markers carry hasIntM and value 0.
//
// Threads. A copy belongs to the thread that made it. On a record an effect holds (ownerM set):
// - the number values, the flags, automationModeM, timeScaleM and pathDirtyM are written without a lock by the GUI
//   and controller threads and read by the audio thread (atomics; a frame may see the old value);
// - textValueM and nameM are read and written only through the effect's parameter operations, off the audio thread;
// - automationM and pathCacheM are created, rebuilt and deleted under the effect's critical section; the audio
//   thread reads the curve under that section (AudioEffectAbs::evaluateAutomation) and otherwise only tests
//   automationM for null;
// - smootherM, frameCounterM, frameValuesM and frameReadIndexM belong to the thread that reads the effect (one at a
//   time); frameCounterM is atomic because copies read it.
//
// valueAt() and fillAutomation() on a record with a curve read that curve: on an effect's record the caller holds
// the effect's critical section. They allocate nothing on an audio thread once the smoother exists (see
// prepareSmoother()) and frameValuesM has the buffer's size.
class EffectParameter
{
  public:
    EffectParameter() = default;
    // Copies name, values, flags, the six integer codes, frameCounterM and timeScaleM; the copy has no curve, no path,
    // no smoother, no per-frame values and no owner, so mode 2 on a copy yields the stored floating-point value.
    EffectParameter(const EffectParameter& other);
    // Copies name, values, flags, the six integer codes, frameCounterM, pathDirtyM and timeScaleM; keeps the target's
    // curve, path, smoother and per-frame values; clears ownerM. Self-assignment does nothing.
    EffectParameter& operator=(const EffectParameter& other);
    // Deletes the curve, the path and the smoother, then removes the record from its owner's list.
    ~EffectParameter();

    // The value under automationModeM at a frame position (mode 0 the stored value; 1 one smoothing step; 2 the
    // curve at the position in single precision, or doubleValueM without a curve or while it holds no points; any
    // other mode 0). Callers without a buffer position pass frameCounterM and add one to it afterwards.
    [[nodiscard]] double valueAt(int64_t position);
    // As valueAt(), except that mode 2 gives doubleValueM and never reads the curve: for the audio thread outside
    // the effect's critical section. The mode is read once.
    [[nodiscard]] double valueWithoutCurve();
    // The display text of the current value: the owner's text for it, or the number appended to an empty String.
    [[nodiscard]] String valueText() const;
    // One value per entry of `values` (already sized to the buffer) for a buffer starting at `start`: mode 0
    // doubleValueM; mode 1 one smoothing step per entry (frameCounterM advances by one per entry); mode 2 the curve's
    // per-frame values, or doubleValueM without a curve or points; any other mode leaves `values` as it is.
    void fillAutomation(int64_t start, std::vector<float>& values);

    // The stored number: doubleValueM with hasDoubleM, else intValueM with hasIntM, else 0.
    [[nodiscard]] double storedValue() const noexcept;

    // The curve, created empty (and the path marked for rebuilding) on the first request. Off the audio thread; on an
    // effect's record under the effect's critical section.
    AutomationCurve* automation();
    // Deletes the curve and its path and sets the mode to 0. Same rule as automation().
    void clearAutomation();
    // Builds the smoother unless it exists, so that the first smoothed read on the audio thread allocates nothing.
    // Any thread but one that may be smoothing this record right now.
    void prepareSmoother();

    // Delete the owned object and clear the pointer (when a record is reused). Not while the record is being read.
    void deletePathCache();
    void deleteSmoother();

    String nameM{""};
    std::atomic<int64_t> intValueM{0};
    std::atomic<double> doubleValueM{0.0};
    String textValueM{""};
    std::atomic<bool> hasIntM{true};
    std::atomic<bool> hasDoubleM{false};
    std::atomic<bool> hasTextM{false};
    int32_t valueTypeM = 5;      // 2 integer, 5 floating point, 6 text
    int32_t parameterTypeM = 0;  // 0 centre knob, 1 left knob, 2 horizontal slider, 3 vertical slider, 4 push, 5 toggle
    int32_t idM = 0;             // unique within one effect
    int32_t groupKindM = 0;      // 0 plain, 1 or 3 opens an option group, 2 or 4 closes it
    int32_t notAutomatableM = 0; // non-zero: no automation lane
    std::atomic<int32_t> automationModeM{AutomationStatic};
    std::atomic<AutomationCurve*> automationM{nullptr}; // owned
    std::atomic<int64_t> frameCounterM{0};
    std::atomic<bool> pathDirtyM{false};
    AutomationPath* pathCacheM = nullptr;               // owned: the curve drawn as a path, cached
    std::atomic<ParameterSmoother*> smootherM{nullptr}; // owned
    std::atomic<double> timeScaleM{1.0};                // curve positions are divided by it (a clip's stretch ratio)
    std::vector<float> frameValuesM;                    // per-frame values of the current buffer
    int64_t frameReadIndexM = 0;                        // next entry of frameValuesM to hand out
    engine::fx::AudioEffectParameterNotificationIf* ownerM = nullptr; // borrowed; set only on an effect's own records

  private:
    void copyCommonFields(const EffectParameter& other);
    [[nodiscard]] double smoothedStep();
};
