/*
 * Keeps one bit for each block of a track and works out from the bits where analysis goes on.
 * resume() or resize() gives the map its size, markDone() sets bits, and the searches read them.
 * Until it is sized the map is empty, so markDone() changes nothing and the searches return kNone.
 */
#include "engine/cache/AnalysisDoneMap.h"

#include <algorithm>

namespace engine::cache
{

int64_t AnalysisDoneMap::blocksFor(int64_t frames) noexcept
{
    if (frames <= 0)
        return 0;
    return (frames + kBlockFrames - 1) / kBlockFrames;
}

bool AnalysisDoneMap::isDone(int64_t block) const noexcept
{
    return block >= 0 && block < size() && bits_[static_cast<size_t>(block)];
}

void AnalysisDoneMap::markDone(int64_t block) noexcept
{
    if (block >= 0 && block < size())
        bits_[static_cast<size_t>(block)] = true;
}

int64_t AnalysisDoneMap::resume(int64_t durationFrames, int64_t startFrame)
{
    const int64_t blocks = blocksFor(durationFrames);
    // Frame 70,000 lies in block 1, so block 0 is marked and 1 returned. The returned index is not
    // clamped: a start past the end marks the whole map and gives an index of size() or more.
    const int64_t start = std::max<int64_t>(0, startFrame) / kBlockFrames;
    bits_.assign(static_cast<size_t>(blocks), false);
    for (int64_t k = 0; k < std::min(start, blocks); ++k)
        bits_[static_cast<size_t>(k)] = true;
    return start;
}

void AnalysisDoneMap::resize(int64_t blocks)
{
    blocks = std::max<int64_t>(0, blocks);
    const int64_t keep = std::min(size(), blocks);
    bits_.resize(static_cast<size_t>(blocks));
    for (int64_t k = keep; k < blocks; ++k)
        bits_[static_cast<size_t>(k)] = false;
}

int64_t AnalysisDoneMap::firstClear() const noexcept
{
    for (int64_t k = 0; k < size(); ++k) {
        if (!bits_[static_cast<size_t>(k)])
            return k;
    }
    return kNone;
}

int64_t AnalysisDoneMap::nextBlock(int64_t currentBlock, bool urgent, int64_t hintFrames) const noexcept
{
    int64_t start = std::max<int64_t>(0, currentBlock);
    if (urgent && hintFrames >= 0) {
        const int64_t hinted = hintFrames / kBlockFrames;
        if (hinted < size() && !bits_[static_cast<size_t>(hinted)])
            start = hinted;
    }
    // A search that starts late wraps round to blocks skipped earlier, through firstClear().
    for (int64_t k = start; k < size(); ++k) {
        if (!bits_[static_cast<size_t>(k)])
            return k;
    }
    return firstClear();
}

int64_t AnalysisDoneMap::donePrefix() const noexcept
{
    const int64_t clear = firstClear();
    return clear == kNone ? size() : clear;
}

} // namespace engine::cache
