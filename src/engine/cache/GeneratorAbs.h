#pragma once

#include "engine/cache/GeneratorIf.h"

namespace engine::cache
{

// The common part of the generators: keeps the name, the stream facts given to init() and the flags. finish() does
// nothing; needsData, nextNeededPosition and process are the derived class's. Threads: as GeneratorIf.
class GeneratorAbs : public GeneratorIf
{
  public:
    GeneratorAbs() = default;
    ~GeneratorAbs() override = default;
    GeneratorAbs(const GeneratorAbs&) = delete;
    GeneratorAbs& operator=(const GeneratorAbs&) = delete;

    void init(int64_t lengthFrames, int32_t channels, engine::SampleFormat format, int32_t samplerate) override
    {
        lengthM = lengthFrames;
        channelsM = channels;
        formatM = format;
        samplerateM = samplerate;
        initialisedM = true;
    }
    [[nodiscard]] String name() const override { return nameM; }
    void setName(const String& name) override { nameM = name; }
    void finish() override {}
    [[nodiscard]] int32_t flags() const override { return flagsM; }
    void setFlags(int32_t flags) override { flagsM = flags; }

    [[nodiscard]] int64_t length() const noexcept { return lengthM; }
    [[nodiscard]] int32_t channels() const noexcept { return channelsM; }
    [[nodiscard]] int32_t samplerate() const noexcept { return samplerateM; }
    [[nodiscard]] bool isInitialised() const noexcept { return initialisedM; }

  protected:
    String nameM;
    engine::SampleFormat formatM{engine::PCM_FLOAT};
    int64_t lengthM = 0;
    int32_t channelsM = 0;
    int32_t samplerateM = 0;
    bool initialisedM = false;
    int32_t flagsM = 0;
};

} // namespace engine::cache
