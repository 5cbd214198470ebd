/*
 * Scales both channels by the same factor, frame by frame; the buffer calls go through
 * readPerFrame(). The processFrame() without a position forwards to the other, so the gain is
 * worked out in one place.
 */
#include "engine/fx/Limiter.h"

#include "engine/fx/ParameterRecords.h"

namespace engine::fx
{

Limiter::Limiter(ConnectionManager* connections)
    : facesM(*this, connections, "Limiter", kUserEffect, NodeFaceRegistration::Faces::PlainAndSeekable)
{
    records::makeNumber(thresholdM, "Threshold", 0, 0.5, AutomationStatic, 1);
    registerParameter(thresholdM);
    setAutomatedParameters({&thresholdM});
}

void Limiter::processFrame(float& left, float& right, int64_t) noexcept
{
    const float c = currentValue(thresholdM);
    // At the initial 0.5 a sample of 0.4 becomes 0.6; 0 leaves it unchanged.
    left = left + c * left;
    right = right + c * right;
}

void Limiter::processFrame(float& left, float& right) noexcept
{
    processFrame(left, right, 0);
}

int Limiter::process(float* buffer, int bytes) noexcept
{
    return readPerFrame(buffer, bytes);
}

int Limiter::process(float* buffer, int bytes, int64_t position) noexcept
{
    return readPerFrame(buffer, bytes, position);
}

} // namespace engine::fx
