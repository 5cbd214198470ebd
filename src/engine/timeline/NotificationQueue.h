#pragma once

#include "engine/timeline/TimelineNotification.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace engine::timeline
{

// The first-in first-out queue through which a deck's timeline hands its notifications to its notification thread.
//
// Records live in a fixed pool made at construction; posting copies a record into a free pool entry, so nothing is
// allocated per notification. The queue is a dummy-headed linked list over the pool (head and tail are {entry, change
// counter} pairs advanced by compare-and-swap, and so is each entry's link), and the free entries form a lock-free
// stack with its own counter, so an entry freed and reused is never confused with its earlier use. Any number of
// threads may post and take at once; no operation takes a lock.
//
// When the pool is exhausted, positions (type 0) give way, never a record of another type:
//   - the oldest queued record is coalesced when it is a position followed by another position (the notification
//     thread would drop it anyway: only the last position of a run is delivered). It leaves the queue, its jump
//     flag is carried to the next position taken, and its entry takes the new record.
//   - a position that still finds no entry is coalesced into the pending position: one cell that holds the newest
//     such position (its jump flag carried likewise). take() hands it out, as a position, once the queue is empty.
//     A later position that gets an entry supersedes it; a later record of another type that gets an entry first
//     queues it ahead of itself, when an entry can be had for it, so that the order is kept.
//   - any other record is refused by tryPush (nothing is queued; the caller keeps the record and its objects) and
//     waited for by push.
class NotificationQueue
{
  public:
    static constexpr uint32_t kDefaultCapacity = 256;
    static constexpr uint32_t kMaxCapacity = 1u << 20;

    // `capacity`: records that may be queued at once (1 to kMaxCapacity).
    explicit NotificationQueue(uint32_t capacity = kDefaultCapacity);
    // Releases the objects of the records still queued (see TimelineNotification::releaseObjects).
    ~NotificationQueue();
    NotificationQueue(const NotificationQueue&) = delete;
    NotificationQueue& operator=(const NotificationQueue&) = delete;

    // Any thread, the audio thread included: never allocates, locks or waits. Appends the record; the queue owns
    // its objects from then on. False only when the pool is exhausted and the record is not a position (see above).
    [[nodiscard]] bool tryPush(const TimelineNotification& record) noexcept;
    // Not on the audio thread: as tryPush, but a record that finds no entry is retried every millisecond until one
    // is freed by a taker. Always appends.
    void push(const TimelineNotification& record);
    // Any thread: removes the oldest record into `out` (the taker owns its objects); false when the queue is empty.
    [[nodiscard]] bool take(TimelineNotification& out) noexcept;

    // True when take() would find nothing (a snapshot: posters and takers may change it at once).
    [[nodiscard]] bool isEmpty() const noexcept;
    [[nodiscard]] uint32_t capacity() const noexcept { return capacity_; }
    // Positions dropped in favour of a newer one because the pool was exhausted, since construction.
    [[nodiscard]] uint64_t coalescedCount() const noexcept { return coalesced_.load(std::memory_order_relaxed); }

  private:
    struct Slot;
    static constexpr uint32_t kNil = 0xFFFFFFFFu;
    static constexpr int64_t kNoPosition = INT64_MIN;

    [[nodiscard]] uint32_t allocate() noexcept;
    void release(uint32_t slot) noexcept;
    void enqueue(uint32_t slot) noexcept;
    // Unlinks the oldest record into `out`; with `positionRunOnly`, only when it is a position followed by another
    // position. Returns the entry that the removal frees (the old dummy), which the caller releases or reuses; kNil
    // when nothing was removed.
    [[nodiscard]] uint32_t dequeue(TimelineNotification& out, bool positionRunOnly) noexcept;
    // A free entry, else the entry of the oldest position coalesced into the next one; kNil when neither exists.
    [[nodiscard]] uint32_t obtain() noexcept;
    // A record of another type is about to be queued: queue the pending position ahead of it, if an entry is had.
    void flushPendingPosition() noexcept;
    void write(Slot& slot, const TimelineNotification& record) noexcept;
    static void read(const Slot& slot, TimelineNotification& out) noexcept;

    std::unique_ptr<Slot[]> slots_;
    uint32_t capacity_;
    alignas(64) std::atomic<uint64_t> head_;
    alignas(64) std::atomic<uint64_t> tail_;
    alignas(64) std::atomic<uint64_t> free_;
    alignas(64) std::atomic<int64_t> pendingPosition_{kNoPosition};
    std::atomic<bool> carriedJump_{false};
    std::atomic<uint64_t> coalesced_{0};
};

} // namespace engine::timeline
