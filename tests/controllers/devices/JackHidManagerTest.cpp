// The device manager on a private JACK server with the machine's own monitor: a peer's MIDI port registered after
// start becomes a device after the quiet period, and one that goes and comes back under its name reaches the mapper
// that stayed attached.

#include "DeviceTestSupport.h"
#include "JackPeer.h"

#include "controllers/devices/ControllerDevice.h"
#include "controllers/devices/ControllerManager.h"
#include "platform/controllers/VirtualHidBackend.h"

#include <QCoreApplication>

using namespace os::hid;
using namespace kestro::test;

namespace
{

class Added : public HidNotification
{
  public:
    void devicesChanged() override {}
    void deviceAdded(HidDeviceIf* device) override
    {
        // A copy: a String's text conversion writes into it, and the device's thread converts its own name.
        const String name = device->productName();
        std::lock_guard guard(mutex_);
        names_.emplace_back(name.c_str());
    }
    void deviceRemoved(HidDeviceIf*) override {}
    std::vector<std::string> names()
    {
        std::lock_guard guard(mutex_);
        return names_;
    }

  private:
    std::mutex mutex_;
    std::vector<std::string> names_;
};

// Runs the GUI thread's events (the monitor's notifier) until the condition holds.
bool pumpUntil(const std::function<bool()>& condition, int timeoutMs = 15000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents();
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

} // namespace

class JackHidManagerTest : public JackDefaultServerTest
{
  protected:
    void SetUp() override
    {
        JackDefaultServerTest::SetUp();
        if (!IsSkipped() && QCoreApplication::instance() == nullptr)
            app_ = std::make_unique<QCoreApplication>(argc_, argv_);
    }

    int argc_ = 1;
    char name_[32] = "test_devices_jack";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QCoreApplication> app_;
};

TEST_F(JackHidManagerTest, APeerPortRegisteredLaterIsListedAndReachesItsMapperAgainAfterComingBack)
{
    DeviceData data;
    platform::controllers::VirtualHidBackend hid;
    ControllerManager::Setup setup;
    setup.midi = &platform::controllers::systemMidiBackend();
    setup.hid = &hid;
    setup.mappings = &data.manager;
    setup.pollIntervalMs = 3600 * 1000; // only the server's own announcements count here
    ControllerManager manager(setup);
    manager.start();
    Added added;
    manager.addNotification(&added);
    const auto listed = [&]() -> ControllerDevice* {
        manager.lockDevices();
        ControllerDevice* found = nullptr;
        for (HidDeviceIf* d : manager.devices())
            if (static_cast<ControllerDevice*>(d)->path() == String("Peer:ctrl out"))
                found = static_cast<ControllerDevice*>(d);
        manager.unlockDevices();
        return found;
    };
    ASSERT_EQ(listed(), nullptr);

    auto peer = std::make_unique<JackPeer>();
    ASSERT_TRUE(peer->open(server.name()));
    const auto registered = std::chrono::steady_clock::now();
    // The manager lists the device, then announces it.
    ASSERT_TRUE(pumpUntil([&] { return listed() != nullptr && !added.names().empty(); }))
        << "the registration is an arrival";
    EXPECT_GE(std::chrono::steady_clock::now() - registered, std::chrono::milliseconds(2000))
        << "after the quiet period";
    EXPECT_EQ(added.names(), std::vector<std::string>{"Peer:ctrl out"});

    ControllerDevice* device = listed();
    RecordingClient client("Test");
    device->addListener(&client);
    device->start();
    ASSERT_TRUE(device->started());
    // A note played at once after the start is heard: the device's input delivers from before its connection is
    // made. JACK itself loses what is played in a cycle it runs late; only then is the note played again.
    const int lateBefore = peer->xruns();
    peer->play({0x90, 36, 127});
    if (!pumpUntil([&] { return !client.messages().empty(); }, 5000)) {
        ASSERT_GT(peer->xruns(), lateBefore) << "a note played once after the start was lost, and no cycle ran late";
        ASSERT_TRUE(pumpUntil([&] {
            if (client.messages().empty())
                peer->play({0x90, 36, 127});
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
            return !client.messages().empty();
        }));
    }
    EXPECT_EQ(client.messages()[0].toString(), String("C09L00C01N36V127"));
    const auto heardNote37 = [&] {
        for (const auto& message : client.messages())
            if (message.toString() == String("C09L00C01N37V127"))
                return true;
        return false;
    };

    // The peer goes and comes back under the same names; the device stays the one the mapper is attached to.
    peer.reset();
    (void)pumpUntil([] { return false; }, 600); // the departure is seen
    peer = std::make_unique<JackPeer>();
    ASSERT_TRUE(peer->open(server.name()));
    ASSERT_TRUE(pumpUntil([&] {
        peer->play({0x90, 37, 127});
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        return heardNote37();
    }));
    EXPECT_EQ(listed(), device);
    EXPECT_EQ(added.names(), std::vector<std::string>{"Peer:ctrl out"}) << "not added a second time";

    device->removeListener(&client);
    manager.removeNotification(&added);
    manager.stop();
}
