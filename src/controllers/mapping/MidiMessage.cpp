/*
 * Splits short MIDI messages into fields and packs them again, and derives from the fields the
 * value, control identity and text that bindings work with. The layer stays outside key(), so
 * callers compare it separately.
 */
#include "controllers/mapping/MidiMessage.h"

namespace os::mapping
{

namespace
{

// A number with one "0" in front when it is below 10 (so -1 reads "0-1").
void appendField(String& text, const char* label, int number)
{
    text += label;
    if (number < 10)
        text += '0';
    text += number;
}

uint32_t bits(int field)
{
    return static_cast<uint32_t>(field);
}

} // namespace

bool MidiMessage::isEmpty() const
{
    return command == -1 && channel == -1 && note == -1 && value == -1;
}

String MidiMessage::toString() const
{
    String text("");
    appendField(text, "C", channel);
    appendField(text, "N", note);
    appendField(text, "V", value);
    return text;
}

int MidiMessage::dataValue() const
{
    switch (command) {
    case 12:
    case 13:
        return note;
    case 14:
        // A centred pitch bend, value 64 and note 0, gives 8192.
        return static_cast<int>(bits(value) << 7 | bits(note));
    default:
        return value;
    }
}

int MidiMessage::key() const
{
    // Command 9, channel 1, note 36 gives 0x2490. The velocity is left out, so a press and a
    // release sent as velocity 0 share one key.
    uint32_t key = bits(command) << 4 | (bits(channel) - 1u);
    if (command >= 8 && command <= 11)
        key |= bits(note) << 8;
    else if (command < 12 || command > 14)
        key |= bits(note) << 8 | bits(value) << 16;
    return static_cast<int>(key);
}

MidiMessage MidiMessage::fromShortMessage(uint32_t word)
{
    // 0x7F2490 reads as command 9, channel 1, note 36, value 127; channels are stored from 1 but
    // sent from 0.
    return MidiMessage(static_cast<int>(word >> 4 & 0xF), static_cast<int>(word & 0xF) + 1,
                       static_cast<int>(word >> 8 & 0xFF), static_cast<int>(word >> 16 & 0xFF));
}

uint32_t MidiMessage::toShortMessage() const
{
    // The masks matter for unset fields: a note of -1 goes out as 127 instead of filling the
    // higher bits.
    return (bits(command) & 0xF) << 4 | ((bits(channel) - 1u) & 0xF) | (bits(note) & 0x7F) << 8 |
           (bits(value) & 0x7F) << 16;
}

bool MidiLayeredMessage::isEmpty() const
{
    // A message with just its layer set is not empty.
    return MidiMessage::isEmpty() && layer == -1;
}

String MidiLayeredMessage::toString() const
{
    String text("");
    appendField(text, "C", command);
    appendField(text, "L", layer);
    appendField(text, "C", channel);
    appendField(text, "N", note);
    appendField(text, "V", value);
    return text;
}

} // namespace os::mapping
