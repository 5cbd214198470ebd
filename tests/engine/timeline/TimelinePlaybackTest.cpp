// A track played from its file through a deck's timeline: to a sound device (virtual output, recorded and compared
// sample by sample), and period by period under the audio-thread guard.
#include "TimelineTestSupport.h"
#include "engine/DeviceClockSync.h"
#include "engine/output/BufferedDevice.h"
#include "engine/timeline/TimelineContainer.h"
#include "engine/timeline/TimelineItem.h"
#include "os/thread/AudioThreadScope.h"
#include "platform/audio/VirtualOutput.h"
#include "support/AudioFixtures.h"
#include "support/RealtimeScope.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <iterator>
#include <string>
#include <thread>

namespace engine::timeline::test
{
namespace
{

using kestro::test::RealtimeScope;

class TimelinePlaybackTest : public TimelineFixture
{
  protected:
    void TearDown() override { deck.reset(); }

    // A deck with one clip of the track at position 0, active, key lock off, tempo 1.0.
    TimelineItem* load(const String& path)
    {
        deck = std::make_unique<TimelineContainer>(&manager, cache.get());
        auto* item = new TimelineItem(path, 0, 0, cache.get(), &manager);
        deck->addItem(item, false);
        EXPECT_TRUE(eventually([&] { return item->playMode() == TimelineItem::kPlaying; }));
        EXPECT_TRUE(eventually([&] {
            DoubleBufferedVector<TimelineItem*>::Reader reader(deck->activeItems());
            return !reader.list().empty();
        }));
        // Decoded where it starts, as a loaded track is by the time it is played.
        EXPECT_TRUE(eventually([&] { return item->playReaderHolds(0); }));
        return item;
    }

    std::unique_ptr<TimelineContainer> deck;
};

// Key lock off and tempo 1.0: every recorded frame is the file's frame through the two position stages' DC filters
// (the clip's and the deck's), with no frame lost or repeated at a period seam or at the device's ring.
TEST_F(TimelinePlaybackTest, ATrackPlaysThroughTheDeviceSampleExact)
{
    const String path = writeTrack("device", 3 * 44100);
    const std::vector<float> file = kestro::test::readAudio(path.c_str());
    ASSERT_EQ(file.size(), 2u * 3 * 44100);
    const std::vector<float> expected = throughTwoDcFilters(file);
    TimelineItem* item = load(path);
    ASSERT_TRUE(playStarted(*deck));
    // The device's first pass fills its ring (4,096 frames) at once.
    ASSERT_TRUE(eventually([&] { return item->playReaderHolds(4096 + kPeriodFrames); }));

    DeviceClockSync clocks;
    auto output = std::make_unique<platform::audio::VirtualOutput>(2);
    platform::audio::VirtualOutput& virtualOutput = *output;
    output::BufferedDevice device(std::move(output), String("ALSA: Virtual output"), &manager, &clocks);
    device.setSampleRate(44100);
    device.setSampleFormat(SampleFormat(PCM_FLOAT));
    ASSERT_TRUE(manager.connect(&deck->plainFace(), &device));

    // The card takes a period every half period (twice real time) and waits for a period the device has not written
    // yet instead of playing silence; it also waits while the deck's next period is not decoded yet. This test is
    // about the frames, not about the machine's scheduling: a card running on its own clock heard silence whenever
    // the device's thread came late on a loaded machine (at the start, before its first pass, or later under a
    // sanitizer), and a cache worker held up for half a second on a loaded machine left the deck a block short at
    // twice real time (a real device gives it a second); every frame after such a silence was off.
    constexpr int64_t kFrames = 2 * 44100;
    constexpr int64_t kPeriod = output::BufferedDevice::kPeriodFrames;
    const auto periodTime = std::chrono::microseconds(kPeriod * 1000000 / 44100 / 2);
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    auto next = std::chrono::steady_clock::now();
    while (virtualOutput.recordedFrames() < kFrames + 1024) {
        ASSERT_LT(std::chrono::steady_clock::now(), giveUp) << "the device stopped writing";
        int64_t queued = 0;
        // What the device reads next, once the card makes room in its ring: the deck's next period.
        const bool decoded = item->playReaderHolds(deck->playPosition() + 2 * kPeriod);
        if (decoded && virtualOutput.queuedFrames(queued) && queued >= kPeriod) {
            ASSERT_EQ(virtualOutput.consume(kPeriod), kPeriod);
            next += periodTime;
            std::this_thread::sleep_until(next);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            next = std::chrono::steady_clock::now();
        }
    }
    ASSERT_TRUE(manager.disconnect(&deck->plainFace(), &device));
    const std::vector<unsigned char> bytes = virtualOutput.recording();
    std::vector<float> recorded(bytes.size() / 4);
    std::memcpy(recorded.data(), bytes.data(), recorded.size() * 4);

    // The device starts its output with the source frame its resampler's delay reaches (its first frames of the
    // deck are history, not output): find that frame, then every frame after it must be exact.
    int64_t skip = -1;
    for (int64_t d = 0; d < 64 && skip < 0; ++d) {
        bool same = true;
        for (int64_t k = 0; k < 256 && same; ++k)
            same = recorded[2 * k] == expected[2 * (k + d)] && recorded[2 * k + 1] == expected[2 * (k + d) + 1];
        if (same)
            skip = d;
    }
    ASSERT_GE(skip, 0) << "the recording does not start with the track";
    int64_t mismatches = 0;
    int64_t firstMismatch = -1;
    for (int64_t k = 0; k + skip < kFrames; ++k) {
        for (int c = 0; c < 2; ++c) {
            if (recorded[2 * k + c] != expected[2 * (k + skip) + c]) {
                if (firstMismatch < 0)
                    firstMismatch = k + skip;
                ++mismatches;
            }
        }
    }
    EXPECT_EQ(mismatches, 0) << "first at track frame " << firstMismatch << " (a period seam every 512 frames); "
                             << device.readMisses().figures().misses << " reads met a block not decoded yet";
}

// A steady 440 Hz tone at 0.25 played to a virtual device: a stop, and a cue release (a stop and then a seek back to
// the cue, as the deck's CUE button does when it is let go), ramp the sound to zero within 10 ms without a step
// larger than the tone's own largest step, and from then on the device gets exact zeros: nothing holds a sample.
TEST_F(TimelinePlaybackTest, StopAndCueReleaseRampToExactSilence)
{
    constexpr double kFrequency = 440.0;
    constexpr double kAmplitude = 0.25;
    const std::string file = home.file("tone.wav");
    ASSERT_TRUE(kestro::test::writeSine(file, 20.0, kFrequency, {}, kAmplitude));
    load(String(file.c_str()));

    DeviceClockSync clocks;
    auto output = std::make_unique<platform::audio::VirtualOutput>(2);
    platform::audio::VirtualOutput& virtualOutput = *output;
    output::BufferedDevice device(std::move(output), String("ALSA: Virtual output"), &manager, &clocks);
    device.setSampleRate(44100);
    device.setSampleFormat(SampleFormat(PCM_FLOAT));
    ASSERT_TRUE(manager.connect(&deck->plainFace(), &device));
    // The card takes a period every half period and never plays silence for a period not written yet (see above).
    constexpr int64_t kPeriod = output::BufferedDevice::kPeriodFrames;
    const auto periodTime = std::chrono::microseconds(kPeriod * 1000000 / 44100 / 2);
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    const auto recordUntil = [&](int64_t frames) {
        auto next = std::chrono::steady_clock::now();
        while (virtualOutput.recordedFrames() < frames) {
            if (std::chrono::steady_clock::now() > giveUp)
                return false;
            int64_t queued = 0;
            if (virtualOutput.queuedFrames(queued) && queued >= kPeriod) {
                if (virtualOutput.consume(kPeriod) != kPeriod)
                    return false;
                next += periodTime;
                std::this_thread::sleep_until(next);
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                next = std::chrono::steady_clock::now();
            }
        }
        return true;
    };

    struct Case
    {
        const char* what;
        bool cueRelease;
    };
    const Case cases[] = {{"stop", false}, {"cue release", true}};
    std::vector<int64_t> marks; // frames the card had taken when the stop was asked, and before the next play
    std::vector<int64_t> ends;
    int64_t recorded = 0;
    for (const Case& c : cases) {
        const int64_t from = deck->playPosition();
        deck->play(false);
        recorded += 22050;
        ASSERT_TRUE(recordUntil(recorded)) << c.what;
        ASSERT_GT(deck->playPosition(), from) << c.what;
        marks.push_back(virtualOutput.recordedFrames());
        deck->stop(false);
        if (c.cueRelease)
            deck->requestSeek(44100, 0.0f);
        recorded = virtualOutput.recordedFrames() + 22050;
        ASSERT_TRUE(recordUntil(recorded)) << c.what;
        ends.push_back(virtualOutput.recordedFrames());
    }
    ASSERT_TRUE(manager.disconnect(&deck->plainFace(), &device));
    const std::vector<unsigned char> bytes = virtualOutput.recording();
    std::vector<float> recording(bytes.size() / 4);
    std::memcpy(recording.data(), bytes.data(), recording.size() * 4);
    ASSERT_GE(recording.size(), static_cast<size_t>(2 * ends.back()));

    // The tone's largest step from one frame to the next.
    const double natural = kAmplitude * 2.0 * std::sin(M_PI * kFrequency / 44100.0);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        // From a little before the stop to the next play: the device had written every frame up to there before it.
        const int64_t from = marks[i] - 2 * kPeriod;
        const int64_t to = ends[i];
        int64_t lastLoud = -1;
        int64_t lastSound = -1;
        double largestStep = 0.0;
        for (int64_t k = from; k < to; ++k) {
            for (int c = 0; c < 2; ++c) {
                const float x = recording[static_cast<size_t>(2 * k + c)];
                if (std::fabs(x) >= 0.2f)
                    lastLoud = k;
                if (x != 0.0f)
                    lastSound = k;
                if (k > from)
                    largestStep =
                        std::max(largestStep,
                                 static_cast<double>(std::fabs(x - recording[static_cast<size_t>(2 * (k - 1) + c)])));
            }
        }
        ASSERT_GE(lastLoud, from) << "the tone was not playing before the stop";
        ASSERT_LT(lastSound + 4410, to) << "the output never fell to exact zeros";
        // The last loud frame lies within one period of the tone (100 frames) before the stop; the ramp takes 5 ms.
        EXPECT_LE(lastSound - lastLoud, 441) << "the sound took longer than 10 ms to reach exact zeros";
        EXPECT_LE(largestStep, natural * 1.05) << "a step larger than the tone's own at the stop";
    }
}

// A 0.25 tone standing near its crest for half a second and then played: the sound comes back as the tone, centred
// on zero from its first frames and no louder than the tone. The deck came to stand there by a stop, or by a jump while
// it stood (a cue point), where it never played. (A filter that took the held frames as DC while the deck stood gave
// them back as an offset of about the held value, fading over a quarter second: a thump.)
TEST_F(TimelinePlaybackTest, ADeckPlayedFromWhereItStoodStartsWithoutAnOffset)
{
    constexpr double kFrequency = 440.0;
    constexpr double kAmplitude = 0.25;
    const std::string file = home.file("crest.wav");
    ASSERT_TRUE(kestro::test::writeSine(file, 20.0, kFrequency, {}, kAmplitude));
    const auto nearTheCrest = [&](int64_t frame) {
        return std::fabs(std::sin(2.0 * M_PI * kFrequency * static_cast<double>(frame) / 44100.0)) > 0.9;
    };
    for (const bool stopped : {true, false}) {
        SCOPED_TRACE(stopped ? "stopped while playing" : "jumped there while standing");
        load(String(file.c_str()));
        FakeDevice device(*deck);
        if (stopped) {
            deck->play(false);
            ASSERT_TRUE(device.runUntil([&] {
                return deck->playPosition() > 20 * kPeriodFrames && nearTheCrest(deck->playPosition());
            })) << "the deck never stood near the tone's crest";
            deck->stop(false);
        } else {
            int64_t cue = 3 * 44100;
            while (!nearTheCrest(cue))
                ++cue;
            deck->requestSeek(cue, 0.0f);
            ASSERT_TRUE(device.runUntil([&] { return deck->playPosition() == cue; }));
        }
        for (int i = 0; i < 40; ++i)
            device.period();
        device.keep(true);
        device.reserve(30);
        ASSERT_TRUE(playStarted(*deck));
        for (int i = 0; i < 30; ++i)
            device.period();

        const std::vector<float>& played = device.played();
        size_t first = 0;
        while (first < played.size() / 2 && played[2 * first] == 0.0f && played[2 * first + 1] == 0.0f)
            ++first;
        constexpr size_t kCycles = 4410; // 44 whole cycles of the tone: their mean is zero
        ASSERT_LE(first + kCycles, played.size() / 2) << "the deck did not play";
        for (int c = 0; c < 2; ++c) {
            double sum = 0.0;
            double peak = 0.0;
            for (size_t k = first; k < first + kCycles; ++k) {
                sum += played[2 * k + c];
                peak = std::max(peak, static_cast<double>(std::fabs(played[2 * k + c])));
            }
            EXPECT_LT(std::fabs(sum / kCycles), 0.005) << "channel " << c << ": an offset after the start";
            EXPECT_LT(peak, kAmplitude * 1.02) << "channel " << c << ": louder than the tone";
        }
    }
}

// A key-locked deck that stood for a while (its stretcher reading ahead all the time) is heard from the position it
// shows within the first period after play: at tempo 1.0 the first frames heard are the track's frames from there
// (compared by frame-to-frame steps, which the deck's DC filters and its ramp in leave as they are), at 1.05 the
// stretched sound begins in that period.
TEST_F(TimelinePlaybackTest, AKeyLockedDeckIsHeardFromTheShownPositionInTheFirstPeriod)
{
    const String path = writeTrack("keylockstart", 10 * 44100);
    for (const float tempo : {1.0f, 1.05f}) {
        SCOPED_TRACE(testing::Message() << "tempo " << tempo);
        load(path);
        deck->setKeylockOn(true);
        deck->setStretchFactor(tempo);
        FakeDevice device(*deck);
        constexpr int64_t kShown = 3 * 44100;
        deck->requestSeek(kShown, 0.0f);
        ASSERT_TRUE(device.runUntil([&] { return deck->playPosition() == kShown; }));
        for (int i = 0; i < 20; ++i)
            device.period(); // standing: the stretcher reads ahead
        ASSERT_EQ(deck->playPosition(), kShown);
        device.keep(true);
        device.reserve(20);
        deck->play(false);
        // Started, not only asked to: a start whose clip the worker held for a moment waits for its next pass.
        ASSERT_TRUE(eventually([&] { return deck->isPlaying() && !deck->isStartPending(); }));
        for (int i = 0; i < 12; ++i)
            device.period();
        const std::vector<float>& played = device.played();
        size_t first = 0;
        while (first < played.size() / 2 && std::fabs(played[2 * first]) + std::fabs(played[2 * first + 1]) < 1e-4f)
            ++first;
        EXPECT_LT(first, static_cast<size_t>(kPeriodFrames)) << "the first sound came " << first << " frames late";
        if (tempo != 1.0f || first + 3000 > played.size() / 2)
            continue;
        int64_t skip = -1;
        for (int64_t d = 0; d < 8 && skip < 0; ++d) {
            double worst = 0.0;
            for (size_t k = 300; k < 3000; ++k) {
                for (int c = 0; c < 2; ++c) {
                    const double heard = played[2 * (first + k + 1) + c] - played[2 * (first + k) + c];
                    const int64_t frame = kShown + static_cast<int64_t>(k) + d;
                    worst = std::max(worst, std::fabs(heard - (trackSample(frame + 1, c) - trackSample(frame, c))));
                }
            }
            if (worst < 2e-3)
                skip = d;
        }
        EXPECT_GE(skip, 0) << "the first frames heard are not the track's from the shown position";
    }
}

// From the first period after play on, a deck advances by the period times its rate: nothing holds the start back.
TEST_F(TimelinePlaybackTest, EveryPeriodFromTheStartAdvancesByThePeriodTimesTheRate)
{
    const String path = writeTrack("rates", 5 * 44100);
    TimelineItem* item = load(path);
    for (const float rate : {1.0f, 1.07f, 0.93f}) {
        deck->stop(false);
        deck->setPlaybackRate(rate);
        FakeDevice device(*deck);
        device.period(); // stopped: the position stays
        const int64_t start = deck->playPosition();
        // Decoded where it starts, so that play starts at once (an undecoded start waits for its audio, which on a
        // loaded machine the cache's workers can take several periods to bring).
        ASSERT_TRUE(eventually([&] {
            return item->playReaderHolds(start) && item->playReaderHolds(start + TimelineContainer::kStartReadyFrames);
        }));
        deck->play(false);
        ASSERT_TRUE(eventually([&] { return !deck->isStartPending(); }));
        for (int k = 1; k <= 8; ++k) {
            device.period();
            EXPECT_NEAR(static_cast<double>(deck->playPosition()), start + k * 512.0 * rate, 1.0)
                << "rate " << rate << ", period " << k;
        }
    }
}

// With key lock on, the position is where the stretcher has read to: after the first period (which reads ahead as far
// as the stretcher holds) at tempo 1.0 the input passes and every period advances by exactly 512 frames; at any other
// tempo the library takes its input in 512-frame blocks when its output runs short, so the position leads or lags k x
// 512 x tempo by up to about a block and a half, and never drifts (over 1,000 periods a tempo off by 0.2 % would be
// 1,024 frames away).
TEST_F(TimelinePlaybackTest, AKeyLockedDeckAdvancesByThePeriodTimesTheTempoWithoutDrift)
{
    const String path = writeTrack("keylock", 15 * 44100);
    for (const float tempo : {1.0f, 1.05f, 0.93f}) {
        load(path);
        deck->setKeylockOn(true);
        deck->setStretchFactor(tempo);
        FakeDevice device(*deck);
        device.period(); // stopped: the position stays
        const int64_t start = deck->playPosition();
        deck->play(false);
        ASSERT_TRUE(eventually([&] { return !deck->isStartPending(); }));
        // The first period after play reads ahead as far as the stretcher holds (it is heard from its first frame,
        // see AKeyLockedDeckIsHeardFromTheShownPositionInTheFirstPeriod); from there on the position advances.
        device.period();
        const int64_t base = deck->playPosition();
        EXPECT_NEAR(static_cast<double>(base - start), fx::TimeStretch::kKeylockLatencyFrames + 512.0 * tempo, 1024.0);
        double worst = 0.0;
        for (int k = 1; k <= 1000; ++k) {
            device.period();
            const double off = static_cast<double>(deck->playPosition() - base) - k * 512.0 * tempo;
            worst = std::max(worst, std::fabs(off));
        }
        if (tempo == 1.0f)
            EXPECT_EQ(worst, 0.0) << "at unity every period advances 512 frames";
        else
            EXPECT_LT(worst, 1024.0) << "tempo " << tempo;
    }
}

// Periods of a playing deck allocate nothing and take only the allowed locks (the jog lock once per period, the time
// stretcher's lock, the channel locks of the nodes its pull reads, the pending-seek record's lock on a seek), also
// in the period that applies a seek.
TEST_F(TimelinePlaybackTest, PeriodsAndSeeksAllocateNothing)
{
    if (!RealtimeScope::hooksActive())
        GTEST_SKIP() << "allocation and lock hooks are compiled out under sanitizers";
    load(writeTrack("steady", 60 * 44100));
    deck->play(false);
    FakeDevice device(*deck);
    os::thread::AudioThreadScope audio;
    // Warm up (buffers grow) and stay near real time, so that the worker keeps the play reader ahead.
    const auto pace = [&] {
        device.period();
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
    };
    for (int i = 0; i < 100; ++i)
        pace();

    constexpr int kPeriods = 300;
    uint64_t allocations = 0;
    uint64_t frees = 0;
    uint64_t locks = 0;
    constexpr int64_t kTarget = 30 * 44100;
    bool jumped = false;
    for (int i = 0; i < kPeriods; ++i) {
        if (i == 100) // a seek lands in the middle: prepared by the worker, applied by a period
            deck->requestSeek(kTarget, 0.0f);
        jumped = jumped || deck->playPosition() >= kTarget;
        RealtimeScope scope;
        device.period();
        scope.end();
        allocations += scope.allocations();
        frees += scope.frees();
        locks += scope.locks();
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(frees, 0u);
    EXPECT_LE(locks, kPeriods * 8u);
    EXPECT_TRUE(jumped);
}

} // namespace
} // namespace engine::timeline::test
