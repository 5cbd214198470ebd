// Beat analysis of a whole 5-minute track on already-decoded audio, the way the beat generator feeds it: stereo,
// 44,100 Hz, de-interleaved chunks of 16,384 frames, then end of input and analysis. The track (a generated
// breakbeat at 128 BPM) is made once, outside the timing. Reported: seconds per track, the multiple of real time,
// and the analysis data the tracker keeps (it does not keep the audio).
// Beside it, aubio's own command (`aubio tempo`, the aubio-tools package) on the same track written to a 16-bit WAV
// file, in the same run: its CPU time (its decoding included), and the tracker's CPU time as a share of it
// (vs_aubio_tempo; 1.0 or less: the tracker is at least as fast).
#include "AubioTempoCommand.h"
#include "platform/beats/AubioBeatTracker.h"
#include "platform/beats/DrumPatterns.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

namespace
{

using kestro::bench::cpuSeconds;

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

// The track as a 16-bit stereo WAV file in the temporary folder; empty when it cannot be written.
std::string wavFile()
{
    static const std::string path = [] {
        const Track& t = track();
        std::string name =
            std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/kestro_bench_beats.wav";
        FILE* file = std::fopen(name.c_str(), "wb");
        if (!file)
            return std::string();
        const auto frames = static_cast<uint32_t>(t.left.size());
        const uint32_t bytes = frames * 4;
        auto u32 = [&](uint32_t v) { std::fwrite(&v, 4, 1, file); };
        auto u16 = [&](uint16_t v) { std::fwrite(&v, 2, 1, file); };
        std::fwrite("RIFF", 1, 4, file);
        u32(36 + bytes);
        std::fwrite("WAVEfmt ", 1, 8, file);
        u32(16);
        u16(1);
        u16(2);
        u32(44100);
        u32(44100 * 4);
        u16(4);
        u16(16);
        std::fwrite("data", 1, 4, file);
        u32(bytes);
        std::vector<int16_t> pcm(2 * static_cast<size_t>(frames));
        for (size_t i = 0; i < frames; ++i) {
            pcm[2 * i] = static_cast<int16_t>(std::clamp(t.left[i], -1.0f, 1.0f) * 32767.0f);
            pcm[2 * i + 1] = static_cast<int16_t>(std::clamp(t.right[i], -1.0f, 1.0f) * 32767.0f);
        }
        const bool written = std::fwrite(pcm.data(), 2, pcm.size(), file) == pcm.size();
        return std::fclose(file) == 0 && written ? name : std::string();
    }();
    return path;
}

// aubio's command on the WAV file, once per run.
double aubioTempoSeconds()
{
    static const double seconds = kestro::bench::aubioTempoSeconds(wavFile());
    return seconds;
}

void BM_AubioTempoCommandOnTheSameTrack(benchmark::State& state)
{
    const double seconds = aubioTempoSeconds();
    if (seconds <= 0.0) {
        state.SkipWithError("aubio tempo is not available (the aubio-tools package)");
        return;
    }
    for (auto _ : state)
        state.SetIterationTime(seconds);
    state.counters["cpu_seconds"] = seconds;
}
BENCHMARK(BM_AubioTempoCommandOnTheSameTrack)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();

void BM_BeatAnalysisOfFiveMinuteTrack(benchmark::State& state)
{
    const Track& t = track();
    const auto frames = static_cast<int64_t>(t.left.size());
    double kept = 0.0;
    double fastest = 1e9;
    for (auto _ : state) {
        const double before = cpuSeconds(RUSAGE_SELF);
        platform::beats::AubioBeatTracker tracker(44100, 2);
        for (int64_t start = 0; start < frames; start += kChunk) {
            const float* channels[] = {t.left.data() + start, t.right.data() + start};
            tracker.process(channels, static_cast<int32_t>(std::min<int64_t>(kChunk, frames - start)));
        }
        tracker.endOfInput();
        tracker.analyse();
        benchmark::DoNotOptimize(tracker.resultCount());
        fastest = std::min(fastest, cpuSeconds(RUSAGE_SELF) - before);
        const platform::beats::BeatFeatures& f = tracker.features();
        kept = static_cast<double>((f.low.capacity() + f.mid.capacity() + f.high.capacity() + f.energy.capacity()) *
                                       sizeof(float) +
                                   f.trackerBeats.capacity() * sizeof(double));
    }
    state.counters["track_seconds"] = kSeconds;
    state.counters["x_realtime"] =
        benchmark::Counter(kSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["kept_KiB"] = kept / 1024.0;
    state.counters["cpu_seconds"] = fastest;
    if (const double aubio = aubioTempoSeconds(); aubio > 0.0)
        state.counters["vs_aubio_tempo"] = fastest / aubio;
}
BENCHMARK(BM_BeatAnalysisOfFiveMinuteTrack)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();

} // namespace
