// Cost of the mixer on the audio thread per 512-frame period: N decks (a tone each) through their channel strips,
// pulled as three sound devices pull "Master", "AUX" and "Headphones", with one strip cued; and the GUI thread's
// meter pass over N strips (with the period that moves the meters). Reported per period.

#include "engine/ConnectionManager.h"
#include "engine/DataReadAbs.h"
#include "engine/fx/AutoGain.h"
#include "engine/fx/ComboFilter.h"
#include "engine/fx/CrossEQ.h"
#include "engine/fx/CrossFader.h"
#include "engine/fx/Eq.h"
#include "engine/fx/Mixer.h"
#include "engine/fx/Volume.h"
#include "mixer/MixerGearLink.h"
#include "mixer/MixerHeadphonesEffect.h"
#include "mixer/MixerModel.h"
#include "workspace/Gear.h"
#include "workspace/SourceGearRegistry.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{

constexpr int kFrames = 512;
constexpr int kBytes = kFrames * 8;

// A sine worked out per frame, with the step in radians. The frame count lives on between calls,
// so the wave continues across periods without a jump.
class Tone : public engine::DataReadAbs
{
  public:
    explicit Tone(double step)
        : stepM(step)
    {
        setSourceChannels(2);
    }
    int process(float* buffer, int bytes) noexcept override
    {
        for (int i = 0; i < bytes / 8; ++i, ++frameM)
            buffer[2 * i] = buffer[2 * i + 1] = static_cast<float>(0.3 * std::sin(stepM * static_cast<double>(frameM)));
        return bytes;
    }

  private:
    double stepM;
    int64_t frameM = 0;
};

// The end of a chain: read() fetches what is connected to it, and no sound is played.
class Sink : public engine::DataReadAbs
{
  public:
    int process(float* buffer, int bytes) noexcept override { return read(buffer, bytes); }
};

// The least a gear needs to be created. It reports itself as a player and ignores the MIDI learn
// calls.
class DeckGear : public Gear
{
  public:
    explicit DeckGear(int index)
        : Gear(index, nullptr)
    {}
    [[nodiscard]] GearType gearType() const override { return GEARTYPE_PLAYER; }
    void onMidiLearnButton(QString) override {}
    void onMidiLearnButtonCancel(QString) override {}
    void onMidiLearnButtonClear(QString) override {}
};

// Takes the place of the real link to the gears: levels are counted instead of sent, so no device
// output enters the figures.
class Lights : public MixerGearLink
{
  public:
    [[nodiscard]] QStringList savedSignalOrder() const override { return {}; }
    void sendActionLevel(int, double) override { ++sent; }
    int sent = 0;
};

// Qt allows one application object per process, while a rig is built for each benchmark run, so it
// is made once and kept. QCoreApplication holds on to argc and argv, which is why they are static
// too.
QCoreApplication& application()
{
    static int argc = 1;
    static char name[] = "bench_mixer";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// A mixer in a graph of its own with `decks` routed tones and three output sinks.
struct Rig
{
    // The order matters: the application exists before the mixer, nodes are registered before they
    // are connected, and the cue is set once the decks are in place.
    explicit Rig(int decks)
    {
        application();
        MixerEngineContext engine;
        engine.connections = &connections;
        engine.gears = &gears;
        ConnectionManager* manager = &connections;
        // Captures the manager's pointer by value, so the function stays usable after this
        // constructor's locals are gone. An unknown name gives a null pointer. The rig keeps no
        // pointer to the effects it makes.
        engine.makeEffect = [manager](const String& name) -> engine::fx::AudioEffectIf* {
            using namespace engine::fx;
            AudioEffectAbs* effect = nullptr;
            if (name == String("AutoGain"))
                effect = new AutoGain(manager);
            else if (name == String("Eq"))
                effect = new Eq(manager);
            else if (name == String("ComboFilter"))
                effect = new ComboFilter(manager);
            else if (name == String("Volume"))
                effect = new Volume(manager);
            else if (name == String("MixerEffect"))
                effect = new Mixer(manager);
            else if (name == String("CrossFader"))
                effect = new CrossFader(manager);
            else if (name == String("CrossEq"))
                effect = new CrossEQ(manager);
            // The mixer asks for effects by name, and each one carries that name from the start.
            if (effect != nullptr)
                effect->setName(name);
            return effect;
        };
        mixer = std::make_unique<MixerModel>(engine, &lights);
        // The flags are the reverse of those for the tones below: a sink takes input and gives no
        // output.
        for (Sink* sink : {&master, &aux, &phones})
            connections.registerItem(sink, sink, true, false, String("Device"), 16, 2, 2);
        connections.connect(mixer.get(), &master);
        connections.connect(mixer->auxOutput(), &aux);
        connections.connect(mixer->headphonesOutput(), &phones);
        for (int i = 0; i < decks; ++i) {
            // Each deck has its own pitch, 0.05 for the first and 0.12 for the eighth. Holding the
            // tones by pointer keeps their addresses fixed while the vector grows, as the graph
            // refers to them by address.
            tones.push_back(std::make_unique<Tone>(0.05 + 0.01 * i));
            deckGears.push_back(std::make_unique<DeckGear>(i));
            connections.registerItem(tones.back().get(), tones.back().get(), false, true, String("Player"), 33, 0, 2);
            // Entered before the connection is made, so the gear can already be looked up by its
            // source when the mixer receives the deck.
            gears[tones.back().get()] = deckGears.back().get();
            connections.connect(tones.back().get(), mixer.get());
        }
        // Switches on the cue through the model's own setter, so that the headphones output is
        // measured with a cued strip.
        MixerEffect* headphones = mixer->getEffect(MixerEffect::EffectHeadphones);
        mixer->setEngineEffectValue(headphones, headphones->getParameter(MixerHeadphonesEffect::ParameterCue), nullptr,
                                    true, 0);
        // One period of stereo, used by the three sinks in turn, each writing over the last one's
        // samples.
        out.resize(2 * kFrames);
    }
    ~Rig()
    {
        // The mixer is shut down first, then the tones and sinks leave the graph.
        mixer->shutdown();
        for (auto& tone : tones)
            connections.unregisterItem(tone.get());
        for (Sink* sink : {&master, &aux, &phones})
            connections.unregisterItem(sink);
        // Destroyed by hand because the sinks, tones and gears are declared after it and would
        // otherwise go before it.
        mixer.reset();
    }
    // All three sinks are given the same position, which marks their reads as one period although
    // they come one after another. The position moves on once per call, so the first period is at
    // 512.
    void period()
    {
        position += kFrames;
        for (Sink* sink : {&master, &aux, &phones}) {
            sink->setPosition(position);
            sink->read(out.data(), kBytes);
        }
    }

    // Declared ahead of the mixer, as are the gears and lights, because it holds pointers to them
    // and they must outlive it.
    ConnectionManager connections;
    SourceGearRegistry gears;
    Lights lights;
    std::unique_ptr<MixerModel> mixer;
    Sink master, aux, phones;
    std::vector<std::unique_ptr<Tone>> tones;
    std::vector<std::unique_ptr<DeckGear>> deckGears;
    std::vector<float> out;
    int64_t position = 0;
};

void BM_MixerPeriod(benchmark::State& state)
{
    Rig rig(static_cast<int>(state.range(0)));
    // Runs the graph for a while before timing, so that one-off work of the first periods stays
    // out of the figure.
    for (int i = 0; i < 50; ++i)
        rig.period();
    for (auto _ : state) {
        rig.period();
        benchmark::DoNotOptimize(rig.out.data());
    }
    // Counts the frames of a period once, however many decks and sinks take part.
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_MixerPeriod)->Arg(1)->Arg(2)->Arg(4)->Arg(8);

void BM_MeterPass(benchmark::State& state)
{
    Rig rig(static_cast<int>(state.range(0)));
    for (int i = 0; i < 10; ++i)
        rig.period();
    for (auto _ : state) {
        // This period is inside the timed loop, so the figure is period and meter pass together.
        // For 4 decks, BM_MixerPeriod gives the part to take off.
        rig.period(); // keeps the meters moving
        // Called directly, so no timer or event loop has to run.
        rig.mixer->vuTimerFired();
    }
}
BENCHMARK(BM_MeterPass)->Arg(4)->Arg(16);

} // namespace
