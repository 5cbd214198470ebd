/*
 * Tests how raw HID reports become MIDI messages through the table of a device definition. table()
 * builds a HidTranslation from XML, run() feeds it reports, and the results are compared as pairs
 * of note and value. The first report goes to prime(), which only stores the current field values;
 * translate() then handles the later ones, so a table must be primed first. Each field keeps its
 * last raw value between calls. In the reports the first byte is the report id, and address 0
 * means the byte after it.
 */
#include "DeviceTestSupport.h"

#include "controllers/mapping/HidTranslation.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using namespace os::mapping;
using namespace kestro::test;

namespace
{

using Report = std::vector<uint8_t>;
using Sent = std::pair<int, int>; // note, value

} // namespace

class HidTranslationTest : public DeviceFolder
{
  protected:
    // The table of a definition whose "hidtranslate" holds the one "value" element.
    HidTranslation table(const std::string& value, const std::string& endian = "be")
    {
        // The definition is local and gone on return, so the table is handed back by value.
        // isHid() is true here although the device element has no type attribute.
        auto definition =
            loadDefinition(deviceXml("<hidtranslate endian=\"" + endian + "\">" + value + "</hidtranslate>"));
        EXPECT_TRUE(definition->isHid());
        return definition->translation();
    }

    // Primes with the first report, translates the rest, and returns every message sent (note and value; command
    // and channel checked on the way).
    static std::vector<Sent> run(HidTranslation& t, const std::vector<Report>& reports)
    {
        std::vector<Sent> sent;
        for (size_t i = 0; i < reports.size(); ++i) {
            const Report& r = reports[i];
            std::vector<MidiMessage> messages;
            if (i == 0)
                t.prime(r.data(), static_cast<int>(r.size()));
            else
                t.translate(r.data(), static_cast<int>(r.size()), messages);
            for (const MidiMessage& m : messages) {
                EXPECT_EQ(m.command, 11);
                EXPECT_EQ(m.channel, 2);
                sent.emplace_back(m.note, m.value);
            }
        }
        return sent;
    }
};

TEST_F(HidTranslationTest, FieldsBecomeMessages)
{
    // Incremental fields count from the middle of their range: 0x81 is one above 0x80, so +1,
    // which WHEELMODE_3F41 sends as 64 + 1 = 65. Absolute wheel fields use the difference to the
    // last value, and looping takes the short way round: 250 to 3 is -247 + 256 = 9, sent as 73. A
    // plain absolute field sends its top seven bits, so 0x40 in eight bits becomes 0x20.
    const struct
    {
        const char* what;
        const char* value; // attributes of the "value" element besides command, channel, note
        const char* endian;
        // A hires field sends 14 bits as two messages: 0x1234 >> 2 is 1165, which is 9 * 128 + 13,
        // so 9 goes to note 20 and 13 to note 20 + 32 = 52.
        std::vector<Report> reports; // report id first
        std::vector<Sent> sent;
    } cases[] = {
        // clang-format off
        {"the first report only primes", R"(addr="0" storagebytes="1" mode="absolute")", "be",
         {{1, 0x40}}, {}},
        {"unsigned incremental: 81 is +1, 7F is -1, 80 is 0", R"(addr="0" storagebytes="1" significantbits="8" wheel="WHEELMODE_3F41")", "be",
         {{1, 0x00}, {1, 0x81}, {1, 0x7F}, {1, 0x80}}, {{20, 65}, {20, 63}, {20, 64}}},
        {"signed incremental: FF is -1, 01 is +1", R"(addr="0" storagebytes="1" signed="true" wheel="WHEELMODE_3F41")", "be",
         {{1, 0x00}, {1, 0xFF}, {1, 0x01}}, {{20, 63}, {20, 65}}},
        {"absolute looping: 250 to 3 is +9", R"(addr="0" storagebytes="1" mode="absolute" loop="true" wheel="WHEELMODE_3F41")", "be",
         {{1, 250}, {1, 3}}, {{20, 73}}},
        {"absolute without loop: 250 to 3 is -247", R"(addr="0" storagebytes="1" mode="absolute" wheel="WHEELMODE_3F41")", "be",
         {{1, 250}, {1, 3}}, {{20, 64 - 247}}},
        {"7 significant bits: the value is the byte", R"(addr="0" storagebytes="1" significantbits="7" mode="absolute")", "be",
         {{1, 0}, {1, 0x55}, {1, 0x7F}}, {{20, 0x55}, {20, 0x7F}}},
        {"hires 2 bytes: 1234 gives 9 and 13", R"(addr="0" storagebytes="2" mode="absolute" hires="true")", "be",
         {{1, 0, 0}, {1, 0x12, 0x34}}, {{20, 9}, {52, 13}}},
        {"hires little-endian reads the bytes the other way", R"(addr="0" storagebytes="2" mode="absolute" hires="true")", "le",
         {{1, 0, 0}, {1, 0x34, 0x12}}, {{20, 9}, {52, 13}}},
        {"bit 7: 80 is on, 7F is off", R"(addr="0" bit="7")", "be",
         {{1, 0x00}, {1, 0x80}, {1, 0x7F}}, {{20, 127}, {20, 0}}},
        {"a held button sends once", R"(addr="1" bit="0")", "be",
         {{1, 0, 0}, {1, 0, 1}, {1, 0, 1}, {1, 0xFF, 1}}, {{20, 127}}},
        {"a field on the report's last byte is read", R"(addr="1" storagebytes="1" significantbits="7" mode="absolute")", "be",
         {{1, 0, 0}, {1, 0, 9}}, {{20, 9}}},
        {"a field past the report's end keeps its value", R"(addr="1" storagebytes="2" mode="absolute" hires="true")", "be",
         {{1, 0, 0, 0}, {1, 0, 0x12}, {1, 0, 0, 0}}, {}},
        {"a delta the wheel mode cannot code sends nothing", R"(addr="0" storagebytes="1" resolutiondivider="4" wheel="WHEELMODE_3F40")", "be",
         {{1, 0x80}, {1, 0x82}, {1, 0x85}}, {{20, 64}}},
        {"resolution divider 0 counts as 1", R"(addr="0" storagebytes="1" resolutiondivider="0" wheel="WHEELMODE_3F41")", "be",
         {{1, 0x80}, {1, 0x83}}, {{20, 67}}},
        {"significant bits beyond the storage count as the storage", R"(addr="0" storagebytes="1" significantbits="70" mode="absolute")", "be",
         {{1, 0}, {1, 0x40}}, {{20, 0x20}}},
        {"significant bits 0 count as the storage", R"(addr="0" storagebytes="1" significantbits="0" mode="absolute")", "be",
         {{1, 0}, {1, 0x40}}, {{20, 0x20}}},
        {"a bit outside 0..7 never fires", R"(addr="0" bit="9")", "be",
         {{1, 0}, {1, 0xFF}}, {}},
        {"a negative address never reads", R"(addr="-1" storagebytes="1" mode="absolute")", "be",
         {{1, 0}, {1, 0xFF}}, {}},
        {"storage bytes outside 1..4 never send", R"(addr="0" storagebytes="5" mode="absolute")", "be",
         {{1, 0, 0, 0, 0, 0}, {1, 9, 9, 9, 9, 9}}, {}},
        {"a 4-byte signed field", R"(addr="0" storagebytes="4" signed="true" mode="absolute")", "be",
         {{1, 0, 0, 0, 0}, {1, 0xFF, 0xFF, 0xFF, 0xFF}}, {{20, 63}}},
        {"an empty report reads nothing", R"(addr="0" bit="0")", "be",
         {{}, {1, 1}, {}}, {{20, 127}}},
        // clang-format on
    };
    // Some rows send nothing for a reason. With divider 4, 0x82 is a step of 2 / 4 = 0, which
    // WHEELMODE_3F40 has no code for, while 0x85 gives 5 / 4 = 1 and is sent as 64. In the row
    // with the short report, the third report equals the first, so silence there shows that the
    // truncated one left the stored value alone.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HidTranslation t =
            table(std::string("<value ") + c.value + R"( command="11" channel="2" note="20"/>)", c.endian);
        EXPECT_EQ(run(t, c.reports), c.sent);
        // Holds for each row, even where the first report was empty or the field could not be
        // read.
        EXPECT_TRUE(t.primed);
    }
}

TEST_F(HidTranslationTest, RawValuesFollowByteOrderAndSign)
{
    // Raw values are shifted up to fill their storage, so 7 significant bits of 0x55 in one byte
    // become 0xAA. Signed fields have the top bit flipped, which makes the order unsigned: 0xFF,
    // or -1, becomes 127, and 0x01 becomes 129, on either side of 128. The expected value is 64
    // bits wide because the last row reaches 1 << 31, beyond a signed 32-bit int.
    const struct
    {
        const char* value;
        const char* endian;
        Report report;
        int64_t raw;
    } cases[] = {
        {R"(addr="0" storagebytes="2")", "be", {1, 0x01, 0xFF}, 511},
        {R"(addr="0" storagebytes="2")", "le", {1, 0x01, 0xFF}, 0xFF01},
        {R"(addr="0" storagebytes="1" signed="true")", "be", {1, 0xFF}, 127},
        {R"(addr="0" storagebytes="1" signed="true")", "be", {1, 0x01}, 129},
        {R"(addr="0" storagebytes="1" significantbits="7")", "be", {1, 0x55}, 0xAA},
        {R"(addr="1" storagebytes="3")", "be", {1, 9, 0x01, 0x02, 0x03}, 0x010203},
        {R"(addr="0" storagebytes="4" significantbits="1")", "be", {1, 0, 0, 0, 1}, int64_t{1} << 31},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        HidTranslation t = table(std::string("<value ") + c.value + "/>", c.endian);
        // Priming alone is enough here, as it stores the raw value in last without sending
        // anything.
        t.prime(c.report.data(), static_cast<int>(c.report.size()));
        ASSERT_EQ(t.fields.size(), 1u);
        EXPECT_EQ(t.fields[0].last, c.raw);
    }
}

TEST_F(HidTranslationTest, NotInUseFieldsArePrimedButSilent)
{
    HidTranslation t = table(R"(<value notinuse="TRUE" addr="0" storagebytes="1" mode="absolute" note="1"/>)");
    const Report first{1, 0x33};
    t.prime(first.data(), 2);
    EXPECT_EQ(t.fields[0].last, 0x33);
    const Report second{1, 0x44};
    std::vector<MidiMessage> messages;
    t.translate(second.data(), 2, messages);
    EXPECT_TRUE(messages.empty());
    // Still the primed 0x33 and not 0x44: translate() skips a field that is not in use altogether,
    // without even updating its stored value.
    EXPECT_EQ(t.fields[0].last, 0x33);
}

TEST_F(HidTranslationTest, FieldsSendInTableOrder)
{
    HidTranslation t = table(R"(<value addr="0" bit="0" note="1"/><value addr="0" bit="1" note="2"/>
                                <value addr="1" storagebytes="1" significantbits="7" mode="absolute" note="3"/>)");
    const Report first{1, 0, 0};
    t.prime(first.data(), 3);
    // The byte 3 has bits 0 and 1 set, so both buttons fire from the one report, and the byte
    // after it gives the third field its value 5.
    const Report second{1, 3, 5};
    std::vector<MidiMessage> messages;
    t.translate(second.data(), 3, messages);
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0].note, 1);
    EXPECT_EQ(messages[1].note, 2);
    EXPECT_EQ(messages[2].note, 3);
    EXPECT_EQ(messages[2].value, 5);
    // A null report reads nothing and changes nothing.
    messages.clear();
    t.translate(nullptr, 0, messages);
    EXPECT_TRUE(messages.empty());
}
