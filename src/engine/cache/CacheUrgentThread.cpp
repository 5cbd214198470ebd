/*
 * Passes hotspots from any number of producers to one thread through a ring of slots, each with a
 * turn counter that tells free from full. push() claims a ticket, fills its slot and wakes the
 * thread; run() then asks the owner for hotspots, decodes each one and reports it served. drain()
 * empties the ring for the owner.
 */
#include "engine/cache/CacheUrgentThread.h"

#include "engine/cache/Hotspot.h"

namespace engine::cache
{

CacheUrgentThread::CacheUrgentThread(Owner* owner)
    : thread_(std::make_unique<os::thread::Thread>(String("Cache urgent thread")))
    , owner_(owner)
{
    thread_->bind(this, &CacheUrgentThread::run);
    // Above the workers where the system allows it (a lower nice value), else at their level.
    thread_->setPriority(3);
    // Started last, when every member run() uses is initialised, since it may run at once.
    started_ = thread_->start();
}

CacheUrgentThread::~CacheUrgentThread()
{
    stop();
    thread_.reset();
}

bool CacheUrgentThread::push(Hotspot* hotspot) noexcept
{
    uint64_t ticket = head_.load(std::memory_order_relaxed);
    for (;;) {
        Slot& slot = slots_[ticket % kSlots];
        // Ticket 300 maps to slot 44 in round 1: free at turn 2, full at 3, and drain() sets 4,
        // the free value of round 2.
        const uint64_t free = 2 * (ticket / kSlots);
        const uint64_t turn = slot.turn.load(std::memory_order_acquire);
        if (turn == free) {
            if (head_.compare_exchange_weak(ticket, ticket + 1, std::memory_order_relaxed)) {
                slot.hotspot = hotspot;
                // Publishes the hotspot written above; drain() reads it only after seeing this
                // value.
                slot.turn.store(free + 1, std::memory_order_release);
                break;
            }
        } else if (turn < free) {
            return false; // the slot still holds the previous round's hotspot: full
        } else {
            ticket = head_.load(std::memory_order_relaxed); // another producer took this ticket
        }
    }
    if (!wakePending_.exchange(true, std::memory_order_acq_rel))
        wake_.release();
    return true;
}

void CacheUrgentThread::drain(std::vector<Hotspot*>& into)
{
    for (uint64_t ticket = tail_.load(std::memory_order_relaxed);; ++ticket) {
        Slot& slot = slots_[ticket % kSlots];
        const uint64_t full = 2 * (ticket / kSlots) + 1;
        // Stops at the first unpublished ticket, even if later slots are full, which keeps the
        // order; the next drain resumes there.
        if (slot.turn.load(std::memory_order_acquire) != full) {
            tail_.store(ticket, std::memory_order_relaxed);
            return;
        }
        into.push_back(slot.hotspot);
        slot.turn.store(full + 1, std::memory_order_release);
    }
}

void CacheUrgentThread::stop()
{
    if (stopDone_)
        return;
    stopDone_ = true;
    running_.store(false, std::memory_order_release);
    if (!wakePending_.exchange(true, std::memory_order_acq_rel))
        wake_.release();
    // A thread that never started posts nothing, so there is no end to wait for.
    if (started_)
        stopped_.wait(0);
}

void CacheUrgentThread::run()
{
    while (running_.load(std::memory_order_acquire)) {
        wake_.acquire();
        // Cleared before taking: a hotspot pushed from now on wakes the thread again.
        wakePending_.store(false, std::memory_order_seq_cst);
        if (!running_.load(std::memory_order_acquire))
            break;
        // One wake-up may stand for several pushes, so hotspots are taken until none is left.
        while (Hotspot* hotspot = owner_->takeUrgent()) {
            hotspot->decodeUrgent();
            owner_->urgentServed(hotspot);
        }
    }
    stopped_.post();
}

} // namespace engine::cache
