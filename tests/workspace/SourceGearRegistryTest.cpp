/*
 * Checks the registry that maps an audio source to the gear that registered it, first on one
 * thread and then under contention. Sources are identified by address, so silent nodes and
 * journal-less gears are enough to fill it. The threaded test ties the registry to a connection
 * manager: a worker changes both, a listener looks gears up from inside the manager's
 * notifications, and the test's own thread walks the registry meanwhile. The worker has to enter a
 * source in the registry before it registers the node with the manager, or the listener finds no
 * gear for it.
 */
#include "workspace/SourceGearRegistry.h"
#include "TestGear.h"
#include "engine/ConnectionManager.h"
#include "engine/DataReadAbs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <thread>

namespace
{

using kestro::test::TestGear;

// A source that is needed for its address only; it answers a request with zeroed bytes of the
// requested length.
class SilentNode : public engine::DataReadAbs
{
  public:
    int process(float* buffer, int bytes) noexcept override
    {
        std::memset(buffer, 0, static_cast<size_t>(bytes));
        return bytes;
    }
};

TEST(SourceGearRegistryTest, MapsEachSourceToTheGearThatRegisteredItLast)
{
    SourceGearRegistry registry;
    SilentNode deckNode;
    SilentNode mixerNode;
    TestGear deck(GEARTYPE_PLAYER, 0, nullptr);
    TestGear otherDeck(GEARTYPE_PLAYER, 1, nullptr);
    TestGear mixer(GEARTYPE_MIXER, 0, nullptr);

    EXPECT_EQ(registry.gearFor(&deckNode), nullptr);
    registry[&deckNode] = &deck;
    registry[&mixerNode] = &mixer;
    // The second assignment for the same source replaces the gear and adds no entry, so the size
    // stays at 2.
    registry[&deckNode] = &otherDeck;
    EXPECT_EQ(registry.size(), 2u);
    EXPECT_EQ(registry.gearFor(&deckNode), &otherDeck);
    EXPECT_EQ(registry.gearFor(&mixerNode), &mixer);

    std::vector<std::pair<const engine::DataReadAbs*, Gear*>> walked;
    registry.visit([&](const engine::DataReadAbs* source, Gear* gear) { walked.emplace_back(source, gear); });
    // Both lists are sorted by address, so the comparison does not depend on the order in which
    // visit() walks.
    std::sort(walked.begin(), walked.end());
    std::vector<std::pair<const engine::DataReadAbs*, Gear*>> expected{{&deckNode, &otherDeck}, {&mixerNode, &mixer}};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(walked, expected);

    EXPECT_TRUE(registry.erase(&deckNode));
    EXPECT_FALSE(registry.erase(&deckNode));
    EXPECT_EQ(registry.gearFor(&deckNode), nullptr);
    EXPECT_EQ(registry.gearFor(&mixerNode), &mixer);
}

TEST(SourceGearRegistryTest, ProcessHasOneRegistry)
{
    EXPECT_EQ(SourceGearRegistry::instance(), SourceGearRegistry::instance());
}

// Asks the registry for the gear of every item the connection manager reports, on the thread that changed the
// graph, under the manager's lock: the lock order manager, then registry.
class GearLookupListener : public engine::ConnectionListener
{
  public:
    explicit GearLookupListener(SourceGearRegistry& registry)
        : registry_(registry)
    {}
    void itemsChanged(const std::vector<ConnectionItem>& plainItems, const std::vector<ConnectionItem>&,
                      int event) override
    {
        for (const ConnectionItem& item : plainItems) {
            // The worker unregisters a node while its registry entry still exists, so without the
            // event check removals could be counted too.
            if (event == kItemRegistered && registry_.gearFor(item.node) != nullptr)
                found.fetch_add(1);
        }
    }
    int typeMask() override { return kTopLevelNode; }

    std::atomic<int> found{0};

  private:
    SourceGearRegistry& registry_;
};

// A worker registers and erases sources (and their nodes with a connection manager whose listener reads the
// registry) while this thread walks the registry under its lock. Clean under ThreadSanitizer.
TEST(SourceGearRegistryTest, WorkerRegistersAndErasesWhileTheGuiThreadWalks)
{
    SourceGearRegistry registry;
    ConnectionManager manager;
    GearLookupListener listener(registry);
    manager.addListener(&listener);
    std::array<SilentNode, 4> nodes;
    TestGear deck(GEARTYPE_PLAYER, 0, nullptr);
    TestGear mixer(GEARTYPE_MIXER, 0, nullptr);
    constexpr int kRounds = 300;

    std::atomic<bool> walking{false};
    std::atomic<bool> done{false};
    std::thread worker([&] {
        // Holds the worker back until the first walk has finished.
        while (!walking.load())
            std::this_thread::yield();
        for (int round = 0; round < kRounds; ++round) {
            for (size_t i = 0; i < nodes.size(); ++i) {
                // The entry comes first because the listener looks the gear up while
                // registerItem() runs.
                registry[&nodes[i]] = i % 2 == 0 ? static_cast<Gear*>(&deck) : static_cast<Gear*>(&mixer);
                manager.registerItem(nullptr, &nodes[i], false, true, String("Source"), kTopLevelNode, 0, 2);
            }
            for (SilentNode& node : nodes) {
                manager.unregisterItem(&node);
                registry.erase(&node);
            }
        }
        done.store(true);
    });

    int walks = 0;
    bool onlyKnownGears = true;
    do {
        registry.visit([&](const engine::DataReadAbs*, Gear* gear) {
            onlyKnownGears = onlyKnownGears && (gear == &deck || gear == &mixer);
        });
        {
            os::thread::ScopedCriticalSection guard(registry.lock());
            for (const SilentNode& node : nodes) {
                // Null is a valid answer here, since the worker may have erased this source or not
                // yet entered it.
                Gear* gear = registry.gearFor(&node);
                onlyKnownGears = onlyKnownGears && (gear == nullptr || gear == &deck || gear == &mixer);
            }
        }
        ++walks;
        walking.store(true);
    } while (!done.load());
    worker.join();
    // The listener is taken off before it goes out of scope, which happens before the manager's
    // own destruction.
    manager.removeListener(&listener);

    EXPECT_TRUE(onlyKnownGears);
    EXPECT_GT(walks, 1);
    // Each registration found its gear once: 300 rounds of 4 nodes make 1200.
    EXPECT_EQ(listener.found.load(), kRounds * static_cast<int>(nodes.size()));
    EXPECT_EQ(registry.size(), 0u);
}

} // namespace
