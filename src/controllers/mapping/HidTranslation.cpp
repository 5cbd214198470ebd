/*
 * Turns HID input reports into MIDI messages by means of a table of fields, and reads and writes
 * those fields as XML. For each report, a field's bytes become a raw value that is compared with
 * the field's last one; a change is sent as a button value, a position or a coded wheel delta.
 * Since deltas are measured against the last value, prime() should see a report before translate()
 * does, or the first one is compared with zero. Raw values are scaled to the full storage width
 * and signed ones shifted to start at zero, so the later steps need not tell the two apart.
 */
#include "controllers/mapping/HidTranslation.h"

#include "controllers/mapping/WheelMode.h"
#include "controllers/mapping/XmlHelper.h"
#include "os/file/LogFile.h"

#include <climits>
#include <cstdio>
#include <cstdlib>

namespace os::mapping
{

namespace
{

// Deltas are worked out in 128 bits: scaled raw values use up to 63 bits, and their differences must not overflow.
__extension__ typedef __int128 Wide;

bool validStorage(int bytes)
{
    return bytes >= 1 && bytes <= 4;
}

// The number of report bytes the field covers.
int64_t bytesRead(const HidField& f)
{
    // An invalid storage size counts as 0 bytes; rawValue() then returns before it touches the
    // data.
    return f.isBit ? 1 : (validStorage(f.storageBytes) ? f.storageBytes : 0);
}

// True when the field lies inside the data bytes (the report without its id byte).
bool inReport(const HidField& f, int64_t n)
{
    // With an 8-byte report n is 7: a 2-byte field at addr 5 ends exactly at 7 and fits, one at
    // addr 6 does not. The 64-bit sum cannot overflow for a large addr.
    return f.addr >= 0 && static_cast<int64_t>(f.addr) + bytesRead(f) <= n;
}

// The raw value that stands for zero in signed and incremental fields, 128 for one byte. Needs a
// valid storage size, since 0 bits would give a negative shift.
int64_t midpoint(const HidField& f)
{
    return int64_t{1} << (f.storageBits - 1);
}

int shiftOf(const HidField& f)
{
    // After readXml() the difference lies in 0..31; the mask keeps the shift count defined for
    // fields filled in some other way.
    return (f.storageBits - f.significantBits) & 63;
}

// Does no bounds check of its own, so callers must test inReport() first. A bit gives 127 when set
// and 0 when clear.
int64_t rawValue(const HidField& f, const uint8_t* data)
{
    if (f.isBit) {
        if (f.bit < 0 || f.bit > 7)
            return 0;
        return ((data[f.addr] & f.bitMask) >> f.bit) == 1 ? 127 : 0;
    }
    if (!validStorage(f.storageBytes))
        return 0;
    uint64_t number = 0;
    for (int i = 0; i < f.storageBytes; ++i) {
        const uint64_t byte = data[f.addr + i];
        if (f.littleEndian)
            number |= byte << (8 * i);
        else
            number = (number << 8) | byte;
    }
    // Moves the significant bits to the top of the storage, so full scale does not depend on their
    // number: 12 bits in 2 bytes turn 0xFFF into 0xFFF0.
    const int s = shiftOf(f);
    if (!f.isSigned)
        return static_cast<int64_t>(number << s);
    int64_t value = static_cast<int64_t>(number);
    // Sign extension by hand, then a shift to a non-negative range: in one byte 0xFF becomes 255 -
    // 256 = -1 and then 127, while 0 becomes 128 and 1 becomes 129.
    if ((number >> (f.storageBits - 1)) & 1u)
        value -= int64_t{1} << f.storageBits;
    return value * (int64_t{1} << s) + midpoint(f);
}

int clampToInt(Wide v)
{
    if (v > INT_MAX)
        return INT_MAX;
    if (v < INT_MIN)
        return INT_MIN;
    return static_cast<int>(v);
}

// The signed steps the field moved by (truncated toward zero).
int delta(const HidField& f, int64_t raw)
{
    // Raw values carry the alignment shift, so the divider must carry it too. With 12 significant
    // bits in 16 and a divider of 4 a step is 64, and a move of 8 counts (128 raw) gives 2.
    const Wide step = static_cast<Wide>(f.resolutionDivider) << shiftOf(f);
    // An incremental report already holds the movement, as an offset from the midpoint, so f.last
    // plays no part here.
    if (!f.absolute)
        return clampToInt((static_cast<Wide>(raw) - midpoint(f)) / step);
    Wide diff = static_cast<Wide>(raw) - f.last;
    if (f.loop) {
        const Wide range = static_cast<Wide>(1) << f.storageBits;
        const Wide magnitude = diff < 0 ? -diff : diff;
        // A jump of more than half the range is taken as a wrap past the end. In one byte, going
        // from 250 to 5 gives -245 + 256 = 11, and from 5 to 250 gives 245 - 256 = -11.
        if (magnitude > range / 2)
            diff = raw < range / 2 ? diff + range : diff - range;
    }
    return clampToInt(diff / step);
}

// The field's value cut to its top `bits` bits of storage.
int64_t topBits(const HidField& f, int64_t raw, int bits)
{
    // For 7 bits out of 16 the drop is 9, so 32768 becomes 64. A one-byte field sent as 14 bits
    // has a drop of -6 and is multiplied by 64 instead.
    const int drop = f.storageBits - bits;
    return drop >= 0 ? raw / (int64_t{1} << drop) : raw * (int64_t{1} << -drop);
}

bool encodes(const HidField& f)
{
    return f.wheel != WHEELMODE_NOMODE && f.wheel != WHEELMODE_ABSOLUTE;
}

void send(const HidField& f, int64_t raw, std::vector<MidiMessage>& out)
{
    if (!f.isBit && !validStorage(f.storageBytes))
        return;
    MidiMessage m(f.message.command, f.message.channel, f.message.note, -1);
    // Buttons skip the wheel and hires settings; their raw value is already the 127 or 0 to send.
    if (f.isBit) {
        m.value = static_cast<int>(raw);
        out.push_back(m);
        return;
    }
    int coded = 0;
    if (encodes(f)) {
        // A delta the mode cannot code (no movement in the modes without a zero) sends nothing.
        if (!wheelEncode(f.wheel, delta(f, raw), f.hires, coded)) {
            debugMessage("", "Problem converting CC value delta");
            return;
        }
    } else {
        coded = static_cast<int>(topBits(f, raw, f.hires ? 14 : 7));
    }
    if (f.hires) {
        // The high seven bits go out first under the field's own note, then the low seven under
        // note + 32: 8200 is sent as 64 and 8. The unsigned addition wraps for an extreme note
        // instead of overflowing.
        m.value = coded / 128 % 128;
        out.push_back(m);
        m.note = static_cast<int>(static_cast<unsigned>(f.message.note) + 32u);
        m.value = coded % 128;
    } else {
        m.value = coded;
    }
    out.push_back(m);
}

} // namespace

void HidTranslation::prime(const uint8_t* report, int length)
{
    // Byte 0 is the report id, hence the minus one. A null report gives -1, which no field fits
    // into, so the pointer is never read.
    const int64_t n = report == nullptr ? -1 : static_cast<int64_t>(length) - 1;
    for (HidField& f : fields) {
        if (inReport(f, n))
            f.last = rawValue(f, report + 1);
    }
    primed = true;
}

void HidTranslation::translate(const uint8_t* report, int length, std::vector<MidiMessage>& messages)
{
    const int64_t n = report == nullptr ? -1 : static_cast<int64_t>(length) - 1;
    for (HidField& f : fields) {
        // A field not in use keeps its old last value here, although prime() does record it.
        if (f.notInUse || !inReport(f, n))
            continue;
        const int64_t raw = rawValue(f, report + 1);
        if (raw == f.last)
            continue;
        send(f, raw, messages);
        // Must follow send(), which measures the delta of an absolute field against the previous
        // value.
        f.last = raw;
    }
}

HidField HidField::readXml(const xmlNode* element, bool littleEndianP)
{
    HidField f;
    f.littleEndian = littleEndianP;
    f.notInUse = XmlHelper::boolAttribute(element, "notinuse");
    f.name = XmlHelper::attribute(element, "name");
    f.addr = XmlHelper::intAttribute(element, "addr");
    const String bitText = XmlHelper::attribute(element, "bit");
    // The presence of the attribute decides, not its number, so "0" makes a bit field too.
    if (!bitText.isEmpty()) {
        f.isBit = true;
        f.bit = XmlHelper::intFromText(bitText);
        // Bit 3 gives the mask 8. A bit outside 0..7 gets 0 rather than an undefined shift.
        f.bitMask = f.bit >= 0 && f.bit <= 7 ? 1 << f.bit : 0;
        if (f.bitMask == 0)
            log_message("", "HID field %s: bit %d is outside 0..7; it never sends", f.name.c_str(), f.bit);
    }
    f.storageBytes = XmlHelper::intAttribute(element, "storagebytes");
    f.storageBits = validStorage(f.storageBytes) ? f.storageBytes * 8 : 0;
    if (!f.isBit && !validStorage(f.storageBytes))
        log_message("", "HID field %s: storagebytes %d is outside 1..4; it never sends", f.name.c_str(),
                    f.storageBytes);
    const String significant = XmlHelper::attribute(element, "significantbits");
    f.significantBitsGiven = !significant.isEmpty();
    f.significantBits = f.significantBitsGiven ? XmlHelper::intFromText(significant) : f.storageBits;
    // Without the attribute the value equals storageBits, so this matters there only for invalid
    // storage, where both are 0. The log call is limited to a value that was really given for a
    // field that uses it.
    if (f.significantBits < 1 || f.significantBits > f.storageBits) {
        if (f.significantBitsGiven && !f.isBit && validStorage(f.storageBytes))
            log_message("", "HID field %s: significantbits %d is outside 1..%d; %d is used", f.name.c_str(),
                        f.significantBits, f.storageBits, f.storageBits);
        f.significantBits = f.storageBits;
    }
    const String divider = XmlHelper::attribute(element, "resolutiondivider");
    // Remembering whether the attribute was there lets writeXml() leave out a default that the
    // file did not spell out.
    f.resolutionDividerGiven = !divider.isEmpty();
    f.resolutionDivider = f.resolutionDividerGiven ? XmlHelper::intFromText(divider) : 1;
    if (f.resolutionDivider < 1) {
        log_message("", "HID field %s: resolutiondivider %d is below 1; 1 is used", f.name.c_str(),
                    f.resolutionDivider);
        f.resolutionDivider = 1;
    }
    f.isSigned = XmlHelper::attribute(element, "signed") == String("true");
    f.absolute = XmlHelper::attribute(element, "mode") == String("absolute");
    f.loop = XmlHelper::boolAttribute(element, "loop");
    f.message = MidiMessage(XmlHelper::intAttribute(element, "command"), XmlHelper::intAttribute(element, "channel"),
                            XmlHelper::intAttribute(element, "note"), -1);
    f.wheel = wheelModeFromName(XmlHelper::attribute(element, "wheel"));
    f.hires = XmlHelper::boolAttribute(element, "hires");
    return f;
}

void HidField::writeXml(xmlTextWriter* writer) const
{
    xmlTextWriterStartElement(writer, reinterpret_cast<const xmlChar*>("value"));
    if (notInUse)
        XmlHelper::writeAttribute(writer, "notinuse", "true");
    if (!name.isEmpty())
        XmlHelper::writeAttribute(writer, "name", name);
    // "0x" and upper-case digits; a negative offset keeps its sign in front, so it reads back as written.
    char address[24];
    // Widened first, because negating the smallest int would overflow. An addr of 10 is written as
    // "0xA", one of -10 as "-0xA".
    const long long a = addr;
    std::snprintf(address, sizeof address, "%s0x%llX", a < 0 ? "-" : "", a < 0 ? -a : a);
    XmlHelper::writeAttribute(writer, "addr", address);
    // Size, sign, mode and wheel settings have no effect on a bit field, so they are written for
    // the other fields only.
    if (isBit) {
        XmlHelper::writeIntAttribute(writer, "bit", bit);
    } else {
        XmlHelper::writeIntAttribute(writer, "storagebytes", storageBytes);
        if (significantBitsGiven)
            XmlHelper::writeIntAttribute(writer, "significantbits", significantBits);
        if (resolutionDividerGiven)
            XmlHelper::writeIntAttribute(writer, "resolutiondivider", resolutionDivider);
        XmlHelper::writeAttribute(writer, "signed", isSigned ? "true" : "false");
        XmlHelper::writeAttribute(writer, "mode", absolute ? "absolute" : "incremental");
        if (loop)
            XmlHelper::writeAttribute(writer, "loop", "true");
    }
    XmlHelper::writeIntAttribute(writer, "command", message.command);
    XmlHelper::writeIntAttribute(writer, "channel", message.channel);
    XmlHelper::writeIntAttribute(writer, "note", message.note);
    if (!isBit) {
        XmlHelper::writeAttribute(writer, "wheel", wheelModeName(wheel));
        XmlHelper::writeAttribute(writer, "hires", hires ? "true" : "false");
    }
    xmlTextWriterEndElement(writer);
}

} // namespace os::mapping
