#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace engine::cache
{

class WaveformCacheCallbackIf;

// The waveform generator's summary tables (entries as in WaveformMath.h), each entry present or absent:
// - the section table: one entry per 512-frame section, written by the analysis;
// - the level tables: level k holds entries of 16 * 2^k frames (level 5: 512 frames, level 9: 8,192 frames). They
//   are built on demand for drawing: levels 5 and up are merged from the section table, levels below 5 from peaks the
//   owner computes from audio (computePeak) for 16-frame blocks. Built entries are kept. A level and all below it
//   are created when first asked for.
//
// Threads and locks: every table access goes through the owner's table lock. The accessors below expect the caller
// to hold it; buildEntry() takes it itself around each table access and calls computePeak without it. Tables grow
// only when a present entry is stored, so lookups far beyond the track allocate nothing.
class WaveformLevels
{
  public:
    using Entry = std::optional<uint32_t>;

    static constexpr int32_t kBaseFrames = 16;
    static constexpr int32_t kSectionLevel = 5;
    static constexpr int32_t kStoredLevel = 9;
    // Levels beyond this are not built: an entry of 16 * 2^46 frames (above 10^15) covers any track and any
    // drawing request's unit.
    static constexpr int32_t kMaxLevel = 46;

    explicit WaveformLevels(WaveformCacheCallbackIf* owner);

    [[nodiscard]] static int64_t blockFrames(int32_t level) noexcept { return int64_t{kBaseFrames} << level; }
    // The level whose block is at most `framesPerUnit` (at least 16): floor(log2(framesPerUnit / 16)), capped.
    [[nodiscard]] static int32_t levelFor(double framesPerUnit) noexcept;

    // Caller holds the table lock.
    [[nodiscard]] Entry section(int64_t index) const;
    void setSection(int64_t index, uint32_t entry);
    [[nodiscard]] int64_t sectionCount() const noexcept { return static_cast<int64_t>(sectionTableM.size()); }
    // Every section in [first, end) present.
    [[nodiscard]] bool hasSections(int64_t first, int64_t end) const;
    // The first absent section; the table's size when none is absent inside it.
    [[nodiscard]] int64_t firstAbsentSection() const;
    [[nodiscard]] Entry levelEntry(int32_t level, int64_t index) const;
    void setLevelEntry(int32_t level, int64_t index, uint32_t entry);
    [[nodiscard]] int64_t levelSize(int32_t level) const;
    [[nodiscard]] int32_t levelCount() const noexcept { return static_cast<int32_t>(levelsM.size()); }
    [[nodiscard]] bool isComplete() const noexcept { return completeM; }
    void setComplete(bool complete) noexcept { completeM = complete; }
    // Forgets every table and the complete mark.
    void clear();

    // The entry `index` of `level`, built if needed (see the class comment). A merged entry takes the larger maximum
    // and the smaller minimum of its two halves, colour 0; a missing second half is allowed only once the tables
    // are complete (the end of the track). False when the entry cannot be built yet. Takes the table lock.
    bool buildEntry(int32_t level, int64_t index, uint32_t& entry);

  private:
    struct LevelTable
    {
        int64_t blockFrames = 0;
        std::vector<Entry> entries;
    };

    WaveformCacheCallbackIf* ownerM;
    std::vector<LevelTable> levelsM;
    std::vector<Entry> sectionTableM;
    bool completeM = false;
};

} // namespace engine::cache
