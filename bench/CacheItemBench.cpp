// A track's first analysis through the cache: a generated 5-minute drum track (a breakbeat at 128 BPM) written as a
// 16-bit stereo WAV file at 44,100 Hz and the same music at 22,050 Hz, opened as a cache item of a cache with two
// workers, decoded block by block on the workers and fed to the generators (waveform and beats), until the item's
// analysis is finished. Reported per rate: seconds per track (wall), the multiple of real time ("x_realtime"), the
// process's CPU seconds for it, and beside it aubio's own command (`aubio tempo`, the aubio-tools package) on the same
// file in the same run, once after each analysis: its CPU seconds (its decoding included) and the analysis's CPU time
// and wall time as shares of it, each the fastest of five (vs_aubio_tempo_cpu, vs_aubio_tempo_wall; 1.0 or less: the
// full analysis is at least as fast).
#include "AubioTempoCommand.h"
#include "BenchFolder.h"
#include "engine/cache/CacheItem.h"
#include "engine/cache/CacheSystem.h"
#include "engine/cache/TrackDataPath.h"
#include "platform/beats/DrumPatterns.h"
#include "support/AudioFixtures.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace
{

using kestro::bench::aubioTempoSeconds;
using kestro::bench::cpuSeconds;

constexpr double kSeconds = 300.0;

const kestro::test::DrumTrack& drums()
{
    static const kestro::test::DrumTrack made = [] {
        kestro::test::DrumTrackSpec spec;
        spec.pattern = kestro::test::DrumPattern::Breakbeat;
        spec.bpm = 128.0;
        spec.seconds = kSeconds;
        return kestro::test::renderDrumTrack(spec);
    }();
    return made;
}

// The drum track as a WAV file at `rate` (44,100 or 22,050 Hz); empty when it cannot be written. The 22,050 Hz file
// is the 44,100 Hz render through a 2:1 half-band low-pass (a 15-tap binomial-weighted sinc), every second frame.
std::string trackPath(int rate)
{
    static const kestro::bench::BenchFolder folder("kestro-bench-item");
    const std::string file = folder.file("drums-" + std::to_string(rate) + ".wav");
    if (std::filesystem::exists(file))
        return file;
    const std::vector<float>& full = drums().samples;
    kestro::test::AudioSpec spec;
    spec.sampleRate = rate;
    std::vector<float> samples;
    if (rate == 44100) {
        samples = full;
    } else {
        constexpr float kTaps[] = {-0.0105f, 0.0f, 0.0535f,  0.0f, -0.1552f, 0.0f, 0.6122f, 1.0f,
                                   0.6122f,  0.0f, -0.1552f, 0.0f, 0.0535f,  0.0f, -0.0105f};
        const auto frames = static_cast<int64_t>(full.size() / 2);
        samples.resize(static_cast<size_t>(frames / 2) * 2);
        for (int64_t out = 0; out < frames / 2; ++out) {
            for (int c = 0; c < 2; ++c) {
                float sum = 0.0f;
                for (int k = 0; k < 15; ++k) {
                    const int64_t in = 2 * out + k - 7;
                    if (in >= 0 && in < frames)
                        sum += kTaps[k] * full[static_cast<size_t>(2 * in + c)];
                }
                samples[static_cast<size_t>(2 * out + c)] = 0.5f * sum;
            }
        }
    }
    if (!kestro::test::writeAudio(file, samples, spec)) {
        std::fprintf(stderr, "could not write %s\n", file.c_str());
        return std::string();
    }
    return file;
}

void BM_FirstAnalysis(benchmark::State& state)
{
    const int rate = static_cast<int>(state.range(0));
    const std::string path = trackPath(rate);
    if (path.empty()) {
        state.SkipWithError("the track could not be written");
        return;
    }
    const String track(path.c_str());
    double fastestCpu = 1e9;
    double fastestWall = 1e9;
    double fastestAubio = 1e9;
    for (auto _ : state) {
        std::filesystem::remove(engine::tools::trackDataPath(track).c_str());
        engine::cache::CacheSystem::Options options;
        options.processorCount = 2;
        engine::cache::CacheSystem system(options);
        const double cpuBefore = cpuSeconds(RUSAGE_SELF);
        const auto start = std::chrono::steady_clock::now();
        engine::cache::CacheItem* item = system.acquireCacheItem(track);
        item->open();
        while (!item->generatorsFinished())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        fastestCpu = std::min(fastestCpu, cpuSeconds(RUSAGE_SELF) - cpuBefore);
        fastestWall = std::min(fastestWall, seconds);
        state.SetIterationTime(seconds);
        system.releaseCacheItem(&item);
        system.shutdown();
        // aubio's run right after each analysis, so that both meet the machine in the same state.
        fastestAubio = std::min(fastestAubio, aubioTempoSeconds(path, 1));
    }
    state.counters["x_realtime"] = kSeconds / fastestWall;
    state.counters["cpu_seconds"] = fastestCpu;
    if (fastestAubio > 0.0 && fastestAubio < 1e9) {
        state.counters["aubio_tempo_cpu_seconds"] = fastestAubio;
        state.counters["vs_aubio_tempo_cpu"] = fastestCpu / fastestAubio;
        state.counters["vs_aubio_tempo_wall"] = fastestWall / fastestAubio;
    }
}
BENCHMARK(BM_FirstAnalysis)->Arg(44100)->Arg(22050)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(5);

} // namespace
