// The engine's cost per audio period: N decks (1, 2, 4), each playing a 5-minute generated track through its timeline
// (key lock off at tempo 1.0, and on at tempo 1.05), mixed by one node and played by the buffered output device on a
// virtual output that consumes at twice real time. The mixing node measures the device thread's CPU time for each
// 512-frame period it pulls (every deck's timeline, stretcher, position stages and clip reads) and the program prints
// the median, the 99th and 99.9th percentiles and the maximum as a share of the period's real time (11.6 ms), and the
// periods that took more than half of it (on a busy machine a single period's figure can include interrupts and the
// pauses of a virtual processor, so the percentiles say more than the maximum). Beside them: the
// device's track reads that found a block not decoded yet, per minute of audio, and the longest such read.
// After the idle cases, what the key-lock budget is measured against: the time-stretch library alone, four stages at
// tempo 1.05 read one after the other per period as the audio thread reads its decks, on generated sines (what
// bench_stretch's OptionsFourDecks/0 measures, "rt_percent" its mean) and on the decks' own material (the library
// works harder on the tracks' beats and two different channels than on one sine), and the figures that budget asks
// for: "4 on" (median) against the library's mean, "4 off" against "1 off". Then the library alone on the decks'
// material through the mixing node and the device, paced as the decks are: "4 on" against it is what the decks add.
// Then the four-deck cases again under a load the program puts on the machine itself (a spinning thread per
// processor, and a disk writer that keeps the tracks out of the page cache).
//
//   engine_periods [seconds of audio per case, default 20] [--keylock-only] [--idle] [--only DECKS:on|off]
// --keylock-only runs the four key-locked decks alone (idle, then under load). --idle leaves out the cases under load
// (on a machine that others share, the spinning threads would take their processors). --only runs one idle case and
// nothing else (for profiling), e.g. --only 4:on.
#include "BenchFolder.h"
#include "Figures.h"
#include "MachineLoad.h"
#include "TimelineBenchSupport.h"
#include "engine/ConnectionManager.h"
#include "engine/DataReadAbs.h"
#include "engine/DeviceClockSync.h"
#include "engine/cache/CacheItem.h"
#include "engine/cache/CacheSystem.h"
#include "engine/fx/TimeStretch.h"
#include "engine/output/BufferedDevice.h"
#include "engine/timeline/TimelineContainer.h"
#include "engine/timeline/TimelineItem.h"
#include "platform/audio/VirtualOutput.h"
#include "support/AudioFixtures.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <time.h>
#include <vector>

namespace
{

constexpr int kPeriodFrames = 512;
constexpr double kPeriodMilliseconds = 1000.0 * kPeriodFrames / 44100.0;
constexpr int64_t kTrackFrames = 5 * 60 * 44100;

using kestro::bench::threadCpuMilliseconds;

// The mixing node: pulls and mixes its inputs, and keeps the CPU time of every pull of a whole period.
class MeasuringMixer : public engine::DataReadAbs
{
  public:
    MeasuringMixer() { costs_.resize(1 << 20); }
    int process(float* buffer, int bytes) noexcept override
    {
        const double start = threadCpuMilliseconds();
        read(buffer, bytes);
        const double cost = threadCpuMilliseconds() - start;
        if (bytes == kPeriodFrames * 8) {
            const int index = count_.load(std::memory_order_relaxed);
            if (index < static_cast<int>(costs_.size()))
                costs_[static_cast<size_t>(index)] = cost;
            count_.store(index + 1, std::memory_order_release);
        }
        return bytes;
    }
    [[nodiscard]] std::vector<double> costs(int skip) const
    {
        const int n = std::min(count_.load(std::memory_order_acquire), static_cast<int>(costs_.size()));
        return skip < n ? std::vector<double>(costs_.begin() + skip, costs_.begin() + n) : std::vector<double>{};
    }
    [[nodiscard]] int periods() const { return count_.load(std::memory_order_acquire); }

  private:
    std::vector<double> costs_;
    std::atomic<int> count_{0};
};

struct Figures
{
    double median = 0.0;
    double p99 = 0.0;
    double max = 0.0;
    double p999 = 0.0;
    int overHalf = 0; // periods over 50 % of their real time
    int periods = 0;
    double missesPerMinute = 0.0;
    double worstMissMilliseconds = 0.0;
};

// What a stream of the library alone plays: a 440 Hz sine with a slow tremolo in both channels (bench_stretch's
// source), or, for `track` 0-3, the material of that deck's generated track (trackFrame), so that the library is
// measured on what the decks play.
class LibrarySource : public engine::DataReadAbs
{
  public:
    explicit LibrarySource(int track = -1)
        : track_(track)
    {
        setSourceChannels(2);
    }
    int process(float* buffer, int bytes) noexcept override
    {
        for (int k = 0; k < bytes / 8; ++k, ++frame_) {
            if (track_ < 0) {
                const double t = static_cast<double>(frame_) / 44100.0;
                const auto value =
                    static_cast<float>(0.4 * std::sin(2.0 * M_PI * 440.0 * t) * (0.75 + 0.25 * std::sin(t)));
                buffer[2 * k] = value;
                buffer[2 * k + 1] = value;
            } else {
                kestro::bench::trackFrame(track_, frame_, &buffer[2 * k], &buffer[2 * k + 1]);
            }
        }
        return bytes;
    }

  private:
    int track_;
    int64_t frame_ = 0;
};

// One of the time-stretch library's streams alone: a sine, or generated track `track`, through a key-locked stage at
// tempo 1.05.
struct LibraryStream
{
    explicit LibraryStream(ConnectionManager& manager, int track = -1)
        : manager_(manager)
        , source(track)
        , stretch(engine::fx::TimeStretch::kDefaultEngine, &manager)
    {
        manager.registerItem(&source, &source, false, true, "source", 4, 2, 2);
        manager.connect(&source, &stretch.plainFace());
        stretch.setTempoFactor(1.05f);
        stretch.setPitchFactor(1.0f);
        stretch.setKeylockOn(true);
    }
    ~LibraryStream() { manager_.unregisterItem(&source); }
    LibraryStream(const LibraryStream&) = delete;
    LibraryStream& operator=(const LibraryStream&) = delete;

    ConnectionManager& manager_;
    LibrarySource source;
    engine::fx::TimeStretch stretch;
};

// `decks` decks playing `tracks` through their timelines (key lock on at tempo 1.05, or off at 1.0), or with
// `libraryOnly` as many LibraryStreams on the decks' material in their place, mixed and played by the device as
// described at the top.
Figures runCase(const std::vector<std::string>& tracks, int decks, bool keylock, double seconds,
                const std::string& loadFolder = std::string(), bool libraryOnly = false)
{
    ConnectionManager manager;
    DeviceClockSync clocks;
    auto cache = kestro::bench::makeQuietCache();
    MeasuringMixer mixer;
    manager.registerItem(&mixer, &mixer, true, true, "Mixer", 40, 2, 2);

    std::vector<std::unique_ptr<LibraryStream>> streams;
    for (int d = 0; libraryOnly && d < decks; ++d) {
        streams.push_back(std::make_unique<LibraryStream>(manager, d));
        manager.connect(&streams.back()->stretch.plainFace(), &mixer);
    }
    std::vector<std::unique_ptr<engine::timeline::TimelineContainer>> timelines;
    std::vector<engine::timeline::TimelineItem*> clips;
    for (int d = 0; !libraryOnly && d < decks; ++d) {
        auto deck = std::make_unique<engine::timeline::TimelineContainer>(&manager, cache.get());
        clips.push_back(new engine::timeline::TimelineItem(String(tracks[static_cast<size_t>(d)].c_str()), 0, 0,
                                                           cache.get(), &manager));
        deck->addItem(clips.back(), false);
        deck->setKeylockOn(keylock);
        deck->setStretchFactor(keylock ? 1.05f : 1.0f);
        manager.connect(&deck->plainFace(), &mixer);
        timelines.push_back(std::move(deck));
    }
    kestro::bench::playWhenReady(timelines);
    std::unique_ptr<kestro::bench::MachineLoad> load;
    if (!loadFolder.empty())
        load = std::make_unique<kestro::bench::MachineLoad>(
            loadFolder, std::vector<std::string>(tracks.begin(), tracks.begin() + decks));

    auto output = std::make_unique<platform::audio::VirtualOutput>(2);
    platform::audio::VirtualOutput& virtualOutput = *output;
    engine::output::BufferedDevice device(std::move(output), String("ALSA: Virtual output"), &manager, &clocks);
    device.setSampleRate(44100);
    device.setSampleFormat(engine::SampleFormat(engine::PCM_FLOAT));
    manager.connect(&mixer, &device);
    virtualOutput.startClock(2.0);
    const int wanted = static_cast<int>(seconds * 44100.0 / kPeriodFrames);
    while (mixer.periods() < wanted)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    virtualOutput.stopClock();
    if (load != nullptr)
        load->stop();
    const engine::ReadMissCounter::Figures misses = device.readMisses().figures();
    manager.disconnect(&mixer, &device);

    std::vector<double> costs = mixer.costs(50);
    for (auto& deck : timelines)
        manager.disconnect(&deck->plainFace(), &mixer);
    timelines.clear();
    for (auto& stream : streams)
        manager.disconnect(&stream->stretch.plainFace(), &mixer);
    streams.clear();
    manager.unregisterItem(&mixer);
    cache->shutdown();

    Figures figures;
    const double minutes = mixer.periods() * kPeriodMilliseconds / 60000.0;
    figures.missesPerMinute = minutes > 0.0 ? static_cast<double>(misses.misses) / minutes : 0.0;
    figures.worstMissMilliseconds = static_cast<double>(misses.worstNanoseconds) / 1.0e6;
    figures.periods = static_cast<int>(costs.size());
    if (costs.empty())
        return figures;
    std::sort(costs.begin(), costs.end());
    figures.median = costs[costs.size() / 2] / kPeriodMilliseconds;
    figures.p99 = costs[std::min(costs.size() - 1, costs.size() * 99 / 100)] / kPeriodMilliseconds;
    figures.p999 = costs[std::min(costs.size() - 1, costs.size() * 999 / 1000)] / kPeriodMilliseconds;
    figures.max = costs.back() / kPeriodMilliseconds;
    figures.overHalf =
        static_cast<int>(costs.end() - std::upper_bound(costs.begin(), costs.end(), 0.5 * kPeriodMilliseconds));
    return figures;
}

struct StretchFigures
{
    double mean = 0.0;
    double median = 0.0;
    double max = 0.0;
};

// The library alone: four key-locked stages at tempo 1.05 on sines (or, with `tracks`, on the decks' material), read
// one after the other per 512-frame period, on this thread; CPU time per period as a share of its real time.
StretchFigures libraryAlone(double seconds, bool tracks = false)
{
    ConnectionManager manager;
    std::vector<std::unique_ptr<LibraryStream>> stages;
    for (int i = 0; i < 4; ++i)
        stages.push_back(std::make_unique<LibraryStream>(manager, tracks ? i : -1));
    std::vector<float> out(2 * kPeriodFrames);
    for (int i = 0; i < 200; ++i) // primed, buffers grown
        for (auto& stage : stages)
            stage->stretch.process(out.data(), kPeriodFrames * 8);
    const int periods = std::max(100, static_cast<int>(seconds * 44100.0 / kPeriodFrames));
    std::vector<double> costs;
    costs.reserve(static_cast<size_t>(periods));
    double total = 0.0;
    for (int i = 0; i < periods; ++i) {
        const double before = threadCpuMilliseconds();
        for (auto& stage : stages)
            stage->stretch.process(out.data(), kPeriodFrames * 8);
        const double cost = threadCpuMilliseconds() - before;
        costs.push_back(cost);
        total += cost;
    }
    stages.clear();
    std::sort(costs.begin(), costs.end());
    return {total / periods / kPeriodMilliseconds, costs[costs.size() / 2] / kPeriodMilliseconds,
            costs.back() / kPeriodMilliseconds};
}

} // namespace

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? std::max(2.0, std::atof(argv[1])) : 20.0;
    bool keylockOnly = false;
    bool idleOnly = false;
    int onlyDecks = 0;
    bool onlyKeylock = false;
    for (int i = 2; i < argc; ++i) {
        keylockOnly = keylockOnly || std::string(argv[i]) == "--keylock-only";
        idleOnly = idleOnly || std::string(argv[i]) == "--idle";
        if (std::string(argv[i]) == "--only" && i + 1 < argc) {
            const std::string which = argv[++i];
            onlyDecks = std::max(1, std::min(4, std::atoi(which.c_str())));
            onlyKeylock = which.find(":on") != std::string::npos;
        }
    }
    const kestro::bench::BenchFolder folder("kestro-engine-periods");
    std::vector<std::string> tracks;
    for (int i = 0; i < 4; ++i)
        tracks.push_back(kestro::bench::writeTrack(folder.path(), i, kTrackFrames));

    std::printf("CPU time per 512-frame period (share of its %.2f ms), %.0f s of audio per case\n", kPeriodMilliseconds,
                seconds);
    const auto print = [](int decks, bool keylock, const Figures& f) {
        std::printf("%-6d %-8s %7.2f%% %7.2f%% %7.2f%% %7.2f%% %6d %8d %10.1f %10.3f\n", decks, keylock ? "on" : "off",
                    100.0 * f.median, 100.0 * f.p99, 100.0 * f.p999, 100.0 * f.max, f.overHalf, f.periods,
                    f.missesPerMinute, f.worstMissMilliseconds);
        std::fflush(stdout);
    };
    const auto header = [] {
        std::printf("%-6s %-8s %8s %8s %8s %8s %6s %8s %10s %10s\n", "decks", "keylock", "median", "p99", "p99.9",
                    "max", ">50%", "periods", "misses/min", "worst ms");
    };
    header();
    if (onlyDecks > 0) {
        print(onlyDecks, onlyKeylock, runCase(tracks, onlyDecks, onlyKeylock, seconds));
        return 0;
    }
    double fourOn = 0.0;
    double fourOff = 0.0;
    double oneOff = 0.0;
    for (const bool keylock : {false, true}) {
        for (const int decks : {1, 2, 4}) {
            if (!keylockOnly || (keylock && decks == 4)) {
                const Figures f = runCase(tracks, decks, keylock, seconds);
                print(decks, keylock, f);
                if (decks == 4)
                    (keylock ? fourOn : fourOff) = f.median;
                else if (decks == 1 && !keylock)
                    oneOff = f.median;
            }
        }
    }
    const StretchFigures library = libraryAlone(seconds);
    const StretchFigures sameMaterial = libraryAlone(seconds, true);
    std::printf("\nThe time-stretch library alone for four streams at tempo 1.05, read back to back on one thread:\n");
    std::printf("sines (bench_stretch OptionsFourDecks/0): mean %.2f%% (its rt_percent), median %.2f%%, max %.2f%%\n",
                100.0 * library.mean, 100.0 * library.median, 100.0 * library.max);
    std::printf("the decks' own material: mean %.2f%%, median %.2f%%, max %.2f%%\n", 100.0 * sameMaterial.mean,
                100.0 * sameMaterial.median, 100.0 * sameMaterial.max);
    std::printf("the decks' material through the mixing node and the device, paced as the decks are:\n");
    header();
    const Figures paced = runCase(tracks, 4, true, seconds, std::string(), true);
    print(4, true, paced);
    if (library.mean > 0.0 && sameMaterial.mean > 0.0 && paced.median > 0.0 && fourOn > 0.0)
        std::printf("\"4 on\" median / the library's mean read back to back: %.2f on sines (the key-lock budget: 1.2 "
                    "or less), %.2f on the decks' material; / the library's median paced: %.2f\n",
                    fourOn / library.mean, fourOn / sameMaterial.mean, fourOn / paced.median);
    if (oneOff > 0.0 && fourOff > 0.0)
        std::printf("\"4 off\" median / \"1 off\" median: %.2f\n", fourOff / oneOff);
    std::fflush(stdout);
    if (idleOnly)
        return 0;
    std::printf("\nUnder load: %u spinning threads, a disk writer, the tracks pushed out of the page cache\n",
                std::max(1u, std::thread::hardware_concurrency()));
    header();
    for (const bool keylock : {false, true}) {
        if (!keylockOnly || keylock)
            print(4, keylock, runCase(tracks, 4, keylock, seconds, folder.path()));
    }
    return 0;
}
