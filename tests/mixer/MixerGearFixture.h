#pragma once

// A mixer gear in a private audio graph: its controllers replaced by a journal (lights, toggles, learn commands),
// decks of the test's own (a gear and a sine each) routed into it.

#include "../workspace/FakeDeviceListModel.h"
#include "MixerEngineFixture.h"

#include "mixer/MixerGear.h"
#include "support/ControlMakers.h"

#include <QCoreApplication>
#include <QSettings>

#include <algorithm>

namespace kestro::test
{

// A mixer gear on a private graph with its controllers recorded in `journal`, attached to `window` when one is given
// (as the window manager attaches it), settings read and initialised as the gear factory does it.
inline std::unique_ptr<MixerGear> makeMixerGear(ConnectionManager* connections, SourceGearRegistry* registry,
                                                QStringList* journal, GearWindow* window = nullptr)
{
    MixerGear::Services services;
    services.engine = privateEngine(connections, registry);
    services.makeDeviceListModel = [journal](MidilearnStateCallbackIf*, os::mapping::ActionCallbackIf*,
                                             os::mapping::LearningStatusCallbackIf*, int,
                                             int) -> DeviceListModelIf* { return new FakeDeviceListModel({}, journal); };
    auto made = std::make_unique<MixerGear>(0, nullptr, nullptr, services);
    made->setWindow(window);
    made->loadSettings();
    if (window != nullptr)
        window->setGear(made.get());
    made->initialize();
    return made;
}

class MixerGearTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        connections = std::make_unique<ConnectionManager>();
        registry = std::make_unique<SourceGearRegistry>();
        QSettings().remove(QStringLiteral("GearTypeMixer_0"));
        gear = makeGear();
    }

    void TearDown() override
    {
        gear.reset();
        for (Deck& deck : decks) {
            connections->unregisterItem(deck.tone.get());
            delete deck.gear.data();
        }
        decks.clear();
        QCoreApplication::processEvents();
    }

    struct Deck
    {
        QPointer<ChannelGear> gear;
        std::unique_ptr<ToneNode> tone;
    };

    // Constructed, settings read and initialised, as the gear factory does it.
    std::unique_ptr<MixerGear> makeGear() { return makeMixerGear(connections.get(), registry.get(), &journal); }

    // `count` decks playing sines, routed into the mixer (a strip each).
    void addDecks(int count, double frequency = 440.0, float amplitude = 0.25f)
    {
        for (int i = 0; i < count; ++i) {
            Deck& deck = decks.emplace_back();
            deck.gear = new ChannelGear(static_cast<int>(decks.size()) - 1);
            deck.gear->setName(QStringLiteral("Deck"));
            deck.tone = std::make_unique<ToneNode>(frequency, amplitude);
            connections->registerItem(deck.tone.get(), deck.tone.get(), false, true, String("Player"), 33, 0, 2);
            (*registry)[deck.tone.get()] = deck.gear.data();
            connections->connect(deck.tone.get(), gear->model());
        }
        settle();
    }

    // Runs what is queued to the GUI thread.
    static void settle()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    // The journal lines since the last take, and clearing it.
    QStringList take() { return std::exchange(journal, QStringList()); }

    [[nodiscard]] MixerEffectParameter* parameter(int type, int index) const
    {
        return gear->model()->getEffect(static_cast<MixerEffect::MixerEffectType>(type))->getParameter(index);
    }
    // The value a panel shows: property 0 of the parameter for the channel (0 for a global one).
    [[nodiscard]] QVariant shown(int type, int index, int channel = 0) const
    {
        return parameter(type, index)->getSignalPropertyValue(0, channel);
    }

    std::unique_ptr<ConnectionManager> connections;
    std::unique_ptr<SourceGearRegistry> registry;
    QStringList journal;
    std::unique_ptr<MixerGear> gear;
    std::deque<Deck> decks;
};

} // namespace kestro::test
