#pragma once

#include "base/primitives/String.h"
#include "engine/cache/BlockDecodeLock.h"
#include "engine/decoder/DecoderIf.h"
#include "engine/decoder/DecoderNotification.h"
#include "os/thread/CriticalSection.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <memory_resource>
#include <unordered_map>
#include <vector>

namespace engine::cache
{

class Block;

// The length and duration reports of a path's decoder, each with a serial that counts the reports so far, so that
// every hotspot of the path can tell which reports it has not passed on yet.
struct DecoderReports
{
    int64_t length = 0;
    int64_t duration = 0;
    uint32_t lengthSerial = 0;
    uint32_t durationSerial = 0;
};

// The decoded blocks of one path, shared by every hotspot of that path, and the path's decoder.
//
// A block is decoded once however many readers want it: getBlock() hands out a block of the map with its count
// raised, or decodes a missing one. Blocks whose count falls to zero go to the free list and are reused for other
// starts (the most recently released first); a released block that is asked for again before it was reused comes
// back from the free list without a second decode.
//
// One decoder serves the whole path. Decoding is serialised per path anyway, so a decoder per reader would add no
// parallelism, only an open per reader (an MP3 open scans the whole file) and its memory. The decoder is opened by
// the first openDecoder() and lives with the source; it is used only under the decode lock.
//
// Made and destroyed by BlockSourceRegistry; one reference per hotspot of the path.
//
// Threads and locks:
// - the map lock guards the map, the free list and the decoder reports; it is held only for lookups and list
//   changes, never while decoding;
// - the decode lock (BlockDecodeLock) is held while a block is decoded, while the decoder is opened and around
//   useDecoder(); an urgent caller (the cache's urgent thread, a high-priority read off the audio thread) waits at
//   most for the decode under way;
// - order: decode lock, then map lock, then a block's lock. No owner callback is made under either lock.
class BlockSource final : public decoder::DecoderNotification
{
  public:
    using DecoderFactory =
        std::function<std::unique_ptr<decoder::DecoderIf>(const String& path, decoder::DecoderNotification* listener)>;

    // Count 1. Nothing is opened yet.
    BlockSource(const String& path, DecoderFactory factory);
    // Frees every block of the free list and the decoder. Blocks still in the map are logged ("BlockSource still has
    // blocks in use!!") and left alone.
    ~BlockSource() override;
    BlockSource(const BlockSource&) = delete;
    BlockSource& operator=(const BlockSource&) = delete;

    // Opens the path's decoder unless it is open; true when it is. Any thread but the audio thread (an open may scan
    // or decode the whole file); concurrent callers wait for one open.
    bool openDecoder();
    // The decoder stream's channel count once the decoder is open, else 0.
    [[nodiscard]] int32_t channels() const noexcept { return channels_.load(std::memory_order_acquire); }

    // Runs `use(decoder)` under the decode lock when the decoder is open (facts, texts); false otherwise. Not on the
    // audio thread.
    template <class Use> bool useDecoder(Use&& use)
    {
        decodeLock_.lock(false);
        decoder::DecoderIf* decoder = decoder_.get();
        if (decoder != nullptr)
            use(*decoder);
        decodeLock_.unlock();
        return decoder != nullptr;
    }

    // The block at `start` with its count raised: from the map, or back from the free list, or (with
    // `decodeIfMissing`) decoded now on the calling thread through the path's decoder. Null when absent and not to be
    // decoded, or when no decoder is open. `urgent` callers go first at the decode lock. `reports`, when given,
    // receives the decoder reports as they stand after the call. The caller releases the block with releaseBlock().
    Block* getBlock(int64_t start, int64_t size, bool decodeIfMissing, bool urgent = false,
                    DecoderReports* reports = nullptr);
    // Lowers the block's count; at zero the block leaves the map for the free list. Any thread.
    void releaseBlock(Block* block);

    // The decoder reports so far.
    [[nodiscard]] DecoderReports reports();

    // DecoderNotification, from the path's decoder (inside a decode, under the decode lock).
    void lengthChanged(int64_t frames) override;
    void durationChanged(int64_t frames) override;

    [[nodiscard]] const String& path() const noexcept { return path_; }
    // The registry's count (changed only under the registry lock).
    int32_t addReference() noexcept { return references_.fetch_add(1, std::memory_order_relaxed) + 1; }
    int32_t releaseReference() noexcept { return references_.fetch_sub(1, std::memory_order_acq_rel) - 1; }
    [[nodiscard]] int32_t referenceCount() const noexcept { return references_.load(std::memory_order_acquire); }

    // Inspection, under the map lock. The count of the mapped block at `start` (0 when none is mapped there); whether
    // a free block holds `start`; the numbers of mapped and free blocks; the decode lock (tests watch its waiters).
    [[nodiscard]] int32_t referenceCountAt(int64_t start);
    [[nodiscard]] bool isFree(int64_t start);
    [[nodiscard]] size_t mappedBlocks();
    [[nodiscard]] size_t freeBlocks();
    [[nodiscard]] BlockDecodeLock& decodeLock() noexcept { return decodeLock_; }

  private:
    // Under the map lock: the mapped block at `start` with its count raised, or a free block still holding `start`
    // taken back into the map with count 1; null when neither exists.
    Block* takeLocked(int64_t start);

    String path_;
    DecoderFactory factory_;
    os::thread::CriticalSection mapLock_;
    std::pmr::unsynchronized_pool_resource pool_;  // map nodes: after the first uses the map allocates no more
    std::pmr::unordered_map<int64_t, Block*> map_; // every block with a count above zero, by start
    std::vector<Block*> freeList_;                 // count zero; the last one is reused first
    std::vector<int64_t> freeStarts_;              // the starts of freeList_, side by side
    size_t blockCount_ = 0;                        // blocks ever made (the free list's capacity)
    DecoderReports reports_;                       // map lock
    BlockDecodeLock decodeLock_;
    std::unique_ptr<decoder::DecoderIf> decoder_; // decode lock
    std::atomic<int32_t> channels_{0};
    std::atomic<int32_t> references_{1};
};

} // namespace engine::cache
