// A mapper used from the threads that use it at once: learns started and ended on the GUI thread, messages on the
// device thread, lights from the light player's worker. Meant for ThreadSanitizer as much as for its assertions.

#include "LightPlayerTestSupport.h"
#include "MapperTestSupport.h"

#include "controllers/mapping/LightAnimationPlayer.h"
#include "support/Waiting.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace os::mapping;
using namespace kestro::test;

class MapperThreads : public MapperFixture
{
};

TEST_F(MapperThreads, LearnsMessagesAndLightsAtOnce)
{
    LightAnimationPlayer player{LightAnimationPlayer::WithoutWorker{}};
    setLightRequests(&player);
    mapper->setControl(noteButton(36, ACTION_CUE), 0, -1);
    mapper->setControl(fader(7, ACTION_PITCH), 0, -1);
    output.activeLayer = 0;

    RecordingReceiver receiver; // ends each record from inside its report, on the device thread
    std::atomic<bool> flooding{true};
    constexpr int kMessages = 5000;

    std::thread device([&] {
        for (int i = 0; i < kMessages; ++i) {
            const int kind = i % 4;
            if (kind == 0)
                deliver({9, 1, 36 + (i / 4) % 8, 127, 0});
            else if (kind == 1)
                deliver({8, 1, 36 + (i / 4) % 8, 0, 0});
            else
                deliver({11, 1, 7, i % 128, 0});
        }
        flooding = false;
    });
    std::thread lightsThread([&] {
        int ms = 0;
        while (flooding) {
            mapper->sendActionLight(ACTION_CUE, 127, MAPSUBMAP_PLAYER, 0);
            mapper->allLightsOff();
            ms += 33;
            player.tick(stampAt(ms));
        }
    });
    int started = 0;
    while (flooding && started < 200) {
        mapper->addActionState(&receiver, ACTION_SYNC, MAPSUBMAP_PLAYER, 0);
        ++started;
        if (started % 3 == 0)
            mapper->removeActionStates(ACTION_SYNC);
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    device.join();
    lightsThread.join();
    mapper->removeActionStates(ACTION_SYNC);
    setLightRequests(nullptr);

    const auto reports = receiver.reports();
    EXPECT_FALSE(reports.empty());
    EXPECT_LE(reports.size(), static_cast<size_t>(started));
    for (const auto& report : reports)
        EXPECT_EQ(report.action, ACTION_SYNC);
    EXPECT_EQ(bound(ACTION_SYNC).size(), reports.size()) << "each report stands for one stored binding";
    EXPECT_EQ(mapper->messageCount(), kMessages);
    EXPECT_EQ(mapper->learnRecordCount(), 0u);
    EXPECT_FALSE(output.sent().empty());
}

namespace
{

// An output that takes its time and tells whether a send is inside it.
class SlowOutput : public os::hid::MidiLayeredOutputIf
{
  public:
    bool send(const MidiLayeredMessage&) override
    {
        inside = true;
        std::this_thread::sleep_for(std::chrono::microseconds(50));
        inside = false;
        sends.fetch_add(1);
        return true;
    }
    bool isLayerActive(os::hid::Listener*, const MidiLayeredMessage&) override { return true; }

    std::atomic<bool> inside{false};
    std::atomic<int> sends{0};
};

} // namespace

TEST_F(MapperThreads, DetachingTheOutputWaitsForASendInProgress)
{
    SlowOutput slow;
    std::atomic<bool> running{true};
    std::thread sender([&] {
        while (running)
            mapper->sendMessage({9, 1, 36, 127, 0});
    });
    int insideAfterDetach = 0;
    for (int i = 0; i < 200; ++i) {
        mapper->setOutput(&slow);
        std::this_thread::sleep_for(std::chrono::microseconds(100));
        mapper->setOutput(nullptr);
        insideAfterDetach += slow.inside ? 1 : 0;
    }
    running = false;
    sender.join();
    EXPECT_EQ(insideAfterDetach, 0);
    EXPECT_GT(slow.sends.load(), 0);
    EXPECT_FALSE(mapper->send(MidiLayeredMessage(9, 1, 36, 127, 0))) << "nothing is sent without an output";
}

namespace
{

// A device's container as the light player's pass meets it while the device thread dispatches a message under its
// client lock: the layer question waits at the gate until that thread lets it through.
class HeldOutput : public os::hid::MidiLayeredOutputIf
{
  public:
    HeldOutput() { gate.close(); }
    bool send(const MidiLayeredMessage&) override { return true; }
    bool isLayerActive(os::hid::Listener*, const MidiLayeredMessage&) override
    {
        gate.pass();
        return true;
    }

    Gate gate;
};

} // namespace

// Two gears' mappers share one mapping. The player's pass is sending to the mixer's mapper and waits on its device,
// whose thread looks a message up in the mapping; the deck's mapper goes away on the GUI thread meanwhile. Its removal
// waits for the pass, so it must not hold the mapping's lock while it does.
TEST_F(MapperThreads, AMapperGoesAwayWhileThePassSendsToAnotherMapperOfItsMapping)
{
    LightAnimationPlayer player{LightAnimationPlayer::WithoutWorker{}};
    setLightRequests(&player);
    RecordingCallback mixerSide;
    auto mixer = makeMapper(MAPSUBMAP_MIXER, 0, mixerSide);
    HeldOutput held;
    mixer->setOutput(&held);
    MapLight light;
    light.outMessage = MidiLayeredActionMessage(9, 1, 40, 127, 0, ACTION_LOOP);
    player.sendLight(mixer.get(), noteButton(40, ACTION_LOOP), light);

    std::thread pass([&] { player.tick(HighResolutionTimestamp::now()); });
    ASSERT_TRUE(held.gate.waitForArrivals(1));
    std::thread gui([&] {
        mapper->setOutput(nullptr);
        mapper.reset();
    });
    // The removal is under way (waiting for the pass) before the device looks its message up.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::atomic<bool> lookedUp{false};
    std::thread device([&] {
        deliver({9, 1, 36, 127, 0}, mixer.get());
        lookedUp = true;
        held.gate.open();
    });
    const bool through = eventually([&] { return lookedUp.load(); }, std::chrono::milliseconds(5000));
    if (!through)
        held.gate.open(); // ends the wait so that the threads can finish
    device.join();
    pass.join();
    gui.join();
    EXPECT_TRUE(through) << "the mapping's lock was held while the removal waited for the pass";
    EXPECT_EQ(mapper, nullptr);
    mixer->setOutput(nullptr);
    setLightRequests(nullptr);
}
