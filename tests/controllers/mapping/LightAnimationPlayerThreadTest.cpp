// The light feedback player with its real worker and callers on other threads: delivery, callers that must never
// wait for a slow controller, removal racing with sends, audio threads, and stopping.

#include "LightPlayerTestSupport.h"

#include "controllers/mapping/LightAnimationPlayer.h"
#include "os/thread/AudioThreadScope.h"
#include "support/RealtimeScope.h"
#include "support/Waiting.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

using namespace os::mapping;
using namespace kestro::test;

namespace
{

// Counts what it receives; its send can be held at a gate.
class CountingTarget : public LightMessageIf
{
  public:
    explicit CountingTarget(Gate* gate = nullptr)
        : gate_(gate)
    {}
    void send(MidiLayeredActionMessage m) override
    {
        if (gate_ != nullptr)
            gate_->pass();
        lastNote_.store(m.note);
        received_.fetch_add(1);
    }
    [[nodiscard]] int received() const { return received_.load(); }

  private:
    Gate* gate_;
    std::atomic<int> lastNote_{-1};
    std::atomic<int> received_{0};
};

} // namespace

TEST(LightPlayerWorker, InstallsItselfAndDeliversWhatAnotherThreadQueues)
{
    CountingTarget target;
    {
        LightAnimationPlayer player;
        EXPECT_EQ(lightRequests(), &player);
        ASSERT_TRUE(player.isRunning());
        std::thread caller([&] {
            lightRequests()->sendLight(&target, Control(), noteLight(36, 127));
            lightRequests()->startAnimation(&target, noteLight(37), ValueAnimation::blink());
        });
        caller.join();
        // The plain light at once, then the blink's 127 about 250 ms later.
        EXPECT_TRUE(eventually([&] { return target.received() >= 2; }));
        player.stop();
        EXPECT_FALSE(player.isRunning());
        player.stop(); // again: nothing to do
    }
    EXPECT_EQ(lightRequests(), nullptr) << "uninstalled before it went";
}

TEST(LightPlayerWorker, QueuingNeverWaitsForASendThatBlocks)
{
    Gate gate;
    gate.close();
    CountingTarget slow(&gate);
    LightAnimationPlayer player;
    player.sendLight(&slow, Control(), noteLight(36, 1));
    ASSERT_TRUE(gate.waitForArrivals(1)) << "the worker is inside the slow send";

    // Each a change of its light (a repeated value would go out once per pass).
    constexpr int kRequests = 1000;
    std::thread caller([&] {
        for (int i = 0; i < kRequests; ++i)
            player.sendLight(&slow, Control(), noteLight(i % 128, i / 128));
    });
    caller.join();
    EXPECT_EQ(gate.arrivals(), 1) << "all requests were queued while the first send was still held";

    gate.open();
    EXPECT_TRUE(eventually([&] { return slow.received() == kRequests + 1; }));
    player.stop();
}

TEST(LightPlayerWorker, RemovalWhileOtherThreadsSendAndResendNeverReachesADeletedTarget)
{
    LightAnimationPlayer player;
    std::atomic<bool> done{false};
    // A device thread asking for its lights again after layer changes, all the time.
    std::thread device([&] {
        while (!done.load())
            player.resendOnLayers({MidiMessage(9, 1, 36, 0), MidiMessage(9, 1, 37, 0)}, 4);
    });
    // Another mapper's lights keep the worker sending.
    CountingTarget steady;
    player.startAnimation(&steady, noteLight(40), ValueAnimation::blink());

    for (int round = 0; round < 30; ++round) {
        auto target = std::make_unique<CountingTarget>();
        player.sendLight(target.get(), Control(), noteLight(36, round));
        player.startAnimation(target.get(), noteLight(37), ValueAnimation::blink());
        ASSERT_TRUE(eventually([&] { return target->received() >= 1; }));
        player.sendLight(target.get(), Control(), noteLight(38, round));
        player.removeTarget(target.get());
        target.reset(); // a send or resend to it from now on is a use after free (ASan)
    }
    done.store(true);
    device.join();
    player.stop();
    EXPECT_GT(steady.received(), 0);
}

TEST(LightPlayerWorker, RequestsFromAnAudioThreadAreRefusedWithoutAllocatingOrLocking)
{
    LightAnimationPlayer player{LightAnimationPlayer::WithoutWorker{}};
    CountingTarget target;
    const Control control;
    const MapLight light = noteLight(36, 127);
    const ValueAnimation blink = ValueAnimation::blink();
    const std::vector<MidiMessage> elements{MidiMessage(9, 1, 36, 0)};
    player.sendLight(&target, control, light);
    player.tick(stampAt(0));
    ASSERT_EQ(target.received(), 1);

    {
        os::thread::AudioThreadScope audio;
        RealtimeScope guard;
        player.sendLight(&target, control, light);
        player.startAnimation(&target, light, blink);
        player.resendOnLayers(elements, 2);
        guard.end();
        if (RealtimeScope::hooksActive()) {
            EXPECT_EQ(guard.allocations(), 0u);
            EXPECT_EQ(guard.locks(), 0u);
        }
    }
    EXPECT_EQ(player.refusedRequests(), 3u);
    for (int ms = 33; ms <= 660; ms += 33)
        player.tick(stampAt(ms));
    EXPECT_EQ(target.received(), 1) << "nothing of the refused requests was queued or sent";
    EXPECT_EQ(player.runningAnimationCount(), 0u);
}

TEST(LightPlayerWorker, AfterStopRequestsAreQueuedAndNeverSent)
{
    CountingTarget target;
    for (const bool withWorker : {true, false}) {
        SCOPED_TRACE(withWorker ? "worker" : "passes by hand");
        std::unique_ptr<LightAnimationPlayer> player =
            withWorker ? std::make_unique<LightAnimationPlayer>()
                       : std::make_unique<LightAnimationPlayer>(LightAnimationPlayer::WithoutWorker{});
        player->startAnimation(&target, noteLight(36), ValueAnimation::blink());
        player->stop();
        const int before = target.received();
        player->sendLight(&target, Control(), noteLight(36, 5));
        player->startAnimation(&target, noteLight(37), ValueAnimation::blink());
        for (int ms = 0; ms <= 990; ms += 33)
            player->tick(stampAt(ms)); // a pass after stop does nothing
        EXPECT_EQ(target.received(), before);
        // The player goes with its queue still holding requests: they are freed with it (LeakSanitizer).
    }
}

// A controller write that never returns cannot keep the program from quitting: stop gives up on the worker within
// its bound, drops the pending lights, and the worker sends nothing more once its write returns.
TEST(LightPlayerWorker, StopGivesUpOnAStuckWriteAndDropsThePendingLights)
{
    Gate gate;
    gate.close();
    CountingTarget stuck(&gate);
    CountingTarget other;
    auto player = std::make_unique<LightAnimationPlayer>();
    player->sendLight(&stuck, Control(), noteLight(36, 127));
    ASSERT_TRUE(gate.waitForArrivals(1)) << "the worker is inside the stuck write";
    player->sendLight(&other, Control(), noteLight(37, 127));
    player->startAnimation(&other, noteLight(38), ValueAnimation::blink());

    std::atomic<bool> stopped{false};
    std::thread quitting([&] {
        player->stop();
        stopped.store(true);
    });
    // The bound is one second; twice that on a loaded machine.
    EXPECT_TRUE(eventually([&] { return stopped.load(); }, std::chrono::milliseconds(2000)));
    EXPECT_TRUE(player->workerAbandoned());
    gate.open();
    quitting.join();
    player.reset(); // the worker leaves the write it was in; the player waits for that before it goes
    EXPECT_EQ(stuck.received(), 1);
    EXPECT_EQ(other.received(), 0) << "the pending lights were dropped";
}
