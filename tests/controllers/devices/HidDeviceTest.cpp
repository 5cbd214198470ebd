// A HID device over virtual hidraw devices: reports framed by their descriptor, the translation primed by the first
// report after a client attaches, only changed fields sent, no light output, a device that vanishes, and a uhid
// device read through hidraw where uhid is available.

#include "DeviceTestSupport.h"

#include "controllers/devices/ControllerDevice.h"
#include "platform/controllers/VirtualHidBackend.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/input.h>
#include <linux/uhid.h>
#include <unistd.h>

using namespace os::hid;
using namespace os::mapping;
using namespace kestro::test;

namespace
{
// A button at bit 0 of the first data byte (note 40) and a fader in the second (control 7).
const char* const kTranslation =
    R"(<hidtranslate><value name="play" addr="0" bit="0" command="9" channel="1" note="40"/>)"
    R"(<value name="fader" addr="1" storagebytes="1" mode="absolute" command="11" channel="1" note="7"/></hidtranslate>)";

// Both variants share their first and last bytes; the numbered one has two more in between. The
// choice must agree with the reports a test delivers, which carry a leading id byte only in the
// numbered case.
std::vector<uint8_t> descriptor(bool numbered)
{
    std::vector<uint8_t> d = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01};
    if (numbered)
        d.insert(d.end(), {0x85, 0x01});
    d.insert(d.end(), {0x75, 0x08, 0x95, 0x02, 0x81, 0x02, 0xC0});
    return d;
}

// Gives readable text to compare: C09L00C01N40V127 is command 9, layer 0, channel 1, note 40,
// value 127.
std::vector<std::string> texts(const std::vector<MidiLayeredMessage>& messages)
{
    std::vector<std::string> out;
    for (const auto& m : messages)
        out.emplace_back(m.toString().c_str());
    return out;
}
} // namespace

class HidDeviceTest : public DeviceDataFolder
{
  protected:
    // Returns a device that is not yet started. Its product name has to match the name the
    // definition was written under, here Pad, or the translation would not be found.
    std::unique_ptr<ControllerDevice> makeDevice(const std::string& path)
    {
        auto device = std::make_unique<ControllerDevice>(true, nullptr, &hid, &manager);
        device->setPath(path.c_str());
        device->setProductName("Pad");
        return device;
    }

    // The devices keep using this backend, so it lives in the fixture and outlasts those local to
    // a test body.
    platform::controllers::VirtualHidBackend hid;
};

TEST_F(HidDeviceTest, TheFirstReportPrimesAndLaterOnesSendOnlyChangedFieldsAtTheirAddresses)
{
    writeDefinition("Pad", "Test", kTranslation);
    struct Case
    {
        const char* name;
        bool numbered;
        std::vector<uint8_t> id; // what hidraw puts in front of the data
    };
    const Case cases[] = {{"unnumbered reports get a 0 id byte", false, {}},
                          {"numbered reports stay as they are", true, {0x01}}};
    for (const Case& c : cases) {
        // Each case adds a new virtual device with its own descriptor, so no state is carried over
        // from the case before.
        const std::string path = hid.addDevice({"", 0x1111, 0x2222, "Maker", "Pad", ""}, descriptor(c.numbered));
        auto device = makeDevice(path);
        RecordingClient client("Test");
        device->addListener(&client);
        device->start();
        ASSERT_TRUE(device->started()) << c.name;
        // The open is awaited separately, so that no report is delivered before the device is
        // there to read it.
        ASSERT_TRUE(eventually([&] { return hid.openCount(path) == 1; }));
        auto report = [&](std::vector<uint8_t> data) {
            // For the numbered case {0x00, 0x10} is delivered as {0x01, 0x00, 0x10}; the empty id
            // of the other case leaves the data alone. Both must give the same messages, so the
            // addresses count from the data and not from the id.
            data.insert(data.begin(), c.id.begin(), c.id.end());
            hid.deliver(path, data);
        };
        // Sets the state that later reports are compared with: button up, fader at 0x10. If it
        // sent anything, the count of 2 below would not hold.
        report({0x00, 0x10}); // primes
        report({0x01, 0x10}); // the button
        // The button's byte is unchanged and sends nothing. The fader's 0x80 is 128, which arrives
        // halved as the MIDI value 64.
        report({0x01, 0x80}); // the fader
        ASSERT_TRUE(eventually([&] { return client.messages().size() == 2; })) << c.name;
        EXPECT_EQ(texts(client.messages()), (std::vector<std::string>{"C09L00C01N40V127", "C11L00C01N07V64"}))
            << c.name;
        EXPECT_EQ(client.threads().front(), device->readerThread());
        EXPECT_FALSE(device->send(MidiMessage(9, 1, 40, 127))) << "a HID device has no output";
        device->removeListener(&client);
        device->stop();
        EXPECT_FALSE(device->started());
        // Checked without waiting, so stop must have closed the device by the time it returns.
        EXPECT_EQ(hid.openCount(path), 0);
    }
}

TEST_F(HidDeviceTest, ANewClientPrimesAgainAndAVanishedDeviceStopsCleanly)
{
    writeDefinition("Pad", "Test", kTranslation);
    const std::string path = hid.addDevice({"", 1, 2, "", "Pad", ""}, descriptor(false));
    auto device = makeDevice(path);
    // Started before any client is attached, so the first report below arrives at a device that
    // may already be running.
    device->start();
    RecordingClient first("Test");
    device->addListener(&first);
    // Primes with the button down; the next report releases it and causes the single message
    // awaited.
    hid.deliver(path, {0x01, 0x00});
    hid.deliver(path, {0x00, 0x00});
    ASSERT_TRUE(eventually([&] { return first.messages().size() == 1; }));
    device->removeListener(&first);

    RecordingClient second("Test");
    device->addListener(&second);
    // The last report for the first client had the button up. Compared with that old state, this
    // one would send a button message, and the front message checked below would be the wrong one.
    hid.deliver(path, {0x01, 0x00}); // primes the new state: nothing
    // The fader goes from 0 to 0x40, which is 64 and arrives halved as 32. The button is down in
    // both reports and stays silent.
    hid.deliver(path, {0x01, 0x40});
    ASSERT_TRUE(eventually([&] { return second.messages().size() == 1; }));
    EXPECT_EQ(second.messages().front().toString(), String("C11L00C01N07V32"));

    hid.remove(path);
    // The loss of the device gives the test nothing to wait for, so a fixed pause leaves the
    // reader time to meet it before the client is detached.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    device->removeListener(&second);
    device->stop();
    EXPECT_FALSE(device->started());

    ControllerDevice gone(true, nullptr, &hid, &manager);
    gone.setPath(path.c_str());
    gone.start();
    EXPECT_FALSE(gone.started()) << "a device that does not open gets no thread";
}

// The real backend end to end: a virtual hidraw device made through uhid, with unnumbered reports, read by hidapi.
TEST_F(HidDeviceTest, AUhidDeviceWithUnnumberedReportsIsReadEndToEnd)
{
    const int uhid = ::open("/dev/uhid", O_RDWR | O_CLOEXEC);
    if (uhid < 0)
        GTEST_SKIP() << "/dev/uhid cannot be opened here (" << std::strerror(errno)
                     << "), so no virtual hidraw device can be made";
    constexpr int kVendor = 0xFFF0;
    constexpr int kProduct = 0x0A11;
    // Starts zeroed, so the name is terminated and the fields not set below are 0.
    uhid_event create{};
    create.type = UHID_CREATE2;
    std::strcpy(reinterpret_cast<char*>(create.u.create2.name), "Kestro Test Pad");
    const std::vector<uint8_t> d = descriptor(false);
    std::memcpy(create.u.create2.rd_data, d.data(), d.size());
    // The kernel takes the descriptor's length from here; the rest of the fixed-size array is not
    // part of it.
    create.u.create2.rd_size = static_cast<uint16_t>(d.size());
    create.u.create2.bus = BUS_USB;
    create.u.create2.vendor = kVendor;
    create.u.create2.product = kProduct;
    ASSERT_EQ(::write(uhid, &create, sizeof create), static_cast<ssize_t>(sizeof create));
    // Asks the kernel to remove the virtual device and then closes the descriptor. The order
    // matters, since the request is written through that descriptor.
    auto destroy = [&] {
        uhid_event gone{};
        gone.type = UHID_DESTROY;
        (void)::write(uhid, &gone, sizeof gone);
        ::close(uhid);
    };

    auto& backend = platform::controllers::systemHidBackend();
    std::string path;
    // The hidraw node appears some time after the create request, so the list is read again until
    // the id pair turns up. A timeout shows as an empty path, which is why the result of the wait
    // is not used.
    eventually([&] {
        for (const auto& info : backend.enumerate())
            if (info.vendorId == kVendor && info.productId == kProduct)
                path = info.path;
        return !path.empty();
    });
    if (path.empty()) {
        destroy();
        FAIL() << "the uhid device never appeared as a hidraw node";
    }
    writeDefinition("Pad", "Test", kTranslation);
    // No virtual backend is passed here, so the reports have to come through the real device node.
    ControllerDevice device(true, nullptr, nullptr, &manager);
    device.setPath(path.c_str());
    device.setProductName("Pad");
    RecordingClient client("Test");
    device.addListener(&client);
    device.start();
    // A node that exists but is closed to this user is a matter of the machine, so the test is
    // skipped and not failed.
    if (!device.started()) {
        device.removeListener(&client);
        destroy();
        GTEST_SKIP() << path << " cannot be opened by this user (see the README on udev rules)";
    }
    // These are the three reports of the virtual test with the same two messages expected, so the
    // real path must frame them alike. They carry no id byte, as the descriptor is unnumbered.
    for (const std::vector<uint8_t>& report : {std::vector<uint8_t>{0x00, 0x10}, {0x01, 0x10}, {0x01, 0x80}}) {
        uhid_event input{};
        input.type = UHID_INPUT2;
        std::memcpy(input.u.input2.data, report.data(), report.size());
        input.u.input2.size = static_cast<uint16_t>(report.size());
        ASSERT_EQ(::write(uhid, &input, sizeof input), static_cast<ssize_t>(sizeof input));
    }
    EXPECT_TRUE(eventually([&] { return client.messages().size() == 2; }));
    EXPECT_EQ(texts(client.messages()), (std::vector<std::string>{"C09L00C01N40V127", "C11L00C01N07V64"}));
    device.removeListener(&client);
    device.stop();
    destroy();
}
