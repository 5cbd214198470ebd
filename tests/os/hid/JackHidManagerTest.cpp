// The device manager on a private JACK server with the machine's own monitor: a peer's MIDI port registered after
// start becomes a device after the quiet period, and one that goes and comes back under its name reaches the mapper
// that stayed attached.

#include "DeviceTestSupport.h"

#include "os/hid/WindowsHidDevice.h"
#include "os/hid/WindowsHidManager.h"
#include "platform/controllers/VirtualHidBackend.h"
#include "support/JackServer.h"

#include <QCoreApplication>

#include <jack/jack.h>
#include <jack/midiport.h>

#include <atomic>
#include <cstdlib>

using namespace os::hid;
using namespace kestro::test;
using Bytes = std::vector<uint8_t>;

namespace
{

// A controller on the server: one MIDI output that plays what the test queues.
class Peer
{
  public:
    // JackServerName makes jack_client_open read the server's name from the extra argument, and
    // JackNoStartServer makes it fail instead of launching a server. A failed open leaves ok_
    // false and both pointers null.
    explicit Peer(const std::string& server)
    {
        client_ = jack_client_open("Peer", static_cast<jack_options_t>(JackNoStartServer | JackServerName), nullptr,
                                   server.c_str());
        if (client_ == nullptr)
            return;
        out_ = jack_port_register(client_, "ctrl out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        // The callback must be set before activation, since JACK accepts it only on an inactive
        // client. The short circuit in the next line leaves the client inactive when the port is
        // missing, so process() does not run with a null out_.
        jack_set_process_callback(client_, &Peer::process, this);
        ok_ = out_ != nullptr && jack_activate(client_) == 0;
    }
    ~Peer()
    {
        // Closing the client takes its port off the server, which is the departure the test
        // provokes with peer.reset(). The callback ends here, before mutex_ and pending_ are
        // destroyed.
        if (client_ != nullptr)
            jack_client_close(client_);
    }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;
    [[nodiscard]] bool ok() const { return ok_; }
    void play(Bytes bytes)
    {
        std::lock_guard guard(mutex_);
        pending_.push_back(std::move(bytes));
    }

  private:
    static int process(jack_nframes_t frames, void* self)
    {
        auto& peer = *static_cast<Peer*>(self);
        void* out = jack_port_get_buffer(peer.out_, frames);
        // An output buffer has to be cleared in each cycle before events are written, or leftovers
        // of an earlier cycle could be sent.
        jack_midi_clear_buffer(out);
        std::lock_guard guard(peer.mutex_); // a test's peer: a short lock is fine here
        for (const Bytes& b : peer.pending_)
            jack_midi_event_write(out, 0, b.data(), b.size());
        // Emptied under the same lock that play() takes, so a queued message goes out in one cycle
        // and is not repeated.
        peer.pending_.clear();
        return 0;
    }

    jack_client_t* client_ = nullptr;
    jack_port_t* out_ = nullptr;
    bool ok_ = false;
    std::mutex mutex_;
    std::vector<Bytes> pending_;
};

// Collects the product name of each device announced. The lock lets the announcement come from
// another thread than the one that calls names().
class Added : public HidNotification
{
  public:
    void devicesChanged() override {}
    void deviceAdded(HidDeviceIf* device) override
    {
        std::lock_guard guard(mutex_);
        names_.emplace_back(device->productName().c_str());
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
    // Events are processed before the condition is tested, so a change delivered by Qt counts in
    // the same pass. A condition that stays false turns the function into a plain timed pump.
    while (std::chrono::steady_clock::now() < end)
    {
        QCoreApplication::processEvents();
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A last look, for a condition that became true during the final sleep.
    return condition();
}

} // namespace

// Points libjack's default server at the private one while a test runs, so that clients opened
// without a server name land there too. The variable must be set before the manager starts.
class JackHidManagerTest : public JackServerTest
{
  protected:
    void SetUp() override
    {
        JackServerTest::SetUp();
        // A skip in the base SetUp returns only from that function, so it has to be asked for here
        // before the server is used.
        if (IsSkipped())
            return;
        const char* previous = std::getenv("JACK_DEFAULT_SERVER");
        // Tells an unset variable from an empty one, so TearDown can restore either state. The
        // value is copied because setenv may invalidate getenv's pointer.
        hadPrevious_ = previous != nullptr;
        previous_ = hadPrevious_ ? previous : "";
        ::setenv("JACK_DEFAULT_SERVER", server.name().c_str(), 1);
        // Qt allows one application object per process, so one that exists already is used as it
        // is.
        if (QCoreApplication::instance() == nullptr)
            app_ = std::make_unique<QCoreApplication>(argc_, argv_);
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
    // QCoreApplication keeps references to argc and argv, so these members stand before app_ and
    // are destroyed after it.
    int argc_ = 1;
    char name_[16] = "test_hid_jack";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QCoreApplication> app_;
};

TEST_F(JackHidManagerTest, APeerPortRegisteredLaterIsListedAndReachesItsMapperAgainAfterComingBack)
{
    DeviceData data;
    platform::controllers::VirtualHidBackend hid;
    WindowsHidManager::Setup setup;
    setup.midi = &platform::controllers::systemMidiBackend();
    setup.hid = &hid;
    setup.mappings = &data.manager;
    // One hour in milliseconds, far beyond the test's time limits.
    setup.pollIntervalMs = 3600 * 1000; // only the server's own announcements count here
    WindowsHidManager manager(setup);
    manager.start();
    Added added;
    manager.addNotification(&added);
    // Walks the list under the manager's lock and returns null when no device has the peer's path.
    const auto listed = [&]() -> WindowsHidDevice* {
        manager.lockDevices();
        WindowsHidDevice* found = nullptr;
        for (HidDeviceIf* d : manager.devices())
            if (static_cast<WindowsHidDevice*>(d)->path() == String("Peer:ctrl out"))
                found = static_cast<WindowsHidDevice*>(d);
        manager.unlockDevices();
        return found;
    };
    ASSERT_EQ(listed(), nullptr);

    auto peer = std::make_unique<Peer>(server.name());
    ASSERT_TRUE(peer->ok());
    const auto registered = std::chrono::steady_clock::now();
    ASSERT_TRUE(pumpUntil([&] { return listed() != nullptr; })) << "the registration is an arrival";
    // Only the lower bound is checked here; the upper one is pumpUntil's 15 seconds.
    EXPECT_GE(std::chrono::steady_clock::now() - registered, std::chrono::milliseconds(2000)) << "after the quiet period";
    EXPECT_EQ(added.names(), std::vector<std::string>{"Peer:ctrl out"});

    WindowsHidDevice* device = listed();
    RecordingClient client("Test");
    device->addListener(&client);
    device->start();
    ASSERT_TRUE(device->started());
    peer->play({0x90, 36, 127});
    ASSERT_TRUE(eventually([&] { return client.messages().size() == 1; }));

    // The peer goes and comes back under the same names; the device stays the one the mapper is attached to.
    peer.reset();
    (void)pumpUntil([] { return false; }, 600); // the departure is seen
    peer = std::make_unique<Peer>(server.name());
    ASSERT_TRUE(peer->ok());
    // A message played before the device is connected again is lost, so a new one is sent in each
    // pass. Several may arrive, hence at least 2 instead of exactly 2.
    ASSERT_TRUE(pumpUntil([&] {
        peer->play({0x90, 37, 127});
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        return client.messages().size() >= 2;
    }));
    // Index 0 still holds note 36 from before the departure, so index 1 is the first message after
    // the return: 0x90, 37, 127 reads as command 9, channel 1, note 37, value 127.
    EXPECT_EQ(client.messages()[1].toString(), String("C09L00C01N37V127"));
    EXPECT_EQ(listed(), device);
    EXPECT_EQ(added.names(), std::vector<std::string>{"Peer:ctrl out"}) << "not added a second time";

    // The client and the notification are declared after the manager and so destroyed before it;
    // both must be detached first.
    device->removeListener(&client);
    manager.removeNotification(&added);
    manager.stop();
}
