/*
 * Moves short MIDI messages from a backend thread to one worker thread through a lock-free ring,
 * and runs an optional timer on that worker. push filters and copies a message, publishes it by
 * advancing head_, then releases wake_. run waits on wake_, no longer than until the timer is due,
 * drains the ring and hands each packed word to the handler. setTimer and the destructor release
 * the same semaphore to get the worker's attention.
 */
#include "platform/controllers/MidiInputPump.h"

#include <pthread.h>

namespace platform::controllers
{

MidiInputPump::MidiInputPump(Handler handler)
    : handler_(std::move(handler))
{
    thread_ = std::thread([this] { run(); });
}

MidiInputPump::~MidiInputPump()
{
    // The flag is cleared before the wake, so a worker blocked on the semaphore sees it once it
    // has drained the ring; the join keeps the members alive until then.
    running_.store(false, std::memory_order_release);
    wake_.release();
    thread_.join();
}

namespace
{
// The universal identity reply: F0 7E <device> 06 02, then the manufacturer, family, model and version.
bool isIdentityReply(const uint8_t* bytes, size_t count)
{
    return count >= 5 && bytes[0] == 0xF0 && bytes[1] == 0x7E && bytes[3] == 0x06 && bytes[4] == 0x02;
}
} // namespace

void MidiInputPump::push(const uint8_t* bytes, size_t count)
{
    if (count == 0)
        return;
    // System exclusive messages, which controllers' mappings never use, whole or cut short; longer messages are
    // nothing a controller's mapping knows either.
    if (bytes[0] == 0xF0) {
        if (isIdentityReply(bytes, count))
            identityReplies_.fetch_add(1, std::memory_order_release);
        return;
    }
    if (count > 3)
        return;
    const size_t head = head_.load(std::memory_order_relaxed);
    // Both counters only grow and are reduced to a slot on access: head 65537 writes slot 1.
    // Acquiring tail_ ensures that the worker has finished copying the slot about to be reused.
    if (head - tail_.load(std::memory_order_acquire) >= kSlots) {
        dropped_.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    Slot& slot = ring_[head % kSlots];
    slot.count = static_cast<uint8_t>(count);
    for (size_t i = 0; i < count; ++i)
        slot.bytes[i] = bytes[i];
    head_.store(head + 1, std::memory_order_release);
    wake_.release();
}

MidiBytesSink MidiInputPump::sink()
{
    return [this](const uint8_t* bytes, size_t count) { push(bytes, count); };
}

void MidiInputPump::setTimer(std::chrono::milliseconds first, Timer timer)
{
    {
        std::lock_guard guard(timerLock_);
        timer_ = std::move(timer);
        timerDue_ = timer_ ? Clock::now() + first : Clock::time_point::max();
        ++timerSerial_;
    }
    wake_.release(); // the thread waits for the new time from now on
}

MidiInputPump::Clock::time_point MidiInputPump::runTimerIfDue()
{
    std::unique_lock guard(timerLock_);
    if (!timer_ || Clock::now() < timerDue_)
        return timerDue_;
    // The timer runs from a copy with the lock released, so it may call setTimer itself, and a
    // replacement does not destroy the function while it runs.
    const Timer timer = timer_;
    const uint64_t serial = timerSerial_;
    guard.unlock();
    const std::chrono::milliseconds next = timer();
    guard.lock();
    // Unless it was replaced meanwhile.
    if (serial == timerSerial_) {
        if (next.count() > 0)
            timerDue_ = Clock::now() + next;
        else {
            timer_ = nullptr;
            timerDue_ = Clock::time_point::max();
        }
    }
    return timerDue_;
}

void MidiInputPump::run()
{
    pthread_setname_np(pthread_self(), "MIDI In thread");
    for (;;) {
        // A busy controller does not hold the timer up: it runs after each wake when it is due.
        const Clock::time_point due = runTimerIfDue();
        if (due == Clock::time_point::max())
            wake_.acquire();
        else if (!wake_.try_acquire_until(due))
            continue;
        size_t tail = tail_.load(std::memory_order_relaxed);
        while (tail != head_.load(std::memory_order_acquire)) {
            // Copied before tail_ moves on, because from then on the producer may overwrite the
            // slot.
            const Slot slot = ring_[tail % kSlots];
            tail_.store(++tail, std::memory_order_release);
            uint32_t word = 0;
            if (packShortMessage(slot.bytes, slot.count, word))
                handler_(word);
        }
        if (!running_.load(std::memory_order_acquire))
            return;
    }
}

bool packShortMessage(const uint8_t* bytes, size_t count, uint32_t& word)
{
    if (bytes == nullptr || count == 0 || bytes[0] < 0x80 || bytes[0] == 0xF0 || bytes[0] == 0xF7)
        return false;
    // For example, 90 3C 40 becomes 0x403C90; a missing data byte stays zero.
    word = bytes[0];
    if (count > 1)
        word |= static_cast<uint32_t>(bytes[1] & 0x7F) << 8;
    if (count > 2)
        word |= static_cast<uint32_t>(bytes[2] & 0x7F) << 16;
    return true;
}

size_t unpackShortMessage(uint32_t word, uint8_t bytes[3])
{
    bytes[0] = static_cast<uint8_t>(word & 0xFF);
    bytes[1] = static_cast<uint8_t>((word >> 8) & 0x7F);
    bytes[2] = static_cast<uint8_t>((word >> 16) & 0x7F);
    const int command = bytes[0] >> 4;
    // Status C5 gives command 12, so the third byte is written but not counted.
    return command == 12 || command == 13 ? 2 : 3;
}

} // namespace platform::controllers
