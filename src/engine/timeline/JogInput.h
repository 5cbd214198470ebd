#pragma once

#include "os/thread/CriticalSection.h"
#include "os/thread/HighResolutionTimestamp.h"

#include <atomic>
#include <cstdint>

namespace engine::fx
{
class ScratchPluginIf;
} // namespace engine::fx

namespace engine::timeline
{

// The jog input of a deck timeline: jog moves and touches from controller and mouse threads, handed to the deck's
// scratch modifier once per audio period, in order and each once.
//
// The events wait in a fixed ring (kCapacity events; further events are counted and dropped until the next period
// takes them). The ring, the jog timestamp and the touch-release timer of jogs without a touch sensor are guarded by
// the jog lock. Controller threads hold it to append one event; the audio thread holds it once per period while it
// checks the release timer and hands the events over (never longer: handing over allocates and waits for nothing).
class JogInput
{
  public:
    static constexpr int kCapacity = 1024;
    // Events waiting longer than this since the previous period (the deck was not read) are dropped, not replayed.
    static constexpr double kStaleMilliseconds = 200.0;
    // A jog without touch sensor (mode 2) is released this long after its last move.
    static constexpr double kReleaseMilliseconds = 10.0;

    // Jog modes.
    enum Mode : int
    {
        kTouchFromScratch = 0, // touched as the scratch modifier is (a platter with a touch sensor)
        kUntouched = 1,        // never touched: the jog bends the speed
        kTouchedUntilIdle = 2, // touched while it moves, released 10 ms after the last move
    };

    // The scratch modifier is borrowed; it outlives this object.
    explicit JogInput(fx::ScratchPluginIf& scratch);
    JogInput(const JogInput&) = delete;
    JogInput& operator=(const JogInput&) = delete;

    // Controller and mouse threads. A move stamped before the previous one only updates the timestamp.
    void jogMove(int value, HighResolutionTimestamp timestamp, int mode);
    // Controller and mouse threads: the platter's touch sensor.
    void setJogTouch(bool touched);

    // Audio thread, once per period before the pull: releases a mode-2 touch 10 ms after the last move, then hands the
    // waiting events to the scratch modifier, or drops them when the previous period was 200 ms or more ago.
    void deliver(HighResolutionTimestamp now) noexcept;

    [[nodiscard]] int pendingEvents() const;
    [[nodiscard]] uint64_t droppedEvents() const noexcept { return dropped_.load(std::memory_order_relaxed); }

  private:
    struct Event
    {
        int32_t microseconds = 0; // since the previous event
        int32_t value = 0;
        bool touched = false;
    };

    // Caller holds the jog lock.
    void appendLocked(int32_t microseconds, int32_t value, bool touched) noexcept;

    fx::ScratchPluginIf& scratch_;
    mutable os::thread::CriticalSection lock_; // the jog lock
    Event events_[kCapacity];
    int head_ = 0;
    int count_ = 0;
    HighResolutionTimestamp jogStamp_;
    HighResolutionTimestamp lastRead_;
    bool releasePending_ = false;
    HighResolutionTimestamp releaseTime_;
    std::atomic<uint64_t> dropped_{0};
};

} // namespace engine::timeline
