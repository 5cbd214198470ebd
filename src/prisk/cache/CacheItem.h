#pragma once

#include "base/primitives/String.h"

#include <atomic>
#include <cstdint>

namespace prisk::cache
{

class CacheItemNotificationIf;

// The cache's record of one track, shared by every clip of that track and reference counted by its owner (the cache
// system keeps one item per path).
//
// This class holds what the cache system relies on: the path the item is registered under, its owner and its
// reference count. Deleting an item is how its owner lets it go: the item hands every hotspot it still has back
// through the owner's hotspotRemoved() and writes its track-data file when it changed.
//
// Threads: the count is atomic and changed by the owner under its registry lock; the path is fixed.
class CacheItem
{
public:
    // Count 1; nothing is read yet.
    CacheItem(const String& path, CacheItemNotificationIf* owner);
    virtual ~CacheItem();
    CacheItem(const CacheItem&) = delete;
    CacheItem& operator=(const CacheItem&) = delete;

    [[nodiscard]] String path() const { return path_; }
    [[nodiscard]] CacheItemNotificationIf* owner() const noexcept { return owner_; }

    // Raise / lower the count; each returns the new count.
    int32_t addReference() noexcept { return references_.fetch_add(1, std::memory_order_relaxed) + 1; }
    int32_t releaseReference() noexcept { return references_.fetch_sub(1, std::memory_order_acq_rel) - 1; }
    [[nodiscard]] int32_t referenceCount() const noexcept { return references_.load(std::memory_order_acquire); }

private:
    String path_;
    CacheItemNotificationIf* owner_;
    std::atomic<int32_t> references_{1};
};

} // namespace prisk::cache
