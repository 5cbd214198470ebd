// A track's first analysis through the cache: a generated 5-minute WAV (clicks at 128 BPM), opened as a cache item
// of a cache with two workers, decoded block by block on the workers and fed to the generators, until the item's
// analysis is finished. Reported as seconds per track and as a multiple of real time ("x_realtime").
#include "prisk/cache/CacheItem.h"
#include "prisk/cache/CacheSystem.h"
#include "prisk/cache/TrackDataPath.h"
#include "BenchFolder.h"
#include "support/AudioFixtures.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

namespace
{

constexpr double kSeconds = 300.0;

const std::string& trackPath()
{
    static const kestro::bench::BenchFolder folder("kestro-bench-item");
    static const std::string path = [] {
        std::string file = folder.file("five-minutes.wav");
        if (!kestro::test::writeClicks(file, kSeconds, 128.0))
            std::fprintf(stderr, "could not write %s\n", file.c_str());
        return file;
    }();
    return path;
}

void BM_FirstAnalysis(benchmark::State& state)
{
    const std::string path = trackPath();
    const String track(path.c_str());
    for (auto _ : state) {
        std::filesystem::remove(prisk::tools::trackDataPath(track).c_str());
        prisk::cache::CacheSystem::Options options;
        options.processorCount = 2;
        prisk::cache::CacheSystem system(options);
        const auto start = std::chrono::steady_clock::now();
        prisk::cache::CacheItem* item = system.acquireCacheItem(track);
        item->open();
        while (!item->generatorsFinished())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        state.counters["x_realtime"] = kSeconds / seconds;
        system.releaseCacheItem(&item);
        system.shutdown();
    }
}
BENCHMARK(BM_FirstAnalysis)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(3);

} // namespace
