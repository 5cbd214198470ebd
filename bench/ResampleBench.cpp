// Costs of the sample conversion on the audio path: the resampling converter of the output devices and the decoder
// wrapper (one 512-frame stereo period per iteration), and a plain format conversion of the same period.
#include "engine/SampleFormat.h"
#include "engine/output/LimiterSampleformatConversion.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace
{

constexpr int32_t kFrames = 512;
constexpr int32_t kChannels = 2;

std::vector<float> noiseLikeSource(int32_t frames)
{
    std::vector<float> source(static_cast<size_t>(frames * kChannels));
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = static_cast<float>(0.7 * std::sin(0.37 * static_cast<double>(i)) * std::cos(0.011 * i));
    return source;
}

// Output frames per second of float -> PCM_S16 stereo at step range(0) / range(1), limited, as a device converts.
void BM_LimiterSampleformatConversion(benchmark::State& state)
{
    const double step = static_cast<double>(state.range(0)) / static_cast<double>(state.range(1));
    const auto sourceFrames = static_cast<int32_t>(std::ceil(kFrames * step)) + 1;
    const std::vector<float> source = noiseLikeSource(sourceFrames + 33);
    std::vector<int16_t> out(kFrames * kChannels);
    const engine::SampleFormat from(engine::PCM_FLOAT);
    const engine::SampleFormat to(engine::PCM_S16);
    double start = 0.0;
    for (auto _ : state) {
        LimiterSampleformatConversion(source.data(), sourceFrames, from, out.data(), kFrames, to, kChannels, step,
                                      start, true);
        benchmark::DoNotOptimize(out.data());
        start = start < 0.9 ? start + 0.0137 : 0.0; // a different phase each period, as in use
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
    state.SetLabel("output frames");
}
BENCHMARK(BM_LimiterSampleformatConversion)
    ->ArgNames({"from", "to"})
    ->Args({48000, 44100})  // decoder at 48 kHz into the engine; above 1: low-pass kernel
    ->Args({44100, 48000})  // the engine into a 48 kHz device: table rows
    ->Args({44100, 44100}); // same rate

// Samples per second of a plain float -> PCM_S16 conversion of an interleaved stereo period, channel by channel.
void BM_SampleFormatConvertFloatToS16(benchmark::State& state)
{
    const std::vector<float> source = noiseLikeSource(kFrames);
    std::vector<int16_t> out(kFrames * kChannels);
    const engine::SampleFormat from(engine::PCM_FLOAT);
    const engine::SampleFormat to(engine::PCM_S16);
    for (auto _ : state) {
        for (int32_t c = 0; c < kChannels; ++c)
            from.convert(&source[c], kChannels * 4, to, &out[c], kChannels * 2, kFrames);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kFrames * kChannels);
}
BENCHMARK(BM_SampleFormatConvertFloatToS16);

} // namespace
