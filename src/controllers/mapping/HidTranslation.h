#pragma once

#include "base/primitives/String.h"
#include "controllers/mapping/MidiMessage.h"

#include <libxml/tree.h>
#include <libxml/xmlwriter.h>

#include <cstdint>
#include <vector>

namespace os::mapping
{

// Where one control sits in a HID input report and how its bits become a controller message (one "value" element of
// a device definition's "hidtranslate" table). Plain value type.
struct HidField
{
    bool littleEndian = false; // the table's byte order, copied in when read
    String name{""};
    int addr = 0;         // byte offset after the report id byte
    int storageBytes = 0; // 1..4; any other count reads 0 (a bit field ignores it)
    int storageBits = 0;  // storageBytes * 8 for 1..4, else 0
    int significantBits = 0;
    bool significantBitsGiven = false;
    int resolutionDivider = 1;
    bool resolutionDividerGiven = false;
    bool isSigned = false;
    bool isBit = false;
    bool loop = false;
    bool hires = false; // 14-bit output: the value in note, its low half in note + 32
    int bit = 0;        // 0..7 within the byte at addr; any other bit never fires
    int bitMask = 0;
    int64_t last = 0;      // the last raw value read
    bool absolute = false; // "absolute" positions, else "incremental" offsets from the midpoint
    int wheel = 0;         // WheelMode the deltas are coded in; 0 and 7 send the value itself
    MidiMessage message;   // command, channel and note of what the field sends; value unset
    bool notInUse = false;

    // A "value" element. Settings that cannot work are made safe and logged: a resolution divider below 1 reads as
    // 1, significant bits outside 1..storageBits as storageBits.
    [[nodiscard]] static HidField readXml(const xmlNode* element, bool littleEndianP);
    void writeXml(xmlTextWriter* writer) const;
};

// The report translation table of a HID controller: turns each input report into the controller messages a MIDI
// controller would have sent. Plain value type: every consumer of a device's reports keeps its own working copy,
// since the table records the last value of each field. Not locked; one thread at a time per copy.
class HidTranslation
{
  public:
    // Reports have the report id in byte 0; fields count from byte 1. Null or short reports are read as far as
    // they go: a field reaching past the end is skipped and keeps its last value.
    // Records every field's value (notInUse ones too) without sending anything, and marks the table primed.
    void prime(const uint8_t* report, int length);
    // Appends the messages of every field in use whose value changed since the last report, in field order.
    void translate(const uint8_t* report, int length, std::vector<MidiMessage>& messages);

    std::vector<HidField> fields;
    bool primed = false;
    bool littleEndian = false;
};

} // namespace os::mapping
