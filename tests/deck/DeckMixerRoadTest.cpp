// The main road of a track: a deck gear plays a loaded track into the mixer gear, routed as a layout routes it, and
// the mixer's "Master" output (pulled here like a sound device) carries it; the mixer's controls, moved through the
// mixer gear, act on what is heard.

#include "../mixer/PrivateEngine.h"
#include "../workspace/FakeDeviceListModel.h"
#include "DeckFixture.h"

#include "controllers/mapping/Actions.h"
#include "engine/timeline/TimelineContainer.h"
#include "engine/timeline/TimelineItem.h"
#include "mixer/MixerGear.h"
#include "mixer/MixerModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace kestro::test
{
namespace
{

using engine::timeline::TimelineItem;
using os::mapping::Actions;

// Stands for the sound device: mixes what is connected to it.
class DeviceSink : public engine::DataReadAbs
{
  public:
    int process(float* buffer, int bytes) noexcept override { return read(buffer, bytes); }
};

class DeckMixerRoad : public DeckFixture
{
  protected:
    DeckMixerRoad()
    {
        MixerGear::Services services;
        services.engine = privateEngine(&manager, &registry);
        QStringList* lines = &mixerJournal;
        services.makeDeviceListModel = [lines](MidilearnStateCallbackIf*, os::mapping::ActionCallbackIf*,
                                               os::mapping::LearningStatusCallbackIf*, int,
                                               int) -> DeviceListModelIf* { return new FakeDeviceListModel({}, lines); };
        mixer = std::make_unique<MixerGear>(0, nullptr, nullptr, services);
        mixer->loadSettings();
        mixer->initialize();
        manager.registerItem(&output, &output, true, false, String("Device"), 16, 2, 2);
        manager.connect(mixer->model(), &output);
    }
    ~DeckMixerRoad() override
    {
        manager.unregisterItem(&output);
        mixer.reset();
    }

    // The RMS of the left channel of `periods` periods pulled from the output, as its device would pull them.
    double listen(int periods)
    {
        std::vector<float> buffer(2 * 512);
        double sum = 0.0;
        for (int i = 0; i < periods; ++i) {
            position += 512;
            output.setPosition(position);
            output.read(buffer.data(), static_cast<int>(buffer.size() * sizeof(float)));
            for (size_t frame = 0; frame < buffer.size(); frame += 2)
                sum += static_cast<double>(buffer[frame]) * buffer[frame];
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return std::sqrt(sum / (periods * 512.0));
    }

    // The largest magnitude on either channel of `periods` periods pulled from the output.
    float loudest(int periods)
    {
        std::vector<float> buffer(2 * 512);
        float most = 0.0f;
        for (int i = 0; i < periods; ++i) {
            position += 512;
            output.setPosition(position);
            output.read(buffer.data(), static_cast<int>(buffer.size() * sizeof(float)));
            for (float sample : buffer)
                most = std::max(most, std::fabs(sample));
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return most;
    }
    // Routes `deck` to the mixer's master, as the default layout does.
    void routeToMixer(PlayerGear& deck)
    {
        deck.setRoutingText(QStringLiteral(R"({"internal":[{"index":0,"name":"Mixer","selections":{"Master":)"
                                           R"({"index":0,"selected":true}},"uid":"%1"}]})")
                                .arg(mixer->uuid()));
    }

    QStringList mixerJournal;
    std::unique_ptr<MixerGear> mixer;
    DeviceSink output;
    int64_t position = 0;
};

TEST_F(DeckMixerRoad, ATrackOnADeckPlaysThroughTheMixerToTheOutput)
{
    loadOne(30 * 44100);
    // The deck's routing names the mixer gear, as the default layout's does.
    gear->setRoutingText(QStringLiteral(R"({"internal":[{"index":0,"name":"Mixer","selections":{"Master":)"
                                        R"({"index":0,"selected":true}},"uid":"%1"}]})")
                             .arg(mixer->uuid()));
    settle();
    ASSERT_EQ(mixer->model()->getSignalCount(), 1);
    EXPECT_TRUE(gear->routingText().contains(mixer->uuid()));
    EXPECT_EQ(mixer->getSignalOrder(), QStringList{gear->uuid()});

    gear->handleAction(button(Actions::ACTION_PLAY, true));
    settle();
    ASSERT_TRUE(gear->isPlaying());
    const double playing = listen(60);
    EXPECT_GT(playing, 0.01);

    // The channel fader, moved on a controller, closes the channel; opened again, the track is back.
    mixer->handleAction(fader(Actions::ACTION_VOLUME1, 0.0));
    listen(10);
    EXPECT_LT(listen(40), playing * 0.01);
    mixer->handleAction(fader(Actions::ACTION_VOLUME1, 1.0));
    listen(10);
    EXPECT_GT(listen(40), playing * 0.5);

    // Routed off the mixer, the deck is no longer heard there.
    gear->setRoutingText(QStringLiteral(R"({"internal":[{"index":0,"name":"Mixer","selections":{"Master":)"
                                        R"({"index":0,"selected":false}},"uid":"%1"}]})")
                             .arg(mixer->uuid()));
    settle();
    EXPECT_EQ(mixer->model()->getSignalCount(), 0);
    EXPECT_LT(listen(20), 1e-6);
    gear->setRoutingText(QStringLiteral(R"({"internal":[{"index":0,"name":"Mixer","selections":{"Master":)"
                                        R"({"index":0,"selected":true}},"uid":"%1"}]})")
                             .arg(mixer->uuid()));
    settle();
    listen(10);
    EXPECT_GT(listen(40), playing * 0.5);

    // The meter pass shows the channel's level in the panel's description.
    settle();
    mixer->model()->vuTimerFired();
    EXPECT_GT(mixer->model()->getEffect(MixerEffect::EffectVolumeGain)->getParameter(0)->getSignalPropertyValue(1, 0)
                  .toFloat(),
              0.01f);
}

// Four decks, each on a strip of the mixer, each with a track loaded (two key-locked, one of them at another tempo):
// while they play the master carries them; once every deck is stopped, the master gives exact zeros, and keeps
// giving them: a stopped deck holds no sample and leaves no offset or ripple behind in a strip or on the master.
TEST_F(DeckMixerRoad, EveryDeckStoppedGivesExactZerosOnTheMaster)
{
    loadOne(30 * 44100);
    routeToMixer(*gear);
    std::vector<std::unique_ptr<PlayerGear>> others;
    for (int i = 1; i < 4; ++i) {
        others.push_back(makeGear());
        PlayerGear& other = *others.back();
        other.loadUrls({plainTrack("deck" + std::to_string(i), 30 * 44100)});
        ASSERT_TRUE(pump([&] { return !other.isEmpty(); }));
        routeToMixer(other);
    }
    others[0]->timelineContainer()->setKeylockOn(true);
    others[2]->timelineContainer()->setKeylockOn(true);
    others[2]->timelineContainer()->setStretchFactor(1.05f);
    settle();
    ASSERT_EQ(mixer->model()->getSignalCount(), 4);
    std::vector<PlayerGear*> decks = {gear.get()};
    for (const auto& other : others)
        decks.push_back(other.get());
    for (PlayerGear* deck : decks) {
        ASSERT_TRUE(pump([&] {
            listen(1);
            ::DoubleBufferedList<TimelineItem*>::Reader reader(deck->timelineContainer()->items());
            return !reader.list().empty() && reader.list().front()->playMode() == TimelineItem::kPlaying &&
                   reader.list().front()->playReaderHolds(0);
        }));
    }
    EXPECT_EQ(loudest(20), 0.0f) << "loaded decks that never played";

    for (PlayerGear* deck : decks)
        deck->handleAction(button(Actions::ACTION_PLAY, true));
    settle();
    EXPECT_GT(listen(60), 0.01);
    for (PlayerGear* deck : decks) {
        deck->handleAction(button(Actions::ACTION_PLAY, false));
        settle();
        ASSERT_FALSE(deck->isPlaying());
    }
    listen(10); // the ramps to silence, the stretchers' queues
    EXPECT_EQ(loudest(200), 0.0f) << "every deck is stopped";
}

} // namespace
} // namespace kestro::test
