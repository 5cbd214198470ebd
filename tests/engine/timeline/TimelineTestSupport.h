#pragma once

// A timeline test bench: a temporary home, a connection manager and a track cache of the test's own, generated WAV
// tracks of known samples, a recorder of the three timeline callbacks, and a fake device that pulls 512-frame periods
// from a deck's timeline on the calling thread.

#include "base/primitives/String.h"
#include "engine/ConnectionManager.h"
#include "engine/cache/CacheSystem.h"
#include "engine/timeline/TimelineContainerPositionCallbackIf.h"
#include "engine/timeline/TimelineContainerStateCallbackIf.h"
#include "engine/timeline/TimelineContainerVisualCallbackIf.h"
#include "support/TempHome.h"

#include "support/Waiting.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace engine::timeline
{
class TimelineContainer;
}

namespace engine::cache
{
class BlockSourceRegistry;
}

namespace engine::timeline::test
{

constexpr int kPeriodFrames = 512;

// Sample `channel` of frame `frame` of every generated track: a fixed pseudo-random sequence of 16-bit values, so
// that a WAV file holds it exactly and a frame read from the wrong place shows.
[[nodiscard]] float trackSample(int64_t frame, int channel);

// The deck's audio stages after a track: the clip's and then the deck's position stage each remove DC
// (y = x - x_prev + 0.9999 y_prev per channel, from silence). What a deck plays from a clip at position 0.
[[nodiscard]] std::vector<float> throughTwoDcFilters(const std::vector<float>& stereo);

using kestro::test::eventually;

// The recorder's type for a clip's tempo, which the deck tells once it has taken the clip's readiness.
constexpr int kItemTempo = 14;

// One thing the timeline told the deck.
struct Event
{
    int type = 0;
    int64_t position = 0;
    int64_t value = 0;
    double number = 0.0;
};

// Records what the three callbacks receive (notification thread), for the test thread to inspect.
class Recorder : public TimelineContainerPositionCallbackIf,
                 public TimelineContainerStateCallbackIf,
                 public TimelineContainerVisualCallbackIf
{
  public:
    // Runs on the notification thread after a type is recorded (to provoke calls from a callback). Set it before the
    // deck delivers anything and leave it set: the notification thread reads it without a lock.
    std::function<void(const Event&)> onEvent;

    [[nodiscard]] std::vector<Event> events() const;
    [[nodiscard]] int count(int type) const;
    [[nodiscard]] bool has(int type, int64_t value) const;
    void attach(TimelineContainer& container);

    // Position callback
    void onTimelinePositionChange(int64_t position, bool jumped) override;
    // State callback
    void onBeatSyncStateChange(int state) override { add({8, 0, state, 0.0}); }
    // Loop in as the position, loop out as the number.
    void onTimelineLoopingChange(bool looping, int64_t loopIn, int64_t loopOut) override
    {
        add({9, loopIn, looping, static_cast<double>(loopOut)});
    }
    void onContainerPlayPitchChange(double rate) override { add({10, 0, 0, rate}); }
    void onContainerEmpty() override { add({11, 0, 0, 0.0}); }
    void onContainerNotEmpty() override { add({12, 0, 0, 0.0}); }
    void onBpmGridChange(double bpm) override { add({13, 0, 0, bpm}); }
    void onItemBpmChange(double bpm, const String&) override { add({kItemTempo, 0, 0, bpm}); }
    void onPlayStateChange(int state) override { add({15, 0, state, 0.0}); }
    // Visual callback
    void onExportProgressChange(float progress) override { add({1, 0, 0, progress}); }
    void onExportProgressVisibleChange(bool visible) override { add({2, 0, visible, 0.0}); }
    void onExportAnalyzeProgressChange(float progress) override { add({3, 0, 0, progress}); }
    void onExportAnalyzeProgressVisibleChange(bool visible) override { add({4, 0, visible, 0.0}); }
    void onContentsChanged(bool removing) override { add({5, 0, removing, 0.0}); }
    void onRefresh() override { add({6, 0, 0, 0.0}); }
    void onItemWaveformChanged(TimelineItem*, int64_t position, int64_t frames) override
    {
        add({7, position, frames, 0.0});
    }

  private:
    void add(const Event& event);

    mutable std::mutex lock_;
    std::vector<Event> events_;
};

// Plays `deck` and waits until it has started: a start finds its audio decoded only when no other thread holds the
// clip at that moment, else the deck's worker starts it on its next pass. Tests that count periods after play count
// from the start itself, which a real device's clock, unlike the test's periods run back to back, leaves the worker
// time to make. False when the start never came.
[[nodiscard]] bool playStarted(TimelineContainer& deck);

// Pulls a deck's plain face one 512-frame period at a time on the calling thread, keeping what it played. Like a
// device, it gives the deck the stream position of each period (512 frames per period from 0); two fake devices
// pulled in turn are two decks on one device.
class FakeDevice
{
  public:
    explicit FakeDevice(TimelineContainer& deck);
    void period();
    // Periods, with a short sleep between them (the worker runs meanwhile), until `condition` holds; false when it
    // does not within `periods` periods.
    bool runUntil(const std::function<bool()>& condition, int periods = 4000);
    [[nodiscard]] const std::vector<float>& played() const { return played_; }
    void keep(bool keep) { keep_ = keep; }
    // Room for `periods` kept periods, so that keeping allocates nothing meanwhile.
    void reserve(size_t periods) { played_.reserve(periods * 2 * kPeriodFrames); }

  private:
    TimelineContainer& deck_;
    std::vector<float> buffer_;
    std::vector<float> played_;
    int64_t streamPosition_ = 0;
    bool keep_ = false;
};

// A track cache of two workers whose hotspots take their blocks from `registry` (null: the process-wide one) and
// whose items run no beat tracker.
[[nodiscard]] std::unique_ptr<cache::CacheSystem> makeTimelineCache(cache::BlockSourceRegistry* registry);

// A temporary home with the test's own connection manager and track cache (two workers; the beat generator has no
// tracker, so an analysis only decodes the track once and finishes without beats).
class TimelineFixture : public ::testing::Test
{
  protected:
    TimelineFixture();
    ~TimelineFixture() override;

    // A WAV track of `frames` frames of trackSample() in `channels` channels; returns its path.
    String writeTrack(const std::string& name, int64_t frames, int channels = 2);
    // The cache of tracks whose hotspots cannot open their decoder (a track that vanished after its facts were read).
    cache::CacheSystem& unreadableCache();

    kestro::test::TempHome home;
    ConnectionManager manager;
    std::unique_ptr<cache::CacheSystem> cache;

  private:
    std::unique_ptr<cache::CacheSystem> unreadable_;
};

} // namespace engine::timeline::test
