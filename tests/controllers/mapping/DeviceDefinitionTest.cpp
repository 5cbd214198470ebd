/*
 * Tests how a device definition is read from XML, edited, and written back. Most tests pass a
 * small document to loadDefinition, which stores it in a temporary folder and opens it, and then
 * look at the parsed fields or at the bytes from bytesOf. An edited definition is saved when it is
 * destroyed, so the rewriting test controls object lifetime with reset() and an inner block before
 * it reads the file. The modifier inputs are read under a lock on the definition itself, while the
 * translation table is taken as a copy.
 */
#include "DeviceTestSupport.h"

#include "controllers/mapping/DeviceDefinition.h"
#include "controllers/mapping/WheelMode.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace os::mapping;
using namespace kestro::test;

namespace
{

// A definition with every element and attribute the format knows.
const char* const kFullDefinition = R"(<?xml version="1.0" encoding="UTF-8"?>
<device name="Pad 4" type="hid" vid="0x17cc" pid="4660">
  <hidproductstring name="Pad Controls"/>
  <hidproductstring name="Pad RAW"/>
  <hidtranslate endian="le">
    <value name="jog" addr="0x1A" storagebytes="2" significantbits="12" resolutiondivider="2" signed="true"
           mode="absolute" loop="true" command="11" channel="1" note="16" wheel="WHEELMODE_7F01" hires="true"/>
    <value notinuse="true" addr="3" bit="5" command="9" channel="1" note="40"/>
  </hidtranslate>
  <hwmodin name="Shift">
    <modswitch type="single">
      <control name="shift" command="9" channel="1" note="1" layer="0" buttontype="push" target="ACTION_NOACTION"/>
    </modswitch>
    <modmap><control mask="all"/><control command="9" channel="1" note="2"/></modmap>
  </hwmodin>
  <hwmodin name="Page">
    <modswitch type="combine">
      <control command="9" channel="1" note="3" layer="0" buttontype="toggle" target="ACTION_NOACTION"/>
      <control command="9" channel="1" note="4" layer="0" buttontype="toggle" target="ACTION_NOACTION"/>
      <control command="9" channel="1" note="5" layer="0" buttontype="toggle" target="ACTION_NOACTION"/>
    </modswitch>
    <modmap/>
  </hwmodin>
</device>
)";

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

} // namespace

class DeviceDefinitionTest : public DeviceFolder
{
};

TEST_F(DeviceDefinitionTest, ReadsEveryElement)
{
    auto d = loadDefinition(kFullDefinition);
    EXPECT_EQ(d->name(), String("Pad 4"));
    EXPECT_EQ(d->type(), String("hid"));
    // The two ids are given in different bases, vid as hexadecimal 0x17cc and pid as decimal 4660,
    // and both forms must be understood.
    EXPECT_EQ(d->vendorId(), 0x17cc);
    EXPECT_EQ(d->productId(), 4660);
    EXPECT_TRUE(d->isHid());
    // Either of the two listed product strings is accepted, but only as a whole: "Pad" is a mere
    // prefix of both and is refused.
    EXPECT_TRUE(d->acceptsProduct(String("Pad RAW")));
    EXPECT_FALSE(d->acceptsProduct(String("Pad")));

    const HidTranslation t = d->translation();
    // The byte order is set once on the table and must also reach each field, as the check on jog
    // shows. A table is not primed until it has been given a first report.
    EXPECT_TRUE(t.littleEndian);
    EXPECT_FALSE(t.primed);
    ASSERT_EQ(t.fields.size(), 2u);
    const HidField& jog = t.fields[0];
    EXPECT_TRUE(jog.littleEndian);
    EXPECT_EQ(jog.name, String("jog"));
    EXPECT_EQ(jog.addr, 26);
    // Storage is given in bytes but kept in bits, so storagebytes="2" becomes 16.
    EXPECT_EQ(jog.storageBits, 16);
    EXPECT_EQ(jog.significantBits, 12);
    EXPECT_EQ(jog.resolutionDivider, 2);
    EXPECT_TRUE(jog.isSigned && jog.absolute && jog.loop && jog.hires);
    EXPECT_FALSE(jog.isBit);
    EXPECT_EQ(jog.wheel, WHEELMODE_7F01);
    EXPECT_EQ(jog.message.note, 16);
    // A field's message starts with the value -1, whereas a message in a modifier map starts with
    // 0, as checked further down.
    EXPECT_EQ(jog.message.value, -1);
    const HidField& pad = t.fields[1];
    EXPECT_TRUE(pad.isBit && pad.notInUse);
    // The bit number is turned into a mask: bit 5 gives 1 << 5 = 32.
    EXPECT_EQ(pad.bitMask, 32);

    // modifierInputs() is used by reference here, so the lock has to be held for as long as the
    // reference is read.
    std::lock_guard guard(*d);
    const auto& inputs = d->modifierInputs();
    ASSERT_EQ(inputs.size(), 2u);
    EXPECT_EQ(inputs[0].name, String("Shift"));
    EXPECT_EQ(inputs[0].modSwitch.type, ModifierSwitch::SINGLE);
    ASSERT_EQ(inputs[0].modSwitch.controls.size(), 1u);
    EXPECT_EQ(inputs[0].modSwitch.controls[0].controllerName(), String("shift"));
    // The mask="all" entry only sets this flag and is not stored as a message, which leaves one
    // message from the two control elements.
    EXPECT_TRUE(inputs[0].map.all);
    ASSERT_EQ(inputs[0].map.messages.size(), 1u);
    EXPECT_EQ(inputs[0].map.messages[0].note, 2);
    EXPECT_EQ(inputs[0].map.messages[0].value, 0);
    EXPECT_EQ(inputs[1].modSwitch.type, ModifierSwitch::COMBINE);
    // Three combined switches, each on or off, give 2 * 2 * 2 = 8 states.
    EXPECT_EQ(inputs[1].modSwitch.stateCount, 8);
}

TEST_F(DeviceDefinitionTest, WritesWhatItReads)
{
    auto d = loadDefinition(kFullDefinition);
    const std::string first = bytesOf(*d);
    // Writing normalises the input: the source declared UTF-8, and its vid of 0x17cc comes out as
    // decimal 6092, while addresses stay hexadecimal.
    EXPECT_TRUE(contains(first, "encoding=\"ISO-8859-1\""));
    EXPECT_TRUE(contains(first, "addr=\"0x1A\""));
    EXPECT_TRUE(contains(first, "endian=\"le\""));
    EXPECT_TRUE(contains(first, "vid=\"6092\""));
    EXPECT_TRUE(contains(first, "<control mask=\"all\"/>"));
    auto again = loadDefinition(first, "again_device.xml");
    // Compared with the first output and not with the source, whose layout and number formats are
    // not kept. After one pass the text must be stable.
    EXPECT_EQ(bytesOf(*again), first);
}

TEST_F(DeviceDefinitionTest, ValueAttributesReadAndWrite)
{
    // Each row gives the attributes of one value element and what its written form must and must
    // not contain. Bit fields drop the attributes that only concern multi-bit values. loop and
    // hires ignore letter case, but signed, mode and wheel need the exact spelling and otherwise
    // fall back to their defaults. Numbers are clamped: a divider of -3 becomes 1, and 17
    // significant bits in two bytes become 16.
    const struct
    {
        const char* value;
        const char* has;    // in the written element
        const char* hasNot; // never in it
    } cases[] = {
        {R"(addr="0x1A" storagebytes="1")", R"(addr="0x1A")", nullptr},
        {R"(addr="26" storagebytes="1")", R"(addr="0x1A")", nullptr},
        {R"(addr="0" bit="3" storagebytes="1" signed="true" mode="absolute" loop="true" wheel="WHEELMODE_3F40" hires="true")",
         R"(bit="3")", "storagebytes"},
        {R"(addr="0" bit="3" signed="true")", R"(bit="3")", "signed"},
        {R"(addr="0" bit="3" mode="absolute")", R"(bit="3")", "mode"},
        {R"(addr="0" bit="3" loop="true")", R"(bit="3")", "loop"},
        {R"(addr="0" bit="3" wheel="WHEELMODE_3F40")", R"(bit="3")", "wheel"},
        {R"(addr="0" bit="3" hires="true")", R"(bit="3")", "hires"},
        {R"(addr="0" storagebytes="1" loop="TRUE")", R"(loop="true")", nullptr},
        {R"(addr="0" storagebytes="1" hires="True")", R"(hires="true")", nullptr},
        {R"(addr="0" storagebytes="1" signed="TRUE")", R"(signed="false")", nullptr},
        {R"(addr="0" storagebytes="1" mode="Absolute")", R"(mode="incremental")", nullptr},
        {R"(addr="0" storagebytes="1" wheel="wheelmode_3f40")", R"(wheel="WHEELMODE_NOMODE")", nullptr},
        {R"(addr="0" storagebytes="1")", R"(signed="false")", "significantbits"},
        {R"(addr="0" storagebytes="1" notinuse="false")", R"(storagebytes="1")", "notinuse"},
        {R"(addr="0" storagebytes="2" resolutiondivider="-3")", R"(resolutiondivider="1")", nullptr},
        {R"(addr="0" storagebytes="2" significantbits="17")", R"(significantbits="16")", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        auto d = loadDefinition(deviceXml(std::string("<hidtranslate><value ") + c.value + "/></hidtranslate>"));
        const std::string written = bytesOf(*d);
        EXPECT_TRUE(contains(written, c.has)) << written;
        // A null pointer marks rows with nothing to exclude; it must not reach contains, which
        // builds a std::string from it.
        if (c.hasNot != nullptr) {
            EXPECT_FALSE(contains(written, c.hasNot)) << written;
        }
    }
}

TEST_F(DeviceDefinitionTest, TheLastTranslationTableCounts)
{
    auto d = loadDefinition(deviceXml(R"(<hidtranslate endian="le"><value addr="1" storagebytes="1"/></hidtranslate>
                                         <hidtranslate><value addr="2" bit="0"/><value addr="3" bit="1"/></hidtranslate>)"));
    // The second table replaces the first instead of adding to it, so there are two fields and not
    // three. Its byte order is not inherited either: without an endian attribute it is big-endian.
    const HidTranslation t = d->translation();
    EXPECT_FALSE(t.littleEndian);
    ASSERT_EQ(t.fields.size(), 2u);
    EXPECT_EQ(t.fields[0].addr, 2);
}

TEST_F(DeviceDefinitionTest, BrokenFilesGiveEmptyDefinitions)
{
    // The binary row passes an explicit length of 4, because its first byte is zero and a plain C
    // string would end there.
    const struct
    {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"not XML", "<device name=\"x\"><hidtranslate>"},
        {"no device element", "<?xml version=\"1.0\"?><mapping name=\"x\"/>"},
        {"binary", std::string("\0\xff\xfe<", 4)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto d = loadDefinition(c.bytes);
        EXPECT_FALSE(d->isHid());
        EXPECT_TRUE(d->productStrings().empty());
        EXPECT_TRUE(d->translation().fields.empty());
        std::lock_guard guard(*d);
        EXPECT_TRUE(d->modifierInputs().empty());
    }
    // Opening a path without a file gives an empty definition as well, and does not create the
    // file.
    auto missing = openDefinition("missing_device.xml");
    EXPECT_FALSE(missing->isHid());
    EXPECT_FALSE(std::filesystem::exists(path("missing_device.xml")));
}

TEST_F(DeviceDefinitionTest, OnlyEditedDefinitionsAreRewritten)
{
    const std::string original = deviceXml(R"(<unknown/><hwmodin name="A"><modswitch/><modmap/></hwmodin>)");
    // reset() destroys the definition at once, which is the moment an edited one would be saved.
    // Unedited, the file must keep its exact bytes, even the element the reader does not know.
    loadDefinition(original).reset();
    EXPECT_EQ(fileBytes(path("d_device.xml")), original);

    {
        // The block ends the object's life and so triggers the save before the file is read below.
        // The output is built from the parsed data, so the unknown element disappears.
        auto d = openDefinition();
        d->addModifierInput(String("B"));
        EXPECT_TRUE(d->isChanged());
    }
    const std::string rewritten = fileBytes(path("d_device.xml"));
    EXPECT_TRUE(contains(rewritten, "name=\"B\""));
    EXPECT_FALSE(contains(rewritten, "unknown"));

    auto d = openDefinition();
    EXPECT_FALSE(d->isChanged());
    // Index 5 is past the two inputs, so the call does nothing and must not mark the definition as
    // changed, or it would be rewritten for no reason.
    d->removeModifierInput(5);
    EXPECT_FALSE(d->isChanged());
    d->removeModifierInput(0);
    EXPECT_TRUE(d->isChanged());
    std::lock_guard guard(*d);
    ASSERT_EQ(d->modifierInputs().size(), 1u);
    EXPECT_EQ(d->modifierInputs()[0].name, String("B"));
}

TEST_F(DeviceDefinitionTest, StateCountsFollowTheSwitchType)
{
    const std::string three = R"(<control command="9" channel="1" note="1" buttontype="push"/>
                                 <control command="9" channel="1" note="2" buttontype="push"/>
                                 <control command="9" channel="1" note="3" buttontype="push"/>)";
    // With the same three controls, "single" has 2 states, "switch" one per control, so 3, and
    // "combine" 2 to the power of 3, so 8. An unknown type counts like "single".
    const struct
    {
        const char* type;
        int count;
    } cases[] = {{"single", 2}, {"switch", 3}, {"combine", 8}, {"other", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        auto d = loadDefinition(
            deviceXml(std::string("<hwmodin><modswitch type=\"") + c.type + "\">" + three + "</modswitch></hwmodin>"));
        std::lock_guard guard(*d);
        ASSERT_EQ(d->modifierInputs().size(), 1u);
        EXPECT_EQ(d->modifierInputs()[0].modSwitch.stateCount, c.count);
    }

    // Controls the editor adds count too.
    auto d = loadDefinition(deviceXml(R"(<hwmodin><modswitch type="combine"/></hwmodin>)"));
    // Two added buttons under "combine" give 2 * 2 = 4, so the count must be recomputed on each
    // edit and not just on loading.
    Control button;
    d->addModifierControl(0, button);
    d->addModifierControl(0, button);
    d->addModifierMessage(0, MidiMessage(9, 1, 7, 99));
    std::lock_guard guard(*d);
    EXPECT_EQ(d->modifierInputs()[0].modSwitch.stateCount, 4);
    ASSERT_EQ(d->modifierInputs()[0].map.messages.size(), 1u);
    // The message was added with value 99, but a modifier map keeps 0 in its place, as it does for
    // messages read from a file.
    EXPECT_EQ(d->modifierInputs()[0].map.messages[0].value, 0);
    EXPECT_TRUE(d->isChanged());
}
