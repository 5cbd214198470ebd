// A MIDI device over virtual ports: opening by identity, the output it chooses, the identity request, messages to
// its clients on the device thread, lights back on the active layer only, the clients' shared states, stop, and the
// light player's requests of a device.

#include "DeviceTestSupport.h"
#include "controllers/mapping/MapperTestSupport.h"
#include "controllers/mapping/MappingTestSupport.h"

#include "controllers/devices/ControllerDevice.h"
#include "platform/controllers/VirtualMidiBackend.h"

using namespace os::hid;
using namespace os::mapping;
using namespace kestro::test;
using Bytes = std::vector<uint8_t>;

namespace
{
const Bytes kIdentity = {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7};
} // namespace

class MidiDeviceTest : public DeviceDataFolder
{
  protected:
    // A MIDI device for the input port; started when asked.
    std::unique_ptr<ControllerDevice> makeDevice(const std::string& identity, const char* name = "Deck Ctrl MIDI In")
    {
        auto device = std::make_unique<ControllerDevice>(false, &ports, nullptr, &manager);
        device->setPath(name);
        device->setProductName(name);
        device->setPortIdentity(identity);
        return device;
    }

    platform::controllers::VirtualMidiBackend ports;
};

TEST_F(MidiDeviceTest, StartOpensTheBestOutputSendsTheIdentityRequestAndMessagesReachClientsOnTheDeviceThread)
{
    const std::string in = ports.addInput("Deck Ctrl MIDI In");
    const std::string synth = ports.addOutput("Synth");
    const std::string out = ports.addOutput("Deck Ctrl MIDI Out");
    auto device = makeDevice(in);
    RecordingClient client("Test");
    device->addListener(&client);
    device->start();
    ASSERT_TRUE(device->started());
    EXPECT_TRUE(ports.isOpen(in));
    EXPECT_FALSE(ports.isOpen(synth));
    ASSERT_TRUE(device->outputOpen());
    EXPECT_EQ(ports.sent(out), (std::vector<Bytes>{kIdentity})) << "one system exclusive message";

    const std::vector<Bytes> input = {{0x90, 36, 127}, {0x90, 36, 0}, {0xF0, 0x7E, 0x00, 0xF7}, {0xB1, 7, 64}, {0xF8}};
    for (const Bytes& b : input)
        ASSERT_TRUE(ports.deliver(in, b));
    ASSERT_TRUE(eventually([&] { return client.messages().size() == 4; }));
    const std::vector<std::string> expected = {"C09L00C01N36V127", "C09L00C01N36V00", "C11L00C02N07V64",
                                               "C15L00C09N00V00"};
    std::vector<std::string> got;
    for (const auto& m : client.messages())
        got.emplace_back(m.toString().c_str());
    EXPECT_EQ(got, expected);
    for (const auto& id : client.threads())
        EXPECT_EQ(id, device->readerThread());
    EXPECT_NE(device->readerThread(), std::this_thread::get_id());

    // Lights: three bytes, two for a program change; a layer not active on the device is dropped.
    EXPECT_TRUE(client.send(MidiLayeredMessage(9, 1, 36, 127, 0)));
    EXPECT_TRUE(client.send(MidiLayeredMessage(12, 2, 5, 0, 0)));
    EXPECT_FALSE(client.send(MidiLayeredMessage(9, 1, 37, 127, 1)));
    EXPECT_EQ(ports.sent(out), (std::vector<Bytes>{kIdentity, {0x90, 36, 127}, {0xC1, 5}}));
    device->removeListener(&client);
}

// An output that may lose messages gets the identity request again until the controller answers it, and a
// controller that never answers gets it a bounded number of times; an output that loses nothing gets it once (above).
TEST_F(MidiDeviceTest, AnOutputThatMayLoseMessagesGetsTheIdentityRequestUntilTheControllerAnswers)
{
    const Bytes reply = {0xF0, 0x7E, 0x00, 0x06, 0x02, 0x00, 0x20, 0x29, 0x01, 0x00, 0x02, 0x00, 0xF7};
    struct Case
    {
        const char* what;
        size_t lost;
        bool answers;
    };
    const Case cases[] = {
        {"the first request lost", 1, true},
        {"three requests lost", 3, true},
        {"never answered", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform::controllers::VirtualMidiBackend ports;
        const std::string in = ports.addInput("Deck Ctrl MIDI In");
        const std::string out = ports.addOutput("Deck Ctrl MIDI Out");
        ports.setLoses(out, c.lost);
        ControllerDevice device(false, &ports, nullptr, &manager);
        device.setPath("Deck Ctrl MIDI In");
        device.setProductName("Deck Ctrl MIDI In");
        device.setPortIdentity(in);
        device.start();
        ASSERT_TRUE(device.outputOpen());

        ASSERT_TRUE(eventually([&] { return !ports.sent(out).empty(); })) << "a request arrives";
        EXPECT_EQ(ports.sent(out).front(), kIdentity);
        if (c.answers) {
            ASSERT_TRUE(ports.deliver(in, reply));
            ASSERT_TRUE(eventually([&] { return device.identityAnswered(); }));
            EXPECT_GE(device.identityRequestsSent(), static_cast<int>(c.lost) + 1);
        } else {
            ASSERT_TRUE(eventually([&] { return ports.sent(out).size() == ControllerDevice::kIdentityRequests; },
                                   std::chrono::milliseconds(30000)));
            EXPECT_EQ(device.identityRequestsSent(), ControllerDevice::kIdentityRequests);
            EXPECT_FALSE(device.identityAnswered());
        }
        for (const Bytes& sent : ports.sent(out))
            EXPECT_EQ(sent, kIdentity) << "nothing else goes out";
        device.stop();
    }
}

TEST_F(MidiDeviceTest, OpeningFollowsTheIdentityAndFailuresLeaveTheRightState)
{
    struct Case
    {
        const char* name;
        bool inputGone;
        bool inputFails;
        bool outputFails;
        bool started;
        bool inputOpen;
        bool outputOpen;
    };
    const Case cases[] = {
        {"everything opens", false, false, false, true, true, true},
        {"input port gone: closed", true, false, false, false, false, false},
        {"input refuses: runs without input", false, true, false, true, false, true},
        // The input opened, so the device counts as started and stop closes it.
        {"output refuses: no lights", false, false, true, true, true, false},
    };
    for (const Case& c : cases) {
        platform::controllers::VirtualMidiBackend local;
        const std::string first = local.addInput("Pad");
        const std::string second = local.addInput("Pad");
        const std::string out = local.addOutput("Pad");
        local.setOpenFails(second, c.inputFails);
        local.setOpenFails(out, c.outputFails);
        if (c.inputGone)
            local.remove(second);
        ControllerDevice device(false, &local, nullptr, &manager);
        device.setProductName("2- Pad");
        device.setSerialNumber("1");
        device.setPortIdentity(second);
        device.start();
        EXPECT_EQ(device.started(), c.started) << c.name;
        EXPECT_EQ(local.isOpen(second), c.inputOpen) << c.name;
        EXPECT_FALSE(local.isOpen(first)) << c.name << ": the other port of that name";
        EXPECT_EQ(device.outputOpen(), c.outputOpen) << c.name;
        EXPECT_EQ(local.sent(out).empty(), !c.outputOpen) << c.name;
        device.stop();
        EXPECT_FALSE(device.started()) << c.name;
        EXPECT_FALSE(local.isOpen(second) || local.isOpen(out)) << c.name;
        EXPECT_FALSE(device.send(MidiMessage(9, 1, 1, 1))) << c.name << ": no output after stop";
    }
}

TEST_F(MidiDeviceTest, NoSimilarOutputOpensPortZeroAndAFullOutputDropsAndCounts)
{
    const std::string in = ports.addInput("Deck Ctrl MIDI In");
    const std::string first = ports.addOutput("Synth", 0, 0, 2);
    ports.addOutput("Drum Box");
    auto device = makeDevice(in);
    device->start();
    ASSERT_TRUE(ports.isOpen(first));
    EXPECT_TRUE(device->send(MidiMessage(11, 1, 1, 1)));
    EXPECT_FALSE(device->send(MidiMessage(11, 1, 2, 1)));
    EXPECT_EQ(device->droppedMessages(), 1u);
}

TEST_F(MidiDeviceTest, StopKeepsTheDeviceOpenWhileAClientIsAttachedAndDeletionStopsItWhatever)
{
    const std::string in = ports.addInput("Deck Ctrl MIDI In");
    const std::string out = ports.addOutput("Deck Ctrl MIDI Out");
    auto device = makeDevice(in);
    RecordingClient client("Test");
    device->addListener(&client);
    device->start();
    device->stop();
    EXPECT_TRUE(device->started());
    EXPECT_TRUE(ports.isOpen(in));
    device->removeListener(&client);
    EXPECT_EQ(client.output(), nullptr);
    device->stop();
    EXPECT_FALSE(device->started());
    EXPECT_FALSE(ports.isOpen(in) || ports.isOpen(out));

    RecordingClient kept("Test");
    device->addListener(&kept);
    device->start();
    ASSERT_TRUE(ports.isOpen(in));
    device.reset();
    EXPECT_FALSE(ports.isOpen(in) || ports.isOpen(out));
    EXPECT_EQ(kept.output(), nullptr);
    EXPECT_FALSE(kept.send(MidiLayeredMessage(9, 1, 1, 1, 0)));
}

TEST_F(MidiDeviceTest, ClientsOfOneMappingShareAStateAndEachMappingSeesEveryMessage)
{
    writeDefinition("Deck Ctrl MIDI In", "Test", kShift);
    const std::string in = ports.addInput("Deck Ctrl MIDI In");
    const std::string out = ports.addOutput("Deck Ctrl MIDI Out");
    auto device = makeDevice(in);
    RecordingClient deckA("Test");
    RecordingClient deckB("Test");
    RecordingClient other("Other");
    device->addListener(&deckA);
    device->addListener(&deckB);
    EXPECT_EQ(device->clients().stateCount(), 1);
    device->addListener(&other);
    EXPECT_EQ(device->clients().stateCount(), 2);
    device->start();

    ports.deliver(in, {0x90, 1, 127}); // shift down
    ports.deliver(in, {0x90, 36, 127});
    ASSERT_TRUE(eventually([&] { return other.messages().size() == 2 && deckB.messages().size() == 2; }));
    const auto a = deckA.messages();
    const auto b = deckB.messages();
    const auto o = other.messages();
    EXPECT_EQ(a[0].command, 31) << "the shift reaches the mappers as a layer switch";
    EXPECT_EQ(a[0].layer, 1);
    EXPECT_EQ(a[1].toString(), String("C09L01C01N36V127")) << "the next message is in the shifted layer";
    EXPECT_EQ(b[1].toString(), a[1].toString()) << "one layer state for both clients of the mapping";
    EXPECT_EQ(o[0].toString(), String("C09L00C01N01V127")) << "the other mapping has no shift";
    EXPECT_EQ(o[1].layer, 0);
    // The modifier's lights are asked again of every client; unbound messages are reported by the first client.
    EXPECT_EQ(other.lightRequests().size(), 1u);
    EXPECT_FALSE(deckA.activity().empty());
    EXPECT_TRUE(deckB.activity().empty());

    // Lights follow each client's own mapping: layer 1 is active for "Test", layer 0 for "Other".
    EXPECT_TRUE(deckA.send(MidiLayeredMessage(9, 1, 36, 127, 1)));
    EXPECT_FALSE(deckA.send(MidiLayeredMessage(9, 1, 36, 127, 0)));
    EXPECT_TRUE(other.send(MidiLayeredMessage(9, 1, 36, 0, 0)));
    EXPECT_EQ(ports.sent(out).size(), 3u);

    device->removeListener(&deckA);
    EXPECT_EQ(device->clients().stateCount(), 2);
    device->removeListener(&deckB);
    EXPECT_EQ(device->clients().stateCount(), 1);
    device->removeListener(&deckB); // not attached: ignored
    device->removeListener(&other);
    EXPECT_EQ(device->clients().stateCount(), 0);
}

TEST_F(MidiDeviceTest, AnUnboundModifierLightsThroughTheBroadcasterAndDeletionRemovesItAsALightTarget)
{
    RecordingLights lights;
    writeDefinition("Deck Ctrl MIDI In", "Test", kShift);
    const std::string in = ports.addInput("Deck Ctrl MIDI In");
    ports.addOutput("Deck Ctrl MIDI Out");
    auto device = makeDevice(in);
    LightMessageIf* target = &device->broadcaster();
    RecordingClient client("Test");
    device->addListener(&client);
    device->start();
    ports.deliver(in, {0x90, 1, 127});
    // The light is asked for and the activity reported on the device's thread after the message reached the client:
    // wait for all three.
    std::vector<LightRequest> requests;
    ASSERT_TRUE(eventually([&] {
        for (const LightRequest& request : lights.take())
            requests.push_back(request);
        return client.messages().size() == 1 && !requests.empty() && !client.activity().empty();
    }));
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].kind, LightRequest::LIGHT);
    EXPECT_EQ(requests[0].target, target);
    EXPECT_EQ(requests[0].light.outMessage.note, 1) << "the modifier's own control lights";
    EXPECT_EQ(client.activity().size(), 1u);

    device.reset();
    requests = lights.take();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].kind, LightRequest::REMOVE);
    EXPECT_EQ(requests[0].target, target);
}

// One-note buttons on a controller that releases with note-off (0x80, any velocity) behave as on one that releases
// with a note-on of velocity 0: a toggle turns on and off on alternate presses, a push button follows the key.
TEST_F(MidiDeviceTest, OneNoteButtonsReleaseAlikeWithNoteOffAndVelocityZero)
{
    const std::string in = ports.addInput("Deck Ctrl MIDI In");
    auto device = makeDevice(in);
    RecordingCallback actions;
    Mapper mapper(&actions, String("Deck Ctrl MIDI In"), String("Test"), MAPSUBMAP_PLAYER, 0, device.get(), &manager);
    const struct
    {
        const char* release;
        int note;
        int type;
        Bytes releaseBytes;
        std::vector<bool> states; // after each press and each release that changes the binding
    } cases[] = {
        {"toggle, note-on velocity 0", 36, MidiButton::TOGGLE, {0x90, 36, 0}, {true, false, true, false}},
        {"toggle, note-off velocity 64", 37, MidiButton::TOGGLE, {0x80, 37, 64}, {true, false, true, false}},
        {"toggle, note-off velocity 0", 38, MidiButton::TOGGLE, {0x80, 38, 0}, {true, false, true, false}},
        {"push, note-off velocity 64",
         39,
         MidiButton::PUSH,
         {0x80, 39, 64},
         {true, false, true, false, true, false, true, false}},
    };
    for (const auto& c : cases) {
        MidiButton button;
        button.action = ACTION_SYNC + (c.note - 36);
        button.buttonType = c.type;
        button.downDown = {9, 1, c.note, 127, 0};
        button.upDown = {9, 1, c.note, c.type == MidiButton::PUSH ? 0 : 127, 0};
        mapper.setControl(Control(button, false), 0, -1);
    }
    device->addListener(&mapper);
    device->start();
    size_t expected = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.release);
        for (int press = 0; press < 4; ++press) {
            ASSERT_TRUE(ports.deliver(in, {0x90, static_cast<uint8_t>(c.note), 127}));
            ASSERT_TRUE(ports.deliver(in, c.releaseBytes));
        }
        expected += c.states.size();
        // A marker note that no binding takes ends the case: every message before it was handled.
        ASSERT_TRUE(ports.deliver(in, {0x90, 100, 127}));
        ASSERT_TRUE(eventually([&] { return mapper.messageCount() == static_cast<int>(9 * (&c - cases + 1)); }));
        std::vector<bool> states;
        for (const Control& fired : actions.actions())
            if (fired.action() == ACTION_SYNC + (c.note - 36))
                states.push_back(fired.isOn());
        EXPECT_EQ(states, c.states);
    }
    EXPECT_EQ(actions.actions().size(), expected);
    device->removeListener(&mapper);
}

namespace
{
// A client that detaches itself from its device on its first message (its mapping's state goes with it).
class LeavingClient : public RecordingClient
{
  public:
    LeavingClient(const char* mapping, ControllerDevice& device)
        : RecordingClient(mapping)
        , device_(device)
    {}
    void onMessage(const MidiLayeredMessage& message, int type, int index, const HighResolutionTimestamp& time,
                   DeviceDefinition* definition, bool& handled) override
    {
        RecordingClient::onMessage(message, type, index, time, definition, handled);
        device_.removeListener(this);
    }

  private:
    ControllerDevice& device_;
};
} // namespace

// A client detaching inside a message takes its mapping's state with it: the clients of the other mappings, and the
// other clients of the same mapping, still get that message and the next ones, each once.
TEST_F(MidiDeviceTest, AClientDetachingInsideAMessageLeavesTheOthersTheirMessages)
{
    const std::string in = ports.addInput("Deck Ctrl MIDI In");
    auto device = makeDevice(in);
    LeavingClient leaving("Leaving", *device);
    RecordingClient other("Other");
    LeavingClient leavingToo("Shared", *device);
    RecordingClient sharing("Shared");
    device->addListener(&leaving);
    device->addListener(&other);
    device->addListener(&leavingToo);
    device->addListener(&sharing);
    ASSERT_EQ(device->clients().stateCount(), 3);
    device->start();

    ASSERT_TRUE(ports.deliver(in, {0x90, 36, 127}));
    ASSERT_TRUE(ports.deliver(in, {0x90, 37, 127}));
    // No early return: the clients still attached are detached below, whatever happened.
    EXPECT_TRUE(eventually([&] { return other.messages().size() == 2 && sharing.messages().size() == 2; }));
    EXPECT_EQ(leaving.messages().size(), 1u);
    EXPECT_EQ(leavingToo.messages().size(), 1u);
    EXPECT_TRUE(!other.messages().empty() && other.messages()[0].note == 36);
    EXPECT_TRUE(!sharing.messages().empty() && sharing.messages()[0].note == 36);
    EXPECT_EQ(device->clients().clientCount(), 2);
    EXPECT_EQ(device->clients().stateCount(), 2);
    device->removeListener(&other);
    device->removeListener(&sharing);
}
