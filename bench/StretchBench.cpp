// CPU time of the time-stretch stage (key lock on, tempo 1.08) per 512-frame read, for each Rubber Band engine, as a
// share of the read's real time (512 / 44,100 s = 11.6 ms): the counter "rt_percent" (2 = 2 % of one core), and
// "peak_percent" for the slowest read (the library works in bursts; a period's deadline meets the slowest). "FourDecks"
// reads four stages per iteration, as one audio thread serves four key-locked decks. The engine is chosen by these
// figures: four decks must stay well inside the period (under a quarter of it), leaving the rest for decoding, the
// mixer and the effects. "OptionsFourDecks" sets the library's options side by side at tempo 1.05 (see there).
//
//   build/bench/bench_stretch --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

#include "Figures.h"
#include "engine/ConnectionManager.h"
#include "engine/DataReadAbs.h"
#include "engine/fx/TimeStretch.h"

#include <benchmark/benchmark.h>
#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <iterator>
#include <memory>
#include <vector>

namespace
{

using engine::fx::TimeStretch;

constexpr int kFrames = 512;
constexpr double kReadSeconds = kFrames / 44100.0;

double threadCpuSeconds()
{
    return kestro::bench::threadCpuMilliseconds() / 1000.0;
}

// The loop's CPU time per iteration, and that of its slowest iteration, as percentages of one read's real time.
void reportShare(benchmark::State& state, double cpuSeconds, double slowestSeconds)
{
    if (state.iterations() == 0)
        return;
    state.counters["rt_percent"] = cpuSeconds / static_cast<double>(state.iterations()) / kReadSeconds * 100.0;
    state.counters["peak_percent"] = slowestSeconds / kReadSeconds * 100.0;
}

// A 440 Hz sine with a slow tremolo: tonal material with movement, so the stretcher does its full work.
class Sine : public engine::DataReadAbs
{
  public:
    Sine() { setSourceChannels(2); }
    int process(float* buffer, int bytes) noexcept override
    {
        for (int k = 0; k < bytes / 8; ++k, ++frame_) {
            const double t = static_cast<double>(frame_) / 44100.0;
            const auto value = static_cast<float>(0.4 * std::sin(2.0 * M_PI * 440.0 * t) * (0.75 + 0.25 * std::sin(t)));
            buffer[2 * k] = value;
            buffer[2 * k + 1] = value;
        }
        return bytes;
    }

  private:
    int64_t frame_ = 0;
};

struct Deck
{
    explicit Deck(ConnectionManager& manager, TimeStretch::Engine engine, TimeStretch::KitFactory factory = nullptr,
                  float tempo = 1.08f, float pitch = 1.0f)
        : manager_(manager)
        , stage(engine, &manager, factory)
    {
        manager.registerItem(&source, &source, false, true, "sine", 4, 2, 2);
        manager.connect(&source, &stage.plainFace());
        stage.setTempoFactor(tempo);
        stage.setPitchFactor(pitch);
        stage.setKeylockOn(true);
    }
    ~Deck() { manager_.unregisterItem(&source); }

    ConnectionManager& manager_;
    Sine source;
    TimeStretch stage;
};

// Reads `all` as one audio thread serves its decks, and reports the shares.
void readDecks(benchmark::State& state, std::vector<std::unique_ptr<Deck>>& all)
{
    std::vector<float> out(2 * kFrames);
    for (int i = 0; i < 200; ++i) // primed, buffers grown
        for (auto& deck : all)
            deck->stage.process(out.data(), kFrames * 8);
    const double start = threadCpuSeconds();
    double slowest = 0.0;
    for (auto _ : state) {
        const double before = threadCpuSeconds();
        for (auto& deck : all)
            deck->stage.process(out.data(), kFrames * 8);
        benchmark::DoNotOptimize(out.data());
        slowest = std::max(slowest, threadCpuSeconds() - before);
    }
    reportShare(state, threadCpuSeconds() - start, slowest);
}

void runDecks(benchmark::State& state, int decks)
{
    const auto engine = static_cast<TimeStretch::Engine>(state.range(0));
    ConnectionManager manager;
    std::vector<std::unique_ptr<Deck>> all;
    for (int i = 0; i < decks; ++i)
        all.push_back(std::make_unique<Deck>(manager, engine));
    readDecks(state, all);
    state.SetLabel(engine == TimeStretch::Engine::Faster  ? "R2 faster"
                   : engine == TimeStretch::Engine::Finer ? "R3 finer"
                                                          : "R3 finer, short window");
}

void BM_StretchRead(benchmark::State& state)
{
    runDecks(state, 1);
}
void BM_StretchFourDecks(benchmark::State& state)
{
    runDecks(state, 4);
}

// The library's options tried against the key-lock cost: four decks at tempo 1.05 through the stage, each option set
// on top of real-time processing without threads. "pitch handover" plays the deck at the tempo by resampling and has
// the library undo the pitch (time ratio 1, pitch 1 / 1.05), as beat sync does with a key-locked deck; the stage
// then feeds the library 512 frames per period instead of 538.
struct OptionSet
{
    const char* name;
    RubberBand::RubberBandStretcher::Options options;
    bool pitchHandover;
};
using RB = RubberBand::RubberBandStretcher;
const OptionSet kOptionSets[] = {
    {"R3 short window (in use)", RB::OptionEngineFiner | RB::OptionWindowShort, false},
    {"R3 short window, channels together", RB::OptionEngineFiner | RB::OptionWindowShort | RB::OptionChannelsTogether,
     false},
    {"R3 short window, formant preserved", RB::OptionEngineFiner | RB::OptionWindowShort | RB::OptionFormantPreserved,
     false},
    {"R3 short window, pitch handover", RB::OptionEngineFiner | RB::OptionWindowShort, true},
    {"R2", RB::OptionEngineFaster, false},
    {"R2 short window, channels together", RB::OptionEngineFaster | RB::OptionWindowShort | RB::OptionChannelsTogether,
     false},
    {"R2 smooth transients, independent phase",
     RB::OptionEngineFaster | RB::OptionTransientsSmooth | RB::OptionPhaseIndependent, false},
    {"R2 pitch handover", RB::OptionEngineFaster, true},
};
RB::Options chosenOptions = 0;

RB* makeKitWithChosenOptions(TimeStretch::Engine)
{
    return new RB(TimeStretch::kSampleRate, TimeStretch::kChannels,
                  chosenOptions | RB::OptionProcessRealTime | RB::OptionThreadingNever, 1.0, 1.0);
}

void BM_StretchOptionsFourDecks(benchmark::State& state)
{
    const OptionSet& set = kOptionSets[state.range(0)];
    chosenOptions = set.options;
    ConnectionManager manager;
    std::vector<std::unique_ptr<Deck>> all;
    for (int i = 0; i < 4; ++i)
        all.push_back(std::make_unique<Deck>(manager, TimeStretch::kDefaultEngine, &makeKitWithChosenOptions,
                                             set.pitchHandover ? 1.0f : 1.05f,
                                             set.pitchHandover ? static_cast<float>(1.0 / 1.05) : 1.0f));
    readDecks(state, all);
    state.SetLabel(set.name);
}

// Key lock off: the stage passes its input through.
void BM_StretchPassThrough(benchmark::State& state)
{
    ConnectionManager manager;
    Deck deck(manager, TimeStretch::kDefaultEngine);
    deck.stage.setKeylockOn(false);
    std::vector<float> out(2 * kFrames);
    const double start = threadCpuSeconds();
    double slowest = 0.0;
    for (auto _ : state) {
        const double before = threadCpuSeconds();
        deck.stage.process(out.data(), kFrames * 8);
        benchmark::DoNotOptimize(out.data());
        slowest = std::max(slowest, threadCpuSeconds() - before);
    }
    reportShare(state, threadCpuSeconds() - start, slowest);
}

BENCHMARK(BM_StretchRead)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StretchFourDecks)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StretchPassThrough)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StretchOptionsFourDecks)->DenseRange(0, std::size(kOptionSets) - 1)->Unit(benchmark::kMicrosecond);

} // namespace
