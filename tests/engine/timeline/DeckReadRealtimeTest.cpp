#include "PositionTestNodes.h"
#include "engine/ConnectionManager.h"
#include "engine/fx/TimeStretch.h"
#include "engine/timeline/BeatSyncRecord.h"
#include "engine/timeline/BeatSyncServer.h"
#include "engine/timeline/JogInput.h"
#include "engine/timeline/PendingSeek.h"
#include "engine/timeline/PositionWrapper.h"
#include "os/thread/AudioThreadScope.h"
#include "support/RealtimeScope.h"

#include <gtest/gtest.h>

#include <vector>

namespace engine::timeline::test
{
namespace
{

using kestro::test::RealtimeScope;

constexpr int kPeriod = 512;
constexpr int32_t kOwnBeat = 22050;    // 120 BPM
constexpr int32_t kMasterBeat = 21168; // 125 BPM

// A deck's read path as the timeline drives it, period by period: the pending-seek record is allowed, the jog input
// hands its events over, the beat sync is configured from the master's newest record, and the time stretcher (key
// lock on, tempo 1.08, synced to a faster master) pulls the position wrapper, which reads the clip mix. A master deck
// publishes every period; every 10th period a jog moves, every 100th a seek lands.
class DeckRead : public ::testing::TestWithParam<int>
{
  protected:
    DeckRead()
    {
        EXPECT_TRUE(manager.registerSeekableItem(this, &mix, false, true, "clips", 1, 2, 2));
        EXPECT_TRUE(manager.connectSeekable(&mix, &wrapper.seekableFace()));
        EXPECT_TRUE(manager.connect(&wrapper.plainFace(), &stretcher.plainFace()));
        fx::PositionEngine& engine = wrapper.engine();
        engine.setTimeStretcher(&stretcher);
        engine.setKeylock(true);
        engine.setStretchFactor(1.08f);
        stretcher.setTempoFactor(1.08f);
        stretcher.setPitchFactor(1.0f);
        stretcher.setKeylockOn(true);
        engine.start();
        output.resize(2 * kPeriod);
    }
    ~DeckRead() override
    {
        wrapper.engine().setTimeStretcher(nullptr);
        manager.unregisterSeekableItem(&mix);
    }

    void period()
    {
        if (periods % 100 == 99)
            wrapper.engine().publishValue(periods * 1000);
        if (periods % 10 == 0) {
            jog.jogMove(3, HighResolutionTimestamp::now(), JogInput::kUntouched);
            ++jogMoves;
        }
        seek.allow();
        jog.deliver(HighResolutionTimestamp::now());
        const auto position = static_cast<int64_t>(wrapper.engine().position(false));
        StreamInfo own;
        own.setWithoutPosition(wrapper.engine().speed(false), kOwnBeat, kOwnBeat,
                               static_cast<int32_t>(position % kOwnBeat), BeatInfo{}, false, true);
        wrapper.updateBeatSync(own, syncState, 0);
        (void)stretcher.process(output.data(), kPeriod * 8);

        masterPosition += kPeriod;
        StreamInfo master;
        BeatInfo beat;
        beat.playing = true;
        master.setWithoutPosition(1.0, kMasterBeat, kMasterBeat, static_cast<int32_t>(masterPosition % kMasterBeat),
                                  beat, true, true);
        BeatSyncServer::instance()->publish(toBeatSyncRecord(master));
        ++periods;
    }

    ConnectionManager manager;
    WaveSource mix{Wave::Sine};
    PositionWrapper wrapper{PCM_FLOAT, 2, &manager};
    fx::TimeStretch stretcher{fx::TimeStretch::kDefaultEngine, &manager};
    PendingSeek seek;
    JogInput jog{wrapper.scratch()};
    std::vector<float> output;
    int64_t masterPosition = 0;
    int64_t periods = 0;
    int64_t jogMoves = 0;
    int syncState = 2;
};

// Synced (2) and not (0, the stretcher runs at tempo 1.08).
TEST_P(DeckRead, SteadyPeriodsAllocateNothingAndTakeOnlyTheAllowedLocks)
{
    if (!RealtimeScope::hooksActive())
        GTEST_SKIP() << "allocation and lock hooks are compiled out under sanitizers";
    syncState = GetParam();
    os::thread::AudioThreadScope audio;
    for (int i = 0; i < 300; ++i) // warm up: buffers grow, the stretcher is primed, seeks and jogs happen once
        period();

    constexpr int kPeriods = 1000;
    const int pullsBefore = mix.served.load();
    const int64_t jogMovesBefore = jogMoves;
    RealtimeScope scope;
    for (int i = 0; i < kPeriods; ++i)
        period();
    scope.end();
    const uint64_t pulls = static_cast<uint64_t>(mix.served.load() - pullsBefore);
    const auto moves = static_cast<uint64_t>(jogMoves - jogMovesBefore);

    EXPECT_EQ(scope.allocations(), 0u);
    EXPECT_EQ(scope.frees(), 0u);
    // Per period: the pending-seek record's lock (allow) and the jog lock (hand-over); per jog move the jog lock.
    // The stretcher: its lock once per read and again after each pull, and each pull's direct-path test takes the
    // stretcher's and the wrapper's channel locks.
    EXPECT_EQ(scope.locks(), kPeriods * 2u + moves + kPeriods + pulls * 3u);
    EXPECT_GE(pulls, static_cast<uint64_t>(kPeriods) * (syncState == 2 ? 100 : 108) / 100 - 10)
        << "one input block per period, 8 % more at tempo 1.08";
}

INSTANTIATE_TEST_SUITE_P(SyncStates, DeckRead, ::testing::Values(0, 2));

using DeckReadSynced = DeckRead;

TEST_F(DeckReadSynced, TheSyncedKeylockedDeckPlaysTheMastersTempoAtItsOwnPitch)
{
    for (int i = 0; i < 200; ++i)
        period();
    EXPECT_FLOAT_EQ(stretcher.tempoFactor(), 1.0f) << "sync drives the speed; the stretcher only corrects pitch";
    EXPECT_NEAR(stretcher.pitchFactor(), static_cast<float>(kMasterBeat) / kOwnBeat, 1e-6);
    const double ratio = static_cast<double>(kOwnBeat) / kMasterBeat;
    EXPECT_NEAR(wrapper.engine().speed(false), ratio, 0.0101 * ratio) << "the ratio, nudged by at most 1 %";
    EXPECT_EQ(jog.droppedEvents(), 0u);
    EXPECT_EQ(wrapper.scratch().droppedJogEvents(), 0u);
}

} // namespace
} // namespace engine::timeline::test
