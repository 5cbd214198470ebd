#pragma once

#include "os/thread/CriticalSection.h"

#include <atomic>
#include <cstdint>

namespace engine::timeline
{

// The hand-over of a seek request from any thread to the timeline's worker thread, paced by the audio thread: at most
// one seek is taken per audio period, and a request made while another still waits replaces it.
//
//   control thread:  set(position, fade)  then wake the worker
//   worker thread:   if (take(&position)) ... prepare the seek, which the next audio period applies
//   audio thread:    allow()  once the period that applied a taken seek has been read
//
// Threads and locks: every operation runs under the record's own lock, held for a few instructions (the audio thread
// enters it once per allow()). The fade time (milliseconds) is also readable without the lock.
class PendingSeek
{
  public:
    PendingSeek() = default;
    PendingSeek(const PendingSeek&) = delete;
    PendingSeek& operator=(const PendingSeek&) = delete;

    // Any thread: stores the requested frame and the fade (the deck's overview strip passes 50 ms, internal seeks 0)
    // and marks the request pending.
    void set(int64_t position, float fadeMilliseconds);
    // Worker thread: when a request is pending and allowed, clears both, remembers the position as the last one handed
    // over, gives it and returns true. Otherwise gives the last position handed over and returns false.
    [[nodiscard]] bool take(int64_t* position);
    // Audio thread: lets the next request through.
    void allow();

    [[nodiscard]] float fadeTime() const noexcept { return fadeMilliseconds_.load(std::memory_order_relaxed); }
    [[nodiscard]] bool isPending() const;

  private:
    int64_t position_ = 0;
    int64_t last_ = 0;
    mutable os::thread::CriticalSection lock_;
    bool allowed_ = true;
    bool pending_ = false;
    std::atomic<float> fadeMilliseconds_{0.0f};
};

} // namespace engine::timeline
