#pragma once

// A cache system for the timeline benchmarks: its items decode a track once for the analysis but run no beat
// tracker, so that a benchmark measures the engine and not the tracker.

#include "platform/beats/BeatTrackerIf.h"
#include "prisk/cache/BeatGeneratorZPlane.h"
#include "prisk/cache/CacheItem.h"
#include "prisk/cache/CacheSystem.h"

#include <memory>

namespace kestro::bench
{

inline std::unique_ptr<prisk::cache::CacheSystem> makeQuietCache()
{
    prisk::cache::CacheSystem::Options options;
    options.makeItem = [](const String& path, prisk::cache::CacheItemNotificationIf* owner) {
        prisk::cache::CacheItem::Options item;
        item.beat = [](prisk::tools::IxoFileBeat* block, prisk::cache::GeneratorNotification* notify) {
            return std::make_unique<prisk::cache::BeatGeneratorZPlane>(block, notify,
                                                                       platform::beats::BeatTrackerFactory{});
        };
        return new prisk::cache::CacheItem(path, owner, item);
    };
    return std::make_unique<prisk::cache::CacheSystem>(options);
}

} // namespace kestro::bench
