// Waveform analysis of a 5-minute stereo track (generated in memory), fed in 65,536-frame chunks of interleaved float
// as the cache item feeds its generators, then finished (tables stored in the block). Reported: seconds per track
// and the multiple of real time on one core. Also the cost of one coarse drawing request over the whole track.
#include "engine/cache/IxoFileWave.h"
#include "engine/cache/WaveformGeneratorA.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace
{

constexpr double kSeconds = 300.0;
constexpr int64_t kFrames = static_cast<int64_t>(kSeconds * 44100.0);
constexpr int64_t kChunkFrames = 65536;

// A mix of a bass line, a mid tone and noise-like highs, so that every band carries energy.
const std::vector<float>& track()
{
    static const std::vector<float> samples = [] {
        std::vector<float> out(static_cast<size_t>(kFrames) * 2);
        uint32_t noise = 12345;
        for (int64_t i = 0; i < kFrames; ++i) {
            const double t = static_cast<double>(i) / 44100.0;
            noise = noise * 1664525u + 1013904223u;
            const double hiss = (static_cast<double>(noise >> 8) / 16777216.0 - 0.5) * 0.2;
            const double v = 0.4 * std::sin(2.0 * M_PI * 55.0 * t) + 0.2 * std::sin(2.0 * M_PI * 660.0 * t) + hiss;
            out[static_cast<size_t>(2 * i)] = static_cast<float>(v);
            out[static_cast<size_t>(2 * i + 1)] = static_cast<float>(v * 0.9);
        }
        return out;
    }();
    return samples;
}

void analyse(engine::tools::IxoFileWave& block, engine::cache::WaveformGeneratorA& generator)
{
    const std::vector<float>& samples = track();
    generator.init(kFrames, 2, engine::PCM_FLOAT, 44100);
    for (int64_t frame = 0; frame < kFrames; frame += kChunkFrames) {
        const int64_t frames = std::min(kChunkFrames, kFrames - frame);
        generator.process(samples.data() + frame * 2, static_cast<int32_t>(frames * 8), frame * 8);
    }
    generator.finish();
    benchmark::DoNotOptimize(block.array(3).data());
}

void BM_WaveformAnalysisOfFiveMinuteTrack(benchmark::State& state)
{
    track();
    for (auto _ : state) {
        engine::tools::IxoFileWave block;
        engine::cache::WaveformGeneratorA generator(&block, String(""));
        analyse(block, generator);
    }
    state.counters["track_seconds"] = kSeconds;
    state.counters["x_realtime"] =
        benchmark::Counter(kSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WaveformAnalysisOfFiveMinuteTrack)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// One drawing request of 1,000 units over the whole analysed track, with the levels and colours already built by a
// first request (the steady state of a redraw).
void BM_WaveformCoarseDrawing(benchmark::State& state)
{
    engine::tools::IxoFileWave block;
    {
        engine::cache::WaveformGeneratorA analysed(&block, String(""));
        analyse(block, analysed);
    }
    const double framesPerUnit = static_cast<double>(kFrames) / 1000.0;
    engine::cache::WaveformGeneratorA generator(&block, String(""));
    const uint32_t* values = nullptr;
    generator.waveformForRange(0, 1000, framesPerUnit, &values);
    for (auto _ : state)
        benchmark::DoNotOptimize(generator.waveformForRange(0, 1000, framesPerUnit, &values));
}
BENCHMARK(BM_WaveformCoarseDrawing)->Unit(benchmark::kMicrosecond);

} // namespace
