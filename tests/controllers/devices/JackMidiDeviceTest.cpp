// A MIDI device on JACK MIDI against a peer client of a private test server: the peer's output port is a device, its
// messages reach a client on the device's MIDI In thread, lights and the identity request reach the peer's input.

#include "DeviceTestSupport.h"

#include "JackPeer.h"
#include "controllers/devices/ControllerDevice.h"

#include <memory>
#include <thread>

using namespace os::hid;
using namespace os::mapping;
using namespace kestro::test;

using JackMidiDeviceTest = JackDefaultServerTest;

namespace
{

const char* const kPeersOutput = "Peer:ctrl out";

// The identity of the peer's output port as the backend lists it; empty when it is not listed.
std::string peersInput(platform::controllers::MidiBackendIf& backend)
{
    for (const auto& port : backend.inputs())
        if (port.name == kPeersOutput)
            return port.identity;
    return {};
}

// A device on the peer's output port, started, with a client that records what reaches it.
struct PeerDevice
{
    PeerDevice(platform::controllers::MidiBackendIf& backend, const std::string& identity)
        : device(false, &backend, nullptr, &data.manager)
    {
        device.setPath(kPeersOutput);
        device.setProductName(kPeersOutput);
        device.setPortIdentity(identity);
        device.addListener(&client);
        device.start();
    }
    ~PeerDevice()
    {
        device.removeListener(&client);
        device.stop();
    }

    DeviceData data;
    ControllerDevice device;
    RecordingClient client{"Test"};
};

} // namespace

TEST_F(JackMidiDeviceTest, APeersPortIsADeviceWhoseMessagesAndLightsTravelBothWays)
{
    JackPeer peer;
    ASSERT_TRUE(peer.open(server.name()));
    platform::controllers::MidiBackendIf& backend = platform::controllers::systemMidiBackend();
    const std::string identity = peersInput(backend);
    ASSERT_FALSE(identity.empty()) << "the peer's output is listed by its full name";

    const int lateBeforeStart = peer.xruns();
    PeerDevice opened(backend, identity);
    ControllerDevice& device = opened.device;
    RecordingClient& client = opened.client;
    ASSERT_TRUE(device.started());
    ASSERT_TRUE(device.outputOpen());

    // JACK drops what a client sends in a cycle the server runs late. The identity request goes out once, as the
    // device starts, when the new clients' first cycles may run late (always under ThreadSanitizer): only a late
    // cycle since the start excuses its absence.
    const bool identityArrived = eventually([&] { return !peer.received().empty(); });
    if (identityArrived)
        EXPECT_EQ(peer.received().front(), (Bytes{0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7})) << "one system exclusive";
    else
        EXPECT_GT(peer.xruns(), lateBeforeStart) << "no identity request, and no cycle ran late";

    peer.play({0x90, 36, 127});
    peer.play({0x80, 36, 0});
    ASSERT_TRUE(eventually([&] { return client.messages().size() == 2; }));
    EXPECT_EQ(client.messages()[0].toString(), String("C09L00C01N36V127"));
    for (const auto& id : client.threads())
        EXPECT_EQ(id, device.readerThread()) << "handled on the MIDI In thread, not JACK's process thread";

    const size_t before = peer.received().size();
    EXPECT_TRUE(client.send(MidiLayeredMessage(11, 3, 7, 100, 0)));
    ASSERT_TRUE(eventually([&] { return peer.received().size() == before + 1; }));
    EXPECT_EQ(peer.received().back(), (Bytes{0xB2, 7, 100}));
}

// The JACK server stops and starts again under its name while a device is open on it (a user restarting JACK): the
// device's ports and the listing's client stay with the old server, nothing crashes, and the peer's port on the new
// server is listed and plays again.
TEST_F(JackMidiDeviceTest, AServerStartedAgainUnderItsNameServesTheControllerAgain)
{
    platform::controllers::MidiBackendIf& backend = platform::controllers::systemMidiBackend();
    const auto playsThrough = [&](JackPeer& peer, const std::string& identity, int note) {
        PeerDevice opened(backend, identity);
        return opened.device.started() && eventually([&] {
                   peer.play({0x90, static_cast<uint8_t>(note), 127});
                   std::this_thread::sleep_for(std::chrono::milliseconds(100));
                   return !opened.client.messages().empty();
               });
    };

    auto peer = std::make_unique<JackPeer>();
    ASSERT_TRUE(peer->open(server.name()));
    std::string identity = peersInput(backend);
    ASSERT_FALSE(identity.empty());
    auto opened = std::make_unique<PeerDevice>(backend, identity);
    ASSERT_TRUE(opened->device.started());
    ASSERT_TRUE(opened->device.outputOpen());

    peer.reset();
    server.stop();
    std::string why;
    ASSERT_TRUE(server.start(why)) << why;
    opened.reset(); // its ports are on the server that went away

    peer = std::make_unique<JackPeer>();
    ASSERT_TRUE(peer->open(server.name()));
    ASSERT_TRUE(eventually([&] { return !(identity = peersInput(backend)).empty(); })) << "listed on the new server";
    EXPECT_TRUE(playsThrough(*peer, identity, 40));
}
