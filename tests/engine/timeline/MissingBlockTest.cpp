// A playing deck whose track's blocks are not decoded in time: the audio thread never decodes (no decoder call, no
// file, no lock beyond a steady period's, no allocation), plays silence only where a block was missing, and is back
// to full audio once the cache catches up; a seek still waits for its first block.
#include "TimelineTestSupport.h"
#include "engine/ReadMissCounter.h"
#include "engine/cache/BlockSourceRegistry.h"
#include "engine/cache/CacheItem.h"
#include "engine/cache/CacheNotification.h"
#include "engine/decoder/AudioStream.h"
#include "engine/decoder/DecoderFactory.h"
#include "engine/decoder/StreamNotification.h"
#include "engine/timeline/JogInput.h"
#include "engine/timeline/TimelineContainer.h"
#include "engine/timeline/TimelineItem.h"
#include "os/thread/AudioThreadScope.h"
#include "os/thread/HighResolutionTimestamp.h"
#include "support/RealtimeScope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace engine::timeline::test
{
namespace
{

using kestro::test::RealtimeScope;
using namespace std::chrono_literals;

constexpr int64_t kTrackFrames = 40 * 44100;

// What the tests do to the decoding of their tracks, and what it saw.
struct DecodeControl
{
    std::atomic<bool> held{false};         // decodes wait (a stalled disk)
    std::atomic<int> delayMilliseconds{0}; // each decode call takes this long (a slow decoder)
    std::atomic<int64_t> reportLength{0};  // reported by the next decode call, once
    std::atomic<int> calls{0};
    std::atomic<int> audioThreadCalls{0};
};

// Sits between a track's decoder and its stream.
class ControlledStream : public StreamNotification
{
  public:
    ControlledStream(StreamNotification* inner, decoder::DecoderNotification* listener, DecodeControl& control)
        : inner_(inner)
        , listener_(listener)
        , control_(control)
    {}
    int32_t readStream(void* destination, int32_t byteCount, int64_t position) override
    {
        control_.calls.fetch_add(1);
        if (os::thread::isAudioThread())
            control_.audioThreadCalls.fetch_add(1);
        while (control_.held.load())
            std::this_thread::sleep_for(1ms);
        if (const int delay = control_.delayMilliseconds.load()) {
            // Spins, as a decode computes: a decode on the audio thread shows in that thread's CPU time.
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(delay);
            while (std::chrono::steady_clock::now() < until) {
            }
        }
        if (const int64_t length = control_.reportLength.exchange(0))
            listener_->lengthChanged(length);
        return inner_->readStream(destination, byteCount, position);
    }

  private:
    StreamNotification* inner_;
    decoder::DecoderNotification* listener_;
    DecodeControl& control_;
};

// A client of the track's cache item that notes where length reports arrive.
class LengthListener : public cache::CacheNotification
{
  public:
    void analysisFinished() override {}
    void analysisProgress(int64_t, int64_t) override {}
    void blockReady(cache::Hotspot*) override {}
    void lengthKnown(cache::Hotspot*, int64_t* frames) override
    {
        if (os::thread::isAudioThread())
            onAudioThread.store(true);
        last.store(*frames);
    }
    void hotspotRemoved(cache::Hotspot*) override {}

    std::atomic<int64_t> last{0};
    std::atomic<bool> onAudioThread{false};
};

double threadCpuMilliseconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1.0e6;
}

class MissingBlockTest : public TimelineFixture
{
  protected:
    MissingBlockTest()
        : registry([this](const String& path, decoder::DecoderNotification* listener) {
            std::unique_ptr<decoder::DecoderIf> opened = decoder::createDecoder(path, listener);
            AudioStream* stream = opened != nullptr ? opened->audioStream() : nullptr;
            if (stream != nullptr && stream->streamCallback() != nullptr) {
                std::lock_guard<std::mutex> guard(streamsLock);
                streams.push_back(std::make_unique<ControlledStream>(stream->streamCallback(), listener, control));
                stream->setStreamCallback(streams.back().get());
            }
            return opened;
        })
        , slowCache(makeTimelineCache(&registry))
    {}
    void TearDown() override
    {
        control.held.store(false);
        control.delayMilliseconds.store(0);
        if (item != nullptr && item->getCacheItem() != nullptr)
            item->getCacheItem()->removeNotification(&lengths);
        deck.reset();
        slowCache->shutdown();
    }

    // A deck playing a clip of a 40 s track from position 0, its play reader's window decoded; `keep`: the device
    // keeps what it played.
    void startPlaying(bool keep)
    {
        deck = std::make_unique<TimelineContainer>(&manager, slowCache.get());
        item = new TimelineItem(writeTrack("slow", kTrackFrames), 0, 0, slowCache.get(), &manager);
        deck->addItem(item, false);
        ASSERT_TRUE(eventually([&] { return item->playMode() == TimelineItem::kPlaying; }));
        ASSERT_TRUE(eventually([&] {
            DoubleBufferedVector<TimelineItem*>::Reader reader(deck->activeItems());
            return !reader.list().empty();
        }));
        item->getCacheItem()->addNotification(&lengths);
        ASSERT_TRUE(eventually([&] { return item->playReaderHolds(0); }));
        deck->play(false);
        device = std::make_unique<FakeDevice>(*deck);
        device->keep(keep);
        device->reserve(keep ? 1000 : 0);
    }
    // One period on this thread as an audio thread, paced at real time; returns the misses it met.
    uint64_t period(double* cpuMilliseconds = nullptr)
    {
        const uint64_t before = misses.figures().misses;
        const double start = threadCpuMilliseconds();
        {
            os::thread::AudioThreadScope audio;
            ReadMissCounter::Scope counting(&misses);
            device->period();
        }
        if (cpuMilliseconds != nullptr)
            *cpuMilliseconds = threadCpuMilliseconds() - start;
        std::this_thread::sleep_for(std::chrono::microseconds(11600));
        return misses.figures().misses - before;
    }

    DecodeControl control;
    std::mutex streamsLock;
    std::vector<std::unique_ptr<ControlledStream>> streams; // outlive the decoders they sit in
    cache::BlockSourceRegistry registry;
    std::unique_ptr<cache::CacheSystem> slowCache;
    std::unique_ptr<TimelineContainer> deck;
    TimelineItem* item = nullptr;
    std::unique_ptr<FakeDevice> device;
    ReadMissCounter misses;
    LengthListener lengths;
};

// How the guarded deck plays: key lock (tempo 1.05) and a scratching jog, or neither.
struct DeckStyle
{
    bool keylock;
    bool scratching;
};

class MissingBlockGuardTest : public MissingBlockTest, public ::testing::WithParamInterface<DeckStyle>
{
  protected:
    void jog(int i)
    {
        if (GetParam().scratching && i % 4 == 0)
            deck->jogMove(i % 8 == 0 ? 6 : -2, static_cast<uint64_t>(HighResolutionTimestamp::now().counter),
                          JogInput::kTouchedUntilIdle);
    }
};

// The decoder stalls: the periods that meet the end of the decoded audio call no decoder, touch no file, allocate
// nothing and take no lock a steady period does not take (no decode lock, no feed lock). The length the decoder
// reports when it resumes reaches the track's item on a cache thread.
TEST_P(MissingBlockGuardTest, APeriodThatMeetsAMissingBlockTouchesNoDecoderFileOrFeedLock)
{
    if (!RealtimeScope::hooksActive())
        GTEST_SKIP() << "allocation, lock and file hooks are compiled out under sanitizers";
    startPlaying(false);
    if (GetParam().keylock) {
        deck->setKeylockOn(true);
        deck->setStretchFactor(1.05f);
    }
    for (int i = 0; i < 40; ++i) { // warm up: buffers grow, the stretcher is made
        jog(i);
        ASSERT_EQ(period(), 0u);
    }
    uint64_t steadyLocks = 0;
    for (int i = 0; i < 20; ++i) {
        jog(i);
        RealtimeScope scope;
        period();
        scope.end();
        steadyLocks = std::max(steadyLocks, scope.locks());
    }

    control.reportLength.store(kTrackFrames - 3 * 4410);
    control.held.store(true);
    int missingPeriods = 0;
    uint64_t allocations = 0;
    uint64_t fileAccesses = 0;
    uint64_t locks = 0;
    for (int i = 0; i < 400 && missingPeriods < 10; ++i) {
        jog(i);
        RealtimeScope scope;
        const uint64_t met = period();
        scope.end();
        if (met == 0)
            continue;
        ++missingPeriods;
        allocations += scope.allocations() + scope.frees();
        fileAccesses += scope.fileAccesses();
        locks = std::max(locks, scope.locks());
    }
    control.held.store(false);

    EXPECT_EQ(missingPeriods, 10) << "the stalled decoder never left a block missing";
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(fileAccesses, 0u);
    EXPECT_LE(locks, steadyLocks) << "a period with a missing block took a lock a steady one does not";
    EXPECT_EQ(control.audioThreadCalls.load(), 0);
    EXPECT_TRUE(eventually([&] { return lengths.last.load() == kTrackFrames - 3 * 4410; }));
    EXPECT_FALSE(lengths.onAudioThread.load());
    EXPECT_EQ(item->getCacheItem()->sizeSamples(), kTrackFrames - 3 * 4410);
}

INSTANTIATE_TEST_SUITE_P(Decks, MissingBlockGuardTest,
                         ::testing::Values(DeckStyle{false, false}, DeckStyle{true, true}),
                         [](const ::testing::TestParamInfo<DeckStyle>& info) {
                             return info.param.keylock ? std::string("KeyLockedScratching") : std::string("Plain");
                         });

// Undoes the deck's two DC-removing stages on one channel of what the device played (both start from silence).
std::vector<double> beforeTheDcFilters(const std::vector<float>& played, int channel)
{
    std::vector<double> source(played.size() / 2);
    double y1 = 0.0, x1 = 0.0, z1 = 0.0;
    for (size_t k = 0; k < source.size(); ++k) {
        const double z = played[2 * k + static_cast<size_t>(channel)];
        const double y = z + y1 - 0.9999 * z1; // the second stage's input
        const double x = y + x1 - 0.9999 * y1; // the first stage's input
        z1 = z;
        y1 = y;
        x1 = x;
        source[k] = x;
    }
    return source;
}

// A decoder that needs 20 ms of CPU per block and stalls for a while: no period of the audio thread holds a decode,
// the output holds silence only in the periods that met a missing block (or the one after, which plays what its
// stage read ahead), and the deck is back to full audio once the cache has caught up.
TEST_F(MissingBlockTest, ASlowDecoderLeavesSilenceOnlyWhereBlocksWereMissing)
{
    startPlaying(true);
    std::vector<uint64_t> met;
    double worstCpu = 0.0;
    const auto run = [&](int periods) {
        for (int i = 0; i < periods; ++i) {
            double cpu = 0.0;
            met.push_back(period(&cpu));
            if (met.size() > 10)
                worstCpu = std::max(worstCpu, cpu);
        }
    };
    run(40);
    control.held.store(true); // the disk stalls for longer than the decoded lead lasts
    run(150);
    control.delayMilliseconds.store(20);
    control.held.store(false);
    int clean = 0;
    for (int i = 0; i < 300 && clean < 40; ++i) {
        run(1);
        clean = met.back() == 0 ? clean + 1 : 0;
    }

    const auto missing = static_cast<int>(std::count_if(met.begin(), met.end(), [](uint64_t m) { return m > 0; }));
    EXPECT_GT(missing, 0) << "no block was ever missing";
    EXPECT_EQ(clean, 40) << "the deck did not come back to full audio";
    EXPECT_EQ(control.audioThreadCalls.load(), 0);
    // A decode here spins for 20 ms of CPU; a period of the deck takes well under 1 ms. The bound leaves room for a
    // shared machine's preemption (a cold cache after it), which this test cannot control. ThreadSanitizer makes a
    // period itself take up to about 17 ms on a loaded machine: there the count of decoder calls above says it.
#if !defined(__SANITIZE_THREAD__)
    EXPECT_LT(worstCpu, 10.0) << "a period took a decode's time";
#endif

    const std::vector<float>& played = device->played();
    const std::vector<double> left = beforeTheDcFilters(played, 0);
    const std::vector<double> right = beforeTheDcFilters(played, 1);
    // The deck plays track frame k + skip at output frame k; find skip in the steady start.
    int64_t skip = -1;
    for (int64_t d = 0; d < 64 && skip < 0; ++d) {
        bool same = true;
        for (int64_t k = 20 * kPeriodFrames; k < 21 * kPeriodFrames && same; ++k)
            same = std::fabs(left[k] - trackSample(k + d, 0)) < 1e-3;
        if (same)
            skip = d;
    }
    ASSERT_GE(skip, 0) << "the deck's output is not the track";
    int64_t wrong = 0;
    int64_t silentWithoutMiss = 0;
    for (size_t p = 20; p < met.size(); ++p) {
        const bool mayBeSilent = met[p] > 0 || met[p - 1] > 0;
        for (int64_t k = static_cast<int64_t>(p) * kPeriodFrames; k < static_cast<int64_t>(p + 1) * kPeriodFrames;
             ++k) {
            const bool audio = std::fabs(left[k] - trackSample(k + skip, 0)) < 1e-3 &&
                               std::fabs(right[k] - trackSample(k + skip, 1)) < 1e-3;
            const bool silent = std::fabs(left[k]) < 1e-3 && std::fabs(right[k]) < 1e-3;
            if (!audio && !silent)
                ++wrong;
            else if (!audio && !mayBeSilent)
                ++silentWithoutMiss;
        }
    }
    EXPECT_EQ(wrong, 0) << "frames that are neither the track nor silence";
    EXPECT_EQ(silentWithoutMiss, 0) << "silence where no block was missing";
}

// A seek prepared while the decoder is slow still waits for its first blocks: the periods after the jump play the
// target's audio, none of them meets a missing block.
TEST_F(MissingBlockTest, ASeekWaitsForItsFirstBlocksWhileTheDecoderIsSlow)
{
    startPlaying(false);
    for (int i = 0; i < 20; ++i)
        period();
    control.delayMilliseconds.store(20);
    constexpr int64_t kTarget = 25 * 44100;
    deck->requestSeek(kTarget, 0.0f);
    int waited = 0;
    while (deck->playPosition() < kTarget && waited < 400) {
        period();
        ++waited;
    }
    ASSERT_GE(deck->playPosition(), kTarget) << "the seek never landed";
    uint64_t after = 0;
    for (int i = 0; i < 20; ++i)
        after += period();
    EXPECT_EQ(after, 0u) << "periods after the jump met missing blocks";
    EXPECT_GT(waited, 0);
}

// A jump far into a track whose audio no reader has decoded, with a decoder that needs 20 ms per call: the play
// reader, which also holds seconds behind the position, has the audio after the target decoded first, so the
// periods after the jump meet no missing block while the blocks behind are still decoding.
TEST_F(MissingBlockTest, AfterAJumpTheAudioAheadIsDecodedBeforeTheAudioBehind)
{
    control.delayMilliseconds.store(20);
    startPlaying(false);
    constexpr int64_t kTarget = 30 * 44100;
    deck->requestSeek(kTarget, 0.0f);
    for (int i = 0; i < 400 && deck->playPosition() < kTarget; ++i)
        period();
    ASSERT_GE(deck->playPosition(), kTarget) << "the seek never landed";
    uint64_t met = 0;
    for (int i = 0; i < 80; ++i)
        met += period();
    EXPECT_EQ(met, 0u) << "periods after the jump met missing blocks";
}

// A deck scratched backward for seconds, from the jog as a controller moves it (1x, 2x, then 3x backward), while
// the decoder needs 10 ms per call: every period plays the track, none meets a missing block. The reader keeps
// enough decoded behind the position for the scratch to run into.
TEST_F(MissingBlockTest, ALongBackwardScratchNeverMeetsAMissingBlock)
{
    startPlaying(true);
    constexpr int64_t kTarget = 30 * 44100;
    deck->requestSeek(kTarget, 0.0f);
    for (int i = 0; i < 400 && deck->playPosition() < kTarget; ++i)
        period();
    ASSERT_GE(deck->playPosition(), kTarget) << "the seek never landed";
    for (int i = 0; i < 60; ++i)
        period();
    control.delayMilliseconds.store(10);

    // One jog move per period, stamped a period apart: a move of `ticks` per period is about ticks x kJogSpeed.
    constexpr double kJogSpeed = 0.00155;
    const auto periodNanoseconds = static_cast<int64_t>(1.0e9 * kPeriodFrames / 44100.0);
    int64_t stamp = HighResolutionTimestamp::now().counter;
    deck->setJogTouch(true);
    const int64_t from = deck->playPosition();
    const size_t firstFrame = device->played().size() / 2;
    uint64_t met = 0;
    for (const double speed : {-1.0, -2.0, -3.0}) {
        for (int i = 0; i < 90; ++i) {
            stamp += periodNanoseconds;
            deck->jogMove(static_cast<int>(speed / kJogSpeed), static_cast<uint64_t>(stamp),
                          JogInput::kTouchFromScratch);
            met += period();
        }
    }
    deck->setJogTouch(false);
    const int64_t to = deck->playPosition();

    EXPECT_GT(from - to, 5 * 44100) << "the scratch went back from " << from << " to " << to;
    EXPECT_EQ(met, 0u) << "periods met missing blocks";
    // The track is noise: from one frame to the next it steps by about a third of its range, at any scratch speed. A
    // missing block plays silence, which the deck's DC filters turn into a slow drift: a stretch of 32 frames that
    // hardly steps is no part of the track.
    const std::vector<float>& played = device->played();
    int silentStretches = 0;
    int run = 0;
    for (size_t k = firstFrame + 10 * kPeriodFrames; k < played.size() / 2; ++k) {
        const bool still = std::fabs(played[2 * k] - played[2 * k - 2]) < 1e-3 &&
                           std::fabs(played[2 * k + 1] - played[2 * k - 1]) < 1e-3;
        run = still ? run + 1 : 0;
        silentStretches += run == 32 ? 1 : 0;
    }
    EXPECT_EQ(silentStretches, 0) << "the scratch played silence";
}

// Play pressed right after a track was loaded, before its first block is decoded (the decoder stalls): the deck
// counts as playing but holds its position until the block is there, and then starts with the track's first frames
// instead of running on through silence. Compared by frame-to-frame steps, which the deck's DC filters and its ramp
// in leave as they are (within 2e-3).
TEST_F(MissingBlockTest, PlayRightAfterLoadStartsWithTheTracksFirstFrames)
{
    control.held.store(true);
    deck = std::make_unique<TimelineContainer>(&manager, slowCache.get());
    item = new TimelineItem(writeTrack("early", kTrackFrames), 0, 0, slowCache.get(), &manager);
    deck->addItem(item, false);
    ASSERT_TRUE(eventually([&] { return item->playMode() == TimelineItem::kPlaying; }));
    deck->play(false);
    EXPECT_TRUE(deck->isPlaying());
    device = std::make_unique<FakeDevice>(*deck);
    device->keep(true);
    device->reserve(600);
    for (int i = 0; i < 20; ++i)
        period();
    EXPECT_EQ(deck->playPosition(), 0) << "the deck ran on before its first block was decoded";
    control.held.store(false);
    int waited = 0;
    while (deck->playPosition() == 0 && waited < 400) {
        period();
        ++waited;
    }
    ASSERT_GT(deck->playPosition(), 0) << "the deck never started";
    for (int i = 0; i < 20; ++i)
        period();

    const std::vector<float>& played = device->played();
    size_t first = 0;
    while (first < played.size() / 2 && played[2 * first] == 0.0f && played[2 * first + 1] == 0.0f)
        ++first;
    ASSERT_LT(first + 4000, played.size() / 2) << "the deck played nothing";
    // Output frame first + k plays source frame k + skip (a frame or two, as the ramp in begins).
    int64_t skip = -1;
    double worst = 0.0;
    for (int64_t d = 0; d < 8 && skip < 0; ++d) {
        worst = 0.0;
        for (size_t k = 300; k < 4000; ++k) {
            for (int c = 0; c < 2; ++c) {
                const double heard = played[2 * (first + k + 1) + c] - played[2 * (first + k) + c];
                const double track =
                    trackSample(static_cast<int64_t>(k) + d + 1, c) - trackSample(static_cast<int64_t>(k) + d, c);
                worst = std::max(worst, std::fabs(heard - track));
            }
        }
        if (worst < 2e-3)
            skip = d;
    }
    EXPECT_GE(skip, 0) << "the first frames heard are not the track's first frames";
}

} // namespace
} // namespace engine::timeline::test
