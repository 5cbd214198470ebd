// HID reports: whether a descriptor numbers its reports, how reads are framed, and the virtual devices.

#include "platform/controllers/VirtualHidBackend.h"

#include <gtest/gtest.h>

using namespace platform::controllers;

namespace
{
// A gamepad-like descriptor: usage page, usage, collection, one byte input, end; optionally with a report id.
std::vector<uint8_t> descriptor(bool withId)
{
    std::vector<uint8_t> d = {0x05, 0x01, 0x09, 0x05, 0xA1, 0x01};
    // The id item, 0x85 with the value 1, stands inside the collection and ahead of the input it
    // numbers.
    if (withId)
        d.insert(d.end(), {0x85, 0x01});
    d.insert(d.end(), {0x75, 0x08, 0x95, 0x01, 0x81, 0x02, 0xC0});
    return d;
}
} // namespace

TEST(HidDescriptor, ReportIdItemsAreFoundWhereverTheyStand)
{
    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
        bool numbered;
    };
    // The low two bits of a short item's first byte give its data length, so 0x85 and 0x86 are the
    // same item with one and two data bytes. The search has to step over whole items: the long
    // item 0xFE states a length of 2, so the two 0x85 after its tag are data and only the next one
    // counts. An 0x86 with just one byte left is cut short and does not count.
    const Case cases[] = {
        {"no report id", descriptor(false), false},
        {"report id item 0x85", descriptor(true), true},
        {"report id with two data bytes (0x86)", {0x05, 0x01, 0x86, 0x02, 0x00, 0xC0}, true},
        // 0x85 as data of another item is no report id.
        {"0x85 as data", {0x09, 0x85, 0x75, 0x08, 0xC0}, false},
        {"after a long item", {0xFE, 0x02, 0x10, 0x85, 0x85, 0x85, 0x01}, true},
        {"long item hiding 0x85", {0xFE, 0x02, 0x10, 0x85, 0x85}, false},
        {"truncated item", {0x05, 0x01, 0x86, 0x02}, false},
        {"empty", {}, false},
    };
    // For the empty case the length is 0 and the pointer may be null, so the length has to be
    // looked at first.
    for (const Case& c : cases)
        EXPECT_EQ(descriptorDeclaresReportIds(c.bytes.data(), c.bytes.size()), c.numbered) << c.name;
}

TEST(HidDescriptor, UnnumberedReportsGetAZeroIdByte)
{
    uint8_t out[4] = {};
    const uint8_t raw[3] = {7, 8, 9};
    // The first argument says whether the reports are numbered. Numbered ones are copied as they
    // are; the others get a 0 in front, so 3 bytes become 4.
    EXPECT_EQ(frameReport(true, raw, 3, out, sizeof out), 3);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 3), (std::vector<uint8_t>{7, 8, 9}));
    EXPECT_EQ(frameReport(false, raw, 3, out, sizeof out), 4);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{0, 7, 8, 9}));
    // The limit includes the id byte: with room for 3, the 0, 7 and 8 fit and the 9 is lost.
    EXPECT_EQ(frameReport(false, raw, 3, out, 3), 3) << "cut to the buffer";
    // A failed read (-1) and an empty one (0) pass through without an id byte, which would
    // otherwise turn them into a one-byte report.
    EXPECT_EQ(frameReport(false, raw, -1, out, 3), -1);
    EXPECT_EQ(frameReport(false, raw, 0, out, 3), 0);
}

TEST(VirtualHidBackend, ReadsFrameReportsTimeOutAndFailOnceTheDeviceIsGone)
{
    VirtualHidBackend backend;
    const std::string plain = backend.addDevice({"", 0x1111, 0x2222, "Maker", "Pad", "1"}, descriptor(false));
    const std::string numbered = backend.addDevice({"", 0x1111, 0x2223, "Maker", "Pad 2", "2"}, descriptor(true));
    ASSERT_EQ(backend.enumerate().size(), 2u);
    EXPECT_EQ(backend.enumerate()[0].product, "Pad");

    auto a = backend.open(plain);
    auto b = backend.open(numbered);
    ASSERT_TRUE(a && b);
    uint8_t buffer[128] = {};
    EXPECT_EQ(a->read(buffer, sizeof buffer, 10), 0) << "nothing within the time-out";
    // Delivered before the read on the same thread, so the backend has to keep the report until it
    // is asked for.
    backend.deliver(plain, {5, 6});
    ASSERT_EQ(a->read(buffer, sizeof buffer, 1000), 3);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 3), (std::vector<uint8_t>{0, 5, 6}));
    // Here the leading 1 is the report's own id, so the length stays 3.
    backend.deliver(numbered, {1, 5, 6});
    ASSERT_EQ(b->read(buffer, sizeof buffer, 1000), 3);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 3), (std::vector<uint8_t>{1, 5, 6}));

    // The handle opened earlier stays valid after the removal, but its reads give -1, unlike the 0
    // of a time-out. The other device stays listed.
    backend.remove(plain);
    EXPECT_EQ(a->read(buffer, sizeof buffer, 1000), -1);
    EXPECT_EQ(backend.open(plain), nullptr);
    EXPECT_EQ(backend.enumerate().size(), 1u);
}
