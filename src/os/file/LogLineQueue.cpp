/*
 * Formats log lines and passes them between threads through a ring of slots without locks.
 * Positions in head_ and tail_ only grow; the remainder by kSlots picks the slot and the quotient
 * is its turn. A slot's turn counter says who may touch it, so text and length need no atomics of
 * their own.
 */
#include "os/file/LogLineQueue.h"

#include <cstdio>
#include <cstring>

namespace os::file
{

namespace
{
// Constant initialisation makes the queue usable before any constructor of a global object runs.
constinit LogLineQueue audioQueue;
} // namespace

uint32_t formatLogLine(char* out, uint32_t capacity, const char* prefix, const char* format, va_list args) noexcept
{
    // Room for the text; one byte for the line end and one for the terminator stay free.
    const uint32_t room = capacity - 2;
    uint32_t length = 0;
    if (prefix != nullptr) {
        const size_t n = std::strlen(prefix);
        length = static_cast<uint32_t>(n < room ? n : room);
        std::memcpy(out, prefix, length);
    }
    // The size passed includes the terminator, so a prefix that fills the room still leaves one
    // byte for it.
    const int written = std::vsnprintf(out + length, room - length + 1, format != nullptr ? format : "", args);
    if (written > 0) {
        const uint32_t wanted = static_cast<uint32_t>(written);
        if (wanted <= room - length) {
            length += wanted;
        } else {
            length = room;
            // Cut: do not leave half a UTF-8 sequence at the end (back up to the lead byte of a cut sequence).
            uint32_t lead = length;
            while (lead > 0 && (static_cast<unsigned char>(out[lead - 1]) & 0xC0) == 0x80)
                --lead;
            if (lead > 0) {
                const auto b = static_cast<unsigned char>(out[lead - 1]);
                const uint32_t need = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
                // With room 8, seven ASCII letters and a two-byte character need 9 bytes. The lead
                // byte at index 7 needs 2 but has 1, so length falls to 7.
                if (length - (lead - 1) < need)
                    length = lead - 1;
            }
        }
    }
    out[length++] = '\n';
    out[length] = 0;
    return length;
}

bool LogLineQueue::push(const char* prefix, const char* format, va_list args) noexcept
{
    uint64_t head = head_.load(std::memory_order_acquire);
    for (;;) {
        Slot& slot = slots_[head % kSlots];
        const uint64_t turn = head / kSlots;
        // Position 67 is slot 3, turn 1, free once its counter is 2, the value that popping
        // position 3 stored.
        if (slot.turn.load(std::memory_order_acquire) == 2 * turn) {
            if (head_.compare_exchange_strong(head, head + 1, std::memory_order_acq_rel)) {
                // Formatting waits until the slot is claimed because args can be read only once
                // and the loop may retry. The release store then publishes the finished text;
                // until then pop sees the slot as not ready.
                slot.length = formatLogLine(slot.text, kLineBytes, prefix, format, args);
                slot.turn.store(2 * turn + 1, std::memory_order_release);
                return true;
            }
            // head was reloaded by the failed exchange
        } else {
            const uint64_t previous = head;
            head = head_.load(std::memory_order_acquire);
            if (head == previous) {
                // The slot of this turn is still taken: the queue is full.
                dropped_.fetch_add(1, std::memory_order_relaxed);
                return false;
            }
        }
    }
}

uint32_t LogLineQueue::pop(char* line) noexcept
{
    uint64_t tail = tail_.load(std::memory_order_acquire);
    for (;;) {
        Slot& slot = slots_[tail % kSlots];
        const uint64_t turn = tail / kSlots;
        if (slot.turn.load(std::memory_order_acquire) == 2 * turn + 1) {
            if (tail_.compare_exchange_strong(tail, tail + 1, std::memory_order_acq_rel)) {
                const uint32_t length = slot.length;
                std::memcpy(line, slot.text, length + 1);
                // Frees the slot for the next turn, 2 * (turn + 1), so the copy must be finished
                // first.
                slot.turn.store(2 * turn + 2, std::memory_order_release);
                return length;
            }
        } else {
            const uint64_t previous = tail;
            tail = tail_.load(std::memory_order_acquire);
            if (tail == previous)
                return 0;
        }
    }
}

uint64_t LogLineQueue::takeDropped() noexcept
{
    // Reading and clearing in one step keeps a drop counted meanwhile for the next call.
    return dropped_.exchange(0, std::memory_order_relaxed);
}

LogLineQueue& LogLineQueue::audio() noexcept
{
    return audioQueue;
}

} // namespace os::file
