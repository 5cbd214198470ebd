// Hotspot: the blocks an audio-thread read found missing, handed to the urgent sink and decoded on its thread.
#include "engine/cache/Block.h"
#include "engine/cache/Hotspot.h"
#include "engine/cache/UrgentBlockSink.h"

namespace engine::cache
{

bool Hotspot::markUrgent(int64_t start) noexcept
{
    for (const std::atomic<int64_t>& slot : urgent_) {
        if (slot.load(std::memory_order_relaxed) == start)
            return false;
    }
    for (std::atomic<int64_t>& slot : urgent_) {
        int64_t expected = kNoUrgent;
        if (slot.compare_exchange_strong(expected, start, std::memory_order_seq_cst))
            return true;
        if (expected == start)
            return false;
    }
    return false; // every slot holds a block the urgent thread has yet to take
}

void Hotspot::handOverUrgent() noexcept
{
    // Marks made before this exchange are seen by a decodeUrgent() that clears the flag after it.
    if (urgentQueued_.exchange(true, std::memory_order_seq_cst))
        return;
    UrgentBlockSink* sink = urgentSink_.load(std::memory_order_acquire);
    if (sink == nullptr || !sink->urgentBlock(this))
        urgentQueued_.store(false, std::memory_order_seq_cst); // the next miss tries again
}

void Hotspot::decodeUrgent()
{
    // Cleared before the marks are taken: a read that marks a block from now on hands the hotspot over again.
    urgentQueued_.store(false, std::memory_order_seq_cst);
    if (source_ == nullptr)
        return;
    for (std::atomic<int64_t>& slot : urgent_) {
        const int64_t start = slot.exchange(kNoUrgent, std::memory_order_seq_cst);
        if (start == kNoUrgent)
            continue;
        beginDecoderUse();
        DecoderReports reports;
        Block* block = source_->getBlock(start, blockBytes_, true, true, &reports);
        absorbReports(reports);
        endDecoderUse(); // reports reach the owner here, on this thread, never on the audio thread
        if (block != nullptr)
            publishBlock(block);
    }
}

std::vector<int64_t> Hotspot::urgentStarts() const
{
    std::vector<int64_t> starts;
    for (const std::atomic<int64_t>& slot : urgent_) {
        const int64_t start = slot.load(std::memory_order_acquire);
        if (start != kNoUrgent)
            starts.push_back(start);
    }
    return starts;
}

} // namespace engine::cache
