#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace engine::cache
{

class Block;

// The blocks a hotspot holds, sorted by start; every entry holds one reference on its block.
//
// A published map is never changed: the hotspot's publisher copies it, edits the copy and publishes that. Readers
// look blocks up without a lock; find() neither locks nor allocates.
class BlockMap
{
  public:
    struct Entry
    {
        int64_t start;
        Block* block;
    };

    [[nodiscard]] Block* find(int64_t start) const noexcept
    {
        const auto at = lowerBound(start);
        return at != entries_.end() && at->start == start ? at->block : nullptr;
    }
    [[nodiscard]] bool contains(int64_t start) const noexcept { return find(start) != nullptr; }

    // Enters `block` under `start`; the caller made sure the start is not present.
    void insert(int64_t start, Block* block) { entries_.insert(lowerBound(start), Entry{start, block}); }
    // Drops every entry for which `drop(entry)` is true.
    template <class Predicate> void dropIf(Predicate drop)
    {
        entries_.erase(std::remove_if(entries_.begin(), entries_.end(), drop), entries_.end());
    }

    [[nodiscard]] const std::vector<Entry>& entries() const noexcept { return entries_; }
    [[nodiscard]] size_t size() const noexcept { return entries_.size(); }

  private:
    [[nodiscard]] std::vector<Entry>::const_iterator lowerBound(int64_t start) const noexcept
    {
        return std::lower_bound(entries_.begin(), entries_.end(), start,
                                [](const Entry& entry, int64_t value) { return entry.start < value; });
    }

    std::vector<Entry> entries_;
};

} // namespace engine::cache
