/*
 * Checks how the sound device manager lists its devices, names them, keeps them between calls and
 * destroys them. Each test builds a manager over virtual or ALSA backends and reads the list
 * through getDevices. The devices also register with the fixture's connection manager, so tests
 * can look at them from that side and drive them by connecting a source. Device states seen here
 * are 0 for closed and 2 for running.
 */
#include "engine/output/SoundDeviceManager.h"
#include "DeviceTestSupport.h"
#include "platform/audio/AlsaOutput.h"
#include "platform/audio/VirtualDriver.h"

namespace engine::output::test
{
namespace
{

using platform::audio::VirtualBackend;

// The managers built here point at the fixture's connection manager and clocks. A test holds its
// manager in a local variable, so it is gone before those members are.
class SoundDeviceManagerTest : public DeviceFixture
{
  protected:
    // A manager over one virtual backend with the given outputs, and the given low-latency enumerator.
    std::unique_ptr<SoundDeviceManager> makeManager(const std::vector<std::string>& outputs,
                                                    SoundDeviceManager::DeviceEnumerator lowLatency = nullptr)
    {
        auto backend = std::make_unique<VirtualBackend>();
        for (const std::string& name : outputs)
            backend->addDevice(name);
        // Taken before the move below, which leaves the local pointer null. Ownership passes to
        // the new manager, so use this only while that manager lives; a second makeManager call
        // overwrites it.
        virtualBackend = backend.get();
        SoundDeviceManager::Backends backends;
        backends.push_back(std::move(backend));
        return std::make_unique<SoundDeviceManager>(std::move(backends), std::move(lowLatency), &manager, &clocks);
    }

    // Null until makeManager runs; not owned.
    VirtualBackend* virtualBackend = nullptr;
};

TEST_F(SoundDeviceManagerTest, ListsOneBufferedDevicePerOutputAndKeepsThem)
{
    auto devices = makeManager({"Speakers", "Headphones"});
    // A non-null marker that does not point to a device and must not be dereferenced. Were
    // getDevices to append, the size below would be 3 instead of 2.
    SoundDeviceIf* stale = reinterpret_cast<SoundDeviceIf*>(this);
    std::vector<SoundDeviceIf*> first{stale};
    devices->getDevices(first);
    ASSERT_EQ(first.size(), 2u) << "the list given is emptied first";
    EXPECT_EQ(first[0]->name(), String("ALSA: Speakers"));
    EXPECT_EQ(first[1]->name(), String("ALSA: Headphones"));
    for (SoundDeviceIf* device : first) {
        EXPECT_EQ(device->deviceType(), 1);
        EXPECT_EQ(device->state(), 0);
    }
    std::vector<SoundDeviceIf*> second;
    devices->getDevices(second);
    EXPECT_EQ(second, first) << "the same objects on every call";

    std::vector<ConnectionItem> items;
    manager.listDevices(items);
    EXPECT_EQ(items.size(), 2u);
    // From here on the pointers in both lists dangle, so the check goes through the connection
    // manager alone.
    devices.reset();
    // Emptied here so that the check does not depend on whether listDevices clears its argument.
    items.clear();
    manager.listDevices(items);
    EXPECT_TRUE(items.empty()) << "a manager with its own services destroys its devices";
}

// The low-latency devices come first; their enumerator runs only while it has given none.
TEST_F(SoundDeviceManagerTest, LowLatencyDevicesComeFirst)
{
    // Captured by reference, so it is declared before the manager that holds the lambda and
    // outlives it.
    int calls = 0;
    auto devices = makeManager({"Speakers"}, [&calls](ConnectionManager* connections, DeviceClockSync* sync) {
        ++calls;
        SoundDeviceManager::DeviceList list;
        // A stand-in for the low-latency device type.
        list.push_back(std::make_unique<BufferedDevice>(std::make_unique<platform::audio::VirtualOutput>(),
                                                        String("JACK: system"), connections, sync));
        return list;
    });
    std::vector<SoundDeviceIf*> list;
    devices->getDevices(list);
    // The second call must neither run the enumerator again nor repeat a device: the counter stays
    // at 1 and the list at 2 entries.
    devices->getDevices(list);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]->name(), String("JACK: system"));
    EXPECT_EQ(list[1]->name(), String("ALSA: Speakers"));
    EXPECT_EQ(calls, 1);
}

TEST_F(SoundDeviceManagerTest, ConnectingOpensAndStartsRemovingTheLastInputStopsAndCloses)
{
    auto devices = makeManager({"Speakers"});
    std::vector<SoundDeviceIf*> list;
    devices->getDevices(list);
    ASSERT_EQ(list.size(), 1u);
    // The list holds interface pointers; the cast also proves that a plain output gets a
    // BufferedDevice.
    auto* device = dynamic_cast<BufferedDevice*>(list[0]);
    ASSERT_NE(device, nullptr);
    StepSource& step = source<StepSource>();

    // The test calls neither open nor start: connecting the first input alone takes the device
    // from state 0 to 2.
    ASSERT_TRUE(manager.connect(&step, device));
    EXPECT_EQ(device->state(), 2);
    // Looked up once the device is running, and read again after the disconnect to see that the
    // output itself was closed.
    platform::audio::VirtualOutput* out = virtualBackend->output("Speakers");
    ASSERT_NE(out, nullptr);
    ASSERT_TRUE(playFrames(*out, 1024));
    ASSERT_TRUE(manager.disconnect(&step, device));
    EXPECT_EQ(device->state(), 0);
    EXPECT_FALSE(out->isOpen());
}

// A description from the system may hold quotes, which a stored routing text cannot carry: both kinds of name come
// folded (" to U+201D, ' to U+2019), in the device and in the connection manager alike, while the driver is still
// reached under its own id.
TEST_F(SoundDeviceManagerTest, FoldsQuotesInDeviceNames)
{
    // The last two bytes are a UTF-8 e with an acute accent, which has to come through folding
    // unchanged.
    const std::string description = "Tom's \"Box\" \xC3\xA9";
    // The literal is split because a hex escape takes in every hex digit that follows: unsplit,
    // the B of Box would become part of \x9D.
    const std::string foldedBytes = "Tom\xE2\x80\x99s \xE2\x80\x9D"
                                    "Box\xE2\x80\x9D \xC3\xA9";
    const String folded = String::fromUtf8(foldedBytes.data(), foldedBytes.size());
    auto drivers = std::make_shared<platform::audio::VirtualDriverBackend>();
    drivers->addDriver(description);
    // Capturing the shared pointer by value keeps the driver backend alive for as long as the
    // enumerator exists.
    auto devices = makeManager({description}, [drivers](ConnectionManager* connections, DeviceClockSync* sync) {
        return SoundDeviceManager::lowLatencyDevices(drivers, connections, sync);
    });
    std::vector<SoundDeviceIf*> list;
    devices->getDevices(list);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]->name(), String("JACK: ") + folded);
    EXPECT_EQ(list[0]->channels(), 2) << "the driver loads under its unfolded id";
    EXPECT_EQ(list[1]->name(), String("ALSA: ") + folded);

    std::vector<ConnectionItem> items;
    manager.listDevices(items);
    ASSERT_EQ(items.size(), 2u);
    // Either name is accepted for each item, so the test does not depend on the order in which
    // listDevices reports them.
    for (const ConnectionItem& item : items)
        EXPECT_TRUE(item.name == String("JACK: ") + folded || item.name == String("ALSA: ") + folded)
            << item.name.c_str();
}

// Whatever this system offers: one device per ALSA playback PCM, named after its (folded) description.
TEST_F(SoundDeviceManagerTest, ListsTheAlsaOutputs)
{
    SoundDeviceManager::Backends backends;
    backends.push_back(std::make_unique<platform::audio::AlsaBackend>());
    // With no low-latency enumerator, the list holds ALSA devices alone and can be compared index
    // by index.
    SoundDeviceManager devices(std::move(backends), nullptr, &manager, &clocks);
    std::vector<SoundDeviceIf*> list;
    devices.getDevices(list);
    // A separate backend enumerates the system a second time, so the test needs both passes to
    // give the same outputs in the same order. On a machine without outputs both lists are empty
    // and the loop does not run.
    const auto offered = platform::audio::AlsaBackend().devices();
    ASSERT_EQ(list.size(), offered.size());
    for (size_t i = 0; i < list.size(); ++i) {
        // The expected name goes through the manager's own foldQuotes, so this checks that folding
        // is applied; the quote test above checks its result.
        const std::string description = SoundDeviceManager::foldQuotes(offered[i].description);
        EXPECT_EQ(list[i]->name(), String("ALSA: ") + String::fromUtf8(description.data(), description.size()));
        EXPECT_EQ(list[i]->deviceType(), 1);
    }
}

} // namespace
} // namespace engine::output::test
