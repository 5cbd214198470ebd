/*
 * Runs readers, hotspot movers, deck starts and stops, and cache workers against one CacheSystem
 * for 400 ms, then checks what the readers saw. Six slots share three ramp tracks, so a sample's
 * index gives its expected value and any misplaced or stale data shows up as a wrong float. A
 * slot's shared_mutex ties the threads together: reading and moving take it shared, replacing the
 * hotspot takes it exclusive. Failures are counted in atomics and judged after the join, and the
 * teardown order is threads, cache system, then hotspots.
 */
#include "CacheTestSupport.h"

#include "engine/cache/Block.h"
#include "engine/cache/BlockSourceRegistry.h"
#include "engine/cache/CacheItem.h"
#include "engine/cache/CacheSystem.h"
#include "engine/cache/Hotspot.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <shared_mutex>
#include <thread>
#include <vector>

namespace engine::cache::test
{
namespace
{

using namespace std::chrono_literals;

const int64_t B = Block::standardSize();
// 120,000 stereo frames are 240,000 samples, well under 2^24, so each sample index is exact as a
// float and can be compared with !=.
constexpr int64_t kFrames = 120000;
// One period is 512 frames * 2 channels * 4 bytes = 4096 bytes, the full count a read can return.
constexpr int kPeriodFrames = 512;

// One reader of the stress run: its hotspot is read, moved and replaced by different threads; the lock keeps the
// hotspot alive while it is read or moved (the owner's duty in the engine).
struct Slot
{
    std::shared_mutex lifetime;
    Hotspot* hotspot = nullptr;
    String path;
    RecordingOwner owner;
    std::atomic<int> priorityChanges{0}; // odd while a priority change is under way
};

// Readers on their own threads (the audio thread of a deck, an analysis thread), threads that move the hotspots and
// change their priorities (a timeline), workers that decode, hotspots replaced while workers run them, decks
// starting and stopping. Every sample read must be the track's or silence where nothing was served; a
// high-priority read must be served whole.
TEST(CacheStress, ReadersRepositioningAndWorkersOnSeparateThreads)
{
    RampLibrary library;
    BlockSourceRegistry registry(library.factory());
    const char* paths[] = {"s0.wav", "s1.wav", "s2.wav"};
    for (const char* path : paths)
        library.add(path, kFrames);
    CacheSystem::Options options;
    options.processorCount = 4;
    CacheSystem system(options);

    constexpr int kSlots = 6;
    std::vector<std::unique_ptr<Slot>> slots;
    for (int i = 0; i < kSlots; ++i) {
        auto slot = std::make_unique<Slot>();
        slot->path = String(paths[i % 3]);
        // Set before the hotspot exists, because RecordingOwner drops a decoding request while its
        // scheduler is null.
        slot->owner.scheduler.store(&system);
        slot->hotspot = new Hotspot(slot->path, &slot->owner, i % 3, kPriorityLow, registry);
        slots.push_back(std::move(slot));
    }

    std::atomic<bool> stop{false};
    std::atomic<int64_t> reads{0};
    std::atomic<int64_t> wrong{0};
    std::atomic<int64_t> unserved{0};
    std::atomic<int> replaced{0};
    std::vector<std::thread> threads;

    for (int i = 0; i < kSlots; ++i) {
        // The slot index is captured by value since the loop goes on changing it; the rest is by
        // reference and outlives the threads, which are joined below.
        threads.emplace_back([&, i] {
            Slot& slot = *slots[i];
            std::mt19937 random(static_cast<unsigned>(100 + i));
            std::vector<float> buffer(kPeriodFrames * 2);
            int64_t frame = 0;
            for (int round = 0; !stop.load(); ++round) {
                if (round % 200 == 199) {
                    // Waits until no reader or mover uses the hotspot. The owner's callbacks do
                    // not take this lock, so a worker can finish its step while the removal below
                    // waits for it.
                    std::unique_lock<std::shared_mutex> exclusive(slot.lifetime);
                    system.hotspotRemoved(&slot.hotspot);
                    slot.hotspot = new Hotspot(slot.path, &slot.owner, kPriorityMedium, kPriorityLow, registry);
                    slot.hotspot->setWindow(4 * B, true);
                    replaced.fetch_add(1);
                    continue;
                }
                std::shared_lock<std::shared_mutex> shared(slot.lifetime);
                // Every 50th round jumps to a frame from -2000 to 121999, so reads also fall
                // before the start and past the end; the rounds between continue period by period.
                frame = (round % 50 == 0) ? static_cast<int64_t>(random() % (kFrames + 4000)) - 2000 : frame + 512;
                const int changes = slot.priorityChanges.load();
                const bool high = slot.hotspot->priority() == kPriorityHigh;
                const int copied = slot.hotspot->read(buffer.data(), kPeriodFrames * 8, frame);
                const bool steady = changes % 2 == 0 && changes == slot.priorityChanges.load();
                // This also covers positions outside the track: there a high-priority read must
                // still report 4096 bytes, filled with silence.
                if (steady && high && copied != kPeriodFrames * 8)
                    unserved.fetch_add(1);
                for (int k = 0; k < kPeriodFrames * 2; ++k) {
                    const int64_t sample = frame * 2 + k;
                    // copied is in bytes and k counts floats: with 2048 bytes copied, k 0 to 511
                    // must hold the ramp and k 512 to 1023 must be zero.
                    const bool served = k * 4 < copied;
                    const float expect = served && sample >= 0 && sample < kFrames * 2 ? rampSample(sample) : 0.0f;
                    if (buffer[k] != expect) {
                        wrong.fetch_add(1);
                        // Leaves after the first mismatch, so wrong counts reads and can be set
                        // against reads in the final message.
                        break;
                    }
                }
                reads.fetch_add(1);
            }
        });
    }
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&, t] {
            std::mt19937 random(static_cast<unsigned>(7 + t));
            while (!stop.load()) {
                Slot& slot = *slots[random() % kSlots];
                std::shared_lock<std::shared_mutex> shared(slot.lifetime);
                Hotspot& hotspot = *slot.hotspot;
                slot.priorityChanges.fetch_add(1);
                hotspot.setPriority(static_cast<int>(random() % 3));
                slot.priorityChanges.fetch_add(1);
                hotspot.setSubPriority(static_cast<int>(random() % 3));
                // The window ranges from nothing to just under six blocks and is rarely a whole
                // number of them.
                hotspot.setWindow(static_cast<int64_t>(random() % 6) * B + static_cast<int64_t>(random() % B), false);
                // Positions here are bytes, 8 per frame; taking off one block lets the hotspot
                // start before the track.
                hotspot.setPosition(static_cast<int64_t>(random() % (kFrames * 8)) - B, true);
                std::this_thread::sleep_for(200us);
            }
        });
    }
    threads.emplace_back([&] {
        for (int i = 0; !stop.load(); ++i) {
            if (i % 2 == 0)
                system.playerStarted();
            else
                system.playerStopped();
            // Nobody else acquires items here, so each pass makes an item and its release deletes
            // it, while the workers are busy.
            CacheItem* item = system.acquireCacheItem(String(paths[i % 3]));
            system.releaseCacheItem(&item);
            std::this_thread::sleep_for(1ms);
        }
    });

    std::this_thread::sleep_for(400ms);
    stop.store(true);
    for (std::thread& thread : threads)
        thread.join();
    // The workers must have stopped before the hotspots are deleted directly, as a step could
    // still be running inside one.
    system.shutdown();
    for (auto& slot : slots)
        delete slot->hotspot;

    EXPECT_EQ(wrong.load(), 0) << "of " << reads.load() << " reads";
    EXPECT_EQ(unserved.load(), 0);
    // This and the next check guard against a run that passes because it hardly read or never
    // replaced a hotspot.
    EXPECT_GT(reads.load(), 100);
    EXPECT_GT(replaced.load(), 0);
    EXPECT_EQ(registry.sourceCount(), 0u);
}

} // namespace
} // namespace engine::cache::test
