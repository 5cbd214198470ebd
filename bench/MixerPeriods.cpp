// A program that prints its figures: the audio thread's CPU time per 512-frame period of a full mixer set-up.
//
// Four test sources feed "Mixer" (four strips with their equalisers, crossfader and master chain); sources 1 and 2
// first run through an effects unit each, with two inserts processing ("Reverb" + "Delay", "Flanger" +
// "SweepingFilter"); strips 1 and 3 are cued. Each period pulls "Master", "Headphones" and "AUX" as three sound
// devices would. The CPU time of each period (median, 99th percentile, largest) is printed as a share of the
// period's 11.6 ms, split into strips, master chain and units by timing probes put into the graph: a probe behind
// each strip's output and behind each unit, and the sources timing themselves.
//
// Then the audio-thread guard runs on the same graph: no allocation, no file access and the same number of lock
// entries in every period (the channel locks the graph's nodes take per read and the history locks of the nodes
// that several readers share).
//
//   mixer_periods [periods]   (default 4000)

#include "Figures.h"
#include "engine/ConnectionManager.h"
#include "engine/DataReadAbs.h"
#include "mixer/EffectsModel.h"
#include "mixer/MixerHeadphonesEffect.h"
#include "mixer/MixerModel.h"
#include "mixer/PrivateEngine.h"
#include "mixer/Signal.h"
#include "support/RealtimeScope.h"
#include "workspace/Gear.h"
#include "workspace/SourceGearRegistry.h"

#include <QCoreApplication>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <vector>

namespace
{

constexpr int kFrames = 512;
constexpr int kBytes = kFrames * 8;
constexpr double kPeriodNs = 1e9 * kFrames / 44100.0;

int64_t threadNs() noexcept
{
    return static_cast<int64_t>(kestro::bench::threadCpuMilliseconds() * 1.0e6);
}

class Tone : public engine::DataReadAbs
{
  public:
    explicit Tone(double step)
        : step_(step)
    {
        setSourceChannels(2);
    }
    int process(float* buffer, int bytes) noexcept override
    {
        const int64_t start = threadNs();
        for (int i = 0; i < bytes / 8; ++i, ++frame_)
            buffer[2 * i] = buffer[2 * i + 1] = static_cast<float>(0.3 * std::sin(step_ * static_cast<double>(frame_)));
        spent += threadNs() - start;
        return bytes;
    }
    int64_t spent = 0;

  private:
    double step_;
    int64_t frame_ = 0;
};

// Passes its input on and adds the CPU time of the pull (everything upstream) to its counter.
class Probe : public engine::DataReadAbs
{
  public:
    int process(float* buffer, int bytes) noexcept override
    {
        const int64_t start = threadNs();
        read(buffer, bytes);
        spent += threadNs() - start;
        return bytes;
    }
    int64_t spent = 0;
};

class Sink : public engine::DataReadAbs
{
  public:
    int process(float* buffer, int bytes) noexcept override { return read(buffer, bytes); }
};

class BenchGear : public Gear
{
  public:
    BenchGear(int index, GearType type)
        : Gear(index, nullptr)
        , type_(type)
    {}
    [[nodiscard]] GearType gearType() const override { return type_; }
    void onMidiLearnButton(QString) override {}
    void onMidiLearnButtonCancel(QString) override {}
    void onMidiLearnButtonClear(QString) override {}

  private:
    GearType type_;
};

struct Rig
{
    Rig()
    {
        const MixerEngineContext engine = kestro::test::privateEngine(&connections, &gears);
        mixer = std::make_unique<MixerModel>(engine, nullptr);
        for (Sink* sink : {&master, &aux, &phones})
            connections.registerItem(sink, sink, true, false, String("Device"), 16, 2, 2);
        connections.connect(mixer.get(), &master);
        connections.connect(mixer->auxOutput(), &aux);
        connections.connect(mixer->headphonesOutput(), &phones);

        const char* inserts[2][2] = {{"Reverb", "Delay"}, {"Flanger", "SweepingFilter"}};
        for (int i = 0; i < 4; ++i) {
            tones.push_back(std::make_unique<Tone>(0.03 + 0.011 * i));
            deckGears.push_back(std::make_unique<BenchGear>(i, GEARTYPE_PLAYER));
            connections.registerItem(tones[i].get(), tones[i].get(), false, true, String("Player"), 33, 0, 2);
            gears[tones[i].get()] = deckGears[i].get();
        }
        for (int u = 0; u < 2; ++u) {
            unitGears.push_back(std::make_unique<BenchGear>(u, GEARTYPE_EFFECTS));
            // The unit goes with its gear, as in the program.
            units.push_back(new EffectsModel(engine, unitGears[u].get()));
            for (const char* name : inserts[u])
                units[u]->addEffect(QString::fromLatin1(name), -1);
            for (MixerEffect* effect : units[u]->effects())
                effect->setBypass(false);
            connections.connect(tones[u].get(), units[u]);
            // A probe behind the unit times it; the mixer sees it as the unit's output.
            unitProbes.push_back(std::make_unique<Probe>());
            Probe* probe = unitProbes.back().get();
            connections.registerItem(probe, probe, true, true, String("Probe"), 4, 2, 2);
            connections.connect(units[u], probe);
            gears[probe] = unitGears[u].get();
            connections.connect(probe, mixer.get());
        }
        for (int i = 2; i < 4; ++i)
            connections.connect(tones[i].get(), mixer.get());
        MixerEffect* headphones = mixer->getEffect(MixerEffect::EffectHeadphones);
        for (int strip : {0, 2})
            mixer->setEngineEffectValue(headphones, headphones->getParameter(MixerHeadphonesEffect::ParameterCue),
                                        nullptr, true, strip);
        // A probe behind each strip's output times the strip with everything upstream of it.
        for (int i = 0; i < mixer->getSignalCount(); ++i) {
            stripProbes.push_back(std::make_unique<Probe>());
            Probe* probe = stripProbes.back().get();
            connections.registerItem(probe, probe, true, true, String("Probe"), 4, 2, 2);
            connections.insertAfter(mixer->signalAt(i)->outputNode(), probe);
        }
        out.resize(2 * kFrames);
    }

    ~Rig()
    {
        for (auto& probe : stripProbes)
            connections.unregisterItem(probe.get());
        mixer->shutdown();
        for (EffectsModel* unit : units)
            unit->releaseEngine();
        for (auto& probe : unitProbes)
            connections.unregisterItem(probe.get());
        for (auto& tone : tones)
            connections.unregisterItem(tone.get());
        for (Sink* sink : {&master, &aux, &phones})
            connections.unregisterItem(sink);
        mixer.reset();
        unitGears.clear(); // takes the units with them
    }

    void period()
    {
        position += kFrames;
        for (Sink* sink : {&master, &phones, &aux}) {
            sink->setPosition(position);
            sink->read(out.data(), kBytes);
        }
    }

    ConnectionManager connections;
    SourceGearRegistry gears;
    std::unique_ptr<MixerModel> mixer;
    Sink master, aux, phones;
    std::vector<std::unique_ptr<Tone>> tones;
    std::vector<std::unique_ptr<BenchGear>> deckGears;
    std::vector<std::unique_ptr<BenchGear>> unitGears;
    std::vector<EffectsModel*> units;
    std::vector<std::unique_ptr<Probe>> unitProbes;
    std::vector<std::unique_ptr<Probe>> stripProbes;
    std::vector<float> out;
    int64_t position = 0;
};

double share(double ns)
{
    return 100.0 * ns / kPeriodNs;
}

void printRow(const char* what, const std::vector<double>& values)
{
    const kestro::bench::Figures f = kestro::bench::figuresOf(values);
    std::printf("  %-14s median %6.3f %%   p99 %6.3f %%   max %6.3f %%\n", what, share(f.median), share(f.p99),
                share(f.max));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const int periods = argc > 1 ? std::max(100, std::atoi(argv[1])) : 4000;

    Rig rig;
    for (int i = 0; i < 200; ++i)
        rig.period();

    std::vector<double> total, strips, master, units;
    total.reserve(periods);
    strips.reserve(periods);
    master.reserve(periods);
    units.reserve(periods);
    for (int i = 0; i < periods; ++i) {
        for (auto& tone : rig.tones)
            tone->spent = 0;
        for (auto& probe : rig.unitProbes)
            probe->spent = 0;
        for (auto& probe : rig.stripProbes)
            probe->spent = 0;
        const int64_t start = threadNs();
        rig.period();
        const auto all = static_cast<double>(threadNs() - start);
        double stripTime = 0.0;
        for (auto& probe : rig.stripProbes)
            stripTime += static_cast<double>(probe->spent);
        double unitTime = 0.0;
        for (auto& probe : rig.unitProbes)
            unitTime += static_cast<double>(probe->spent);
        const double toneTime = static_cast<double>(rig.tones[0]->spent + rig.tones[1]->spent);
        const double plainTones = static_cast<double>(rig.tones[2]->spent + rig.tones[3]->spent);
        total.push_back(all);
        master.push_back(all - stripTime);
        units.push_back(unitTime - toneTime);
        strips.push_back(stripTime - unitTime - plainTones);
    }

    std::printf("mixer_periods: 4 sources -> 4 strips (2 through an effects unit with 2 inserts each), 2 cued,\n");
    std::printf("  Master + Headphones + AUX pulled; %d periods of %d frames; CPU time as a share of %.1f ms\n",
                periods, kFrames, kPeriodNs / 1e6);
    printRow("whole period", total);
    printRow("strips", strips);
    printRow("master chain", master);
    printRow("units", units);
    const kestro::bench::Figures whole = kestro::bench::figuresOf(total);
    const bool met = share(whole.median) < 3.0 && share(whole.p99) < 6.0 && share(whole.max) < 15.0;
    std::printf("  target (median < 3 %%, p99 < 6 %%, max < 15 %%): %s\n", met ? "met" : "NOT met");

    // The machine's own noise: a fixed piece of arithmetic at least as long as a median period, timed the same way.
    // A largest value far above its median here comes from the machine (other processes, a virtual CPU's stolen
    // time), not from the graph.
    {
        const double target = whole.median;
        volatile double sink = 0.0;
        int64_t steps = 1000;
        for (;;) { // calibrate
            const int64_t start = threadNs();
            double x = 1.0;
            for (int64_t k = 0; k < steps; ++k)
                x = x * 1.0000001 + 1e-9;
            sink = x;
            if (static_cast<double>(threadNs() - start) >= target)
                break;
            steps *= 2;
        }
        std::vector<double> control;
        control.reserve(periods);
        for (int i = 0; i < periods; ++i) {
            const int64_t start = threadNs();
            double x = 1.0;
            for (int64_t k = 0; k < steps; ++k)
                x = x * 1.0000001 + 1e-9;
            sink = x;
            control.push_back(static_cast<double>(threadNs() - start));
        }
        (void)sink;
        printRow("fixed work", control);
    }

    bool guardPassed = true;
    if (kestro::test::RealtimeScope::hooksActive()) {
        constexpr int kGuardPeriods = 1000;
        std::vector<uint64_t> locks(kGuardPeriods);
        uint64_t allocations = 0;
        uint64_t files = 0;
        for (int i = 0; i < kGuardPeriods; ++i) {
            kestro::test::RealtimeScope scope;
            rig.period();
            scope.end();
            allocations += scope.allocations() + scope.frees();
            files += scope.fileAccesses();
            locks[static_cast<size_t>(i)] = scope.locks();
        }
        bool steady = true;
        for (uint64_t each : locks)
            steady = steady && each == locks.front();
        guardPassed = allocations == 0 && files == 0 && steady;
        std::printf("  audio-thread guard over %d periods: %llu allocations or frees, %llu file accesses, %llu lock "
                    "entries per period%s: %s\n",
                    kGuardPeriods, static_cast<unsigned long long>(allocations), static_cast<unsigned long long>(files),
                    static_cast<unsigned long long>(locks.front()), steady ? " in every period" : " (varying)",
                    guardPassed ? "passed" : "FAILED");
    } else {
        std::printf("  audio-thread guard: hooks compiled out in this build\n");
    }
    return guardPassed ? 0 : 1;
}
