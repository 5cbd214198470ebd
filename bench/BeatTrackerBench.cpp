// Beat analysis of a whole 5-minute track on already-decoded audio, the way the beat generator feeds it: stereo,
// 44,100 Hz, de-interleaved chunks of 16,384 frames, then end of input and analysis. The track (a generated
// breakbeat at 128 BPM) is made once, outside the timing. Reported: seconds per track, the multiple of real time,
// and the analysis data the tracker keeps (it does not keep the audio).
#include "platform/beats/AubioBeatTracker.h"
#include "platform/beats/DrumPatterns.h"

#include <benchmark/benchmark.h>

#include <algorithm>

namespace
{

constexpr double kSeconds = 300.0;
constexpr int32_t kChunk = 16384;

struct Track
{
    std::vector<float> left;
    std::vector<float> right;
};

const Track& track()
{
    static const Track made = [] {
        kestro::test::DrumTrackSpec spec;
        spec.pattern = kestro::test::DrumPattern::Breakbeat;
        spec.bpm = 128.0;
        spec.seconds = kSeconds;
        const kestro::test::DrumTrack drums = kestro::test::renderDrumTrack(spec);
        Track t;
        t.left.resize(drums.samples.size() / 2);
        t.right.resize(drums.samples.size() / 2);
        for (size_t i = 0; i < t.left.size(); ++i) {
            t.left[i] = drums.samples[2 * i];
            t.right[i] = drums.samples[2 * i + 1];
        }
        return t;
    }();
    return made;
}

void BM_BeatAnalysisOfFiveMinuteTrack(benchmark::State& state)
{
    const Track& t = track();
    const auto frames = static_cast<int64_t>(t.left.size());
    double kept = 0.0;
    for (auto _ : state) {
        platform::beats::AubioBeatTracker tracker(44100, 2);
        for (int64_t start = 0; start < frames; start += kChunk) {
            const float* channels[] = {t.left.data() + start, t.right.data() + start};
            tracker.process(channels, static_cast<int32_t>(std::min<int64_t>(kChunk, frames - start)));
        }
        tracker.endOfInput();
        tracker.analyse();
        benchmark::DoNotOptimize(tracker.resultCount());
        const platform::beats::BeatFeatures& f = tracker.features();
        kept = static_cast<double>((f.low.capacity() + f.mid.capacity() + f.high.capacity()) * sizeof(float) +
                                   f.trackerBeats.capacity() * sizeof(double));
    }
    state.counters["track_seconds"] = kSeconds;
    state.counters["x_realtime"] =
        benchmark::Counter(kSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["kept_KiB"] = kept / 1024.0;
}
BENCHMARK(BM_BeatAnalysisOfFiveMinuteTrack)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();

} // namespace
