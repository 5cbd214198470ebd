// The analysis queue on 20 generated 3-minute tracks (WAV, clicks at 120 BPM) with the program's own generators:
// the wall time of a whole run with one analysis at a time and with the default parallel count (processors - 1),
// and the speed-up between the two. Each run starts without track-data files.
#include "BenchFolder.h"
#include "engine/analyzer/Analyzer.h"
#include "engine/analyzer/AnalyzerNotificationIf.h"
#include "engine/cache/TrackDataPath.h"
#include "os/file/FileFunctions.h"
#include "support/AudioFixtures.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace
{

constexpr int kTracks = 20;
constexpr double kSeconds = 180.0;

class Tracks
{
public:
    static Tracks& instance()
    {
        static Tracks tracks;
        return tracks;
    }
    [[nodiscard]] const std::vector<String>& paths() const { return paths_; }
    void removeTrackData() const
    {
        for (const String& path : paths_)
            os::file::deleteFile(engine::tools::trackDataPath(path));
    }

private:
    Tracks()
    {
        // One track written, the others copied: the analysis does not care that they sound alike.
        const std::string first = folder_.file("track0.wav");
        if (!kestro::test::writeClicks(first, kSeconds, 120.0))
            return;
        paths_.emplace_back(first.c_str());
        for (int i = 1; i < kTracks; ++i) {
            const std::string path = folder_.file("track" + std::to_string(i) + ".wav");
            std::filesystem::copy_file(first, path);
            paths_.emplace_back(path.c_str());
        }
    }
    kestro::bench::BenchFolder folder_{"kestro-analyzer-bench"};
    std::vector<String> paths_;
};

class Listener : public engine::AnalyzerNotificationIf
{
public:
    void started(const String&) override {}
    void trackAnalyzed(const String&, engine::AnalysisOutcome outcome) override
    {
        if (outcome == engine::AnalysisOutcome::Complete)
            ++complete;
    }
    void progress(const String&, int64_t, int64_t) override {}
    void allFinished() override
    {
        std::lock_guard<std::mutex> guard(lock_);
        finished_ = true;
        changed_.notify_all();
    }
    void wait()
    {
        std::unique_lock<std::mutex> guard(lock_);
        changed_.wait(guard, [this] { return finished_; });
    }
    int complete = 0; // under the analyzer's notification lock

private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool finished_ = false;
};

double oneWorkerSeconds = 0.0;

// processors: 2 gives one analysis at a time; 0 the machine's own count.
void BM_AnalyzeTracks(benchmark::State& state)
{
    const Tracks& tracks = Tracks::instance();
    if (tracks.paths().size() != static_cast<size_t>(kTracks)) {
        state.SkipWithError("the tracks could not be written");
        return;
    }
    engine::Analyzer::Options options;
    options.processorCount = static_cast<int>(state.range(0));
    double seconds = 0.0;
    int complete = 0;
    int32_t workers = 0;
    for (auto _ : state) {
        state.PauseTiming();
        tracks.removeTrackData();
        engine::Analyzer analyzer(options);
        workers = analyzer.maxWorkers();
        Listener listener;
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        analyzer.analyze(&listener, tracks.paths());
        listener.wait();
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        complete = listener.complete;
    }
    tracks.removeTrackData();
    if (complete != kTracks)
        state.SkipWithError("not every track was analysed to its end");
    state.counters["workers"] = workers;
    state.counters["tracks_complete"] = complete;
    state.counters["audio_x_realtime"] = kTracks * kSeconds / seconds;
    if (workers == 1)
        oneWorkerSeconds = seconds;
    else if (oneWorkerSeconds > 0.0)
        state.counters["speedup_over_one"] = oneWorkerSeconds / seconds;
}

// The one-worker run first: the default run reports its speed-up over it.
BENCHMARK(BM_AnalyzeTracks)->Arg(2)->Arg(0)->ArgName("processors")->Iterations(1)->UseRealTime()->Unit(
    benchmark::kSecond);

} // namespace
