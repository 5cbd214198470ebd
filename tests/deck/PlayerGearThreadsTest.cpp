// The deck gear used from its three sides at once: a controller's device thread, the GUI thread's slots and the
// timeline's notifications, with the audio thread reading the deck.
#include "DeckFixture.h"
#include "controllers/mapping/Actions.h"
#include "engine/timeline/TimelineContainer.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace kestro::test
{
namespace
{

using os::mapping::Actions;

class PlayerGearThreadsTest : public DeckFixture
{
  public:
    // Pulls periods on an audio thread of its own until stopped.
    void startAudio()
    {
        audio = std::thread([this] {
            while (!stopAudio.load()) {
                device->period();
                std::this_thread::sleep_for(std::chrono::microseconds(300));
            }
        });
    }
    void stopAudioThread()
    {
        stopAudio.store(true);
        if (audio.joinable())
            audio.join();
    }
    ~PlayerGearThreadsTest() override { stopAudioThread(); }

    std::thread audio;
    std::atomic<bool> stopAudio{false};
};

// A controller plays, scratches, bends, sets hot cues and loops while the GUI thread presses its own buttons and the
// notifications arrive: nothing deadlocks, and every window call is made on the GUI thread.
TEST_F(PlayerGearThreadsTest, ControllerGuiAndNotificationsAtOnce)
{
    loadOne(30 * 44100);
    startAudio();
    std::atomic<bool> done{false};
    std::thread controller([&] {
        const os::mapping::Control controls[] = {button(Actions::ACTION_PLAY, true),
                                                 fader(Actions::ACTION_PITCH, 0.6),
                                                 wheel(Actions::ACTION_SCRATCHWHEEL, 2),
                                                 button(Actions::ACTION_HOTCUE_JUMP1 + 1, true),
                                                 button(Actions::ACTION_HOTCUE_JUMP1 + 1, false),
                                                 button(Actions::ACTION_LOOP, true),
                                                 button(Actions::ACTION_LOOP, false),
                                                 button(Actions::ACTION_KEYLOCK, true),
                                                 fader(Actions::ACTION_BPM, 0.4),
                                                 button(Actions::ACTION_CUE, true),
                                                 button(Actions::ACTION_CUE, false),
                                                 button(Actions::ACTION_PLAY, false),
                                                 wheel(Actions::ACTION_LOOPWHEEL, 1),
                                                 button(Actions::ACTION_MAXIMIZE, true)};
        for (int round = 0; round < 60; ++round) {
            for (const os::mapping::Control& control : controls)
                gear->handleAction(control);
        }
        done.store(true);
    });
    int round = 0;
    while (!done.load()) {
        switch (round++ % 6) {
        case 0:
            gear->play();
            break;
        case 1:
            gear->setPitch(0.02);
            break;
        case 2:
            gear->buttonClicked("ACTION_LOOP");
            break;
        case 3:
            gear->cliphotcue(2, true);
            break;
        case 4:
            gear->setSyncEnabled(true);
            break;
        default:
            gear->stop();
            break;
        }
        QCoreApplication::processEvents();
    }
    controller.join();
    stopAudioThread();
    settle();
    EXPECT_EQ(window.offGuiThread.load(), 0);
    EXPECT_TRUE(journal.contains("maximize"));
}

// While the GUI thread is busy, the timeline's notifications keep flowing: the gear's notifications only post, they
// never wait for the GUI thread. What they posted is applied once the GUI thread turns again.
TEST_F(PlayerGearThreadsTest, NotificationsFlowWhileTheGuiThreadIsBlocked)
{
    loadOne(30 * 44100);
    engine::timeline::test::Recorder positions;
    deck().setPositionCallback(&positions);
    gear->play();
    startAudio();
    const size_t before = positions.events().size();
    std::thread controller([&] {
        for (int i = 0; i < 200; ++i) {
            gear->handleAction(fader(Actions::ACTION_PITCH, i % 2 == 0 ? 0.4 : 0.6));
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    });
    // The GUI thread does not turn for half a second.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    controller.join();
    EXPECT_GT(positions.events().size(), before + 10) << "the notification thread stalled behind the GUI thread";
    stopAudioThread();
    deck().setPositionCallback(nullptr);
    EXPECT_TRUE(pump([&] { return journal.contains("pitch 1.625") && journal.contains("pitch -1.625"); }))
        << journal.join(" | ").toStdString();
}

// What the GUI thread shows is applied at its next pass of events even while a notification is posting at that very
// moment: the notifier's drain must already be queued when the GUI thread finds one pending. Before, a notifier
// stalled between taking its turn and posting it held back the GUI thread's own feedback (a refused sync showed
// nothing). Each round the notifier posts as the GUI thread's pass ends, and the GUI thread posts a little later; the
// window is narrow, so it shows where threads run slowly (as in the thread sanitizer's build).
TEST_F(PlayerGearThreadsTest, TheGuiThreadsFeedbackIsShownAtItsNextPassWhileNotificationsPost)
{
    loadOne(30 * 44100);
    constexpr int kRounds = 3000;
    std::atomic<int> turn{0};
    std::thread notifier([&] {
        for (int seen = 0; seen < kRounds;) {
            if (turn.load() == seen) {
                std::this_thread::yield();
                continue;
            }
            seen = turn.load();
            gear->onContainerPlayPitchChange(1.0);
        }
    });
    int late = 0;
    for (int i = 0; i < kRounds; ++i) {
        const bool on = i % 2 == 0;
        turn.store(i + 1);
        for (volatile int spin = 0; spin < (i * 37) % 400;)
            spin = spin + 1;
        gear->setKeylockOn(on);
        const QStringList keylock = shown().filter(QStringLiteral("button ACTION_KEYLOCK"));
        if (keylock.isEmpty() ||
            keylock.back() != QStringLiteral("button ACTION_KEYLOCK %1").arg(on ? "true" : "false"))
            ++late;
    }
    notifier.join();
    EXPECT_EQ(late, 0) << "of " << kRounds << " key lock presses, shown late";
}

} // namespace
} // namespace kestro::test
