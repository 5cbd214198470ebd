/*
 * Builds a cache item around its path and a non-owning owner pointer.
 */
#include "prisk/cache/CacheItem.h"

namespace prisk::cache
{

CacheItem::CacheItem(const String& path, CacheItemNotificationIf* owner)
    : path_(path),
      owner_(owner)
{
}

CacheItem::~CacheItem() = default;

} // namespace prisk::cache
