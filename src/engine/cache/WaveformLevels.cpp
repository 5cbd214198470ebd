/*
 * Serves one summary entry at a time, either a kept one or one built from the level beneath,
 * recursing down to the section table at level 5 or to audio peaks at level 0. Table reads and
 * writes during a build run under the owner's lock, while the recursion and the peak computation
 * run with it released. A built entry is stored, so the next request for it ends at the first
 * lookup. Absence travels upward as false and stores nothing at the levels that failed, so a
 * request can succeed later, once its sections or audio have arrived.
 */
#include "engine/cache/WaveformLevels.h"

#include "engine/cache/WaveformCacheCallbackIf.h"
#include "engine/cache/WaveformMath.h"

#include <algorithm>
#include <cmath>

namespace engine::cache
{

namespace
{

// Holds the owner's table lock for a scope.
class TableGuard
{
  public:
    explicit TableGuard(WaveformCacheCallbackIf* owner)
        : ownerM(owner)
    {
        ownerM->lockTables();
    }
    ~TableGuard() { ownerM->unlockTables(); }
    // A copy would unlock the owner's tables a second time.
    TableGuard(const TableGuard&) = delete;
    TableGuard& operator=(const TableGuard&) = delete;

  private:
    WaveformCacheCallbackIf* ownerM;
};

WaveformLevels::Entry lookup(const std::vector<WaveformLevels::Entry>& table, int64_t index)
{
    if (index < 0 || index >= static_cast<int64_t>(table.size()))
        return std::nullopt;
    return table[static_cast<size_t>(index)];
}

void store(std::vector<WaveformLevels::Entry>& table, int64_t index, uint32_t entry)
{
    if (index < 0)
        return;
    // Growing fills the gap with absent entries: storing index 9 in a table of 4 leaves 4 to 8
    // absent.
    if (index >= static_cast<int64_t>(table.size()))
        table.resize(static_cast<size_t>(index) + 1);
    table[static_cast<size_t>(index)] = entry;
}

// Merging 0x90600000 and 0xA0700000 gives 0xA0600000.
uint32_t merge(uint32_t first, uint32_t second)
{
    const uint32_t maximum = std::max(waveform::maxByte(first), waveform::maxByte(second));
    const uint32_t minimum = std::min(waveform::minByte(first), waveform::minByte(second));
    return maximum << 24 | minimum << 16;
}

} // namespace

WaveformLevels::WaveformLevels(WaveformCacheCallbackIf* owner)
    : ownerM(owner)
{}

int32_t WaveformLevels::levelFor(double framesPerUnit) noexcept
{
    // The negated test sends NaN to level 0 too, and keeps zero and negative units away from the
    // logarithm.
    if (!(framesPerUnit >= 2.0 * kBaseFrames))
        return 0;
    // A unit of 100 frames gives log2(6.25) = 2.64, so level 2 with 64-frame blocks; rounding up
    // would pick blocks wider than the unit.
    const auto level = static_cast<int32_t>(std::floor(std::log2(framesPerUnit / kBaseFrames)));
    return std::clamp(level, 0, kMaxLevel);
}

WaveformLevels::Entry WaveformLevels::section(int64_t index) const
{
    return lookup(sectionTableM, index);
}

void WaveformLevels::setSection(int64_t index, uint32_t entry)
{
    store(sectionTableM, index, entry);
}

bool WaveformLevels::hasSections(int64_t first, int64_t end) const
{
    // This check also keeps the unchecked indexing below in bounds.
    if (first < 0 || end > sectionCount())
        return false;
    for (int64_t i = first; i < end; ++i) {
        if (!sectionTableM[static_cast<size_t>(i)])
            return false;
    }
    return true;
}

int64_t WaveformLevels::firstAbsentSection() const
{
    const auto absent = std::find(sectionTableM.begin(), sectionTableM.end(), std::nullopt);
    return static_cast<int64_t>(absent - sectionTableM.begin());
}

WaveformLevels::Entry WaveformLevels::levelEntry(int32_t level, int64_t index) const
{
    if (level < 0 || level >= levelCount())
        return std::nullopt;
    return lookup(levelsM[static_cast<size_t>(level)].entries, index);
}

void WaveformLevels::setLevelEntry(int32_t level, int64_t index, uint32_t entry)
{
    if (level < 0 || level > kMaxLevel)
        return;
    while (levelCount() <= level) {
        LevelTable table;
        // Levels are appended in order, so the current count is the number of the level being
        // added.
        table.blockFrames = blockFrames(levelCount());
        levelsM.push_back(std::move(table));
    }
    store(levelsM[static_cast<size_t>(level)].entries, index, entry);
}

int64_t WaveformLevels::levelSize(int32_t level) const
{
    if (level < 0 || level >= levelCount())
        return 0;
    return static_cast<int64_t>(levelsM[static_cast<size_t>(level)].entries.size());
}

void WaveformLevels::clear()
{
    levelsM.clear();
    sectionTableM.clear();
    completeM = false;
}

bool WaveformLevels::buildEntry(int32_t level, int64_t index, uint32_t& entry)
{
    if (level < 0 || level > kMaxLevel || index < 0)
        return false;
    {
        TableGuard guard(ownerM);
        if (const Entry existing = levelEntry(level, index)) {
            entry = *existing;
            return true;
        }
        if (level == kSectionLevel) {
            const Entry stored = section(index);
            if (!stored)
                return false;
            // The section's colour is dropped: colour 0 makes fillFromLevels compute a smoothed
            // one for the drawn unit.
            entry = *stored & 0xFFFF0000u;
            setLevelEntry(level, index, entry);
            return true;
        }
    }
    if (level == 0) {
        uint16_t peak = 0;
        if (!ownerM->computePeak(static_cast<double>(index * kBaseFrames), kBaseFrames, peak))
            return false;
        entry = waveform::makeEntry(peak, 0);
        TableGuard guard(ownerM);
        setLevelEntry(level, index, entry);
        return true;
    }
    // Entry i spans entries 2i and 2i + 1 of the level below: level 6, index 3 merges sections 6
    // and 7.
    uint32_t first = 0;
    if (!buildEntry(level - 1, 2 * index, first))
        return false;
    uint32_t second = 0;
    if (buildEntry(level - 1, 2 * index + 1, second)) {
        entry = merge(first, second);
    } else {
        TableGuard guard(ownerM);
        if (!completeM)
            return false;
        // With five sections in complete tables, level 6, index 2 takes section 4's peaks alone.
        entry = first & 0xFFFF0000u;
    }
    TableGuard guard(ownerM);
    setLevelEntry(level, index, entry);
    return true;
}

} // namespace engine::cache
