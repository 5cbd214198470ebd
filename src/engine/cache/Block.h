#pragma once

#include "engine/decoder/ChannelBufferSet.h"
#include "os/thread/CriticalSection.h"

#include <atomic>
#include <cstdint>

namespace engine::decoder
{
class DecoderIf;
} // namespace engine::decoder

namespace engine::cache
{

// One block of a track's decoded stream (interleaved PCM_FLOAT): `size` bytes starting at byte `start` of the
// stream. Every block of every path has the standard size (standardSize(): 8,820 samples, 0.1 s of stereo audio at
// 44,100 Hz), so block starts are multiples of it; a block before the stream (negative start) holds silence.
//
// Owned by its BlockSource, which recycles it through its free list and frees it only when the source goes.
// Reference counted: every hotspot map entry and every reader that holds the block counts once.
//
// Threads: fill() runs under the path's decode lock (BlockSource), with the block's own lock held, while no reader
// can reach the block (it is on neither the source's map nor its free list). read() runs on any thread that holds a
// reference; it takes no lock and allocates nothing.
class Block
{
  public:
    // Samples per block.
    static constexpr int32_t kSamples = 8820;
    // Bytes per block: the container bytes of PCM_FLOAT times kSamples (35,280).
    [[nodiscard]] static int64_t standardSize() noexcept;

    // Count 1; allocates the data (16-byte aligned) and fills it at once through `decoder`. When the memory is not
    // available the block has size 0 and serves nothing.
    Block(decoder::DecoderIf* decoder, int64_t start, int64_t size);
    virtual ~Block();
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;

    // Fills the data for the present start (nothing for a size below 1): a start at or after 0 is decoded from frame
    // start / 4 / channels (frames the stream cannot deliver are silence); a negative start is silence.
    void fill(decoder::DecoderIf* decoder);
    // Copies `length` bytes from byte `offset` of the block. A range outside the block is logged and copies nothing;
    // the destination then receives silence.
    void read(void* destination, int length, int offset) const noexcept;

    [[nodiscard]] int64_t start() const noexcept { return start_; }
    // Only while the block is on neither the source's map nor its free list.
    void setStart(int64_t start) noexcept { start_ = start; }
    [[nodiscard]] int64_t size() const noexcept { return size_; }
    [[nodiscard]] const float* data() const noexcept { return data_; }

    // Atomic reference count. addReference returns the new count; releaseReference too.
    int32_t addReference() noexcept { return references_.fetch_add(1, std::memory_order_relaxed) + 1; }
    int32_t releaseReference() noexcept { return references_.fetch_sub(1, std::memory_order_acq_rel) - 1; }
    // For a block taken from the free list (count 0) into use.
    void setReferences(int32_t count) noexcept { references_.store(count, std::memory_order_relaxed); }
    [[nodiscard]] int32_t referenceCount() const noexcept { return references_.load(std::memory_order_acquire); }

  private:
    int64_t start_;
    std::atomic<int32_t> references_{1};
    float* data_ = nullptr;
    int64_t size_ = 0;
    os::thread::CriticalSection lock_; // held while the block is filled
    ChannelBufferSet view_;            // channel views over data_, kept so that refills allocate nothing
};

} // namespace engine::cache
