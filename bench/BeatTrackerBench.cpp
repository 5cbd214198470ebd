// Beat analysis of a whole 5-minute track on already-decoded audio, the way the beat generator feeds it: stereo,
// de-interleaved chunks of 16,384 frames, then end of input and analysis; at 44,100 Hz and at 22,050 Hz (a source at
// that rate analysed at its own rate, which is the tracker's analysis rate: nothing is halved). The track (a generated
// breakbeat at 128 BPM) is made once, outside the timing. Reported: seconds per track, the multiple of real time,
// and the analysis data the tracker keeps (it does not keep the audio).
// Beside it, aubio's own command (`aubio tempo`, the aubio-tools package) on the same track written to a 16-bit WAV
// file at the same rate, in the same run: its CPU time (its decoding included), and the tracker's CPU time as a share
// of it (vs_aubio_tempo; 1.0 or less: the tracker is at least as fast).
// Then the program's path on those WAV files: the decoder the cache opens (a 22,050 Hz file is presented at
// 44,100 Hz), read in the cache's analysis blocks and fed to the beat generator as the cache item feeds it, told the
// file's own rate ("own_rate" 1, as the cache item tells it) or not (0: the tracker at 44,100 Hz on the resampled
// stream), then its finish: CPU time with opening, decoding and resampling, against `aubio tempo` on the same file.
#include "AubioTempoCommand.h"
#include "engine/cache/AnalysisDoneMap.h"
#include "engine/cache/BeatGenerator.h"
#include "engine/cache/IxoFileBeat.h"
#include "engine/decoder/AudioStream.h"
#include "engine/decoder/ChannelBufferSet.h"
#include "engine/decoder/DecoderFactory.h"
#include "engine/decoder/DecoderSamplerateWrapper.h"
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

// The track at 44,100 Hz, or at 22,050 Hz (the mean of each two frames: the drums' spectrum above 11 kHz folds back
// faintly, which does not change the cost).
const Track& track(int32_t rate)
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
    static const Track halved = [] {
        Track t;
        t.left.resize(made.left.size() / 2);
        t.right.resize(made.right.size() / 2);
        for (size_t i = 0; i < t.left.size(); ++i) {
            t.left[i] = 0.5f * (made.left[2 * i] + made.left[2 * i + 1]);
            t.right[i] = 0.5f * (made.right[2 * i] + made.right[2 * i + 1]);
        }
        return t;
    }();
    return rate == 44100 ? made : halved;
}

// The track at `rate` as a 16-bit stereo WAV file in the temporary folder; empty when it cannot be written.
std::string writeWav(int32_t rate)
{
    const Track& t = track(rate);
    std::string name = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
                       "/kestro_bench_beats_" + std::to_string(rate) + ".wav";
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
    u32(static_cast<uint32_t>(rate));
    u32(static_cast<uint32_t>(rate) * 4);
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
}

// aubio's command on the WAV file at `rate`, once per run.
double aubioTempoSeconds(int32_t rate)
{
    static const double at44100 = kestro::bench::aubioTempoSeconds(writeWav(44100));
    static const double at22050 = kestro::bench::aubioTempoSeconds(writeWav(22050));
    return rate == 44100 ? at44100 : at22050;
}

void BM_AubioTempoCommandOnTheSameTrack(benchmark::State& state)
{
    const double seconds = aubioTempoSeconds(static_cast<int32_t>(state.range(0)));
    if (seconds <= 0.0) {
        state.SkipWithError("aubio tempo is not available (the aubio-tools package)");
        return;
    }
    for (auto _ : state)
        state.SetIterationTime(seconds);
    state.counters["cpu_seconds"] = seconds;
}
BENCHMARK(BM_AubioTempoCommandOnTheSameTrack)
    ->Arg(44100)
    ->Arg(22050)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseManualTime();

void BM_BeatAnalysisOfFiveMinuteTrack(benchmark::State& state)
{
    const auto rate = static_cast<int32_t>(state.range(0));
    const Track& t = track(rate);
    const auto frames = static_cast<int64_t>(t.left.size());
    double kept = 0.0;
    double fastest = 1e9;
    for (auto _ : state) {
        const double before = cpuSeconds(RUSAGE_SELF);
        platform::beats::AubioBeatTracker tracker(rate, 2);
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
    if (const double aubio = aubioTempoSeconds(rate); aubio > 0.0)
        state.counters["vs_aubio_tempo"] = fastest / aubio;
}
BENCHMARK(BM_BeatAnalysisOfFiveMinuteTrack)
    ->Arg(44100)
    ->Arg(22050)
    ->Unit(benchmark::kSecond)
    ->Iterations(3)
    ->UseRealTime();

void BM_BeatGeneratorOnTheDecodedFile(benchmark::State& state)
{
    const auto rate = static_cast<int32_t>(state.range(0));
    const bool ownRate = state.range(1) != 0;
    static const std::string at44100 = writeWav(44100);
    static const std::string at22050 = writeWav(22050);
    const std::string& path = rate == 44100 ? at44100 : at22050;
    if (path.empty()) {
        state.SkipWithError("the track could not be written");
        return;
    }
    constexpr int64_t kBlock = engine::cache::AnalysisDoneMap::kBlockFrames;
    std::vector<float> block(static_cast<size_t>(kBlock) * 2);
    double fastest = 1e9;
    int32_t trackerRate = 0;
    for (auto _ : state) {
        const double before = cpuSeconds(RUSAGE_SELF);
        auto decoder = engine::decoder::createDecoder(String(path.c_str()), nullptr);
        if (decoder == nullptr) {
            state.SkipWithError("the track did not open");
            return;
        }
        engine::AudioStream& stream = *decoder->audioStream();
        engine::tools::IxoFileBeat beats;
        engine::cache::BeatGenerator generator(
            &beats, nullptr, [&trackerRate](int32_t sampleRate, int32_t channels, auto& tracker) {
                trackerRate = sampleRate;
                return platform::beats::createBeatTracker(sampleRate, channels, tracker);
            });
        if (ownRate)
            generator.setSourceSamplerate(engine::decoder::DecoderSamplerateWrapper::sourceSampleRate(*decoder));
        const int64_t length = stream.length();
        generator.init(length, 2, engine::SampleFormat(engine::PCM_FLOAT), 44100);
        for (int64_t position = 0; position < length; position += kBlock) {
            const auto frames = static_cast<int32_t>(std::min<int64_t>(kBlock, length - position));
            engine::ChannelBufferSet target(engine::SampleFormat(engine::PCM_FLOAT),
                                            reinterpret_cast<uint8_t*>(block.data()), frames * 8, 2);
            (void)stream.read(target, position);
            generator.process(block.data(), frames * 8, position * 8);
        }
        generator.finish();
        benchmark::DoNotOptimize(generator.bpm());
        fastest = std::min(fastest, cpuSeconds(RUSAGE_SELF) - before);
    }
    state.counters["tracker_rate"] = trackerRate;
    state.counters["cpu_seconds"] = fastest;
    if (const double aubio = aubioTempoSeconds(rate); aubio > 0.0)
        state.counters["vs_aubio_tempo"] = fastest / aubio;
}
BENCHMARK(BM_BeatGeneratorOnTheDecodedFile)
    ->ArgNames({"rate", "own_rate"})
    ->Args({44100, 1})
    ->Args({22050, 1})
    ->Args({22050, 0})
    ->Unit(benchmark::kSecond)
    ->Iterations(3)
    ->UseRealTime();

} // namespace
