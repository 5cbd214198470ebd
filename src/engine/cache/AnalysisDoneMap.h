#pragma once

#include <cstdint>
#include <vector>

namespace engine::cache
{

// The cache item's record of which analysis blocks (65,536 frames each) of a track were fed to the generators, and
// the choice of the next block to analyse.
//
// Threads: none of its own; the cache item uses it under its feed lock.
class AnalysisDoneMap
{
  public:
    static constexpr int64_t kBlockFrames = 65536;
    // No block index: every block is done (or the map is empty).
    static constexpr int64_t kNone = -1;

    // ceil(frames / 65,536); 0 for frames <= 0.
    [[nodiscard]] static int64_t blocksFor(int64_t frames) noexcept;

    [[nodiscard]] int64_t size() const noexcept { return static_cast<int64_t>(bits_.size()); }
    [[nodiscard]] bool isDone(int64_t block) const noexcept;
    void markDone(int64_t block) noexcept;
    // Empties the map.
    void reset() noexcept { bits_.clear(); }

    // Sizes the map for `durationFrames` and marks blocks before the one holding `startFrame` done, the rest clear.
    // Returns that block's index (where the analysis resumes).
    int64_t resume(int64_t durationFrames, int64_t startFrame);
    // New block count: keeps the bits below min(old, new) and clears every bit from there on.
    void resize(int64_t blocks);

    // The first clear block, or kNone.
    [[nodiscard]] int64_t firstClear() const noexcept;
    // The next block to analyse after `currentBlock`: the block of `hintFrames` when `urgent` and it is inside the
    // map and clear, else the first clear block at or after max(0, currentBlock), else the first clear from 0;
    // kNone when every block is done.
    [[nodiscard]] int64_t nextBlock(int64_t currentBlock, bool urgent, int64_t hintFrames) const noexcept;
    // The number of done blocks from block 0 up to the first clear one.
    [[nodiscard]] int64_t donePrefix() const noexcept;

  private:
    std::vector<bool> bits_;
};

} // namespace engine::cache
