#pragma once

#include "engine/fx/EffectParameter.h"

#include <cmath>
#include <cstdint>
#include <limits>

// Building and reading EffectParameter records the way engine effects do. On an effect's own record the value
// setters are single atomic writes (the audio thread may see the old value for one frame); they do not touch the
// name, which only the building thread sets.
namespace engine::fx::records
{

// A number parameter: hasDoubleM only, value kind 5.
inline void makeNumber(EffectParameter& record, const char* name, int32_t id, double value,
                       int32_t mode = AutomationStatic, int32_t parameterType = 0, int32_t notAutomatable = 0)
{
    record.nameM = String(name);
    record.idM = id;
    record.valueTypeM = 5;
    record.parameterTypeM = parameterType;
    record.notAutomatableM = notAutomatable;
    record.automationModeM.store(mode, std::memory_order_relaxed);
    record.intValueM.store(0, std::memory_order_relaxed);
    record.doubleValueM.store(value, std::memory_order_relaxed);
    record.hasIntM.store(false, std::memory_order_relaxed);
    record.hasDoubleM.store(true, std::memory_order_relaxed);
    record.hasTextM.store(false, std::memory_order_relaxed);
}

// An integer parameter: hasIntM only, value kind 2.
inline void makeInteger(EffectParameter& record, const char* name, int32_t id, int64_t value,
                        int32_t mode = AutomationStatic, int32_t parameterType = 0, int32_t notAutomatable = 0)
{
    makeNumber(record, name, id, 0.0, mode, parameterType, notAutomatable);
    record.valueTypeM = 2;
    record.intValueM.store(value, std::memory_order_relaxed);
    record.hasIntM.store(true, std::memory_order_relaxed);
    record.hasDoubleM.store(false, std::memory_order_relaxed);
}

// Writes a number into the record: doubleValueM, hasDoubleM set and the other two flags cleared.
inline void storeNumber(EffectParameter& record, double value) noexcept
{
    record.doubleValueM.store(value, std::memory_order_relaxed);
    record.hasDoubleM.store(true, std::memory_order_relaxed);
    record.hasIntM.store(false, std::memory_order_relaxed);
    record.hasTextM.store(false, std::memory_order_relaxed);
}

// Writes an integer into the record: intValueM, hasIntM set and the other two flags cleared.
inline void storeInteger(EffectParameter& record, int64_t value) noexcept
{
    record.intValueM.store(value, std::memory_order_relaxed);
    record.hasIntM.store(true, std::memory_order_relaxed);
    record.hasDoubleM.store(false, std::memory_order_relaxed);
    record.hasTextM.store(false, std::memory_order_relaxed);
}

// The record's value as a number: doubleValueM when hasDoubleM is set, else intValueM.
[[nodiscard]] inline double numberOf(const EffectParameter& record) noexcept
{
    if (record.hasDoubleM.load(std::memory_order_relaxed))
        return record.doubleValueM.load(std::memory_order_relaxed);
    return static_cast<double>(record.intValueM.load(std::memory_order_relaxed));
}

// A number truncated toward zero to a signed 32-bit integer; saturated at the type's limits, NaN gives 0.
[[nodiscard]] inline int32_t truncatedInt32(double value) noexcept
{
    if (std::isnan(value))
        return 0;
    if (value >= static_cast<double>(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    if (value <= static_cast<double>(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

} // namespace engine::fx::records
