// A MIDI device on JACK MIDI against a peer client of a private test server: the peer's output port is a device, its
// messages reach a client on the device's MIDI In thread, lights and the identity request reach the peer's input.

#include "DeviceTestSupport.h"

#include "os/hid/WindowsHidDevice.h"
#include "support/JackServer.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <atomic>
#include <cstdlib>

using namespace os::hid;
using namespace os::mapping;
using namespace kestro::test;
using Bytes = std::vector<uint8_t>;

namespace
{

// The controller: a JACK client with a MIDI output (what it plays) and a MIDI input (the lights it gets).
class Peer
{
  public:
    // Answers false if the client or either port is missing or activation fails. The callback is
    // set before activation, and process() can rely on both ports because activation is not
    // reached without them.
    bool open(const std::string& server)
    {
        client_ = jack_client_open("Peer", static_cast<jack_options_t>(JackNoStartServer | JackServerName), nullptr,
                                   server.c_str());
        if (client_ == nullptr)
            return false;
        out_ = jack_port_register(client_, "ctrl out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        in_ = jack_port_register(client_, "lights in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        jack_set_process_callback(client_, &Peer::process, this);
        return out_ != nullptr && in_ != nullptr && jack_activate(client_) == 0;
    }
    ~Peer()
    {
        // Closing stops the callback while the mutex and both lists still exist; members are
        // destroyed only after this body.
        if (client_ != nullptr)
            jack_client_close(client_);
    }
    // Played in the next cycle.
    void play(Bytes bytes)
    {
        std::lock_guard guard(mutex_);
        pending_.push_back(std::move(bytes));
    }
    // Hands out a copy made under the lock, so the test can inspect it while process() goes on
    // appending.
    std::vector<Bytes> received()
    {
        std::lock_guard guard(mutex_);
        return received_;
    }

  private:
    static int process(jack_nframes_t frames, void* self)
    {
        auto& peer = *static_cast<Peer*>(self);
        void* out = jack_port_get_buffer(peer.out_, frames);
        void* in = jack_port_get_buffer(peer.in_, frames);
        jack_midi_clear_buffer(out);
        std::lock_guard guard(peer.mutex_); // a test's peer, not a player: a short lock is fine here
        for (const Bytes& b : peer.pending_)
            jack_midi_event_write(out, 0, b.data(), b.size());
        peer.pending_.clear();
        // Incoming events are gathered in the order JACK lists them, so received() shows the
        // identity request ahead of the later light.
        const uint32_t count = jack_midi_get_event_count(in);
        for (uint32_t i = 0; i < count; ++i)
        {
            // The event's buffer points into the port's memory, which is valid only for this
            // cycle; the bytes are therefore copied into received_.
            jack_midi_event_t event;
            if (jack_midi_event_get(&event, in, i) == 0)
                peer.received_.emplace_back(event.buffer, event.buffer + event.size);
        }
        return 0;
    }

    jack_client_t* client_ = nullptr;
    jack_port_t* out_ = nullptr;
    jack_port_t* in_ = nullptr;
    std::mutex mutex_;
    std::vector<Bytes> pending_;
    std::vector<Bytes> received_;
};

} // namespace

// Makes the private server libjack's default for the length of a test, so the device's side meets
// the peer there.
class JackMidiDeviceTest : public JackServerTest
{
  protected:
    void SetUp() override
    {
        JackServerTest::SetUp();
        // The base SetUp may skip, which does not end this function by itself.
        if (IsSkipped())
            return;
        const char* previous = std::getenv("JACK_DEFAULT_SERVER");
        previous_ = previous != nullptr ? previous : "";
        // Kept apart from the text, since an empty value and an unset variable are restored
        // differently.
        hadPrevious_ = previous != nullptr;
        ::setenv("JACK_DEFAULT_SERVER", server.name().c_str(), 1);
    }
    void TearDown() override
    {
        if (hadPrevious_)
            ::setenv("JACK_DEFAULT_SERVER", previous_.c_str(), 1);
        else
            ::unsetenv("JACK_DEFAULT_SERVER");
    }

    std::string previous_;
    bool hadPrevious_ = false;
};

TEST_F(JackMidiDeviceTest, APeersPortIsADeviceWhoseMessagesAndLightsTravelBothWays)
{
    // Declared before the device, so the peer outlives it when the test ends.
    Peer peer;
    ASSERT_TRUE(peer.open(server.name()));
    platform::controllers::MidiBackendIf& backend = platform::controllers::systemMidiBackend();
    std::string identity;
    // The peer's output is an input from the backend's side. The identity stays empty if no port
    // has that name, and the next assertion then stops the test.
    for (const auto& port : backend.inputs())
        if (port.name == "Peer:ctrl out")
            identity = port.identity;
    ASSERT_FALSE(identity.empty()) << "the peer's output is listed by its full name";

    DeviceData data;
    WindowsHidDevice device(false, &backend, nullptr, &data.manager);
    device.setPath("Peer:ctrl out");
    device.setProductName("Peer:ctrl out");
    device.setPortIdentity(identity);
    RecordingClient client("Test");
    device.addListener(&client);
    device.start();
    ASSERT_TRUE(device.started());
    // Both directions must be open: the identity request and the light checked below travel
    // through the output.
    ASSERT_TRUE(device.outputOpen());

    ASSERT_TRUE(eventually([&] { return !peer.received().empty(); }));
    // The request arrives without the test sending anything, after start() alone. Comparing all
    // six bytes as one event shows that the message was not split.
    EXPECT_EQ(peer.received().front(), (Bytes{0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7})) << "one system exclusive";

    // A note on and a note off, queued separately; both must arrive, and the first is then checked
    // by its text.
    peer.play({0x90, 36, 127});
    peer.play({0x80, 36, 0});
    ASSERT_TRUE(eventually([&] { return client.messages().size() == 2; }));
    EXPECT_EQ(client.messages()[0].toString(), String("C09L00C01N36V127"));
    for (const auto& id : client.threads())
        EXPECT_EQ(id, device.readerThread()) << "handled on the MIDI In thread, not JACK's process thread";

    // Command 11 on channel 3 becomes the status byte 0xB0 + (3 - 1) = 0xB2, followed by
    // controller 7 and value 100. It is the second event received, after the identity request.
    EXPECT_TRUE(client.send(MidiLayeredMessage(11, 3, 7, 100, 0)));
    ASSERT_TRUE(eventually([&] { return peer.received().size() == 2; }));
    EXPECT_EQ(peer.received()[1], (Bytes{0xB2, 7, 100}));

    // The client is destroyed before the device, being declared later, so it is detached while
    // both exist.
    device.removeListener(&client);
    device.stop();
}
