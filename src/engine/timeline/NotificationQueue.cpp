#include "engine/timeline/NotificationQueue.h"

#include "os/thread/Thread.h"

#include <algorithm>

namespace engine::timeline
{

namespace
{

// A link: pool entry index in the low half, change counter in the high half.
constexpr uint64_t pack(uint32_t index, uint32_t count) noexcept
{
    return (static_cast<uint64_t>(count) << 32) | index;
}
constexpr uint32_t indexOf(uint64_t link) noexcept
{
    return static_cast<uint32_t>(link);
}
constexpr uint32_t countOf(uint64_t link) noexcept
{
    return static_cast<uint32_t>(link >> 32);
}

} // namespace

// A pool entry. Its record fields are atomics because a taker may read an entry that another taker is removing and a
// poster is already refilling; such a copy is thrown away when the taker's compare-and-swap fails.
struct NotificationQueue::Slot
{
    std::atomic<uint64_t> next{pack(kNil, 0)}; // link to the next queued entry
    std::atomic<uint32_t> freeNext{kNil};      // next entry of the free stack
    std::atomic<int32_t> type{0};
    std::atomic<int32_t> value{0};
    std::atomic<int64_t> position{0};
    std::atomic<int64_t> extent{0};
    std::atomic<double> number{0.0};
    std::atomic<float> progress{0.0f};
    std::atomic<TimelineItem*> item{nullptr};
    std::atomic<String*> path{nullptr};
    std::atomic<RemovalHandOver*> handOver{nullptr};
};

NotificationQueue::NotificationQueue(uint32_t capacity)
    : capacity_(std::clamp<uint32_t>(capacity, 1, kMaxCapacity))
{
    // Entry 0 is the first dummy; the others start on the free stack.
    slots_ = std::make_unique<Slot[]>(static_cast<size_t>(capacity_) + 1);
    head_.store(pack(0, 0));
    tail_.store(pack(0, 0));
    for (uint32_t i = 1; i < capacity_; ++i)
        slots_[i].freeNext.store(i + 1, std::memory_order_relaxed);
    slots_[capacity_].freeNext.store(kNil, std::memory_order_relaxed);
    free_.store(pack(1, 0));
}

NotificationQueue::~NotificationQueue()
{
    TimelineNotification record;
    while (take(record))
        record.releaseObjects();
}

uint32_t NotificationQueue::allocate() noexcept
{
    uint64_t top = free_.load(std::memory_order_acquire);
    while (indexOf(top) != kNil) {
        const uint32_t after = slots_[indexOf(top)].freeNext.load(std::memory_order_relaxed);
        if (free_.compare_exchange_weak(top, pack(after, countOf(top) + 1), std::memory_order_acq_rel,
                                        std::memory_order_acquire))
            return indexOf(top);
    }
    return kNil;
}

void NotificationQueue::release(uint32_t slot) noexcept
{
    uint64_t top = free_.load(std::memory_order_relaxed);
    do {
        slots_[slot].freeNext.store(indexOf(top), std::memory_order_relaxed);
    } while (!free_.compare_exchange_weak(top, pack(slot, countOf(top) + 1), std::memory_order_release,
                                          std::memory_order_relaxed));
}

void NotificationQueue::write(Slot& slot, const TimelineNotification& record) noexcept
{
    slot.type.store(record.type, std::memory_order_relaxed);
    slot.value.store(record.value, std::memory_order_relaxed);
    slot.position.store(record.position, std::memory_order_relaxed);
    slot.extent.store(record.extent, std::memory_order_relaxed);
    slot.number.store(record.number, std::memory_order_relaxed);
    slot.progress.store(record.progress, std::memory_order_relaxed);
    slot.item.store(record.item, std::memory_order_relaxed);
    slot.path.store(record.path, std::memory_order_relaxed);
    slot.handOver.store(record.handOver, std::memory_order_relaxed);
}

void NotificationQueue::read(const Slot& slot, TimelineNotification& out) noexcept
{
    out.type = slot.type.load(std::memory_order_relaxed);
    out.value = slot.value.load(std::memory_order_relaxed);
    out.position = slot.position.load(std::memory_order_relaxed);
    out.extent = slot.extent.load(std::memory_order_relaxed);
    out.number = slot.number.load(std::memory_order_relaxed);
    out.progress = slot.progress.load(std::memory_order_relaxed);
    out.item = slot.item.load(std::memory_order_relaxed);
    out.path = slot.path.load(std::memory_order_relaxed);
    out.handOver = slot.handOver.load(std::memory_order_relaxed);
}

void NotificationQueue::enqueue(uint32_t slot) noexcept
{
    // A fresh end of list; the counter keeps growing so that a poster still holding this entry's earlier link fails.
    const uint64_t previous = slots_[slot].next.load(std::memory_order_relaxed);
    slots_[slot].next.store(pack(kNil, countOf(previous) + 1), std::memory_order_relaxed);
    for (;;) {
        uint64_t tail = tail_.load();
        uint64_t next = slots_[indexOf(tail)].next.load();
        if (tail != tail_.load())
            continue;
        if (indexOf(next) == kNil) {
            // The record fields and the fresh link are published by this compare-and-swap.
            if (slots_[indexOf(tail)].next.compare_exchange_weak(next, pack(slot, countOf(next) + 1))) {
                tail_.compare_exchange_strong(tail, pack(slot, countOf(tail) + 1));
                return;
            }
        } else {
            // The tail lags behind a record another poster linked: move it on and try again.
            tail_.compare_exchange_strong(tail, pack(indexOf(next), countOf(tail) + 1));
        }
    }
}

uint32_t NotificationQueue::dequeue(TimelineNotification& out, bool positionRunOnly) noexcept
{
    for (;;) {
        uint64_t head = head_.load();
        uint64_t tail = tail_.load();
        const uint64_t next = slots_[indexOf(head)].next.load();
        if (head != head_.load())
            continue;
        if (indexOf(next) == kNil)
            return kNil; // empty
        if (indexOf(head) == indexOf(tail)) {
            tail_.compare_exchange_strong(tail, pack(indexOf(next), countOf(tail) + 1));
            continue;
        }
        // Read before the compare-and-swap: once the head moves, the entry becomes the dummy and may be freed by the
        // next removal. The copy is only used when the swap succeeds, which proves that nobody removed it before.
        read(slots_[indexOf(next)], out);
        if (positionRunOnly) {
            if (!out.isPosition())
                return kNil;
            // The record after it; it stays queued at least as long as the oldest, so a successful swap below also
            // proves this reading.
            const uint64_t second = slots_[indexOf(next)].next.load();
            if (indexOf(second) == kNil ||
                slots_[indexOf(second)].type.load(std::memory_order_relaxed) != LConType_onTimelinePositionChange)
                return kNil;
        }
        if (head_.compare_exchange_strong(head, pack(indexOf(next), countOf(head) + 1)))
            return indexOf(head);
    }
}

uint32_t NotificationQueue::obtain() noexcept
{
    const uint32_t slot = allocate();
    if (slot != kNil)
        return slot;
    TimelineNotification oldest;
    const uint32_t freed = dequeue(oldest, true);
    if (freed == kNil)
        return kNil;
    coalesced_.fetch_add(1, std::memory_order_relaxed);
    if (oldest.value != 0)
        carriedJump_.store(true);
    return freed;
}

void NotificationQueue::flushPendingPosition() noexcept
{
    const uint32_t slot = obtain();
    if (slot == kNil)
        return; // it stays pending and is taken once the queue is empty
    const int64_t position = pendingPosition_.exchange(kNoPosition);
    if (position == kNoPosition) {
        release(slot); // a taker or a later position was quicker
        return;
    }
    write(slots_[slot], TimelineNotification::onTimelinePositionChange(position, false));
    enqueue(slot);
}

bool NotificationQueue::tryPush(const TimelineNotification& record) noexcept
{
    const uint32_t slot = obtain();
    if (slot == kNil) {
        if (!record.isPosition())
            return false;
        // Flag first: a taker that sees the position also sees its jump.
        if (record.value != 0)
            carriedJump_.store(true);
        if (pendingPosition_.exchange(record.position) != kNoPosition)
            coalesced_.fetch_add(1, std::memory_order_relaxed); // the older pending position is dropped
        return true;
    }
    if (pendingPosition_.load(std::memory_order_relaxed) != kNoPosition) {
        if (!record.isPosition())
            flushPendingPosition();
        else if (pendingPosition_.exchange(kNoPosition) != kNoPosition)
            coalesced_.fetch_add(1, std::memory_order_relaxed); // superseded by this newer position
    }
    write(slots_[slot], record);
    enqueue(slot);
    return true;
}

void NotificationQueue::push(const TimelineNotification& record)
{
    while (!tryPush(record))
        os::thread::sleep(1);
}

bool NotificationQueue::isEmpty() const noexcept
{
    const uint64_t head = head_.load();
    return indexOf(slots_[indexOf(head)].next.load()) == kNil && pendingPosition_.load() == kNoPosition;
}

bool NotificationQueue::take(TimelineNotification& out) noexcept
{
    const uint32_t freed = dequeue(out, false);
    if (freed != kNil) {
        release(freed);
    } else {
        if (pendingPosition_.load(std::memory_order_relaxed) == kNoPosition)
            return false;
        const int64_t position = pendingPosition_.exchange(kNoPosition);
        if (position == kNoPosition)
            return false;
        out = TimelineNotification::onTimelinePositionChange(position, false);
    }
    if (out.isPosition() && carriedJump_.load(std::memory_order_relaxed) && carriedJump_.exchange(false))
        out.value = 1;
    return true;
}

} // namespace engine::timeline
