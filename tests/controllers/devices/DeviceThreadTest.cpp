// Threads around one device at once: its MIDI In thread dispatching, a light worker sending through two clients, and
// a third thread attaching and detaching them. Meant to run under ThreadSanitizer as well; the test itself checks
// that nothing deadlocks, every message arrives and no light leaves through a detached client.

#include "DeviceTestSupport.h"

#include "controllers/devices/ControllerDevice.h"
#include "platform/controllers/VirtualMidiBackend.h"

#include <atomic>

using namespace os::hid;
using namespace os::mapping;
using namespace kestro::test;

class DeviceThreadTest : public DeviceDataFolder
{
};

TEST_F(DeviceThreadTest, DispatchLightsAndAttachingRunTogether)
{
    writeDefinition("Deck Ctrl MIDI In", "Test", kShift);
    platform::controllers::VirtualMidiBackend ports;
    const std::string in = ports.addInput("Deck Ctrl MIDI In");
    const std::string out = ports.addOutput("Deck Ctrl MIDI Out");
    ControllerDevice device(false, &ports, nullptr, &manager);
    device.setProductName("Deck Ctrl MIDI In");
    device.setPortIdentity(in);
    RecordingClient watcher("Test"); // stays attached: sees every message
    RecordingClient a("Test");
    RecordingClient b("Other");
    device.addListener(&watcher);
    device.start();
    ASSERT_TRUE(device.started());

    constexpr int kMessages = 2000;
    std::atomic<bool> done{false};
    std::atomic<int> sent{0};
    std::thread controller([&] {
        for (int i = 0; i < kMessages; ++i) {
            // Shift presses now and then, so layers change under the light worker.
            const uint8_t note = i % 50 == 0 ? 1 : static_cast<uint8_t>(36 + i % 8);
            ports.deliver(in, {0x90, note, static_cast<uint8_t>(i % 2 == 0 ? 127 : 0)});
            // Within the input queue's room: a full queue drops by design.
            if (i % 500 == 499)
                eventually([&] { return watcher.messages().size() > static_cast<size_t>(i) - 100; });
        }
    });
    std::thread lights([&] {
        while (!done.load())
            for (RecordingClient* c : {&a, &b})
                if (c->send(MidiLayeredMessage(9, 1, 36, 127, 0)))
                    ++sent;
    });
    std::thread attach([&] {
        for (int i = 0; i < 300; ++i) {
            device.addListener(&a);
            device.addListener(&b);
            device.removeListener(i % 2 == 0 ? &a : &b);
            device.removeListener(i % 2 == 0 ? &b : &a);
        }
    });
    controller.join();
    attach.join();
    EXPECT_TRUE(eventually([&] { return watcher.messages().size() == kMessages; }));
    done.store(true);
    lights.join();

    EXPECT_EQ(a.output(), nullptr);
    EXPECT_EQ(b.output(), nullptr);
    EXPECT_FALSE(a.send(MidiLayeredMessage(9, 1, 36, 127, 0)));
    // Every light counted as sent reached the port (after the identity request).
    EXPECT_EQ(ports.sent(out).size(), static_cast<size_t>(sent.load()) + 1);
    for (const auto& id : watcher.threads())
        ASSERT_EQ(id, device.readerThread());
    device.removeListener(&watcher);
}
