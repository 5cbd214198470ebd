// The controller device manager over virtual MIDI and HID backends, a clock the test moves and monitor events the
// test injects: what start lists, what hot-plug adds after the quiet period, what a pulled controller takes with it,
// the polling fallback, and stop.

#include "DeviceTestSupport.h"

#include "controllers/devices/ControllerDevice.h"
#include "controllers/devices/ControllerManager.h"
#include "os/thread/CriticalSection.h"
#include "platform/controllers/VirtualHidBackend.h"
#include "platform/controllers/VirtualMidiBackend.h"

#include <QCoreApplication>

#include <atomic>
#include <fcntl.h>
#include <unistd.h>

using namespace os::hid;
using namespace kestro::test;
namespace pc = platform::controllers;
using Kind = pc::DeviceEvent::Kind;

namespace
{

// What the listeners heard, in order: "changed", "added <name>", "removed <name>".
class Recorder : public HidNotification
{
  public:
    void devicesChanged() override { record("changed"); }
    void deviceAdded(HidDeviceIf* device) override
    {
        // Recorded before the lock below is taken, because record locks the same mutex and a
        // std::mutex cannot be locked twice by one thread.
        record("added " + std::string(device->productName().c_str()));
        std::lock_guard guard(mutex_);
        addedOn_.push_back(std::this_thread::get_id());
    }
    void deviceRemoved(HidDeviceIf* device) override
    {
        auto* d = static_cast<ControllerDevice*>(device);
        // Notes whether the device is still open at the moment of the notification, which lets a
        // test prove that closing comes afterwards.
        record("removed " + std::string(d->path().c_str()) + (d->started() ? " (open)" : " (closed)"));
        // Runs with the mutex released, so the callback may use the recorder again or detach a
        // client from the device.
        if (onRemoved)
            onRemoved(d);
    }
    std::vector<std::string> log()
    {
        std::lock_guard guard(mutex_);
        return log_;
    }
    std::vector<std::thread::id> addedOn()
    {
        std::lock_guard guard(mutex_);
        return addedOn_;
    }
    void clear()
    {
        std::lock_guard guard(mutex_);
        log_.clear();
    }
    // Optional hook for a removal. It is not guarded by the mutex, so a test sets it before it
    // triggers the removal.
    std::function<void(ControllerDevice*)> onRemoved;

  private:
    void record(std::string line)
    {
        std::lock_guard guard(mutex_);
        log_.push_back(std::move(line));
    }
    std::mutex mutex_;
    std::vector<std::string> log_;
    std::vector<std::thread::id> addedOn_;
};

// A monitor whose events the test writes; its descriptor is a pipe.
class InjectedMonitor : public pc::DeviceMonitorIf
{
  public:
    // With opens false the monitor refuses to open and offers no descriptor, which stands for a
    // system without device events.
    explicit InjectedMonitor(bool opens)
        : opens_(opens)
    {
        // The pipe must not block, because read empties it until nothing is left and would
        // otherwise hang on the last call.
        if (::pipe2(pipe_, O_NONBLOCK | O_CLOEXEC) != 0)
            pipe_[0] = pipe_[1] = -1;
    }
    ~InjectedMonitor() override
    {
        ::close(pipe_[0]);
        ::close(pipe_[1]);
    }
    bool open() override { return opens_; }
    std::vector<int> descriptors() const override { return opens_ ? std::vector<int>{pipe_[0]} : std::vector<int>{}; }
    std::vector<pc::DeviceEvent> read() override
    {
        // The pipe is emptied before the events are taken. An event pushed in between leaves its
        // byte behind, so the descriptor stays readable and the reader wakes once more; in the
        // reverse order that byte could be swallowed and the event left lying.
        char drain[16];
        while (::read(pipe_[0], drain, sizeof drain) > 0) {
        }
        std::lock_guard guard(mutex_);
        return std::exchange(events_, {});
    }
    void push(pc::DeviceEvent event)
    {
        {
            std::lock_guard guard(mutex_);
            events_.push_back(std::move(event));
        }
        // Written after the event is stored, so a thread woken by this byte finds the event in the
        // list.
        const char byte = 1;
        ASSERT_EQ(::write(pipe_[1], &byte, 1), 1);
    }

  private:
    bool opens_;
    int pipe_[2] = {-1, -1};
    std::mutex mutex_;
    std::vector<pc::DeviceEvent> events_;
};

// Returns the application object of the process and makes one on first use. Qt keeps referring to
// argc and argv, so they are static, and the object is deliberately not deleted.
QCoreApplication& qtApplication()
{
    static int argc = 1;
    static char name[] = "test_devices";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app =
        QCoreApplication::instance() != nullptr ? QCoreApplication::instance() : new QCoreApplication(argc, argv);
    return *app;
}

// The path stays empty because addDevice returns the path under which the device can be reached.
pc::HidDeviceInfo pad(const char* product, int vendorId = 0x1234, int productId = 0x0042)
{
    return {"", vendorId, productId, "Maker", product, "S1"};
}

pc::DeviceEvent hidArrival(const std::string& path, int vendorId = 0x1234, int productId = 0x0042)
{
    return {Kind::Arrival, true, vendorId, productId, path};
}

// The false marks a device that is not HID. The tests send it to ask for a rescan of the MIDI
// inputs.
pc::DeviceEvent otherArrival()
{
    return {Kind::Arrival, false, 0x0abc, 0x0001, "/sys/devices/usb1/1-2"};
}

} // namespace

class HidManagerTest : public DeviceDataFolder
{
  protected:
    // Stops the manager's thread while the recorder and the backends still exist. The member is
    // tested directly, since calling hidManager would create a manager just to stop it.
    ~HidManagerTest() override
    {
        if (manager_) {
            // The recorder leaves before the stop, because a callback set by a test may refer to
            // that test's locals, which are gone by now.
            hidManager().removeNotification(&recorder);
            hidManager().stop();
        }
    }

    // Creates the manager on first use, so a test can fill the backends and write definitions
    // beforehand.
    ControllerManager& hidManager()
    {
        if (!manager_) {
            ControllerManager::Setup setup;
            setup.midi = &midi;
            setup.hid = &hid;
            setup.mappings = &manager;
            setup.monitor = [this]() -> std::unique_ptr<pc::DeviceMonitorIf> {
                auto made = std::make_unique<InjectedMonitor>(monitorOpens);
                monitor = made.get();
                return made;
            };
            // Turns the test's milliseconds into nanosecond ticks: the starting value of 1000000
            // ms becomes 10^12 ticks at 10^9 per second, which is 1000 seconds.
            setup.clock = [this] { return HighResolutionTimestamp{clockMs.load() * 1000000, 1000000000}; };
            manager_ = std::make_unique<ControllerManager>(setup);
        }
        return *manager_;
    }
    // The recorder joins after the start, so its log holds what happens from then on.
    void start()
    {
        hidManager().start();
        hidManager().addNotification(&recorder);
    }
    // The clock moves, then the thread makes two passes: the later one ran wholly after the move.
    void advance(int64_t ms)
    {
        // Real time plays no part in the quiet period; moving this value is what lets it run out.
        clockMs += ms;
        ASSERT_TRUE(hidManager().waitForPasses(2, 5000));
    }
    // Copies the paths under the device lock, because the manager's thread may change the list
    // meanwhile. For a MIDI device the path is its numbered name, such as "2- X".
    std::vector<std::string> listed()
    {
        std::vector<std::string> out;
        hidManager().lockDevices();
        for (HidDeviceIf* d : hidManager().devices())
            out.emplace_back(static_cast<ControllerDevice*>(d)->path().c_str());
        hidManager().unlockDevices();
        return out;
    }
    // A mapping with a definition that admits the product at start (ids and product string).
    void defineHid(const char* product, int vendorId = 0x1234, int productId = 0x0042)
    {
        // DeviceData creates the devices folder alone, so the mappings folder has to be made
        // before a file is opened in it.
        std::filesystem::create_directories(manager.mappingsFolder().c_str());
        std::ofstream(
            std::string(manager.mappingsFolder().c_str()) +
            os::mapping::filenames::fileName(String(product), String("Test"), os::mapping::filenames::kMappingSuffix)
                .c_str())
            << "<?xml version=\"1.0\"?>\n<mapping/>\n";
        // The definition uses the same product and mapping name as the mapping file above, with a
        // different suffix, so that the two belong together.
        const String name =
            os::mapping::filenames::fileName(String(product), String("Test"), os::mapping::filenames::kDeviceSuffix);
        std::ofstream out(std::string(manager.devicesFolder().c_str()) + name.c_str());
        // The ids are written in decimal: 0x1234 becomes 4660 and 0x0042 becomes 66.
        out << "<?xml version=\"1.0\"?>\n<device vid=\"" << vendorId << "\" pid=\"" << productId
            << "\"><hidproductstring name=\"" << product << "\"/>"
            << R"(<hidtranslate><value name="play" addr="1" bit="0" command="9" channel="1" note="40"/>)"
            << "</hidtranslate></device>\n";
    }

    pc::VirtualMidiBackend midi;
    pc::VirtualHidBackend hid;
    Recorder recorder;
    // Atomic because the manager's thread may read it through the clock while the test moves it.
    std::atomic<int64_t> clockMs{1000000};
    bool monitorOpens = true;
    InjectedMonitor* monitor = nullptr;

  private:
    // Declared last and so destroyed first, before the backends whose addresses it was given.
    std::unique_ptr<ControllerManager> manager_;
};

TEST_F(HidManagerTest, MidiPortsAreKnownByNameWithTheirNumberAndOnlyNewOnesAreAnnounced)
{
    // Both ports have the same name and ids, so only the number in front can tell them apart.
    midi.addInput("X", 7, 9);
    midi.addInput("X", 7, 9);
    start();
    EXPECT_EQ(listed(), (std::vector<std::string>{"X", "2- X"})) << "equal ids, told apart by the number";
    EXPECT_TRUE(recorder.log().empty()) << "start announces nothing";

    hidManager().onDeviceChange(otherArrival());
    // One millisecond more than the quiet period of 2000 ms, the least that lets the rescan
    // happen.
    advance(2001);
    EXPECT_TRUE(recorder.log().empty()) << "a rescan adds no listed port";

    // Joins two ports that are already listed, so it gets the number 3 and is the only one
    // announced.
    midi.addInput("X", 7, 9);
    hidManager().onDeviceChange(otherArrival());
    advance(2001);
    EXPECT_EQ(listed(), (std::vector<std::string>{"X", "2- X", "3- X"}));
    EXPECT_EQ(recorder.log(), (std::vector<std::string>{"added 3- X", "changed"}));
    ASSERT_EQ(recorder.addedOn().size(), 1u);
    EXPECT_NE(recorder.addedOn()[0], std::this_thread::get_id()) << "additions come on the manager's thread";
}

TEST_F(HidManagerTest, AnAdmittedControllerIsOpenedAfterTheQuietPeriodWithoutAMidiRescan)
{
    start();
    const std::string path = hid.addDevice(pad("VELMOR"), {});
    // Plugged in but not expected in the list below: the pass that adds the HID controller leaves
    // the MIDI inputs alone, although another device's arrival was reported as well.
    midi.addInput("Keys");
    hidManager().onDeviceChange(otherArrival());
    hidManager().onDeviceChange(hidArrival(path));
    advance(1500);
    hidManager().onDeviceChange(hidArrival(path)); // the wait starts again
    advance(1900);
    EXPECT_TRUE(listed().empty()) << "3400 ms after the first event, 1900 after the last";
    advance(100);
    EXPECT_TRUE(listed().empty()) << "exactly 2000 ms is not yet more than the quiet period";
    // Counted from the second arrival, 1900 + 100 + 1 = 2001 ms, the first whole value above 2000.
    advance(1);
    EXPECT_EQ(listed(), std::vector<std::string>{path});
    EXPECT_EQ(recorder.log(), (std::vector<std::string>{"added VELMOR", "changed"})) << "no MIDI rescan in that pass";

    hidManager().onDeviceChange(hidArrival(path));
    advance(2001);
    EXPECT_EQ(listed(), std::vector<std::string>{path}) << "one path is never listed twice";
    EXPECT_EQ(recorder.log().back(), "changed");
}

TEST_F(HidManagerTest, HotPlugAdmitsOnlyTheFixedProductStrings)
{
    // The same product returns in the table below with false: its definition admits it at start
    // but not on hot-plug.
    defineHid("Defined Pad");
    const std::string atStart = hid.addDevice(pad("Defined Pad"), {});
    start();
    EXPECT_EQ(listed(), std::vector<std::string>{atStart}) << "at start a definition's ids and string admit it";

    struct Case
    {
        const char* product;
        bool admitted;
    };
    // The strings are compared exactly, so another case or a trailing space is refused.
    const Case cases[] = {
        {"BRIX Controls", true},   {"BRIX RAW Controls", true},
        {"VELMOR", true},          {"TANDRI", true},
        {"TANDRI controls", true}, {"Pelmar HID", true},
        {"Defined Pad", false},    {"brix controls", false},
        {"VELMOR ", false},        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.product);
        // Devices admitted by earlier cases stay listed, so the check counts this new path and not
        // the length of the list.
        const std::string path = hid.addDevice(pad(c.product), {});
        hidManager().onDeviceChange(hidArrival(path));
        advance(2001);
        const std::vector<std::string> now = listed();
        EXPECT_EQ(std::count(now.begin(), now.end(), path), c.admitted ? 1 : 0);
    }
}

TEST_F(HidManagerTest, AnotherUsbDeviceRescansTheMidiInputs)
{
    midi.addInput("Pads");
    start();
    midi.addInput("Keys");
    midi.addInput("Pads");
    hidManager().onDeviceChange(otherArrival());
    // Just inside the quiet period; the 2 ms added afterwards bring it to 2001.
    advance(1999);
    EXPECT_EQ(listed().size(), 1u) << "still quiet";
    advance(2);
    // New ports follow the listed one in the order they were added, and the second "Pads" receives
    // a number. The log ends with one "changed" for both additions.
    EXPECT_EQ(listed(), (std::vector<std::string>{"Pads", "Keys", "2- Pads"}));
    EXPECT_EQ(recorder.log(), (std::vector<std::string>{"added Keys", "added 2- Pads", "changed"}));
}

TEST_F(HidManagerTest, APulledControllerIsAnnouncedThenClosedAndOnlyThatOneGoes)
{
    defineHid("Twin Pad");
    // The twins agree in ids, product and serial text, so the path is all that can say which one
    // was pulled.
    const std::string first = hid.addDevice(pad("Twin Pad"), {});
    const std::string second = hid.addDevice(pad("Twin Pad"), {});
    start();
    ASSERT_EQ(listed(), (std::vector<std::string>{first, second}));

    RecordingClient clients[2] = {RecordingClient("Test"), RecordingClient("Test")};
    hidManager().lockDevices();
    // The list is copied under the lock and used after it. The pointers stay valid because no
    // device is removed until further down.
    std::vector<HidDeviceIf*> devices = hidManager().devices();
    hidManager().unlockDevices();
    for (int i = 0; i < 2; ++i) {
        static_cast<ControllerDevice*>(devices[i])->addListener(&clients[i]);
        devices[i]->start();
    }
    // Both must really be open, or the later check that one was closed would prove nothing.
    ASSERT_TRUE(eventually([&] { return hid.openCount(first) == 1 && hid.openCount(second) == 1; }));

    // The listener detaches inside the notification, as a device list does, so that the stop really closes it.
    recorder.onRemoved = [&](ControllerDevice* device) { device->removeListener(&clients[1]); };
    hid.remove(second);
    hidManager().onDeviceChange({Kind::Removal, true, 0x1234, 0x0042, second});
    // Checked without moving the clock: a removal has no quiet period and is finished when
    // onDeviceChange returns. The "(open)" shows that listeners hear of it before the device is
    // closed.
    EXPECT_EQ(recorder.log(), std::vector<std::string>{"removed " + second + " (open)"});
    EXPECT_EQ(hid.openCount(second), 0) << "closed after the notification";
    EXPECT_EQ(listed(), std::vector<std::string>{first}) << "the one still plugged in stays";
    EXPECT_EQ(hid.openCount(first), 1);

    hidManager().onDeviceChange({Kind::Removal, true, 0x1234, 0x0042, "/dev/hidraw-none"});
    hidManager().onDeviceChange({Kind::Removal, false, 0x1234, 0x0042, "/sys/devices/usb1/1-3"});
    EXPECT_EQ(listed(), std::vector<std::string>{first}) << "unknown nodes and other devices remove nothing";
    // The client is a local of this test and the manager outlives it, so it has to be detached
    // before it goes.
    static_cast<ControllerDevice*>(devices[0])->removeListener(&clients[0]);
}

TEST_F(HidManagerTest, AMidiPortThatVanishedAndReturnsReachesItsMapperAgain)
{
    const std::string before = midi.addInput("Deck Ctrl");
    start();
    hidManager().lockDevices();
    auto* device = static_cast<ControllerDevice*>(hidManager().devices().at(0));
    hidManager().unlockDevices();
    RecordingClient client("Test");
    device->addListener(&client);
    device->start();
    ASSERT_TRUE(midi.deliver(before, {0x90, 36, 127}));
    ASSERT_TRUE(eventually([&] { return client.messages().size() == 1; }));

    midi.remove(before);
    // Reported before the port returns, as on a real replug. The device object must survive this,
    // because the test goes on using its pointer.
    hidManager().onDeviceChange({Kind::Removal, false, 0, 0, before});
    const std::string after = midi.addInput("Deck Ctrl");
    hidManager().onDeviceChange({Kind::Arrival, false, 0, 0, after});
    // After the quiet period the rescan meets a name it already lists and must connect that device
    // to the new port.
    advance(2001);
    EXPECT_EQ(listed(), std::vector<std::string>{"Deck Ctrl"}) << "the same device, not a second one";
    // Neither a removal nor an addition is announced, so listeners have no reason to detach or to
    // build a second entry.
    EXPECT_TRUE(recorder.log().empty());
    ASSERT_TRUE(midi.deliver(after, {0x90, 37, 127})) << "reopened with its mapper attached";
    // The second message reaches the client attached before the port vanished, without another
    // addListener or start.
    ASSERT_TRUE(eventually([&] { return client.messages().size() == 2; }));
    device->removeListener(&client);
}

TEST_F(HidManagerTest, LockingIdleDevicesReturnsAtOnceAndStopJoinsTheThread)
{
    ControllerManager& m = hidManager();
    m.stop(); // never started: nothing
    midi.addInput("Keys");
    start();
    const auto begin = std::chrono::steady_clock::now();
    m.lockDevices();
    m.unlockDevices();
    // At once: well below the device thread's seconds-long waits, with room for a loaded machine.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(1000));

    // A pending arrival does not hold up the stop, and the thread makes no pass after it.
    m.onDeviceChange(otherArrival());
    // The thread completes a pass after the event, yet the arrival stays pending because the
    // test's clock stands still.
    ASSERT_TRUE(m.waitForPasses(1, 5000));
    m.stop();
    const uint64_t passes = m.passes();
    // This wait is meant to time out: 300 ms without a pass shows that the thread has ended.
    EXPECT_FALSE(m.waitForPasses(1, 300));
    EXPECT_EQ(m.passes(), passes);
    EXPECT_TRUE(listed().empty()) << "every device deleted";
    m.stop(); // a second stop does nothing
}

TEST_F(HidManagerTest, EventsReachTheManagerThroughTheMonitorOrByPollingWhereNoneOpens)
{
    qtApplication();
    for (const bool opens : {true, false}) {
        SCOPED_TRACE(opens ? "monitor" : "polling");
        // Each round builds its own folder, backends and manager. They are declared before the
        // manager, so it is destroyed first and its pointers stay good until then.
        DeviceData data;
        pc::VirtualHidBackend hidHere;
        pc::VirtualMidiBackend midiHere;
        InjectedMonitor* made = nullptr;
        ControllerManager::Setup setup;
        setup.midi = &midiHere;
        setup.hid = &hidHere;
        setup.mappings = &data.manager;
        setup.monitor = [&]() -> std::unique_ptr<pc::DeviceMonitorIf> {
            auto m = std::make_unique<InjectedMonitor>(opens);
            made = m.get();
            return m;
        };
        setup.clock = [this] { return HighResolutionTimestamp{clockMs.load() * 1000000, 1000000000}; };
        setup.pollIntervalMs = 100;
        ControllerManager here(setup);
        here.start();
        EXPECT_EQ(here.monitorOpen(), opens);

        // Plugged in after the start, so the manager has to learn of it from an event or a poll
        // and cannot find it in its first listing.
        const std::string path = hidHere.addDevice(pad("Pelmar HID"), {});
        // In the polling round nothing is pushed, so a device that shows up was noticed by the
        // manager itself.
        if (opens)
            made->push(hidArrival(path));
        bool seen = false;
        // Up to 400 rounds of 25 ms give about ten seconds, and the loop ends as soon as the
        // device is listed.
        for (int i = 0; i < 400 && !seen; ++i) {
            // The test runs no Qt event loop, so timers and queued events of this thread are
            // handled here.
            QCoreApplication::processEvents();
            clockMs += 3000; // every arrival noted so far is past its quiet period
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
            // The list is examined under the lock, as the manager's thread may be adding to it at
            // this moment.
            here.lockDevices();
            seen = !here.devices().empty();
            here.unlockDevices();
        }
        EXPECT_TRUE(seen);
        here.stop();
    }
}
