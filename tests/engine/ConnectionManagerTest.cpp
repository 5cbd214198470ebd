/*
 * Checks how the connection manager reports, refuses, counts and undoes wiring between nodes. The
 * tests take the manager and their nodes from the shared fixture, change the graph through manager
 * calls, and compare what the nodes, the manager's item records and the attached listeners then
 * show. Listeners are local to a test while the manager belongs to the fixture, so each listener
 * added is removed before its test ends. Some tests also read audio through the graph, so that a
 * recorded connection is matched with what is played.
 */
#include "GraphFixture.h"

#include <functional>
#include <string>
#include <thread>

namespace engine::test
{
namespace
{

// Keeps one entry per notification in three parallel vectors, so index n in each describes the
// same event. Nothing here is locked: a test that changes the graph on another thread must join it
// before reading them.
class RecordingListener : public ConnectionListener
{
  public:
    explicit RecordingListener(int mask)
        : mask_(mask)
    {}
    void itemsChanged(const std::vector<ConnectionItem>& plainItems, const std::vector<ConnectionItem>& seekableItems,
                      int event) override
    {
        events.push_back(event);
        threads.push_back(std::this_thread::get_id());
        itemCounts.push_back(plainItems.size() + seekableItems.size());
        // Runs after the event is recorded, so a callback that removes the listener still leaves
        // this event in the vectors. An empty callback is skipped, since calling an empty
        // std::function throws.
        if (onChange)
            onChange();
    }
    int typeMask() override { return mask_; }

    std::vector<int> events;
    std::vector<std::thread::id> threads;
    std::vector<size_t> itemCounts;
    std::function<void()> onChange;

  private:
    // Bits matched against an item's type flags: 4 & 12 is nonzero and meets the mask, 48 & 12 is
    // 0 and does not.
    int mask_;
};

using Connections = GraphFixture;

TEST_F(Connections, ListenersHearTheChangesOfItemsThatMeetTheirMask)
{
    RecordingListener all(31);
    RecordingListener internal(12);
    RecordingListener devicesOnly(16);
    // Added before any node exists, so that the registrations are heard too.
    for (RecordingListener* listener : {&all, &internal, &devicesOnly})
        manager.addListener(listener);

    RampSource& effect = plainWith<RampSource>(kUserEffect);
    FakeDevice& out = device();
    ASSERT_TRUE(manager.connect(&effect, &out));
    ASSERT_TRUE(manager.disconnect(&effect, &out));
    // Unregistering first sends a disconnected event (3), then the unregistered one (1). Both
    // concern the effect alone, which is why the device-only listener does not hear them.
    manager.unregisterItem(&effect);

    // registered, registered, connected, disconnected, (nothing left to disconnect) disconnected, unregistered
    EXPECT_EQ(all.events, (std::vector<int>{0, 0, 2, 3, 3, 1}));
    EXPECT_EQ(internal.events, (std::vector<int>{0, 2, 3, 3, 1})) << "flag 4 meets 12, flags 48 do not";
    EXPECT_EQ(devicesOnly.events, (std::vector<int>{0, 2, 3}));
    // Index 2 is the connect event, after the two registrations.
    EXPECT_EQ(all.itemCounts[2], 2u) << "a connection event carries both ends";

    manager.removeListener(&internal);
    RecordingListener stranger(31);
    manager.removeListener(&stranger); // never added: nothing changes
    plain<PassNode>();
    EXPECT_EQ(internal.events.size(), 5u) << "a removed listener hears nothing more";
    // Six events from before plus the registration of the extra node; the stranger's removal took
    // no one else off the list.
    EXPECT_EQ(all.events.size(), 7u);
    manager.removeListener(&all);
    manager.removeListener(&devicesOnly);
}

TEST_F(Connections, ListenersRunOnTheChangingThreadAndMayCallBackIntoTheManager)
{
    RampSource& source = plain<RampSource>();
    PassNode& target = plain<PassNode>();
    RecordingListener listener(31);
    size_t connectionsSeenInside = 0;
    listener.onChange = [&] {
        std::vector<ConnectionItem> plainItems;
        std::vector<ConnectionItem> seekableItems;
        manager.listItems(plainItems, seekableItems, 31); // re-enters the manager's lock
        // Summing outputs alone counts each connection once; adding the inputs would count it
        // again from the target's side.
        for (const ConnectionItem& i : plainItems)
            connectionsSeenInside += i.outputs.size();
        manager.removeListener(&listener); // and may remove itself
    };
    // Added after both nodes are registered, so the connect on the other thread is the first event
    // it hears.
    manager.addListener(&listener);

    std::thread::id editor;
    std::thread thread([&] {
        editor = std::this_thread::get_id();
        EXPECT_TRUE(manager.connect(&source, &target));
    });
    thread.join();
    ASSERT_EQ(listener.threads.size(), 1u);
    EXPECT_EQ(listener.threads[0], editor);
    EXPECT_EQ(connectionsSeenInside, 1u) << "the listener sees the new connection";
    EXPECT_TRUE(manager.disconnect(&source, &target));
    // Still one: the listener removed itself during the connect, so this disconnect goes unheard.
    EXPECT_EQ(listener.events.size(), 1u);
}

TEST_F(Connections, RefusedWiringChangesNothingAndTellsNoOne)
{
    RampSource& a = plain<RampSource>();
    PassNode& b = plain<PassNode>();
    PassNode& c = plain<PassNode>();
    PassNode unregistered;
    FakeDevice& out = device();
    PassNode& noInput = plain<PassNode>();
    // The fixture registered this node as able to take input, so it is registered afresh with
    // input refused and output allowed.
    manager.unregisterItem(&noInput);
    ASSERT_TRUE(manager.registerItem(this, &noInput, false, true, "source only", kUserEffect, 0, 2));
    ASSERT_TRUE(manager.connect(&a, &b));
    ASSERT_TRUE(manager.connect(&b, &c));
    EXPECT_FALSE(manager.registerItem(this, &a, true, true, "twice", kUserEffect, 2, 2)) << "duplicate registration";

    // All bits set, so a notification about an item with any flag at all would be recorded.
    RecordingListener listener(~0);
    manager.addListener(&listener);
    struct Refused
    {
        std::string name;
        std::function<bool()> attempt;
    };
    const std::vector<Refused> refused = {
        {"unregistered source", [&] { return manager.connect(&unregistered, &b); }},
        {"unregistered target", [&] { return manager.connect(&a, &unregistered); }},
        {"source without output", [&] { return manager.connect(&out, &b); }},
        {"target without input", [&] { return manager.connect(&a, &noInput); }},
        {"a node into itself", [&] { return manager.connect(&b, &b); }},
        {"a loop through others", [&] { return manager.connect(&c, &a); }},
        {"disconnecting nodes that are not connected", [&] { return manager.disconnect(&a, &c); }},
        {"disconnecting an unregistered node", [&] { return manager.disconnect(&unregistered, &c); }},
        {"enabling a connection that does not exist", [&] { return manager.setConnectionEnabled(&a, &c, 0); }},
        {"enabling from an unregistered source", [&] { return manager.setConnectionEnabled(&unregistered, &b, 0); }},
        {"inserting a node into itself", [&] { return manager.insertAfter(&b, &b); }},
        {"inserting an unregistered node", [&] { return manager.insertAfter(&b, &unregistered); }},
        {"inserting a node that cannot take input", [&] { return manager.insertAfter(&b, &noInput); }},
        {"inserting what would close a loop", [&] { return manager.insertAfter(&c, &a); }},
        {"unlinking an unregistered node", [&] { return manager.unlinkFromChain(&unregistered); }},
        {"moving before an unregistered node", [&] { return manager.moveBefore(&b, &unregistered); }},
    };
    // Each attempt runs on the same a -> b -> c graph with no reset between. Checking both ends
    // catches a half-done change: a refused move that had already unlinked b would leave b with no
    // input.
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.name);
        EXPECT_FALSE(r.attempt());
        EXPECT_TRUE(listener.events.empty());
        EXPECT_EQ(a.consumerCount(), 1u);
        EXPECT_EQ(b.inputCount(), 1);
        EXPECT_EQ(c.inputCount(), 1);
        EXPECT_EQ(item(&b).outputs.size(), 1u);
    }
    manager.removeListener(&listener);
}

TEST_F(Connections, ConsumerCountCountsEnabledConnections)
{
    RampSource& source = plain<RampSource>();
    PassNode& target = plain<PassNode>();
    PassNode& other = plain<PassNode>();

    ASSERT_TRUE(manager.connect(&source, &target));
    ASSERT_TRUE(manager.connect(&source, &target));
    EXPECT_EQ(source.consumerCount(), 2u) << "two connections, two consumers";
    EXPECT_EQ(item(&source).outputs.size(), 2u);
    // Eight interleaved stereo frames, so 2 * k is the left sample of frame k.
    const std::vector<float> twice = readFrames(target, 8, 2);
    for (int k = 0; k < 8; ++k)
        ASSERT_FLOAT_EQ(twice[2 * k], 2 * RampSource::sample(0, k, 0)) << "the target mixes the source twice";
    EXPECT_EQ(source.calls(), 1) << "both reads of one period are served from one run";

    ASSERT_TRUE(manager.connect(&source, &other));
    // Addresses connections by their two ends, so both duplicates change at once: three enabled
    // connections become one, the one to the other node.
    ASSERT_TRUE(manager.setConnectionEnabled(&source, &target, ItemConnection::kDisabled));
    EXPECT_EQ(source.consumerCount(), 1u) << "both connections to target disabled";
    // The flag must also reach the copy of the connection recorded on the target's side.
    for (const ItemConnection& c : item(&target).inputs)
        EXPECT_EQ(c.flags, ItemConnection::kDisabled);
    EXPECT_EQ(readFrames(target, 8, 2), std::vector<float>(16, 0.0f));

    // Removes one of the two duplicates, not both; the remaining one is enabled again below, which
    // brings the count from 1 to 2.
    ASSERT_TRUE(manager.disconnect(&source, &target));
    EXPECT_EQ(source.consumerCount(), 1u) << "a disabled connection went; the enabled one stays counted";
    ASSERT_TRUE(manager.setConnectionEnabled(&source, &target, 0));
    EXPECT_EQ(source.consumerCount(), 2u);
    // With false, true only the connections leaving the source are dropped.
    EXPECT_TRUE(manager.disconnectAll(&source, false, true));
    EXPECT_EQ(source.consumerCount(), 0u);
    EXPECT_TRUE(manager.disconnectAll(nullptr, true, true)) << "true also for a node not registered";
}

TEST_F(Connections, UnregisteringANodeRemovesEveryConnectionNamingIt)
{
    RampSource& a = plain<RampSource>();
    PassNode& b = plain<PassNode>();
    PassNode& c = plain<PassNode>();
    ASSERT_TRUE(manager.connect(&a, &b));
    ASSERT_TRUE(manager.connectChannels(&b, &c, {0, 1}, {2, 3}));
    manager.unregisterItem(&b);

    EXPECT_EQ(a.consumerCount(), 0u);
    EXPECT_EQ(c.inputCount(), 0);
    // With its only input gone, c reports no channels either, although the lost connection had fed
    // its channels 2 and 3.
    EXPECT_EQ(c.channelCount(), 0);
    EXPECT_TRUE(item(&a).outputs.empty());
    EXPECT_TRUE(item(&c).inputs.empty());
    manager.unregisterItem(&b); // a second time: nothing
}

TEST_F(Connections, FirstDeviceConnectedWithoutALiveMasterBecomesMaster)
{
    RampSource& source = plain<RampSource>();
    PassNode& notADevice = plain<PassNode>();
    FakeDevice& first = device();
    // Starts at a value that is neither state, so the 0 below proves the call wrote its result.
    // The return value only says whether the node has a device clock.
    int32_t master = -1;
    ASSERT_TRUE(manager.isMasterClock(&first, master));
    EXPECT_EQ(master, 0) << "a lone clock has nobody to elect";

    // Connecting, not registering, is what elects: the same clock reported 0 just before.
    ASSERT_TRUE(manager.connect(&source, &first));
    ASSERT_TRUE(manager.isMasterClock(&first, master));
    EXPECT_EQ(master, 1);

    FakeDevice& second = device();
    ASSERT_TRUE(manager.connect(&source, &second));
    ASSERT_TRUE(manager.isMasterClock(&second, master));
    EXPECT_EQ(master, 0) << "the first device stays master";

    // Writes the state after the toggle. Taking the flag clears it on the first device, and the
    // second toggle gives it back, so the pair ends where it began.
    ASSERT_TRUE(manager.toggleMasterClock(&second, master));
    EXPECT_EQ(master, 1);
    EXPECT_EQ(first.clock().isMaster(), 0) << "one master at a time";
    ASSERT_TRUE(manager.toggleMasterClock(&second, master));
    EXPECT_EQ(master, 0);
    EXPECT_EQ(first.clock().isMaster(), 1) << "giving the flag up hands it to a recent clock";

    EXPECT_FALSE(manager.isMasterClock(&notADevice, master)) << "no device clock";
    EXPECT_FALSE(manager.toggleMasterClock(&notADevice, master));
}

TEST_F(Connections, ListsFilterByTypeFlags)
{
    PassNode& mixer = plainWith<PassNode>(kInternalOutput | kTopLevelNode);
    PassNode& effects = plainWith<PassNode>(kInternalOutput | kTopLevelNode);
    plainWith<PassNode>(kBuiltInStage);
    FakeDevice& out = device();
    seekable<SeekableRamp>();

    std::vector<ConnectionItem> internal;
    // Leaves out the node passed in, so of the two internal outputs only the other is listed; the
    // built-in stage and the device lack the flag.
    manager.listInternalOutputs(internal, &mixer);
    ASSERT_EQ(internal.size(), 1u);
    EXPECT_EQ(internal[0].node, &effects);

    std::vector<ConnectionItem> devices;
    manager.listDevices(devices);
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].node, &out);
    EXPECT_EQ(devices[0].name, String("JACK: test"));

    std::vector<ConnectionItem> plainItems;
    std::vector<ConnectionItem> seekableItems;
    // Plain and seekable matches go to separate lists: the device meets the mask among the plain
    // nodes, while the mixer, effects and built-in stage do not.
    manager.listItems(plainItems, seekableItems, kUserEffect | kOutputDevice);
    EXPECT_EQ(plainItems.size(), 1u);
    EXPECT_EQ(seekableItems.size(), 1u);
    EXPECT_NE(seekableItems[0].seekableNode, nullptr);
}

TEST_F(Connections, CopyItemGivesOneNodesRecordWhateverItsFlags)
{
    // Flags of 0 share no bit with any mask, so a lookup by node is the way to reach this record.
    PassNode& unflagged = plainWith<PassNode>(0);
    FakeDevice& out = device();
    ASSERT_TRUE(manager.connectChannels(&unflagged, &out, {0, 1}, {1, 0}));

    // Hides the fixture's item() helper for the rest of this test.
    ConnectionItem item;
    ASSERT_TRUE(manager.copyItem(&unflagged, item));
    EXPECT_EQ(item.node, &unflagged);
    ASSERT_EQ(item.outputs.size(), 1u);
    EXPECT_EQ(item.outputs[0].node, &out);
    EXPECT_EQ(item.outputs[0].destinationChannels, (std::vector<int>{1, 0}));

    manager.unregisterItem(&unflagged);
    // The node object still exists here; it is the registration that decides whether a record is
    // found.
    EXPECT_FALSE(manager.copyItem(&unflagged, item));
}

} // namespace
} // namespace engine::test
