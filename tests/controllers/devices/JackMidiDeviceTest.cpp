// A MIDI device on JACK MIDI against a peer client of a private test server: the peer's output port is a device, its
// messages reach a client on the device's MIDI In thread, lights and the identity request reach the peer's input. A
// cut system exclusive message, a burst while the device thread is held up and late first cycles lose nothing.

#include "DeviceTestSupport.h"

#include "JackPeer.h"
#include "controllers/devices/ControllerDevice.h"
#include "controllers/mapping/MapSubmapType.h"
#include "controllers/mapping/Mapper.h"
#include "controllers/mapping/MapperCallbacks.h"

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

    // JACK drops what a client sends in a cycle the server runs late, as the new clients' first cycles may (always
    // under ThreadSanitizer): the identity request goes out again until the peer answers it.
    ASSERT_TRUE(eventually([&] { return device.identityAnswered(); }))
        << "no answer to " << device.identityRequestsSent() << " identity requests; " << peer.xruns() - lateBeforeStart
        << " cycles ran late";
    EXPECT_EQ(peer.received().front(), kIdentityRequest) << "one system exclusive";

    peer.play({0x90, 36, 127});
    peer.play({0x80, 36, 0});
    ASSERT_TRUE(eventually([&] { return client.messages().size() == 2; }));
    EXPECT_EQ(client.messages()[0].toString(), String("C09L00C01N36V127"));
    for (const auto& id : client.threads())
        EXPECT_EQ(id, device.readerThread()) << "handled on the MIDI In thread, not JACK's process thread";

    // A request sent again just before the answer came may still arrive: the lights are what else arrives.
    const auto lights = [&] {
        std::vector<Bytes> out;
        for (const Bytes& b : peer.received())
            if (b != kIdentityRequest)
                out.push_back(b);
        return out;
    };
    EXPECT_TRUE(client.send(MidiLayeredMessage(11, 3, 7, 100, 0)));
    ASSERT_TRUE(eventually([&] { return !lights().empty(); }));
    EXPECT_EQ(lights(), (std::vector<Bytes>{{0xB2, 7, 100}}));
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

// A controller whose port name makes its clients' names longer than JACK takes (63 characters): the names are cut,
// and the ports open.
TEST_F(JackMidiDeviceTest, APeerWithALongNameStillGetsItsPorts)
{
    const std::string client = "A Controller With A Rather Long Client Name Mk2";
    JackPeer peer;
    ASSERT_TRUE(peer.open(server.name(), client.c_str()));
    platform::controllers::MidiBackendIf& backend = platform::controllers::systemMidiBackend();
    const auto listed = [&](const std::string& name, bool input) {
        for (const auto& port : input ? backend.inputs() : backend.outputs())
            if (port.name == name)
                return true;
        return false;
    };
    ASSERT_TRUE(listed(client + ":ctrl out", true));
    ASSERT_TRUE(listed(client + ":lights in", false));
    EXPECT_NE(backend.openInput("jack:" + client + ":ctrl out", [](const uint8_t*, size_t) {}), nullptr);
    EXPECT_NE(backend.openOutput("jack:" + client + ":lights in"), nullptr);
}

// A controller that sends a system exclusive message cut short (no F7: a cable pulled mid-message, a firmware fault)
// or stray bytes keeps its deck: what follows, in the same cycle or a later one, reaches the client as it was sent.
TEST_F(JackMidiDeviceTest, ACutSystemExclusiveMessageNeverDeafensTheController)
{
    using Cycle = std::vector<Bytes>;
    struct Case
    {
        const char* what;
        std::vector<Cycle> played;
        std::vector<std::string> reached;
    };
    const Cycle longCut = {[] {
        Bytes b(1024, 0x11);
        b[0] = 0xF0;
        return b;
    }()};
    const Case cases[] = {
        {"cut, then PLAY in the same cycle", {{{0xF0, 0x00, 0x20, 0x29, 0x02}, {0x90, 60, 127}}}, {"C09L00C01N60V127"}},
        {"cut, then the crossfader in a later cycle",
         {{{0xF0, 0x00, 0x20, 0x29, 0x02}}, {{0xB0, 8, 64}}},
         {"C11L00C01N08V64"}},
        {"cut twice, a lone end byte and data bytes between",
         {{{0xF0, 0x00, 0x20}}, {{0xF0}, {0xF7}}, {{0x01, 0x02, 0x03}}, {{0xB0, 8, 127}, {0x80, 60, 0}}},
         {"C11L00C01N08V127", "C08L00C01N60V00"}},
        {"a long one cut, then PLAY", {longCut, {{0x90, 60, 127}}}, {"C09L00C01N60V127"}},
        {"a whole one changes nothing", {{{0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}, {0x90, 61, 1}}}, {"C09L00C01N61V01"}},
    };

    JackPeer peer;
    ASSERT_TRUE(peer.open(server.name()));
    platform::controllers::MidiBackendIf& backend = platform::controllers::systemMidiBackend();
    const std::string identity = peersInput(backend);
    ASSERT_FALSE(identity.empty());
    PeerDevice opened(backend, identity);
    ASSERT_TRUE(opened.device.started());
    // The server runs a new client's first cycles late (always under ThreadSanitizer) and loses what is played in
    // them: the cases begin once the device has heard the peer answer its identity request.
    ASSERT_TRUE(eventually([&] { return opened.device.identityAnswered(); }));

    int marker = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t first = opened.client.messages().size();
        const int lateBefore = peer.xruns();
        for (const Cycle& cycle : c.played) {
            for (const Bytes& b : cycle)
                peer.play(b);
            ASSERT_TRUE(eventually([&] { return peer.playedAll(); }));
        }
        // A note of its own closes the case: once it is there, so is everything played before it.
        const auto note = static_cast<uint8_t>(100 + marker++);
        const std::string closing = "C09L00C01N" + std::to_string(note) + "V127";
        auto got = [&] {
            std::vector<std::string> texts;
            const auto messages = opened.client.messages();
            for (size_t i = first; i < messages.size(); ++i)
                texts.emplace_back(messages[i].toString().c_str());
            return texts;
        };
        auto closed = [&] {
            const std::vector<std::string> texts = got();
            return !texts.empty() && texts.back() == closing;
        };
        // JACK loses what is played in a cycle it runs late (a loaded machine): the closing note goes again then.
        bool heard = false;
        for (int tries = 0; tries < 3 && !heard; ++tries) {
            if (tries > 0 && peer.xruns() == lateBefore)
                break;
            peer.play({0x90, note, 127});
            heard = eventually(closed);
        }
        ASSERT_TRUE(heard) << "the controller went deaf; " << peer.xruns() - lateBefore << " cycles ran late";
        std::vector<std::string> expected = c.reached;
        expected.push_back(closing);
        // Only a case the server ran on time delivered everything played.
        if (peer.xruns() == lateBefore) {
            EXPECT_EQ(got(), expected);
        }
    }
}

namespace
{

// A gear whose device thread waits at the first message's activity until the test lets it go.
class HeldGear : public ActionCallbackIf
{
  public:
    void handleAction(Control) override {}
    void midiActivity(MidiLayeredActionMessage) override { held.pass(); }
    Gate held;
};

} // namespace

// A burst far larger than a JACK cycle carries, played while the device thread is held up (a gear busy, a huge
// mapping): every message the server delivered reaches the mapper, none is dropped on the way.
TEST_F(JackMidiDeviceTest, EveryMessageOfABurstReachesTheMapperWhileItsThreadIsHeldUp)
{
    constexpr int kMessages = 6000;
    JackPeer peer;
    ASSERT_TRUE(peer.open(server.name()));
    platform::controllers::MidiBackendIf& backend = platform::controllers::systemMidiBackend();
    const std::string identity = peersInput(backend);
    ASSERT_FALSE(identity.empty());

    DeviceData data;
    ControllerDevice device(false, &backend, nullptr, &data.manager);
    device.setPath(kPeersOutput);
    device.setProductName(kPeersOutput);
    device.setPortIdentity(identity);
    HeldGear gear;
    gear.held.close();
    Mapper mapper(&gear, String(kPeersOutput), String("Test"), MAPSUBMAP_PLAYER, 0, &device, &data.manager);
    device.addListener(&mapper);
    device.start();
    ASSERT_TRUE(device.started());
    const int lateBefore = peer.xruns();

    for (int i = 0; i < kMessages; ++i) {
        const auto channel = static_cast<uint8_t>(i % 16);
        const auto number = static_cast<uint8_t>(i % 128);
        peer.play(i % 2 == 0 ? Bytes{static_cast<uint8_t>(0x90 | channel), number, static_cast<uint8_t>(1 + i % 127)}
                             : Bytes{static_cast<uint8_t>(0xB0 | channel), number, static_cast<uint8_t>(i % 128)});
    }
    ASSERT_TRUE(gear.held.waitForArrivals(1)) << "the burst reached the device";
    ASSERT_TRUE(eventually([&] { return peer.playedAll(); }));
    // The cycle that carried the last of it has ended for every client once the peer ran two more.
    const uint64_t played = peer.cycles();
    ASSERT_TRUE(eventually([&] { return peer.cycles() >= played + 2; }));
    gear.held.open();

    const bool all = eventually([&] { return mapper.messageCount() == kMessages; });
    const int reached = mapper.messageCount();
    const uint64_t dropped = device.droppedInputMessages();
    device.removeListener(&mapper);
    device.stop();
    EXPECT_EQ(dropped, 0u) << "the device dropped messages the server delivered";
    // JACK loses what is played in a cycle it runs late (a loaded machine): then only what the server delivered
    // counts, and the device dropped none of it.
    if (peer.xruns() == lateBefore)
        EXPECT_TRUE(all) << reached << " of " << kMessages << " messages reached the mapper";
    else
        EXPECT_LE(reached, kMessages);
}

// The server runs the first cycles after the device starts late, and the peer loses what was sent in them (the
// identity request among it): the device sends the request again until the peer answers.
TEST_F(JackMidiDeviceTest, AnIdentityRequestLostInLateFirstCyclesIsSentAgainUntilAnswered)
{
    JackPeer peer;
    ASSERT_TRUE(peer.open(server.name()));
    peer.loseIdentityRequests(1);
    platform::controllers::MidiBackendIf& backend = platform::controllers::systemMidiBackend();
    const std::string identity = peersInput(backend);
    ASSERT_FALSE(identity.empty());
    PeerDevice opened(backend, identity);
    ASSERT_TRUE(opened.device.outputOpen());

    ASSERT_TRUE(eventually([&] { return opened.device.identityAnswered(); }))
        << opened.device.identityRequestsSent() << " identity requests sent, " << peer.lostIdentityRequests()
        << " lost";
    // The peer loses the cycles that carry requests until one is lost. A device whose first cycles run late (a
    // sanitizer build, a loaded machine) can hand the first request and its repeat to one cycle: both are lost then.
    EXPECT_GE(peer.lostIdentityRequests(), 1);
    EXPECT_EQ(peer.received().front(), kIdentityRequest);
    EXPECT_GE(opened.device.identityRequestsSent(), peer.lostIdentityRequests() + 1);
    EXPECT_LE(opened.device.identityRequestsSent(), ControllerDevice::kIdentityRequests);
}

// More lights than a JACK cycle's buffer holds, sent at once (a huge mapping's lights going off): each reaches the
// controller, in order, what a full cycle does not take in the next ones.
TEST_F(JackMidiDeviceTest, EveryLightSentReachesTheControllerHoweverManyAtOnce)
{
    constexpr int kLights = 40000;
    JackPeer peer;
    ASSERT_TRUE(peer.open(server.name()));
    platform::controllers::MidiBackendIf& backend = platform::controllers::systemMidiBackend();
    std::string identity;
    for (const auto& port : backend.outputs())
        if (port.name == "Peer:lights in")
            identity = port.identity;
    ASSERT_FALSE(identity.empty());
    auto output = backend.openOutput(identity);
    ASSERT_NE(output, nullptr);
    const int lateBefore = peer.xruns();

    std::vector<Bytes> sent;
    for (int i = 0; i < kLights; ++i) {
        const auto channel = static_cast<uint8_t>(i % 16);
        sent.push_back({static_cast<uint8_t>(0x90 | channel), static_cast<uint8_t>((i / 16) % 128),
                        static_cast<uint8_t>(i % 2 == 0 ? 127 : 0)});
        ASSERT_TRUE(output->send(sent.back().data(), 3)) << "light " << i << " refused";
    }
    const bool all = eventually([&] { return peer.received().size() >= sent.size(); });
    EXPECT_EQ(output->dropped(), 0u);
    if (peer.xruns() == lateBefore) {
        ASSERT_TRUE(all) << peer.received().size() << " of " << kLights << " lights arrived";
        EXPECT_EQ(peer.received(), sent);
        return;
    }
    // A cycle JACK runs late (a loaded machine) loses what was sent in it, and a reader that comes late may read a
    // cycle's events a second time: what arrived arrived in order, but for such a re-read of lights just passed. The
    // lights repeat every 2,048, so a look back of fewer than that finds a re-read light unambiguously.
    constexpr size_t kReread = 1024;
    const std::vector<Bytes> received = peer.received();
    size_t next = 0;
    for (const Bytes& light : received) {
        size_t back = next;
        while (back > 0 && next - back < kReread && sent[back - 1] != light)
            --back;
        if (back > 0 && sent[back - 1] == light) {
            next = back;
            continue;
        }
        while (next < sent.size() && sent[next] != light)
            ++next;
        ASSERT_LT(next, sent.size()) << "a light arrived out of order";
        ++next;
    }
}
