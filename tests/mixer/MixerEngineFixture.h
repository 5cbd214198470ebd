#pragma once

// A mixer in a private audio graph: its own connection manager and gear registry, the real engine effects made for
// that manager, decks that play a sine of their own, three output sinks pulled like sound devices ("Master", "AUX",
// "Headphones"), and a recorder in place of the mixer gear (stored strip order, lights).

#include "ChannelModelFixture.h"
#include "PrivateEngine.h"

#include "engine/ConnectionManager.h"
#include "engine/fx/Eq.h"
#include "mixer/MixerGearLink.h"
#include "mixer/MixerModel.h"
#include "mixer/Signal.h"
#include "workspace/SourceGearRegistry.h"
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <deque>
#include <memory>
#include <numbers>
#include <utility>
#include <vector>

namespace kestro::test
{

// A stereo sine; counts its periods.
class ToneNode : public engine::DataReadAbs
{
  public:
    explicit ToneNode(double frequency, float amplitude = 0.25f)
        : frequency_(frequency)
        , amplitude_(amplitude)
    {
        setSourceChannels(2);
    }
    int process(float* buffer, int bytes) noexcept override
    {
        const int frames = bytes / static_cast<int>(2 * sizeof(float));
        for (int frame = 0; frame < frames; ++frame) {
            const auto value = static_cast<float>(
                amplitude_ * std::sin(2.0 * std::numbers::pi * frequency_ * static_cast<double>(phase_++) / 44100.0));
            buffer[2 * frame] = value;
            buffer[2 * frame + 1] = value;
        }
        runs.fetch_add(1, std::memory_order_relaxed);
        return bytes;
    }
    std::atomic<int> runs{0};

  private:
    double frequency_;
    float amplitude_;
    int64_t phase_ = 0;
};

// Stands for a sound device: mixes what is connected to it.
class SinkNode : public engine::DataReadAbs
{
  public:
    int process(float* buffer, int bytes) noexcept override { return read(buffer, bytes); }
};

class GearRecorder : public MixerGearLink
{
  public:
    [[nodiscard]] QStringList savedSignalOrder() const override { return savedOrder; }
    void sendActionLevel(int action, double level) override { lights.emplace_back(action, level); }
    QStringList savedOrder;
    std::vector<std::pair<int, double>> lights;
};

// The magnitude of one frequency in the left channel of interleaved stereo frames (Goertzel), scaled so that a
// sine of amplitude a gives about a.
inline double toneLevel(const std::vector<float>& frames, double frequency)
{
    const size_t count = frames.size() / 2;
    const double w = 2.0 * std::numbers::pi * frequency / 44100.0;
    const double coefficient = 2.0 * std::cos(w);
    double s1 = 0.0;
    double s2 = 0.0;
    for (size_t i = 0; i < count; ++i) {
        const double s0 = frames[2 * i] + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    return 2.0 * std::sqrt(std::max(power, 0.0)) / static_cast<double>(count);
}

// Needs no workspace and no QML: the gears have no windows (their rows show nothing, which nothing here reads).
class MixerEngineTest : public ::testing::Test
{
  protected:
    static constexpr int kFrames = 512;
    static constexpr int kBytes = kFrames * 2 * static_cast<int>(sizeof(float));

    struct Deck
    {
        QPointer<ChannelGear> gear;
        std::unique_ptr<ToneNode> tone;
        [[nodiscard]] QString uuid() const { return gear->uuid(); }
    };

    void SetUp() override
    {
        connections = std::make_unique<ConnectionManager>();
        gears = std::make_unique<SourceGearRegistry>();
        const MixerEngineContext engine = privateEngine(connections.get(), gears.get());
        mixer = std::make_unique<MixerModel>(engine, &recorder);
        for (SinkNode* sink : {&master, &aux, &phones})
            connections->registerItem(sink, sink, true, false, String("Device"), 16, 2, 2);
        connections->connect(mixer.get(), &master);
        connections->connect(mixer->auxOutput(), &aux);
        connections->connect(mixer->headphonesOutput(), &phones);
    }

    void TearDown() override
    {
        if (mixer != nullptr) {
            mixer->shutdown();
            for (Deck& deck : decks)
                connections->unregisterItem(deck.tone.get());
            for (SinkNode* sink : {&master, &aux, &phones})
                connections->unregisterItem(sink);
            mixer.reset();
        }
        for (Deck& deck : decks)
            delete deck.gear.data();
        decks.clear();
    }

    // A deck with its gear, playing a sine; not yet routed.
    Deck& addDeck(double frequency = 440.0, float amplitude = 0.25f)
    {
        Deck& deck = decks.emplace_back();
        deck.gear = new ChannelGear(static_cast<int>(decks.size()) - 1);
        deck.gear->setName(QStringLiteral("Deck %1").arg(decks.size()));
        deck.tone = std::make_unique<ToneNode>(frequency, amplitude);
        connections->registerItem(deck.tone.get(), deck.tone.get(), false, true, String("Player"), 33, 0, 2);
        (*gears)[deck.tone.get()] = deck.gear.data();
        return deck;
    }
    Deck& routedDeck(double frequency = 440.0, float amplitude = 0.25f)
    {
        Deck& deck = addDeck(frequency, amplitude);
        route(deck);
        return deck;
    }
    void route(Deck& deck) { connections->connect(deck.tone.get(), mixer.get()); }
    void unroute(Deck& deck) { connections->disconnect(deck.tone.get(), mixer.get()); }

    // One period of the three outputs, as three devices would pull them.
    void period()
    {
        position += kFrames;
        for (auto [sink, buffer] : {std::pair{&master, &masterOut}, std::pair{&aux, &auxOut}, {&phones, &phonesOut}}) {
            sink->setPosition(position);
            buffer->resize(2 * kFrames);
            sink->read(buffer->data(), kBytes);
        }
    }
    // Runs `warmUp` periods, then collects `periods` periods of each output.
    void play(int periods, int warmUp = 20)
    {
        for (int i = 0; i < warmUp; ++i)
            period();
        masterTake.clear();
        auxTake.clear();
        phonesTake.clear();
        for (int i = 0; i < periods; ++i) {
            period();
            masterTake.insert(masterTake.end(), masterOut.begin(), masterOut.end());
            auxTake.insert(auxTake.end(), auxOut.begin(), auxOut.end());
            phonesTake.insert(phonesTake.end(), phonesOut.begin(), phonesOut.end());
        }
    }

    // Writes a description value as the panel does.
    void setFromUi(MixerEffect::MixerEffectType type, int parameter, int signal, const QVariant& value,
                   int property = 0)
    {
        MixerEffectParameter* each = mixer->getEffect(type)->getParameter(parameter);
        if (each->getScope() == MixerEffectParameter::ScopeGlobal)
            each->setGlobalPropertyValue(property, value, true);
        else
            each->setSignalPropertyValue(signal, property, value, true);
    }
    [[nodiscard]] QVariant shown(MixerEffect::MixerEffectType type, int parameter, int signal, int property = 0)
    {
        return mixer->getEffect(type)->getParameter(parameter)->getSignalPropertyValue(property, signal);
    }
    [[nodiscard]] bool wired(engine::DataReadAbs* from, engine::DataReadAbs* to)
    {
        int64_t lastRead = 0;
        return connections->findConnection(from, to, lastRead);
    }
    [[nodiscard]] double stageValue(int signal, int stage, const char* name)
    {
        Signal* strip = mixer->signalAt(signal);
        EffectParameter record = strip->findParameter(String(name), strip->stage(stage));
        strip->stage(stage)->getParameter(record); // by record: the gain as its knob position
        return record.storedValue();
    }

    std::unique_ptr<ConnectionManager> connections;
    std::unique_ptr<SourceGearRegistry> gears;
    GearRecorder recorder;
    std::unique_ptr<MixerModel> mixer;
    SinkNode master;
    SinkNode aux;
    SinkNode phones;
    std::deque<Deck> decks;
    int64_t position = 0;
    std::vector<float> masterOut, auxOut, phonesOut;
    std::vector<float> masterTake, auxTake, phonesTake;
};

} // namespace kestro::test
