// The polling stand-in for a device monitor over virtual backends, and which MIDI port a departure names.

#include "platform/controllers/DeviceMonitor.h"
#include "platform/controllers/VirtualHidBackend.h"
#include "platform/controllers/VirtualMidiBackend.h"

#include <gtest/gtest.h>

using namespace platform::controllers;
using Kind = DeviceEvent::Kind;

namespace
{
// Folds an event into one line, so that whole lists can be compared at once. The ids come out in
// decimal: 0x1234 and 0x42 read as 4660:66.
std::string describe(const DeviceEvent& e)
{
    return std::string(e.kind == Kind::Arrival ? "+" : "-") + (e.hid ? "hid " : "other ") + e.path + " " +
           std::to_string(e.vendorId) + ":" + std::to_string(e.productId);
}

std::vector<std::string> describe(const std::vector<DeviceEvent>& events)
{
    std::vector<std::string> out;
    for (const DeviceEvent& e : events)
        out.push_back(describe(e));
    return out;
}
} // namespace

TEST(PollingDeviceMonitor, ReportsWhatCameAndWentSinceThePreviousPoll)
{
    VirtualMidiBackend midi;
    VirtualHidBackend hid;
    const std::string keys = midi.addInput("Keys", 1, 2);
    // The returned string is what remove takes and what the events later carry as their path.
    const std::string pad = hid.addDevice({"", 0x1234, 0x42, "Maker", "VELMOR", "S"}, {});
    PollingDeviceMonitor monitor(midi, hid);
    // Both devices are already there, but without an earlier poll to compare with they are not
    // reported as arrivals.
    EXPECT_TRUE(monitor.poll().empty()) << "the first poll takes the picture";
    EXPECT_TRUE(monitor.poll().empty()) << "nothing changed";

    // Same vendor and product ids as the first pad, so only the path can tell that one went and
    // another came.
    const std::string second = hid.addDevice({"", 0x1234, 0x42, "Maker", "VELMOR", "S2"}, {});
    const std::string drums = midi.addInput("Drums");
    hid.remove(pad);
    midi.remove(keys);
    // The additions were made first, yet removals lead the list, and within each group HID devices
    // come before MIDI ports. The order is by kind, not by time. Drums was added without ids and
    // reads 0:0.
    EXPECT_EQ(describe(monitor.poll()),
              (std::vector<std::string>{"-hid " + pad + " 4660:66", "-other " + keys + " 1:2",
                                        "+hid " + second + " 4660:66", "+other " + drums + " 0:0"}));
    EXPECT_TRUE(monitor.poll().empty());
}

TEST(DeviceEvents, ADepartureNamesTheMidiPortByIdentityOrSequencerAddress)
{
    struct Case
    {
        DeviceEvent event;
        const char* identity;
        bool names;
    };
    // A path names a port in two ways: as its whole identity, or, for "alsa-seq 20:0", as the
    // address that ends an identity beginning with "alsa:". The address must match as a whole, so
    // 120:0 is not 20:0. A HID event names no MIDI port even when the strings are equal, and an
    // empty path does not match an empty identity.
    const Case cases[] = {
        {{Kind::Removal, false, 0, 0, "jack:Peer:ctrl out"}, "jack:Peer:ctrl out", true},
        {{Kind::Removal, false, 0, 0, "jack:Peer:ctrl out"}, "jack:Peer:ctrl out 2", false},
        {{Kind::Removal, false, 0, 0, "alsa-seq 20:0"}, "alsa:Deck Ctrl:Deck Ctrl MIDI 1 20:0", true},
        {{Kind::Removal, false, 0, 0, "alsa-seq 20:0"}, "alsa:Deck Ctrl:Deck Ctrl MIDI 1 120:0", false},
        {{Kind::Removal, false, 0, 0, "alsa-seq 20:0"}, "jack:x 20:0", false},
        {{Kind::Removal, true, 0, 0, "/dev/hidraw1"}, "/dev/hidraw1", false},
        {{Kind::Removal, false, 0, 0, ""}, "", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(describe(c.event) + " vs " + c.identity);
        EXPECT_EQ(eventNamesMidiPort(c.event, c.identity), c.names);
    }
}
