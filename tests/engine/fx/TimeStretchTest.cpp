#include "engine/fx/TimeStretch.h"
#include "StretchTestSources.h"
#include "engine/ConnectionManager.h"
#include "support/RealtimeScope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

namespace engine::fx::test
{
namespace
{

constexpr int kPeriod = 512;
constexpr int kPeriodBytes = kPeriod * 8;

// A stage fed by a plain signal source and a seekable one, on a private connection manager.
class TimeStretchFixture : public ::testing::Test
{
  protected:
    explicit TimeStretchFixture(Signal signal = Signal::Sine, TimeStretch::KitFactory factory = nullptr)
        : source(signal)
        , seekable(signal)
        , stage(TimeStretch::kDefaultEngine, &manager, factory)
    {
        EXPECT_TRUE(manager.registerItem(this, &source, false, true, "source", 4, 2, 2));
        EXPECT_TRUE(manager.registerSeekableItem(this, &seekable, false, true, "source", 4, 2, 2));
        EXPECT_TRUE(manager.connect(&source, &stage.plainFace()));
        EXPECT_TRUE(manager.connectSeekable(&seekable, &stage.seekableFace()));
    }
    ~TimeStretchFixture() override
    {
        manager.unregisterItem(&source);
        manager.unregisterSeekableItem(&seekable);
    }

    std::vector<float> read(int frames)
    {
        std::vector<float> out(static_cast<size_t>(frames) * 2, -99.0f);
        EXPECT_EQ(stage.process(out.data(), frames * 8), frames * 8);
        return out;
    }
    // Periods of 512 frames until `frames` frames are read.
    std::vector<float> readPeriods(int64_t frames)
    {
        std::vector<float> all;
        all.reserve(static_cast<size_t>(frames + kPeriod) * 2);
        while (static_cast<int64_t>(all.size() / 2) < frames) {
            const std::vector<float> period = read(kPeriod);
            all.insert(all.end(), period.begin(), period.end());
        }
        return all;
    }

    ConnectionManager manager;
    SignalSource source;
    SeekableSignal seekable;
    TimeStretch stage;
};

class TimeStretchStaircase : public TimeStretchFixture
{
  protected:
    TimeStretchStaircase()
        : TimeStretchFixture(Signal::Staircase)
    {}
};

float peak(const std::vector<float>& samples)
{
    float m = 0.0f;
    for (float s : samples)
        m = std::max(m, std::fabs(s));
    return m;
}

TEST_F(TimeStretchStaircase, KeylockOffPassesTheInputThroughBitForBit)
{
    stage.setTempoFactor(1.25f); // ignored without key lock
    int64_t frame = 0;
    auto expectStaircase = [&](int frames) {
        const std::vector<float> out = read(frames);
        for (int k = 0; k < frames; ++k, ++frame) {
            ASSERT_EQ(out[2 * k], signalSample(Signal::Staircase, 0, frame, 0)) << "frame " << frame;
            ASSERT_EQ(out[2 * k + 1], signalSample(Signal::Staircase, 0, frame, 1)) << "frame " << frame;
        }
    };
    for (int frames : {512, 100, 1024, 7, 4096})
        expectStaircase(frames);
    stage.setKeylockOn(true);
    (void)read(kPeriod);
    frame = source.delivered();
    stage.setKeylockOn(false);
    expectStaircase(kPeriod);
    expectStaircase(333);
}

TEST(TimeStretchFactors, TempoIsTheInverseOfTheTimeRatioWithinTheLimits)
{
    ConnectionManager manager;
    TimeStretch stage(TimeStretch::kDefaultEngine, &manager);
    struct Case
    {
        float tempo;
        float expectedTempo;
    };
    for (const Case& c : {Case{1.0f, 1.0f}, Case{1.1f, 1.1f}, Case{0.9f, 0.9f}, Case{0.0f, 0.25f}, Case{-1.0f, 0.25f},
                          Case{10.0f, 4.0f}, Case{NAN, 1.0f}, Case{INFINITY, 1.0f}}) {
        stage.setTempoFactor(c.tempo);
        EXPECT_FLOAT_EQ(stage.tempoFactor(), c.expectedTempo) << c.tempo;
        EXPECT_FLOAT_EQ(stage.stretchFactor(), 1.0f / c.expectedTempo) << c.tempo;
    }
    stage.setPitchFactor(0.5f);
    EXPECT_FLOAT_EQ(stage.pitchFactor(), 0.5f);
    stage.setPitchFactor(0.0f);
    EXPECT_FLOAT_EQ(stage.pitchFactor(), 0.25f);
}

// A 440 Hz sine of 4 s, then silence, through the stage with key lock on.
class TimeStretchTempo : public TimeStretchFixture, public ::testing::WithParamInterface<float>
{
};

TEST_P(TimeStretchTempo, KeepsThePitchAndPlaysInputOverTempoFrames)
{
    const float tempo = GetParam();
    constexpr int64_t kInput = 4 * 44100;
    source.setSilentFrom(kInput);
    stage.setTempoFactor(tempo);
    stage.setKeylockOn(true);
    const double expectedLength = kInput / static_cast<double>(tempo);
    const std::vector<float> out = readPeriods(static_cast<int64_t>(expectedLength) + 44100);

    const std::vector<float> middle(out.begin() + 2 * 44100, out.begin() + 2 * (44100 + 16384));
    EXPECT_NEAR(peakFrequency(middle), 440.0, 4.4) << "tempo " << tempo;
    EXPECT_NEAR(static_cast<double>(audibleEnd(out)), expectedLength, expectedLength * 0.005) << "tempo " << tempo;
    EXPECT_GT(peak(std::vector<float>(out.begin(), out.begin() + 2 * 512)), 0.3f)
        << "the first frame read is the first frame heard";
}

INSTANTIATE_TEST_SUITE_P(Tempos, TimeStretchTempo, ::testing::Values(0.8f, 1.08f, 1.25f));

// At tempo and pitch 1.0 the library is skipped: the output is the input bit for bit, read ahead as far as the library
// would read. When the tempo moves, the audio runs on from the next frame (no gap, no jump) at the kept pitch.
TEST_F(TimeStretchFixture, AtUnityTheInputPassesAndLeavingUnityRunsOnSeamlessly)
{
    stage.setKeylockOn(true);
    constexpr int kBefore = 40 * kPeriod;
    const std::vector<float> before = readPeriods(kBefore);
    for (int k = 0; k < kBefore; ++k) {
        ASSERT_EQ(before[2 * k], signalSample(Signal::Sine, 440.0, k, 0)) << "frame " << k;
        ASSERT_EQ(before[2 * k + 1], signalSample(Signal::Sine, 440.0, k, 1)) << "frame " << k;
    }
    EXPECT_NEAR(static_cast<double>(source.delivered() - kBefore), TimeStretch::kKeylockLatencyFrames, 512.0)
        << "read ahead as with the library";

    stage.setTempoFactor(1.08f);
    const std::vector<float> after = readPeriods(80 * kPeriod);
    // A 0.5 sine at 440 Hz moves by at most 0.031 from one frame to the next; a gap or a jump moves by far more.
    float previous = before[2 * (kBefore - 1)];
    float largestStep = 0.0f;
    for (int k = 0; k < 4 * kPeriod; ++k) {
        largestStep = std::max(largestStep, std::fabs(after[2 * k] - previous));
        previous = after[2 * k];
    }
    EXPECT_LT(largestStep, 0.06f) << "the audio does not run on from the frame before";
    EXPECT_GT(peak(std::vector<float>(after.begin(), after.begin() + 2 * kPeriod)), 0.3f);
    const std::vector<float> middle(after.begin() + 2 * 8192, after.begin() + 2 * (8192 + 16384));
    EXPECT_NEAR(peakFrequency(middle), 440.0, 4.4);
}

// Back at tempo 1.0 the library stops at once: after a short cross from its output, the input passes bit for bit
// again (frame after frame of the staircase), and a sine runs on across the change without a gap or a jump.
TEST_F(TimeStretchStaircase, BackAtUnityTheInputPassesAgainAtOnce)
{
    stage.setKeylockOn(true);
    stage.setTempoFactor(1.05f);
    (void)readPeriods(40 * kPeriod);
    stage.setTempoFactor(1.0f);
    const std::vector<float> after = readPeriods(10 * kPeriod);
    const int first = TimeStretch::kUnityCrossFrames;
    const float start = after[2 * first];
    ASSERT_EQ(start, std::floor(start)) << "not an input frame after the cross";
    for (int k = first; k < 10 * kPeriod; ++k) {
        ASSERT_EQ(after[2 * k], start + static_cast<float>(k - first)) << "frame " << k;
        ASSERT_EQ(after[2 * k + 1], after[2 * k] + 0.25f) << "frame " << k;
    }
    EXPECT_GT(static_cast<double>(source.delivered()) - static_cast<double>(start) - (10 * kPeriod - first),
              TimeStretch::kKeylockLatencyFrames - 2.0 * kPeriod)
        << "read ahead as before";
}

TEST_F(TimeStretchFixture, BackAtUnityASineRunsOnWithoutAJump)
{
    stage.setKeylockOn(true);
    stage.setTempoFactor(1.08f);
    const std::vector<float> before = readPeriods(40 * kPeriod);
    stage.setTempoFactor(1.0f);
    const std::vector<float> after = readPeriods(8 * kPeriod);
    // A 0.5 sine at 440 Hz moves by at most 0.031 from one frame to the next.
    float previous = before[before.size() - 2];
    float largestStep = 0.0f;
    for (size_t k = 0; k < after.size() / 2; ++k) {
        largestStep = std::max(largestStep, std::fabs(after[2 * k] - previous));
        previous = after[2 * k];
    }
    EXPECT_LT(largestStep, 0.06f) << "the audio does not run on across the return to unity";
}

// Unity, leaving it, a seek back into unity and leaving it again, period after period: nothing is allocated.
TEST_F(TimeStretchFixture, UnityAndLeavingItAllocateNothing)
{
    if (!kestro::test::RealtimeScope::hooksActive())
        GTEST_SKIP() << "allocation and lock hooks are compiled out under sanitizers";
    stage.setKeylockOn(true);
    std::vector<float> out(2 * kPeriod);
    kestro::test::RealtimeScope scope;
    for (int round = 0; round < 2; ++round) {
        stage.setTempoFactor(1.0f);
        stage.discardOutput();
        for (int i = 0; i < 30; ++i)
            (void)stage.process(out.data(), kPeriodBytes);
        stage.setTempoFactor(1.08f);
        for (int i = 0; i < 30; ++i)
            (void)stage.process(out.data(), kPeriodBytes);
        stage.setTempoFactor(1.0f); // back at unity without a seek
        for (int i = 0; i < 30; ++i)
            (void)stage.process(out.data(), kPeriodBytes);
        stage.setTempoFactor(1.08f);
        for (int i = 0; i < 30; ++i)
            (void)stage.process(out.data(), kPeriodBytes);
    }
    scope.end();
    EXPECT_EQ(scope.allocations(), 0u);
}

TEST_F(TimeStretchFixture, SwitchingKeylockOnAgainDropsWhatWasQueuedBefore)
{
    stage.setKeylockOn(true);
    (void)readPeriods(20 * kPeriod);
    stage.setKeylockOn(false);
    (void)read(kPeriod); // passes through; the queue still holds stretched sine
    source.setSilentFrom(source.delivered());
    stage.setKeylockOn(true);
    EXPECT_LT(peak(read(kPeriod)), 1e-3f) << "stale audio from before the switch";
}

TEST_F(TimeStretchFixture, ASeekDropsTheAudioFromBeforeIt)
{
    stage.setTempoFactor(1.08f);
    stage.setKeylockOn(true);
    (void)readPeriods(20 * kPeriod);
    source.setSilentFrom(source.delivered()); // the audio after the seek is silence
    stage.discardOutput();
    EXPECT_LT(peak(read(kPeriod)), 1e-3f) << "stale audio from before the seek";
    EXPECT_LT(peak(read(kPeriod)), 1e-3f);
}

TEST(TimeStretchKit, AFailedCreationPassesTheInputThrough)
{
    ConnectionManager manager;
    SignalSource source(Signal::Staircase);
    TimeStretch stage(TimeStretch::kDefaultEngine, &manager,
                      [](TimeStretch::Engine) -> RubberBand::RubberBandStretcher* { return nullptr; });
    ASSERT_TRUE(manager.registerItem(&source, &source, false, true, "source", 4, 2, 2));
    ASSERT_TRUE(manager.connect(&source, &stage.plainFace()));
    EXPECT_FALSE(stage.hasKit());
    stage.setKeylockOn(true);
    stage.setTempoFactor(1.25f);
    std::vector<float> out(2 * kPeriod);
    for (int period = 0; period < 3; ++period) {
        ASSERT_EQ(stage.process(out.data(), kPeriodBytes), kPeriodBytes);
        for (int k = 0; k < kPeriod; ++k)
            ASSERT_EQ(out[2 * k], signalSample(Signal::Staircase, 0, period * kPeriod + k, 0));
    }
    manager.unregisterItem(&source);
}

// A source that blocks inside its read until released, like a decode of a missing block.
class BlockingSource : public DataReadAbs
{
  public:
    BlockingSource() { setSourceChannels(2); }
    int process(float* buffer, int bytes) noexcept override
    {
        entered.store(true);
        while (!released.load())
            std::this_thread::yield();
        std::fill(buffer, buffer + bytes / 4, 0.25f);
        return bytes;
    }
    std::atomic<bool> entered{false};
    std::atomic<bool> released{false};
};

TEST(TimeStretchLock, FactorsKeylockAndTheOtherFaceDoNotWaitForAPullUpstream)
{
    ConnectionManager manager;
    BlockingSource source;
    SeekableSignal seekable;
    TimeStretch stage(TimeStretch::kDefaultEngine, &manager);
    ASSERT_TRUE(manager.registerItem(&source, &source, false, true, "source", 4, 2, 2));
    ASSERT_TRUE(manager.registerSeekableItem(&seekable, &seekable, false, true, "source", 4, 2, 2));
    ASSERT_TRUE(manager.connect(&source, &stage.plainFace()));
    ASSERT_TRUE(manager.connectSeekable(&seekable, &stage.seekableFace()));
    stage.setKeylockOn(true);

    std::thread audio([&] {
        std::vector<float> out(2 * kPeriod);
        (void)stage.process(out.data(), kPeriodBytes);
    });
    while (!source.entered.load())
        std::this_thread::yield();
    // The audio thread is inside the pull now. Each of these returns while it stays there.
    stage.setTempoFactor(1.08f);
    stage.setPitchFactor(0.9f);
    stage.discardOutput();
    stage.setKeylockOn(false);
    stage.setKeylockOn(true);
    std::vector<float> other(2 * kPeriod);
    EXPECT_EQ(stage.process(other.data(), kPeriodBytes, 44100), kPeriodBytes) << "the stage's lock is free";
    EXPECT_FALSE(source.released.load());
    source.released.store(true);
    audio.join();
    EXPECT_FLOAT_EQ(stage.tempoFactor(), 1.08f);
    manager.unregisterItem(&source);
    manager.unregisterSeekableItem(&seekable);
}

TEST_F(TimeStretchFixture, TheSeekableFaceContinuesReadsAndRestartsPrimedElsewhere)
{
    stage.setTempoFactor(1.25f);
    stage.setKeylockOn(true);
    std::vector<float> out;
    int64_t position = 44100;
    for (int period = 0; period < 80; ++period, position += kPeriod) {
        std::vector<float> block(2 * kPeriod);
        ASSERT_EQ(stage.process(block.data(), kPeriodBytes, position), kPeriodBytes);
        out.insert(out.end(), block.begin(), block.end());
    }
    EXPECT_NEAR(peakFrequency(std::vector<float>(out.begin() + 2 * 4096, out.begin() + 2 * (4096 + 16384))), 440.0,
                4.4);
    EXPECT_GT(peak(std::vector<float>(out.begin(), out.begin() + 2 * 256)), 0.3f) << "primed with the audio before";

    std::vector<float> restart(2 * kPeriod);
    ASSERT_EQ(stage.process(restart.data(), kPeriodBytes, 300000), kPeriodBytes);
    EXPECT_GT(peak(restart), 0.3f) << "a read elsewhere restarts there at once";
}

// Silence, then the sine from input frame `onset` on; restartable.
class OnsetSource : public DataReadAbs
{
  public:
    OnsetSource() { setSourceChannels(2); }
    int process(float* buffer, int bytes) noexcept override
    {
        for (int64_t k = 0; k < bytes / 8; ++k, ++delivered)
            buffer[2 * k] = buffer[2 * k + 1] =
                delivered >= onset ? signalSample(Signal::Sine, 440.0, delivered, 0) : 0.0f;
        return bytes;
    }
    int64_t onset = 0;
    int64_t delivered = 0;
};

// The position engine's view of a key-locked deck runs ahead of what is heard by the input the stage holds: the input
// read before a period minus the input heard at the period's first frame, found from where an onset comes out. The
// onsets fall at every phase of the period against the library's hops, and of the few dozen periods over which a
// stage's latency runs down between two double hops; each of four stages (every stagger slot) is measured.
TEST(TimeStretchLatency, TheKeylockLatencyConstantMatchesTheStage)
{
    ConnectionManager manager;
    std::vector<std::unique_ptr<OnsetSource>> sources;
    std::vector<std::unique_ptr<TimeStretch>> stages;
    for (int slot = 0; slot < TimeStretch::kStaggerSlots; ++slot) {
        sources.push_back(std::make_unique<OnsetSource>());
        stages.push_back(std::make_unique<TimeStretch>(TimeStretch::kDefaultEngine, &manager));
        ASSERT_TRUE(manager.registerItem(sources.back().get(), sources.back().get(), false, true, "onset", 4, 2, 2));
        ASSERT_TRUE(manager.connect(sources.back().get(), &stages.back()->plainFace()));
        stages.back()->setKeylockOn(true);
    }
    std::vector<float> out(2 * kPeriod);
    for (float tempo : {0.8f, 1.0f, 1.08f, 1.25f}) {
        double slotsSum = 0.0;
        for (size_t s = 0; s < stages.size(); ++s) {
            OnsetSource& source = *sources[s];
            TimeStretch& stage = *stages[s];
            stage.setTempoFactor(tempo);
            double sum = 0.0;
            int onsets = 0;
            for (int64_t offset = 0; offset < 16000; offset += 2113) {
                source.delivered = 0;
                source.onset = 20000 + offset;
                stage.discardOutput();
                bool found = false;
                for (int period = 0; period < 300 && !found; ++period) {
                    const int64_t before = source.delivered;
                    ASSERT_EQ(stage.process(out.data(), kPeriodBytes), kPeriodBytes);
                    for (int k = 0; k < kPeriod && !found; ++k) {
                        if (std::fabs(out[2 * k]) > 0.05f) {
                            sum += static_cast<double>(before) - (static_cast<double>(source.onset) - k * tempo);
                            ++onsets;
                            found = true;
                        }
                    }
                }
            }
            ASSERT_EQ(onsets, 8);
            EXPECT_NEAR(sum / onsets, TimeStretch::kKeylockLatencyFrames, 256.0)
                << "tempo " << tempo << ", slot " << stage.staggerSlot();
            slotsSum += sum / onsets;
        }
        EXPECT_NEAR(slotsSum / static_cast<double>(stages.size()), TimeStretch::kKeylockLatencyFrames, 128.0)
            << "tempo " << tempo << ": the slots' mean";
    }
    for (auto& source : sources)
        manager.unregisterItem(source.get());
}

std::atomic<int64_t> fakeNow{0};
int64_t readFakeNow() noexcept
{
    return fakeNow.load();
}

// Four key-locked decks at one tempo, started together. In periods shorter than a block the stages take turns at
// running the library's hops (its work), so no period carries the hops of several decks; in periods of 512 frames
// each deck runs a hop per period and now and then two, and no two decks run their two in the same period (above
// tempo 1.0 because a hop gives less than a period, below it because of the library's rounding). No read lacks
// audio.
TEST(TimeStretchStagger, KeyLockedDecksAtOneTempoRunTheirHopsInDifferentPeriods)
{
    ConnectionManager manager;
    std::vector<std::unique_ptr<SignalSource>> sources;
    std::vector<std::unique_ptr<TimeStretch>> stages;
    std::vector<int> slots;
    for (int d = 0; d < 4; ++d) {
        sources.push_back(std::make_unique<SignalSource>(Signal::Sine, 220.0 * (d + 1)));
        stages.push_back(std::make_unique<TimeStretch>(TimeStretch::kDefaultEngine, &manager));
        ASSERT_TRUE(manager.registerItem(sources.back().get(), sources.back().get(), false, true, "source", 4, 2, 2));
        ASSERT_TRUE(manager.connect(sources.back().get(), &stages.back()->plainFace()));
        stages.back()->setTurnClock(&readFakeNow);
        stages.back()->setKeylockOn(true);
        slots.push_back(stages.back()->staggerSlot());
    }
    std::sort(slots.begin(), slots.end());
    EXPECT_EQ(slots, (std::vector<int>{0, 1, 2, 3})) << "four stages made one after the other";

    struct Case
    {
        int period;
        float tempo;
        int mostDecks; // decks that run hops in one period
        int mostHops;  // hops of all decks in one period
        int leastHops; // hops of all decks over 800 periods
    };
    // At tempo 1.05 a hop's 522 input frames become about 497 output frames; at 0.9, 461 become 512.
    for (const Case& c :
         {Case{64, 1.05f, 1, 1, 4 * 800 * 64 / 498 - 8}, Case{128, 1.05f, 1, 2, 4 * 800 * 128 / 498 - 8},
          Case{256, 1.05f, 2, 4, 4 * 800 * 256 / 498 - 8}, Case{512, 1.05f, 4, 5, 4 * 800 * 512 / 498 - 8},
          Case{512, 0.9f, 4, 5, 4 * 800 - 8}}) {
        SCOPED_TRACE(testing::Message() << c.period << " frames, tempo " << c.tempo);
        for (auto& stage : stages) { // started together
            stage->setTempoFactor(c.tempo);
            stage->discardOutput();
        }
        std::vector<float> out(2 * static_cast<size_t>(c.period));
        int mostDecks = 0;
        int mostHops = 0;
        int hops = 0;
        int64_t silent = 0;
        for (int p = 0; p < 1000; ++p) {
            fakeNow += static_cast<int64_t>(c.period) * 1000000000 / 44100 + 1;
            int decks = 0;
            int periodHops = 0;
            for (size_t d = 0; d < stages.size(); ++d) {
                const int before = sources[d]->reads(); // the stage reads its input for one hop at a time
                ASSERT_EQ(stages[d]->process(out.data(), c.period * 8), c.period * 8);
                if (p < 200) // the restart fills the queues
                    continue;
                hops += sources[d]->reads() - before;
                periodHops += sources[d]->reads() - before;
                decks += sources[d]->reads() != before ? 1 : 0;
                silent += peak(out) < 0.01f ? 1 : 0;
            }
            mostDecks = std::max(mostDecks, decks);
            mostHops = std::max(mostHops, periodHops);
        }
        EXPECT_GE(hops, c.leastHops);
        EXPECT_LE(mostDecks, c.mostDecks) << "decks that ran hops in the same period";
        EXPECT_LE(mostHops, c.mostHops) << "hops in one period";
        EXPECT_EQ(silent, 0) << "reads without audio";
    }
    for (auto& source : sources)
        manager.unregisterItem(source.get());
}

} // namespace
} // namespace engine::fx::test
