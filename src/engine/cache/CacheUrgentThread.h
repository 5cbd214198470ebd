#pragma once

#include "os/thread/Semaphore.h"
#include "os/thread/Thread.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <semaphore>
#include <vector>

namespace engine::cache
{

class Hotspot;

// The cache's thread for urgent blocks ("Cache urgent thread"): the blocks that a read on an audio thread found
// missing. The audio thread hands the hotspot over with push() (lock-free, no allocation, no wait) and the thread
// wakes at once, takes the hotspots from its owner (takeUrgent(), which drops those being removed) and decodes their
// urgent blocks (Hotspot::decodeUrgent, ahead of the workers at the path's decode lock).
//
// A thread of its own rather than a task for the workers: an urgent block then never waits for a worker to come free
// (a worker may be in the middle of a high-priority step of several blocks), nor for the scheduler.
//
// push(): any thread. drain(): the owner, under its worker lock (the only consumer side). stop(): the owner, once.
class CacheUrgentThread
{
  public:
    // Hands out the next hotspot to serve (null: none left) and hears when it is served; both on this thread.
    class Owner
    {
      public:
        virtual Hotspot* takeUrgent() = 0;
        virtual void urgentServed(Hotspot* hotspot) = 0;

      protected:
        ~Owner() = default;
    };

    static constexpr uint32_t kSlots = 256;

    explicit CacheUrgentThread(Owner* owner);
    // stop().
    ~CacheUrgentThread();
    CacheUrgentThread(const CacheUrgentThread&) = delete;
    CacheUrgentThread& operator=(const CacheUrgentThread&) = delete;

    [[nodiscard]] bool started() const noexcept { return started_; }
    // Queues the hotspot and wakes the thread. False when every slot is taken (nothing queued).
    bool push(Hotspot* hotspot) noexcept;
    // Moves every queued hotspot to the back of `into`, oldest first.
    void drain(std::vector<Hotspot*>& into);
    // Ends the thread after the hotspot in hand and waits for it. Idempotent.
    void stop();

  private:
    struct Slot
    {
        // 2t: free for the producer of turn t; 2t + 1: holds the hotspot of turn t.
        std::atomic<uint64_t> turn{0};
        Hotspot* hotspot = nullptr;
    };

    void run();

    std::array<Slot, kSlots> slots_{};
    alignas(64) std::atomic<uint64_t> head_{0};
    alignas(64) std::atomic<uint64_t> tail_{0};
    std::atomic<bool> wakePending_{false}; // at most one count on the semaphore
    std::binary_semaphore wake_{0};
    std::atomic<bool> running_{true};
    os::thread::Semaphore stopped_;
    std::unique_ptr<os::thread::Thread> thread_;
    Owner* owner_;
    bool started_ = false;
    bool stopDone_ = false;
};

} // namespace engine::cache
