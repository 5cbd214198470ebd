// The track cache on 5-minute tracks: opening the 27 readers of one clip (each with a decoder of its own, as the
// readers once had, against one decoder shared per path), the time from creating a reader to its first 0.1 s block
// readable at high priority, the cost of a 512-frame period, and how long a high-priority read that misses a block
// waits while a worker decodes other blocks of the same path.
//
// The tracks are generated once per run: FLAC through libsndfile, MP3 with the ffmpeg command-line tool (skipped when
// it is missing).
#include "BenchFolder.h"
#include "engine/cache/Block.h"
#include "engine/cache/BlockSourceRegistry.h"
#include "engine/cache/Hotspot.h"
#include "engine/decoder/DecoderFactory.h"
#include "support/AudioFixtures.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <pthread.h>
#include <sched.h>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{

using engine::cache::Block;
using engine::cache::BlockSourceRegistry;
using engine::cache::Hotspot;
using engine::cache::kPriorityHigh;
using engine::cache::kPriorityLow;
using engine::cache::kPriorityMedium;

constexpr double kSeconds = 300.0;
constexpr int kClipReaders = 27; // play, seek, cue, 10 hot cues, timeline cue, 10 timeline hot cues, 3 loop readers
constexpr int64_t kReaderWindow = 158760; // 0.45 s of stereo float, a clip reader's window

class Tracks
{
public:
    static Tracks& instance()
    {
        static Tracks tracks;
        return tracks;
    }

    // "flac" or "mp3": the path of the generated track, or empty when it could not be made.
    std::string track(const std::string& kind)
    {
        const std::string path = folder_.file("track." + kind);
        if (std::filesystem::exists(path))
            return path;
        bool made = false;
        if (kind == "flac") {
            made = kestro::test::writeAudio(path, music(), {kestro::test::AudioFormat::Flac, 44100, 2});
        } else if (kind == "mp3") {
            made = !track("flac").empty() &&
                   std::system(("ffmpeg -hide_banner -loglevel error -nostdin -y -i '" + track("flac") +
                                "' -c:a libmp3lame -b:a 256k '" + path + "'")
                                   .c_str()) == 0;
        }
        return made ? path : std::string();
    }

private:
    Tracks() = default;
    // Clicks at 128 BPM over two tones and a little noise: something for the codecs to work on.
    static std::vector<float> music()
    {
        const kestro::test::AudioSpec spec{kestro::test::AudioFormat::Wav, 44100, 2};
        const auto frames = static_cast<int64_t>(kSeconds * 44100);
        std::vector<float> samples = kestro::test::clickSignal(frames, 128.0, spec);
        uint32_t noise = 12345;
        for (int64_t i = 0; i < frames; ++i) {
            const double t = static_cast<double>(i) / 44100;
            const double tones = 0.12 * std::sin(2 * M_PI * 110.0 * t) + 0.06 * std::sin(2 * M_PI * 2637.0 * t);
            for (int c = 0; c < 2; ++c) {
                noise = noise * 1664525u + 1013904223u;
                float& sample = samples[static_cast<size_t>(i * 2 + c)];
                sample = static_cast<float>(0.5 * sample + (c == 0 ? tones : -tones) +
                                            0.03 * (static_cast<double>(noise >> 8) / 16777216.0 - 0.5));
            }
        }
        return samples;
    }

    kestro::bench::BenchFolder folder_{"kestro-cache-bench"};
};

String trackPath(benchmark::State& state, const char* kind)
{
    const std::string path = Tracks::instance().track(kind);
    if (path.empty())
        state.SkipWithError("the track could not be generated (the MP3 needs the ffmpeg tool)");
    return String(path.c_str());
}

// Before: every reader of a clip opens a decoder of its own (an MP3 open scans the whole file).
void openClipOwnDecoders(benchmark::State& state, const char* kind)
{
    const String path = trackPath(state, kind);
    for (auto _ : state) {
        std::vector<std::unique_ptr<engine::decoder::DecoderIf>> decoders;
        for (int i = 0; i < kClipReaders; ++i)
            decoders.push_back(engine::decoder::createDecoder(path, nullptr));
        if (decoders.back() == nullptr)
            state.SkipWithError("the track did not open");
    }
}

// After: the clip's readers, created on a path nobody reads yet, share the path's one decoder.
void openClipSharedDecoder(benchmark::State& state, const char* kind)
{
    const String path = trackPath(state, kind);
    for (auto _ : state) {
        BlockSourceRegistry registry(&engine::decoder::createDecoder);
        std::vector<std::unique_ptr<Hotspot>> readers;
        for (int i = 0; i < kClipReaders; ++i)
            readers.push_back(std::make_unique<Hotspot>(path, nullptr, kPriorityMedium, kPriorityHigh, registry));
        if (!readers.back()->errorText().isEmpty())
            state.SkipWithError("the track did not open");
    }
}

// From creating a high-priority reader on an unopened path to its first 0.1 s block (decoded on the reading
// thread), at the start of the track and in its middle.
void firstBlockReadable(benchmark::State& state, const char* kind)
{
    const String path = trackPath(state, kind);
    std::vector<float> buffer(4410 * 2);
    const int64_t frame = state.range(0) * 44100;
    for (auto _ : state) {
        BlockSourceRegistry registry(&engine::decoder::createDecoder);
        Hotspot reader(path, nullptr, kPriorityHigh, kPriorityLow, registry);
        if (reader.read(buffer.data(), static_cast<int>(Block::standardSize()), frame) != Block::standardSize())
            state.SkipWithError("the block was not served");
    }
}

// One 512-frame period of a playing clip: the read on the audio thread, and (when the period enters a new block)
// the worker's share, done here: move the window along and decode what it lacks.
void sustainedPeriod(benchmark::State& state, const char* kind)
{
    const String path = trackPath(state, kind);
    BlockSourceRegistry registry(&engine::decoder::createDecoder);
    Hotspot reader(path, nullptr, kPriorityHigh, kPriorityLow, registry);
    const bool withWorker = state.range(0) != 0;
    std::vector<float> buffer(512 * 2);
    const int64_t end = static_cast<int64_t>(kSeconds * 44100) - 44100;
    int64_t frame = 0;
    int64_t block = -1;
    if (!withWorker) { // the window already holds a minute: the audio thread's cost alone
        reader.setWindow(60LL * 44100 * 8, true);
        reader.decodePending();
    }
    for (auto _ : state) {
        if (withWorker && frame / 4410 != block) {
            block = frame / 4410;
            reader.setWindow(kReaderWindow, false);
            reader.setPosition(frame * 8 - 39690, true);
            reader.decodePending();
        }
        benchmark::DoNotOptimize(reader.read(buffer.data(), 512 * 8, frame));
        frame += 512;
        if (frame >= (withWorker ? end : 59LL * 44100))
            frame = 0;
    }
    state.SetLabel(withWorker ? "read + window upkeep" : "read from the decoded window");
}

// A playing reader misses a block now and then and decodes it on its own thread; with the argument 1 or 2, a worker
// (normal priority) meanwhile decodes block after block of the same path (a high-priority window far away); with 2
// the reader runs at real-time priority (SCHED_FIFO) as an audio thread does. Reported per missing block: the
// reader's median, 99th percentile and worst time. Without the worker these are the cost of one block's decode; with
// it, a reader waits at most for the decode under way (run at its own priority) and then decodes its own.
void urgentReadBehindWorker(benchmark::State& state, const char* kind)
{
    const String path = trackPath(state, kind);
    BlockSourceRegistry registry(&engine::decoder::createDecoder);
    Hotspot reader(path, nullptr, kPriorityHigh, kPriorityLow, registry);
    Hotspot busy(path, nullptr, kPriorityHigh, kPriorityLow, registry);
    std::atomic<bool> stop{false};
    std::atomic<int64_t> workerBlocks{0};
    std::thread worker;
    if (state.range(0) != 0) {
        worker = std::thread([&] {
            int64_t position = 150LL * 44100 * 8;
            while (!stop.load()) {
                busy.setWindow(Block::standardSize() - 1, false); // one block; the last one goes with the move
                busy.setPosition(position, true);
                busy.decodePending();
                workerBlocks.fetch_add(1);
                position = position > 280LL * 44100 * 8 ? 150LL * 44100 * 8 : position + Block::standardSize();
            }
        });
    }
    int policy = 0;
    sched_param normal{};
    pthread_getschedparam(pthread_self(), &policy, &normal);
    bool realtime = false;
    if (state.range(0) == 2) {
        sched_param fifo{};
        fifo.sched_priority = 80;
        realtime = pthread_setschedparam(pthread_self(), SCHED_FIFO, &fifo) == 0;
    }
    std::vector<float> buffer(512 * 2);
    std::vector<int64_t> times;
    std::mt19937 random(5);
    for (auto _ : state) {
        // Inside one block of the first 140 s: one missing block per read.
        const int64_t frame = static_cast<int64_t>(random() % 1400) * 4410 + static_cast<int64_t>(random() % 3898);
        const auto begin = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(reader.read(buffer.data(), 512 * 8, frame));
        times.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - begin)
                            .count());
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (realtime)
        pthread_setschedparam(pthread_self(), policy, &normal);
    stop.store(true);
    if (worker.joinable())
        worker.join();
    std::sort(times.begin(), times.end());
    state.counters["median_ms"] = static_cast<double>(times[times.size() / 2]) / 1e6;
    state.counters["p99_ms"] = static_cast<double>(times[times.size() * 99 / 100]) / 1e6;
    state.counters["worst_ms"] = static_cast<double>(times.back()) / 1e6;
    state.counters["worker_blocks"] = static_cast<double>(workerBlocks.load());
    state.SetLabel(state.range(0) == 0   ? "alone"
                   : state.range(0) == 1 ? "behind a worker"
                   : realtime            ? "behind a worker, reader SCHED_FIFO"
                                         : "behind a worker (SCHED_FIFO refused)");
}

void BM_OpenClipOwnDecoders_Mp3(benchmark::State& state) { openClipOwnDecoders(state, "mp3"); }
void BM_OpenClipSharedDecoder_Mp3(benchmark::State& state) { openClipSharedDecoder(state, "mp3"); }
void BM_OpenClipOwnDecoders_Flac(benchmark::State& state) { openClipOwnDecoders(state, "flac"); }
void BM_OpenClipSharedDecoder_Flac(benchmark::State& state) { openClipSharedDecoder(state, "flac"); }
void BM_FirstBlockReadable_Mp3(benchmark::State& state) { firstBlockReadable(state, "mp3"); }
void BM_FirstBlockReadable_Flac(benchmark::State& state) { firstBlockReadable(state, "flac"); }
void BM_Period512_Mp3(benchmark::State& state) { sustainedPeriod(state, "mp3"); }
void BM_Period512_Flac(benchmark::State& state) { sustainedPeriod(state, "flac"); }
void BM_UrgentReadBehindWorker_Mp3(benchmark::State& state) { urgentReadBehindWorker(state, "mp3"); }
void BM_UrgentReadBehindWorker_Flac(benchmark::State& state) { urgentReadBehindWorker(state, "flac"); }

BENCHMARK(BM_OpenClipOwnDecoders_Mp3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenClipSharedDecoder_Mp3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenClipOwnDecoders_Flac)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenClipSharedDecoder_Flac)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstBlockReadable_Mp3)->Arg(0)->Arg(150)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstBlockReadable_Flac)->Arg(0)->Arg(150)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Period512_Mp3)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Period512_Flac)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UrgentReadBehindWorker_Mp3)->Arg(0)->Arg(1)->Arg(2)->Iterations(500)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UrgentReadBehindWorker_Flac)->Arg(0)->Arg(1)->Arg(2)->Iterations(500)->Unit(benchmark::kMillisecond);

} // namespace
