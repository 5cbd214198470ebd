// Cost of the insert effects: nanoseconds per 512-frame block read through the plain face (the effects unit's path),
// with a noise source in front and settings that make every effect do its work (feedback, depth, a loop, ...).
// FrequencyMasher's figure is its average: the transforms run on every sixteenth block (their cost per channel is
// BM_RealFft8192ForwardInverse).

#include "engine/ConnectionManager.h"
#include "engine/DataReadAbs.h"
#include "engine/fx/AudioEffectAbs.h"
#include "engine/fx/FxFactoryIf.h"
#include "engine/fx/FxFactoryRegistry.h"
#include "engine/tools/RealFft.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace
{

constexpr int kFrames = 512;

class Noise : public engine::DataReadAbs
{
  public:
    Noise() { setSourceChannels(2); }
    int process(float* buffer, int bytes) noexcept override
    {
        for (int i = 0; i < bytes / 4; ++i) {
            stateM = stateM * 1664525u + 1013904223u;
            buffer[i] = static_cast<float>(stateM >> 8) / 16777216.0f - 0.5f;
        }
        return bytes;
    }

  private:
    uint32_t stateM = 1;
};

// Knob values set before the run (by name).
using Settings = std::vector<std::pair<const char*, double>>;

void BM_InsertEffect(benchmark::State& state, const char* name, Settings settings)
{
    ConnectionManager& manager = *ConnectionManager::instance();
    Noise source;
    manager.registerItem(&source, &source, false, true, "Noise", 4, 2, 2);
    std::unique_ptr<engine::fx::FxFactoryIf> factory(FxFactoryRegistry::makeFactory(String(name), 1, 2));
    std::unique_ptr<engine::fx::AudioEffectAbs> effect(dynamic_cast<engine::fx::AudioEffectAbs*>(factory->create()));
    manager.connect(&source, &effect->plainFace());
    for (const auto& [parameter, value] : settings) {
        EffectParameter record = effect->getParameter(String(parameter));
        record.doubleValueM = value;
        record.hasDoubleM = true;
        record.hasIntM = false;
        effect->setParameter(record);
    }
    std::vector<float> buffer(2 * kFrames);
    for (auto _ : state) {
        effect->process(buffer.data(), kFrames * 8);
        benchmark::DoNotOptimize(buffer.data());
    }
    effect.reset();
    manager.unregisterItem(&source);
}

// The frequency masher's block: per channel one forward and one inverse transform of 8,192 points.
void BM_RealFft8192ForwardInverse(benchmark::State& state)
{
    engine::tools::RealFft fft(8192);
    for (int i = 0; i < fft.size(); ++i)
        fft.timeData()[i] = static_cast<float>(i % 97) / 97.0f - 0.5f;
    for (auto _ : state) {
        fft.forward();
        fft.inverse();
        benchmark::DoNotOptimize(fft.timeData());
    }
}
BENCHMARK(BM_RealFft8192ForwardInverse);

const bool kRegistered = [] {
    const std::pair<const char*, Settings> effects[] = {
        {"ComboFilter", {{"Knob", 0.3}}}, {"SweepingFilter", {{"Cutoff", 0.4}, {"Res", 0.7}}},
        {"ParamEQ", {{"Gain", 0.8}}},     {"Flanger", {{"Depth", 0.7}, {"Freq", 0.6}}},
        {"Phaser", {{"Frequency", 0.5}}}, {"FrequencyMasher", {{"Mash amt", 0.3}}},
        {"Delay", {{"FB", 0.5}}},         {"Reverb", {}},
        {"Stutter", {{"Length", 0.5}}},   {"Gater", {{"Length", 0.3}}},
        {"Compressor", {{"Thrs", 0.1}}},  {"BitCrusher", {{"DSampl", 0.2}, {"Depth", 0.5}, {"Drive", 0.3}}},
    };
    for (const auto& [name, settings] : effects) {
        benchmark::RegisterBenchmark((std::string("BM_InsertEffect/") + name).c_str(), BM_InsertEffect, name, settings);
    }
    return true;
}();

} // namespace
