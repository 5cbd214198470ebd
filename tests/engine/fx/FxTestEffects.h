#pragma once

// Effects and sources for effect-framework tests: a stereo gain effect with two automatable number parameters and
// one integer option, a bare effect for factories, and constant sources for both faces.

#include "engine/ConnectionManager.h"
#include "engine/DataReadAbs.h"
#include "engine/DataReadSeekableAbs.h"
#include "engine/fx/AudioEffectAbs.h"

#include <cstdint>
#include <vector>

namespace engine::fx::test
{

// A number record as effects build them (hasDoubleM only).
inline void makeNumber(EffectParameter& record, const char* name, int32_t id, double value)
{
    record.nameM = String(name);
    record.idM = id;
    record.valueTypeM = 5;
    record.hasIntM = false;
    record.hasDoubleM = true;
    record.doubleValueM = value;
}

// Left sample x "Gain", right sample x "Trim"; both are automated on the seekable face. "Mode" is an integer option.
// The positions handed to the positioned frame step are recorded (room for 8192 without allocating).
class GainEffect : public AudioEffectAbs
{
  public:
    explicit GainEffect(ConnectionManager* manager = nullptr)
        : managerM(manager)
    {
        makeNumber(gainM, "Gain", 1, 1.0);
        makeNumber(trimM, "Trim", 2, 1.0);
        modeM.nameM = String("Mode");
        modeM.idM = 3;
        modeM.valueTypeM = 2;
        modeM.intValueM = 2;
        modeM.notAutomatableM = 1;
        registerParameter(gainM);
        registerParameter(trimM);
        registerParameter(modeM);
        setAutomatedParameters({&gainM, &trimM});
        positionsM.reserve(8192);
        if (managerM != nullptr) {
            managerM->registerItem(this, &plainFace(), true, true, "Gain effect", 4, 2, 2);
            managerM->registerSeekableItem(this, &seekableFace(), true, true, "Gain effect", 4, 2, 2);
        }
    }
    ~GainEffect() override
    {
        if (managerM != nullptr) {
            managerM->unregisterItem(&plainFace());
            managerM->unregisterSeekableItem(&seekableFace());
        }
    }

    void processFrame(float& left, float& right, int64_t position) noexcept override
    {
        left *= currentValue(gainM);
        right *= currentValue(trimM);
        if (positionsM.size() < positionsM.capacity())
            positionsM.push_back(position);
    }
    void processFrame(float& left, float& right) noexcept override { processFrame(left, right, 0); }
    int process(float* buffer, int bytes) noexcept override { return readPerFrame(buffer, bytes); }
    int process(float* buffer, int bytes, int64_t position) noexcept override
    {
        return readPerFrame(buffer, bytes, position);
    }

    // Test access to the protected per-frame read and registration.
    float nextValue(EffectParameter& record) noexcept { return currentValue(record); }
    void adopt(EffectParameter& record) { registerParameter(record); }

    EffectParameter gainM;
    EffectParameter trimM;
    EffectParameter modeM;
    std::vector<int64_t> positionsM;

  private:
    ConnectionManager* managerM;
};

// An effect that adds nothing to the base: its faces are the plain pulls. Default-constructible for factories.
class BareEffect : public AudioEffectAbs
{
};

// Every sample `level` on the plain face.
class ConstantSource : public DataReadAbs
{
  public:
    explicit ConstantSource(float level)
        : levelM(level)
    {
        setSourceChannels(2);
    }
    int process(float* buffer, int bytes) noexcept override
    {
        for (int i = 0; i < bytes / 4; ++i)
            buffer[i] = levelM;
        return bytes;
    }

  private:
    float levelM;
};

// Every sample `level` on the seekable face.
class SeekableConstant : public DataReadSeekableAbs
{
  public:
    explicit SeekableConstant(float level)
        : levelM(level)
    {}
    int process(float* buffer, int bytes, int64_t) noexcept override
    {
        for (int i = 0; i < bytes / 4; ++i)
            buffer[i] = levelM;
        return bytes;
    }

  private:
    float levelM;
};

} // namespace engine::fx::test
